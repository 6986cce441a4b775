// Shadow system view.
#include "render/lighting/ShadowSystemView.h"

#include "app/contexts/CFCamera.h"
#include "display/qdDisplay.h"
#include "render/RenderLayer.h"
#include "render/RenderViewport.h"
#include "render/lighting/ShadowCamera.h"
#include "render/lighting/ShadowStreams.h"

namespace tarsktech::lighting
{
namespace
{
// Degrees to radians: fovH is taken in degrees, while the other angle comes from GetFovRadians
// already in radians.
constexpr float kShadowDegrees = 0.017453292f;
constexpr uint32_t kCameraNeedsUpdate = 0x20;
} // namespace

ShadowSystemView::ShadowSystemView(LitWorldMode* owner, uint32_t value, ShadowStreams* list)
    : modeValue(value), streams(list), mode(owner)
{
    // A default ShadowCamera's view fills all three matrices until FromCamera sets real ones.
    const ShadowCamera identity;
    view = projection = viewProjection = identity.view;
    ResetStreamLayers();
}

void ShadowSystemView::ResetStreamLayers()
{
    if (!streams)
        return;
    // The device is fetched once and passed to every layer's Reset.
    plGfxDevice* device = qdGetDevice();
    for (uint32_t i = 0; i < streams->count; ++i)
        if (RenderViewport* v = streams->Stream(i))
            for (uint32_t l = 0; l < v->LayerCount(); ++l)
                v->Layer(l)->Reset(device);
}

void ShadowSystemView::FromCamera(CFCamera* c)
{
    // Layers and counter are cleared even when c is null, so the frame starts empty but the
    // previous camera pointer and matrices stay.
    ResetStreamLayers();
    counter = 0;
    if (!c)
        return;
    camera = c;
    if (c->flags & kCameraNeedsUpdate)
    {
        // One Update may leave the flag set, so a second call follows; the flag is not checked
        // after that.
        c->Update();
        if (c->flags & kCameraNeedsUpdate)
            c->Update();
    }
    ShadowCamera s;
    s.SetPose({c->position.x, c->position.y, c->position.z}, c->rotation);
    float nearD = 0.0f, farD = 0.0f;
    c->GetNearFar(&nearD, &farD);
    s.SetPerspective(c->fovH * kShadowDegrees, c->GetFovRadians(), nearD, farD);
    view = s.view;
    projection = s.projection;
    // viewProjection is derived from the two matrices just set, so the three always come from the
    // same camera.
    viewProjection = MatrixThen(view, projection);
}
} // namespace tarsktech::lighting
