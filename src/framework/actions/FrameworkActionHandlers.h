// The handlers of the framework's tween, overlay and menu actions, found by record name, and how they
// read their parameter blocks.
#pragma once

#include <cstdint>
#include <cstring>

#include "registry/ActionTableRecord.h"

class CFActionListEntry;
class CFWorldNode;
struct NodeReference;

// The handler a record runs instead of the shared empty one, or null.
ActionHandlerFn FindFrameworkActionHandler(const char* name);
ActionHandlerFn FindOverlayActionHandler(const char* name);
ActionHandlerFn FindMenuActionHandler(const char* name);
ActionHandlerFn FindCommandActionHandler(const char* name);
ActionHandlerFn FindOnlineActionHandler(const char* name);

// The named parameter in a framework action's block, or null (not a framework action, no such name).
void* FrameworkActionParam(CFActionListEntry* entry, const char* name);
template <class T> T FrameworkActionValue(CFActionListEntry* entry, const char* name, T fallback)
{
    const void* at = FrameworkActionParam(entry, name);
    if (!at)
        return fallback;
    T v;
    std::memcpy(&v, at, sizeof v);
    return v;
}
// The node a node-reference parameter names, resolved against the node running the list; the
// menu-node reference stands for that node itself. Null when nothing resolves.
CFWorldNode* FrameworkActionNode(CFActionListEntry* entry, const char* name);
namespace tarsktech::overlay
{
class BehaviourOverlay;
}
// A node's overlay: its own, else the root overlay of its overlay set; null with neither.
tarsktech::overlay::BehaviourOverlay* FrameworkNodeOverlay(CFWorldNode* node);
// The off- and on-screen offset of a screen edge with a = width - x and b = height - y ((0, 0) for an
// edge past 7).
void ScreenEdgeOffset(uint32_t edge, float a, float b, float* offset);

// The node of the entry's running list (null without one).
CFWorldNode* FrameworkActionContextNode(CFActionListEntry* entry);
