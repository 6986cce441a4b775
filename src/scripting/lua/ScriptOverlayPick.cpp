// The overlay under a screen point: every shown overlay of every sector, the frontmost containing it.
#include "scripting/lua/ScriptOverlayPick.h"

#include "app/managers/DisplayManager.h"
#include "display/qdDisplayState.h"
#include "display/qdTransform.h"
#include "kernel/qmMatrix.h"
#include "scripting/lua/LuaBindingHelpers.h"
#include "scripting/lua/LuaScriptContext.h"
#include "world/CFMode_World.h"
#include "world/Sector.h"

extern "C"
{
#include <lua.h>
}

bool ScriptOverlayLink::Describe(CFBehaviour*, ScriptOverlayView*)
{
    return false;
}

void ScriptOverlayLink::ToOverlayCoordinates(CFBehaviour*, float*, float*) {}

namespace
{
constexpr uint8_t kOverlayPickKind = 23;

ScriptOverlayLink sNullOverlayLink;
ScriptOverlayLink* sOverlayLink = &sNullOverlayLink;

// The screen point centred, y up, in display pixels rather than viewport pixels. Before the display
// and a viewport are set their sizes are 0 and the point stays as it is.
void OverlayPickCentredPoint(float x, float y, float* cx, float* cy)
{
    qdScreenToCentred(x, y, cx, cy);
    const DisplayManager* manager = GetDisplayManager();
    const float width = float(manager ? manager->width : qdDisplay.width);
    const float height = float(manager ? manager->height : qdDisplay.height);
    const ScreenParams& screen = qdDisplay.screen;
    if (width > 0.0f && screen.viewportWidth > 0.0f)
        *cx *= width / screen.viewportWidth;
    if (height > 0.0f && screen.viewportHeight > 0.0f)
        *cy *= height / screen.viewportHeight;
}

// Whether the centred point lies on the overlay's rectangle, edges included. A singular transform
// has no area and contains nothing.
bool OverlayContains(CFBehaviour* overlay, const ScriptOverlayView& view, float cx, float cy)
{
    float px = cx, py = cy;
    sOverlayLink->ToOverlayCoordinates(overlay, &px, &py);
    Matrix44 inverse;
    if (!qmMatInverseAffineChecked(inverse, view.transform))
        return false;
    Vec4 p = {px, py, 0.0f, 1.0f};
    qmMatTransformVec4InPlace(inverse, p);
    const float left = -(view.pivotX * view.width);
    const float top = -(view.pivotY * view.height);
    return left <= p.x && p.x <= left + view.width && top <= p.y && p.y <= top + view.height;
}

bool OverlayInFront(const ScriptOverlayView& a, const ScriptOverlayView& b)
{
    return a.layer > b.layer || (a.layer == b.layer && a.drawOrder > b.drawOrder);
}
} // namespace

void SetScriptOverlayLink(ScriptOverlayLink* link)
{
    sOverlayLink = link ? link : &sNullOverlayLink;
}

ScriptOverlayLink* GetScriptOverlayLink()
{
    return sOverlayLink;
}

void ScriptPickOverlay(lua_State* thread, LuaScriptContext* script, float x, float y)
{
    CFMode_World* world = script ? script->actionContext.GetWorld() : nullptr;
    if (!world)
    {
        lua_pushnil(thread);
        return;
    }
    float cx = 0.0f, cy = 0.0f;
    OverlayPickCentredPoint(x, y, &cx, &cy);
    bool found = false;
    ScriptOverlayView best{};
    for (WorldSectorCell* cell = world->sectorHead; cell; cell = cell->next)
    {
        if (!cell->sector)
            continue;
        for (CFBehaviour* overlay : cell->sector->KindList(kOverlayPickKind))
        {
            ScriptOverlayView view{};
            if (!overlay || !sOverlayLink->Describe(overlay, &view) || !view.shown || view.hidden)
                continue;
            if (!OverlayContains(overlay, view, cx, cy))
                continue;
            if (!found || OverlayInFront(view, best))
            {
                best = view;
                found = true;
            }
        }
    }
    PushNode(thread, found ? best.node : nullptr);
}
