// Debug-variables menu drawing states: saved, set for flat 2D drawing, and restored afterwards.
#include "display/qdDebugMenuDraw.h"

#include "display/qdDisplayState.h"
#include "display/qdFrame.h"
#include "display/qdRenderState.h"
#include "display/qdTextureStage.h"
#include "display/qdTransform.h"
#include "kernel/qkDebugMenu.h"

namespace
{

void DrawMenuFrame(DebugMenuState& s)
{
    qkDebugMenuBegin2D();
    if (s.scrollX > 0 && s.scrollBackX)
        s.scrollX -= 25;
    if (s.scrollY > 0 && s.scrollBackY)
        s.scrollY -= 25;
    qkDebugMenuEnd2D();
}

} // namespace

void qdInstallDebugMenuDrawer()
{
    qkSetDebugMenuDrawer(DrawMenuFrame);
}

void qkDebugMenuBegin2D()
{
    DebugMenuState& s = qkDebugMenuState();
    if (s.setUpCount > 0)
        return;
    s.savedProjection = qdDisplay.transforms.projectionMode;
    s.setUpCount = 1;
    qdSetProjectionMode(0, 0);
    qdSetWorldIdentity();
    qdSetTexture(0, nullptr);
    s.savedDepthTest = qdGetRenderStateValue(1, nullptr);
    qdSetRenderState(1, 1, 0);
    s.savedFilter = qdGetSamplerState(0, 0, nullptr);
    qdSetSamplerState(0, 0, 2, 0);
    qdSetSamplerState(0, 1, 0, 0);
    s.savedBlend = qdGetRenderStateValue(2, nullptr);
    qdSetRenderState(2, 1, 0);
    s.savedBlendMode = qdGetRenderStateValue(3, nullptr);
    qdSetRenderState(3, 0, 0);
    qdSetRenderState(25, 0, 0);
    qdSetRenderState(5, 0, 0);
    if (!qdDisplay.inScene && qdBeginFrame())
        s.sceneBegun = 1;
}

void qkDebugMenuEnd2D()
{
    DebugMenuState& s = qkDebugMenuState();
    if (s.sceneBegun) {
        qdEndScene();
        s.sceneBegun = 0;
    }
    if (s.setUpCount > 0) {
        --s.setUpCount;
        qdSetRenderState(1, s.savedDepthTest, 0);
        qdSetSamplerState(0, 0, s.savedFilter, 0);
        qdSetRenderState(2, s.savedBlend, 0);
        qdSetRenderState(3, s.savedBlendMode, 0);
        qdSetProjectionMode(s.savedProjection, 0);
    }
}
