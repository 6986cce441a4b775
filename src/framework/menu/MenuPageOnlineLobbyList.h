// The online lobby's simple user list: each slot is a state item (its state the member's ready value)
// with the member's player overlay, a waiting text for an empty slot, headset and speaking icons and a
// latency display; a highlighted slot shows the button mapping for a local or remote member.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/menu/MenuPageOnlineLobby.h"

namespace tarsktech::overlay
{
class BehaviourOverlay;
}
namespace tarsktech::framework::overlays
{
class CPlayerOverlay;
}

namespace tarsktech::framework::menu
{

class MenuItem_StateItem;
class MenuComponent_LatencyDisplay;

// Refresh bits of a slot view.
constexpr uint8_t LOBBY_VIEW_REFRESH = 0x1;
constexpr uint8_t LOBBY_VIEW_FADE = 0x2; // wait for the waiting text's fade, not the player overlay's

struct OnlineLobbySlotView
{
    MenuItem_StateItem* item = nullptr;
    MenuComponent_LatencyDisplay* latency = nullptr;
    tarsktech::overlay::BehaviourOverlay* waiting = nullptr;
    tarsktech::framework::overlays::CPlayerOverlay* player = nullptr;
    tarsktech::overlay::BehaviourOverlay* headset = nullptr;
    tarsktech::overlay::BehaviourOverlay* speaking = nullptr;
    uint8_t refresh = 0;
};

// The button mappings and their lists: local member with this machine host, local member as guest,
// remote member as host, remote member as guest.
enum : int32_t
{
    LOBBY_MAPPING_LOCAL_HOST,
    LOBBY_MAPPING_LOCAL_GUEST,
    LOBBY_MAPPING_REMOTE_HOST,
    LOBBY_MAPPING_REMOTE_GUEST,
};

class MenuPage_OnlineLobby_SimpleUserList : public MenuPage_OnlineLobby
{
    KORVO_BEHAVIOUR_CLASS(MenuPage_OnlineLobby,
                          "tarsktech::framework::menu::MenuPage_OnlineLobby_SimpleUserList")

  public:
    explicit MenuPage_OnlineLobby_SimpleUserList(CFWorldNode* node) : MenuPage_OnlineLobby(node) {}
    ~MenuPage_OnlineLobby_SimpleUserList() override;
    // Also builds a view per slot from the page's state items, shows them reset and hears highlight and
    // state-item changes on the menu's channel.
    void Initialise(MenuSystem* menu, MenuUserRecord* record, EventChannel* channel, void* extra,
                    int32_t pool) override;
    void Release() override;
    // Every empty slot shows its waiting text at once.
    void Enter(int32_t flags) override;
    void PostUpdate() override;

    void OnMemberJoined(CUser* user, int32_t slot) override;
    void OnMemberLeaving(CUser* user, int32_t slot) override;
    void OnHeadsetChanged(CUser* user, int32_t slot, int32_t on) override;
    void OnSpeakingChanged(CUser* user, int32_t slot, int32_t on) override;
    void OnReadyChanged(CUser* user, int32_t slot) override;
    void OnPadLost(CUser* user) override;
    // Clears the slots, resets every view and shows the guest mapping with its list.
    void ClearAll() override;

    // A view waits while its waiting text (fade bit) or its player overlay is still fading.
    void RefreshViews();
    void ResetView(int32_t slot);
    // The slot item's state as the page shows it (ready, or 0 for a lost pad), not sent to the session.
    void ShowItemState(int32_t slot, int32_t on);
    // The view whose item that is, else -1.
    int32_t ViewOf(const CFBehaviour* item) const;
    void OnItemHighlighted(const CFBehaviour* item);
    void OnItemStateChanged(const CFBehaviour* item);
    // Applies a mapping to the page's buttons and runs its list.
    void ShowMapping(int32_t mapping);

    std::vector<OnlineLobbySlotView> views;
    EventListener* listListener = nullptr;
    EventChannel* listChannel = nullptr;
    bool settingItems = false;

  private:
    void BuildViews();
    void LeaveMenuChannel();
    static void OnListEvent(const FrameworkEvent* event, void* owner);
};

} // namespace tarsktech::framework::menu
