// The online post lobby: the players of the match just played that are still present, each in a slot
// with their headset and speaking icons; its simple user list shows them through the page's items.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/menu/MenuPageOnline.h"

struct OnlinePlayerRecord;

namespace tarsktech::overlay
{
class BehaviourOverlay;
}

namespace tarsktech::framework::menu
{

class MenuItem;

struct OnlinePostLobbySlot
{
    const OnlinePlayerRecord* record = nullptr;
    int32_t player = -1; // index in the previous match's table
    uint8_t flags = 0;   // bit 0 headset, bit 1 speaking
};

class MenuPage_OnlinePostLobby : public MenuPage_OnlinePage
{
    KORVO_BEHAVIOUR_CLASS(MenuPage_OnlinePage, "tarsktech::framework::menu::MenuPage_OnlinePostLobby")

  public:
    explicit MenuPage_OnlinePostLobby(CFWorldNode* node) : MenuPage_OnlinePage(node) {}
    // Rebuilds the slots from the previous match's players still present, in table order.
    void Enter(int32_t flags) override;
    // While a session is live: each slot's headset and speaking bits follow the session's voice masks.
    void PostUpdate() override;

    virtual void OnPlayerAdded(const OnlinePlayerRecord*, int32_t) {}
    virtual void OnHeadsetChanged(const OnlinePlayerRecord*, int32_t, int32_t) {}
    virtual void OnSpeakingChanged(const OnlinePlayerRecord*, int32_t, int32_t) {}
    // Resizes the slots (new ones empty); answers n.
    virtual int32_t SetPlayerCount(int32_t n);
    void UpdateVoice();

    std::vector<OnlinePostLobbySlot> slots;
};

struct OnlinePostLobbyView
{
    MenuItem* item = nullptr;
    tarsktech::overlay::BehaviourOverlay* name = nullptr;
    tarsktech::overlay::BehaviourOverlay* picture = nullptr;
    tarsktech::overlay::BehaviourOverlay* headset = nullptr;
    tarsktech::overlay::BehaviourOverlay* speaking = nullptr;
    float time = 0.0f;
};

class MenuPage_OnlinePostLobby_SimpleUserList : public MenuPage_OnlinePostLobby
{
    KORVO_BEHAVIOUR_CLASS(MenuPage_OnlinePostLobby,
                          "tarsktech::framework::menu::MenuPage_OnlinePostLobby_SimpleUserList")

  public:
    explicit MenuPage_OnlinePostLobby_SimpleUserList(CFWorldNode* node) : MenuPage_OnlinePostLobby(node) {}
    void Exit(int32_t flags) override;
    // Also hides what sits below the page's items and takes a view per slot from item n.
    int32_t SetPlayerCount(int32_t n) override;
    // The player's name fades in; the slot item is enabled.
    void OnPlayerAdded(const OnlinePlayerRecord* record, int32_t slot) override;
    void OnHeadsetChanged(const OnlinePlayerRecord* record, int32_t slot, int32_t on) override;
    void OnSpeakingChanged(const OnlinePlayerRecord* record, int32_t slot, int32_t on) override;

    std::vector<OnlinePostLobbyView> views;
};

} // namespace tarsktech::framework::menu
