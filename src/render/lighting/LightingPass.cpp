// Common operations of the lighting passes.
#include "render/lighting/LightingPass.h"

#include "kernel/qkNameHash.h"
#include "render/RenderLayer.h"
#include "render/RenderViewport.h"
#include "render/lighting/LitWorldMode.h"

namespace tarsktech::lighting
{
LightingPass::~LightingPass() = default;

// Null entries in the layer list are skipped, and only layers already in the list are changed;
// layers added later keep whatever sizes the viewport gave them.
void LightingPass::SetBufferSizes(uint32_t arenaSize, uint32_t entryCapacity)
{
    for (RenderLayer* layer : layers)
        if (layer)
        {
            // Rounds up to a multiple of 16, so 100 becomes 112 and 112 stays 112; the capacity
            // below rounds to a multiple of 4, so 10 becomes 12.
            layer->arenaSize = (arenaSize + 15u) & ~15u;
            layer->wantedEntryCapacity = (entryCapacity + 3u) & ~3u;
        }
}

RenderLayer* LightingPass::GetContext(uint32_t i)
{
    // Only the low 8 bits count, so index 257 reads layer 1 and 256 reads layer 0, when the pass
    // has that many layers.
    i &= 0xFF;
    return i < layers.Count() ? layers[i] : nullptr;
}

RenderLayer* LightingPass::AddPassLayer(RenderViewport& viewport, const char* name, uint32_t afterHash)
{
    RenderLayerRequest request = {name, afterHash, false, nullptr};
    RenderLayer* layer = viewport.AddLayer(request);
    // When the pass's list cannot grow, the layer stays in the viewport but the caller gets null
    // and the pass never draws into it.
    if (layer && !layers.PushBack(layer))
        return nullptr; // the viewport keeps and releases it
    // The viewport hands its view over only when it draws, after the passes have filled their layers:
    // without this the first frame's light constants would be built for an identity camera.
    if (layer)
        layer->SetView(&viewport.viewData);
    return layer;
}

void LightingPass::DrawFullScreen(const uint8_t* materialState, const uint8_t* passCommand,
                                  const uint8_t* materialDraw, const uint8_t* transform)
{
    // Everything goes to layer 0. Each null record is skipped on its own, and the given ones keep
    // the order: state, pass command, draw, constants.
    RenderLayer* layer = GetContext(0);
    if (!layer)
        return;
    if (materialState)
        layer->AppendCommand(materialState);
    if (passCommand)
        layer->AppendCommand(passCommand);
    if (materialDraw)
        layer->AppendDraw(materialDraw);
    if (transform)
        layer->AppendConstants(transform);
}

void LightingPass::DrawPostProcessing(const RenderPassItems* items)
{
    RenderLayer* layer = GetContext(0);
    if (!layer || !items)
        return;
    // Without a mode the items are still submitted, with a null viewport manager.
    layer->SubmitPassItems(mode ? mode->viewportManager : nullptr, items);
}

void LightingPass::DrawOverlays(const Matrix44* cameraMatrix, const Matrix44* inverseCameraMatrix,
                                const void* camera, const OverlayDrawItem* const* items, uint32_t count)
{
    if (layerMask == 0 || count == 0 || !items)
        return;
    // Every item shares this one context: layer 0, level 0 and depth key 0.
    DrawContext context;
    context.cameraMatrix = cameraMatrix;
    context.inverseCameraMatrix = inverseCameraMatrix;
    context.camera = camera;
    context.layer = GetContext(0);
    context.levelIndex = 0;
    context.depthKey = 0;
    context.layerMask = layerMask;
    for (uint32_t i = 0; i < count; ++i)
    {
        const OverlayDrawItem* item = items[i];
        PassRenderable* renderer = item ? item->Renderer() : nullptr;
        // The renderer lookup checks for a null item first, so IsShown and InWorldSpace are never
        // called on a null item; world-space entries are skipped here.
        if (!renderer || !item->IsShown() || item->InWorldSpace())
            continue;
        // An item is drawn only when LayerMaskMeets accepts its renderer's sort key against the
        // pass's layer mask.
        if (LayerMaskMeets(layerMask, renderer->sortKey))
            renderer->Draw(context);
    }
}
} // namespace tarsktech::lighting
