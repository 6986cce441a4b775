// How a light render object draws itself into the light accumulation layer: a stock volume scaled to
// the light's reach drawn three times (stencil marking, lighting, stencil clearing), or one quad over the
// screen, each draw under one transform record.
#pragma once

#include <cstdint>

#include "kernel/qmTypes.h"
#include "render/lighting/LightDraw.h"

class RenderLayer;
class FullScreenShapeProducer;

namespace tarsktech::lighting
{
class DeferredLightResources;
class LightRenderObject;
struct LightCamera;

// What every light draw shares: the deferred light blocks and the stock shapes' records by level.
struct LightDrawShared
{
    const DeferredLightResources* resources = nullptr;
    LightKindDraw box = {}, cone = {}, sphere = {};
    const uint8_t* fullScreenState = nullptr;
    const uint8_t* fullScreenDraw = nullptr;
    const uint8_t* fullScreenTransform = nullptr;

    // From the shared blocks and the stock shapes as they are now; false without the blocks.
    static bool FromStock(LightDrawShared& out, const DeferredLightResources* resources,
                          const FullScreenShapeProducer* fullScreen);
};

namespace LightVolumeDraw
{
// Row-vector world matrices of the stock volumes: rotation rows scaled by `scale`, translated.
Matrix44 WorldMatrix(const LightRenderObject& light, const float scale[3], bool rotate);
// A ConstantMatrices record of W x view-projection and W (as shaders take them) in the layer's arena;
// null when the arena has no room (the draw is then dropped for the frame).
const uint8_t* TransformRecord(RenderLayer* layer, const Matrix44& world, const LightCamera& camera);
// True when the sphere (centre, radius) lies wholly beyond the near plane's reach from the layer's viewer
// under a perspective view: its front faces then cover every pixel the volume holds a surface in. False
// when the layer has no view or the view is not a perspective one.
bool ViewerOutside(const RenderLayer* layer, const Vec3& centre, float radius);
// Marking at markLevel, lighting at lightLevel (the stencil-tested block of the variant and the light's
// volume mode, the light's constants and shadow atlas after its material: blockRows rows of its constant
// block), clearing as marking with the stencil-clear block. With viewerOutside, a light that blends
// additively or multiplicatively (volume modes 0 and 1) skips the marking and clearing: one draw of the
// marking level's front faces, depth tested, lights what the stencil would have let through and the
// surfaces behind the volume, which the light's falloff leaves untouched.
void MarkLightClear(RenderLayer* layer, LightRenderObject& light, const LightKindDraw& kind,
                    uint32_t markLevel, uint32_t lightLevel, const uint8_t* passSelector,
                    const uint8_t* lightingMaterial, uint32_t variant, const uint8_t* transform,
                    const LightCamera& camera, uint32_t blockRows, bool viewerOutside = false);
// A light with an alternative stencil object: the object marks under objectWorld (its own draw records,
// after the light's pass byte), the stock shape lights as in MarkLightClear, the object clears with the
// stencil-clear block. Nothing when the object's transform record finds no room.
void StencilObjectMarkLightClear(RenderLayer* layer, LightRenderObject& light, const LightKindDraw& kind,
                                 uint32_t lightLevel, const uint8_t* passSelector,
                                 const uint8_t* lightingMaterial, uint32_t variant, const uint8_t* transform,
                                 const Matrix44& objectWorld, const LightCamera& camera, uint32_t blockRows);
// The alternative stencil object's draw with its transform record; stencilClear (or null) after the
// light's pass byte.
void DrawStencilObject(RenderLayer* layer, const LightRenderObject& light, const uint8_t* transform,
                       const uint8_t* stencilClear);
} // namespace LightVolumeDraw
} // namespace tarsktech::lighting
