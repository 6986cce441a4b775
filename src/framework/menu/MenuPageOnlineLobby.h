// The online lobby page: session members take the slot of their member index as they join, mark
// themselves ready, and the host starts the match once every member is ready and enough have joined;
// the host may remove a remote member after a confirmation.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/menu/MenuPageOnline.h"

class CUser;
class EventListener;
class FrameworkEvent;

namespace tarsktech::framework::menu
{

// Lobby flags.
constexpr uint8_t ONLINE_LOBBY_ALL_READY = 0x01;
constexpr uint8_t ONLINE_LOBBY_HOST = 0x02;
constexpr uint8_t ONLINE_LOBBY_REMOVE_PENDING = 0x04;
constexpr uint8_t ONLINE_LOBBY_START_ALLOWED = 0x08;

constexpr int32_t kOnlineLobbyRemoveMessage = 13;

struct OnlineLobbySlot
{
    CUser* user = nullptr;
    int32_t ready = 0;
    uint8_t flags = 0; // bit 0 headset, bit 1 speaking
};

class MenuPage_OnlineLobby : public MenuPage_OnlinePage
{
    KORVO_BEHAVIOUR_CLASS(MenuPage_OnlinePage, "tarsktech::framework::menu::MenuPage_OnlineLobby")

  public:
    explicit MenuPage_OnlineLobby(CFWorldNode* node) : MenuPage_OnlinePage(node) {}
    ~MenuPage_OnlineLobby() override;
    // Sizes the slots to the project's maximum online players and joins the online, controller and
    // dialog channels.
    void Initialise(MenuSystem* menu, MenuUserRecord* record, EventChannel* channel, void* extra,
                    int32_t pool) override;
    void Release() override;
    void Enter(int32_t flags) override;
    void Deactivate(int32_t covered, int32_t releaseHighlight) override;
    int32_t HandleInput(CUser* user, int32_t button, float value) override;
    void PostUpdate() override;
    // The lobby's SyncSessionUsers: every user with a member record and no slot joins its slot.
    void OnStacked(int32_t value) override;
    void CancelActionLists(MenuUserRecord* record) override;

    // A member joined (joined 1) or left. The member index comes from session data: one outside the
    // slots is refused with a log line.
    void OnLobbyUserChanged(CUser* user, int32_t joined);
    void OnKickRequest(int32_t playerIndex);
    void OnMessageAnswered(int32_t answer);
    // Every local member whose first controller's pad reads 0 (states indexed by pad, count entries) is told.
    void OnPadStates(const int32_t* padStates, int32_t count);
    // One step of the ready, all-ready and voice follow-up.
    void UpdateLobby();
    // Each slot's headset and speaking bits follow its member's bits in the session's voice masks.
    void UpdateVoice();
    // The slot a user holds, -1 none.
    int32_t SlotOf(const CUser* user) const;
    void ClearSlots();

    virtual void OnMemberJoined(CUser*, int32_t) {}
    // Turns the slot's headset and speaking marks off.
    virtual void OnMemberLeaving(CUser* user, int32_t slot);
    virtual void OnHeadsetChanged(CUser*, int32_t, int32_t) {}
    virtual void OnSpeakingChanged(CUser*, int32_t, int32_t) {}
    virtual void OnReadyChanged(CUser*, int32_t) {}
    virtual void OnAllReadyChanged(int32_t allReady);
    virtual void RemoveMember(CUser* user);
    virtual void OnPadLost(CUser*) {}
    virtual void OnSlotsCleared();
    virtual void OnHostStart();
    virtual void OnGuestStart();
    // What closing the page does to the slots.
    virtual void ClearAll() { ClearSlots(); }

    std::vector<OnlineLobbySlot> slots;
    uint8_t lobbyFlags = 0;
    int32_t removalSlot = -1;
    EventListener* lobbyListener = nullptr;

  private:
    static void OnLobbyEvent(const FrameworkEvent* event, void* owner);
    void LeaveChannels();
};

} // namespace tarsktech::framework::menu
