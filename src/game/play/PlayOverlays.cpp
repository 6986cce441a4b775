// Overlay look-ups of the play indicators.
#include "game/play/PlayOverlays.h"

#include <cstdio>

#include "behaviours/overlay/BehaviourOverlay.h"
#include "game/core/CurrentWorlds.h"
#include "world/CFWorldNode.h"

using tarsktech::overlay::BehaviourOverlay;

// The scene drives its indicators from the level's update and draw, outside any sector pass, so the
// world being processed is not the level's: the game's current world is.
CFWorldNode* FindPlayOverlayNode(const char* name)
{
    return FindCurrentWorldNode(name);
}

BehaviourOverlay* PlayOverlayOf(CFWorldNode* node)
{
    return tarsktech::overlay::GetNodeOverlayBehaviour(node, 0);
}

BehaviourOverlay* FirstChildOverlay(CFWorldNode* node)
{
    if (!node)
        return nullptr;
    const NodeLink first = node->FirstChild();
    CFWorldNode* child = CFWorldNode::FromLink(first);
    for (int32_t guard = 0; child && guard < 0x10000; ++guard)
    {
        if (BehaviourOverlay* overlay = PlayOverlayOf(child))
            return overlay;
        const NodeLink next = child->NextSibling();
        if (next == first)
            break; // the ring closes at the first child
        child = CFWorldNode::FromLink(next);
    }
    return nullptr;
}

namespace
{
const char* const kPanelParts[] = {"00_Play_Panel"};
const char* const kClockParts[] = {"02_Timer_Face", "02_Timer_Needle000"};

void SetPlayNodeVisible(const char* name, bool visible)
{
    if (CFWorldNode* node = FindPlayOverlayNode(name))
        node->SetVisible(visible, true);
}
} // namespace

void ShowPlayScreen(bool timed)
{
    for (const char* name : kPanelParts)
        SetPlayNodeVisible(name, true);
    for (const char* name : kClockParts)
        SetPlayNodeVisible(name, timed);
}

void HidePlayScreen()
{
    for (const char* name : kPanelParts)
        SetPlayNodeVisible(name, false);
    for (const char* name : kClockParts)
        SetPlayNodeVisible(name, false);
    SetPlayNodeVisible("01_Red_BG", false);
    for (int i = 1; i <= 10; ++i)
    {
        char light[12];
        std::snprintf(light, sizeof(light), "%02d", i);
        SetPlayNodeVisible(light, false);
    }
}
