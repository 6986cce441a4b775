// The overlay pick's link: what a script's pick reads of an overlay behaviour.
#include "scripting/lua/ScriptOverlayPickLink.h"

#include "behaviours/overlay/BehaviourOverlay.h"
#include "scripting/lua/ScriptOverlayPick.h"

namespace tarsktech::lua
{
namespace
{
using tarsktech::overlay::BehaviourOverlay;

class OverlayPickLink final : public ScriptOverlayLink
{
  public:
    bool Describe(CFBehaviour* b, ScriptOverlayView* out) override
    {
        if (!b || b->kind != BK_OVERLAY || !out)
            return false;
        auto* o = static_cast<BehaviourOverlay*>(b);
        out->transform = o->matrix;
        out->width = o->width;
        out->height = o->height;
        out->pivotX = o->pivotX;
        // The pick measures from the bottom edge; the overlay's pivot from the top.
        out->pivotY = 1.0f - o->pivotY;
        out->hidden = false;
        out->shown = o->IsShown();
        out->layer = o->renderLayer;
        out->drawOrder = o->orderNumber;
        out->node = o->node;
        return true;
    }
    void ToOverlayCoordinates(CFBehaviour* b, float* x, float* y) override
    {
        if (!b || b->kind != BK_OVERLAY)
            return;
        float sx = 1.0f, sy = 1.0f;
        static_cast<BehaviourOverlay*>(b)->GetScreenScale(&sx, &sy);
        if (sx != 0.0f)
            *x /= sx;
        if (sy != 0.0f)
            *y /= sy;
    }
};
} // namespace

void InstallScriptOverlayLink()
{
    static OverlayPickLink link;
    SetScriptOverlayLink(&link);
}
} // namespace tarsktech::lua
