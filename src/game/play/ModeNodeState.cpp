// Node greying and visibility by name.
#include "game/play/ModeNodeState.h"

#include "framework/menu/MenuItem.h"
#include "game/play/GameScriptHelpers.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"

using tarsktech::framework::menu::MenuItem;
using tarsktech::overlay::BehaviourOverlay;

namespace
{
constexpr int32_t kNodeStateByName = 1;

// Null when the mode or the name is null, or when the node found is not valid, so both setters do
// nothing in those cases.
CFWorldNode* NodeStateTarget(const char* nodeName, CFMode_World* mode)
{
    CFWorldNode* node = mode && nodeName ? mode->FindNodeByName(nodeName, kNodeStateByName) : nullptr;
    return node && node->IsValid() ? node : nullptr;
}
} // namespace

void SetModeNodeGreyed(const char* nodeName, bool greyed, CFMode_World* mode)
{
    BehaviourOverlay* overlay = GetNodeMenuOverlay(NodeStateTarget(nodeName, mode));
    // Only an overlay that is a MenuItem is changed: greyed sets locked state 1 and ungreyed sets
    // 0. A node with any other overlay, or with none, keeps its state.
    if (overlay && overlay->IsA(MenuItem::ClassNameHash()))
        static_cast<MenuItem*>(overlay)->SetLockedState(greyed ? 1 : 0);
}

void SetModeNodeVisible(const char* nodeName, bool visible, CFMode_World* mode, bool recursive)
{
    // recursive is passed straight to SetVisible.
    if (CFWorldNode* node = NodeStateTarget(nodeName, mode))
        node->SetVisible(visible, recursive);
}
