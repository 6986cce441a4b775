// Picking the topmost overlay under a screen point for scripts.
#pragma once

#include "kernel/qmTypes.h"

#include <cstdint>

struct lua_State;
class CFBehaviour;
class CFWorldNode;
class LuaScriptContext;

// What the pick reads of one overlay behaviour.
struct ScriptOverlayView
{
    Matrix44 transform;
    float width, height;
    float pivotX, pivotY; // fractions of the size
    bool hidden;          // the overlay's hidden flag
    bool shown;           // the overlay's visibility query
    int8_t layer;
    int32_t drawOrder;
    CFWorldNode* node;
};

// Where the pick reaches overlay behaviours (kind 23). The renderer installs its own; the null form
// (installed by default) describes none, so nothing is picked. Main thread only.
class ScriptOverlayLink
{
  public:
    virtual ~ScriptOverlayLink() = default;
    // Fills out for an overlay behaviour; false when it is not one.
    virtual bool Describe(CFBehaviour* overlay, ScriptOverlayView* out);
    // Scales a centred screen point into the overlay's own (its overlay set's) coordinates.
    virtual void ToOverlayCoordinates(CFBehaviour* overlay, float* x, float* y);
};
void SetScriptOverlayLink(ScriptOverlayLink* link); // null: the null form
ScriptOverlayLink* GetScriptOverlayLink();

// Pushes the node of the frontmost shown overlay of the script's world containing screen point (x, y),
// or nil (no script, no world, nothing there).
void ScriptPickOverlay(lua_State* thread, LuaScriptContext* script, float x, float y);
