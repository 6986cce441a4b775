// The latency display: a connection-quality icon, one of four textures, chosen by the round-trip time of
// the session member a lobby slot's user holds.
#pragma once

#include <cstdint>

#include "framework/menu/MenuComponent.h"

namespace tarsktech::overlay
{
class BehaviourTextureOverlay;
}

namespace tarsktech::framework::menu
{

enum LatencyIcon : int32_t
{
    LATENCY_NO_CONNECTION,
    LATENCY_GOOD,
    LATENCY_FAIR,
    LATENCY_POOR,
};

// 0 ms: no connection; below goodBelow: good; below fairBelow: fair; else poor.
LatencyIcon LatencyIconOf(uint16_t roundTripMs, uint16_t goodBelow, uint16_t fairBelow);

class MenuComponent_LatencyDisplay : public MenuComponent
{
    KORVO_BEHAVIOUR_CLASS(MenuComponent, "tarsktech::framework::menu::MenuComponent_LatencyDisplay")

  public:
    explicit MenuComponent_LatencyDisplay(CFWorldNode* node);
    void Initialise(MenuSystem* menu, MenuUserRecord* record, EventChannel* channel, int32_t pool) override;
    void Update() override;

    // With a user the icon shows fair until a round trip is known; without one it fades out.
    void Bind(CUser* user);
    // Shows an icon: its texture faded in, or faded out when the data names no texture for it.
    void ShowIcon(LatencyIcon which);
    void Hide();

    tarsktech::overlay::BehaviourTextureOverlay* icon = nullptr;
    CUser* boundUser = nullptr;
    int32_t shownIcon = -1; // the icon last shown (-1 hidden)
};

} // namespace tarsktech::framework::menu
