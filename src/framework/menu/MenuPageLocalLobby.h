// The local lobby page: the players in front of the machine join one pad at a time, mark themselves
// ready, and the focused user starts the game once every joined player is ready and enough have
// joined. The simple user list shows each slot as a state item whose state is the ready mark, with the
// player's name, picture and a ready mark beside it.
#pragma once

#include <cstdint>

#include "framework/menu/MenuPage.h"

class CUser;
class CFAction;
class EventListener;
class FrameworkEvent;
class MenuDeferredQueue;

namespace tarsktech::overlay
{
class BehaviourOverlay;
}

namespace tarsktech::framework::menu
{

class MenuItem_StateItem;

enum : uint8_t
{
    LOBBY_ALL_READY = 0x01,
    LOBBY_START_ALLOWED = 0x02,
    LOBBY_STARTING = 0x04,
    LOBBY_INPUT_BLOCKED = 0x08,
    LOBBY_SIGN_IN_REQUESTED = 0x10,
    LOBBY_AUTO_JOIN = 0x20,
    LOBBY_KEEP_USERS = 0x40,
    LOBBY_LEAVING_FOR_GAME = 0x80,
};

constexpr int32_t kLobbySlotLimit = 8;

// The record the sign-in side answers: it sets done when its interface closes.
struct LobbySignInRequest
{
    int32_t mode;
    CUser* user;
    int32_t done;
};

struct LobbySlot
{
    CUser* user;
    int32_t ready; // 1 ready
};

class MenuPage_LocalLobby : public MenuPage
{
    KORVO_BEHAVIOUR_CLASS(MenuPage, "tarsktech::framework::menu::MenuPage_LocalLobby")

  public:
    explicit MenuPage_LocalLobby(CFWorldNode* node);
    ~MenuPage_LocalLobby() override;

    void Update() override;
    void Initialise(MenuSystem* menu, MenuUserRecord* record, EventChannel* channel, void* extra,
                    int32_t pool) override;
    void Release() override;
    int32_t HandleInput(CUser* user, int32_t button, float value) override;
    void Enter(int32_t flags) override;
    void Exit(int32_t flags) override;
    void Deactivate(int32_t covered, int32_t releaseHighlight) override;
    void CancelActionLists(MenuUserRecord* record) override;

    // The presentation hooks.
    virtual void OnUserJoined(CUser* user, int32_t slot);
    virtual void OnUserLeaving(CUser* user, int32_t slot);
    virtual void OnReadyChanged(CUser*, int32_t) {}
    virtual void OnAllReadyChanged(int32_t allReady);
    virtual void OnUserReassigned(CUser* user, int32_t slot);
    virtual void OnUserSlotRefreshed(CUser*, int32_t) {}
    virtual void OnFocusedUserStart();
    virtual void OnOtherUserStart();
    // Join toggles ready here for a user who holds a slot; the simple user list does.
    virtual bool TogglesReady() const { return false; }

    // The slot the user holds, else -1.
    int32_t SlotOf(const CUser* user) const;
    // The slot a joining user would take, else -1.
    int32_t SlotFor(CUser* user) const;
    void Join(CUser* user);
    void Leave(CUser* user);
    void SetReady(int32_t slot, int32_t ready);
    void PostProfileRequest(CUser* user, int32_t release);
    void RequestSignIn(CUser* user);

    LobbySlot slots[kLobbySlotLimit] = {};
    int32_t slotCount = 0;
    int32_t maxLocalPlayers = 4;
    int32_t minimumPlayers = 2;
    CUser* signInUser = nullptr;
    LobbySignInRequest signInRequest = {};
    uint8_t lobbyFlags = 0;
    EventListener* lobbyListener = nullptr;
    EventChannel* lobbyChannel = nullptr; // the menu system's channel the listener joined

  private:
    CFAction* List(int32_t index);
    void RunLobbyList(int32_t index);
    void RemoveListener();
    static void OnEvent(const FrameworkEvent* event, void* owner);
};

// What the simple user list shows for a slot: the player's name (or the empty-slot text), picture and
// ready mark. The name is kept here because the deferred queue holds a pointer to it until the swap.
struct LobbySlotView
{
    CFBehaviour* name =
        nullptr; // the overlay below the slot item of type "Framework_OnlineLobby_GamerName_String"
    CFBehaviour* picture = nullptr; // ... of type "Framework_OnlineLobby_GamerPic_Icon"
    tarsktech::overlay::BehaviourOverlay* readyMark = nullptr;
    char nameText[64] = {};
};

class MenuPage_LocalLobby_SimpleUserList : public MenuPage_LocalLobby
{
    KORVO_BEHAVIOUR_CLASS(MenuPage_LocalLobby,
                          "tarsktech::framework::menu::MenuPage_LocalLobby_SimpleUserList")

  public:
    explicit MenuPage_LocalLobby_SimpleUserList(CFWorldNode* node);
    ~MenuPage_LocalLobby_SimpleUserList() override;

    // Also builds the slot views and shows every slot empty.
    void Initialise(MenuSystem* menu, MenuUserRecord* record, EventChannel* channel, void* extra,
                    int32_t pool) override;
    void Release() override;
    void Update() override;
    // With flags bit 1 every slot but the focused user's shows empty at once.
    void Enter(int32_t flags) override;
    void Exit(int32_t flags) override;
    void OnUserJoined(CUser* user, int32_t slot) override;
    void OnUserLeaving(CUser* user, int32_t slot) override;
    void OnReadyChanged(CUser* user, int32_t slot) override;
    void OnUserReassigned(CUser* user, int32_t slot) override;
    void OnUserSlotRefreshed(CUser* user, int32_t slot) override;
    bool TogglesReady() const override { return true; }

    // The slot's name text: the user's display name (variant by the focused bit), else the empty-slot
    // text; faded out and in over time (0: at once).
    void ShowName(int32_t slot, CUser* user, float time);
    // The user's picture, or none (hidden).
    void ShowPicture(int32_t slot, CUser* user);

    MenuItem_StateItem* slotItems[kLobbySlotLimit] = {};
    LobbySlotView views[kLobbySlotLimit] = {};
    MenuDeferredQueue* textQueue = nullptr;
};

} // namespace tarsktech::framework::menu

// Registers the two lobby page classes (the framework's menu step).
void RegisterLocalLobbyClasses();
