// The latency display's icon choice and fades.
#include "framework/menu/MenuComponent_LatencyDisplay.h"

#include "behaviours/overlay/BehaviourTextureOverlay.h"
#include "framework/data/FrameworkDataTypes.h"
#include "framework/user/CUser.h"
#include "online/qOnlineServices.h"
#include "registry/ParamValues.h"
#include "runtime/resourcesystem/CFTextureResource.h"
#include "world/BehaviourKinds.h"
#include "world/CFWorldNode.h"

using tarsktech::overlay::BehaviourTextureOverlay;

namespace tarsktech::framework::menu
{

namespace
{
// Textures: no connection, good, fair, poor; then the two thresholds.
constexpr uint32_t kLdTextureParams[4] = {0x5EA6B4A3u, 0xC8FCD576u, 0xA52AF65Bu, 0xE633B161u};
constexpr uint32_t kLdGoodBelowParam = 0xF0A5CEF3u;
constexpr uint32_t kLdFairBelowParam = 0x5E4B4334u;
constexpr float kLdFadeSeconds = 0.3f;
constexpr float kLdShownAlpha = 127.0f; // alphas run 0 to 127, as the alter actions give them
constexpr uint32_t kLdMaxDepth = 8;

// The first texture overlay on the node or below it (depth first, bounded).
BehaviourTextureOverlay* LdFindIcon(CFWorldNode* node, uint32_t depth)
{
    // The root counts as depth 0, so nodes down to depth 8 are searched.
    if (!node || !node->IsValid() || depth > kLdMaxDepth)
        return nullptr;
    CFBehaviour* b = node->FirstBehaviourOfKind(BK_OVERLAY);
    // The node's own overlay is checked before any child, so the nearest texture overlay wins.
    if (b && b->IsA(BehaviourTextureOverlay::ClassNameHash()))
        return static_cast<BehaviourTextureOverlay*>(b);
    CFWorldNode* first = CFWorldNode::FromLink(node->FirstChild());
    CFWorldNode* child = first;
    // The guard caps the sibling walk at 0x10000 children even if the ring never returns to the
    // first.
    for (uint32_t guard = 0; child && guard < 0x10000; ++guard)
    {
        if (BehaviourTextureOverlay* found = LdFindIcon(child, depth + 1))
            return found;
        child = CFWorldNode::FromLink(child->NextSibling());
        if (child == first)
            break;
    }
    return nullptr;
}
} // namespace

LatencyIcon LatencyIconOf(uint16_t roundTripMs, uint16_t goodBelow, uint16_t fairBelow)
{
    // A round trip of 0 means no measurement and gives the no-connection icon. With thresholds 50
    // and 150: 30 is good, 50 and 149 are fair, 150 and above are poor.
    if (roundTripMs == 0)
        return LATENCY_NO_CONNECTION;
    if (roundTripMs < goodBelow)
        return LATENCY_GOOD;
    if (roundTripMs < fairBelow)
        return LATENCY_FAIR;
    return LATENCY_POOR;
}

MenuComponent_LatencyDisplay::MenuComponent_LatencyDisplay(CFWorldNode* node) : MenuComponent(node) {}

void MenuComponent_LatencyDisplay::Initialise(MenuSystem* menu, MenuUserRecord* record, EventChannel* channel,
                                              int32_t pool)
{
    MenuComponent::Initialise(menu, record, channel, pool);
    icon = LdFindIcon(node, 0);
    if (!icon)
        return;
    // The icon starts with the no-connection texture, or none, at alpha 0 with no fade.
    const auto* none = static_cast<const ResourceRef*>(FrameworkDataParam(Data(), kLdTextureParams[0]));
    icon->SetTexture(none ? static_cast<CFTextureResource*>(none->resource) : nullptr);
    icon->AlterAlphaTo(0.0f, 0.0f, 0, false);
    // -1 matches no icon, so the first measured icon always differs and is shown.
    shownIcon = -1;
}

void MenuComponent_LatencyDisplay::ShowIcon(LatencyIcon which)
{
    const auto* ref = static_cast<const ResourceRef*>(FrameworkDataParam(Data(), kLdTextureParams[which]));
    // An icon without its texture parameter hides the display instead.
    if (ref && ref->resource)
    {
        shownIcon = which;
        if (icon)
        {
            icon->AlterAlphaTo(kLdShownAlpha, kLdFadeSeconds, 0, false);
            icon->SetTexture(static_cast<CFTextureResource*>(ref->resource));
        }
        return;
    }
    Hide();
}

void MenuComponent_LatencyDisplay::Hide()
{
    shownIcon = -1;
    if (icon)
        icon->AlterAlphaTo(0.0f, kLdFadeSeconds, 0, false);
}

void MenuComponent_LatencyDisplay::Bind(CUser* user)
{
    boundUser = user;
    if (user)
        ShowIcon(LATENCY_FAIR);
    else
        Hide();
}

void MenuComponent_LatencyDisplay::Update()
{
    MenuComponent::Update();
    if (!boundUser)
        return;
    const OnlineServiceMember* member = qOnlineServiceMember(boundUser->memberIndex);
    if (!member || !member->present || member->roundTripMs == 0)
        return; // the fair icon stays until the first round trip
    // The thresholds are read on every update; the defaults are 50 and 150 ms.
    const uint16_t good = FrameworkDataValue<uint16_t>(Data(), kLdGoodBelowParam, 50);
    const uint16_t fair = FrameworkDataValue<uint16_t>(Data(), kLdFairBelowParam, 150);
    const LatencyIcon which = LatencyIconOf(member->roundTripMs, good, fair);
    // Only a change of icon restarts the fade, so a steady latency leaves the icon alone.
    if (which != shownIcon)
        ShowIcon(which);
}

} // namespace tarsktech::framework::menu
