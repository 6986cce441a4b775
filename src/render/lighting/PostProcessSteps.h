// A post-processing chain as the items of its pass: each built pass becomes an item (its target, viewport
// and material state, its action steps with their step context) over the full-screen shape.
#pragma once

#include <cstdint>
#include <vector>

#include "render/RenderLayer.h"
#include "render/lighting/PostFxActions.h"

class FullScreenShapeProducer;
class PostProcessChain;
class RenderLayer;
class RenderViewport;
struct PassInstance;
struct TextureHandle;

namespace tarsktech::lighting
{
// The step material of a built pass: the pixel shader of its binding's material, the binding's sampler
// record, the size of its output's first surface (the display's for the default target) and of its
// first input. Empty fields where the pass has none.
PostFxMaterial MakePostFxMaterial(const PassInstance& pass);

// The shape's stream, its draw and its transform record appended to the layer (nothing for null).
void AppendFullScreenShape(RenderLayer* layer, const FullScreenShapeProducer* shape);

// One frame's items of a chain and what they point into; the pass keeps it, so storage is reused.
struct PostProcessItems
{
    RenderPassItems data = {};
    std::vector<RenderPassItem> items;
    std::vector<PostFxMaterial> materials;
    std::vector<PostFxStepContext> steps;
    alignas(16) uint8_t resolves[3][16] = {}; // ResolveTarget modes 1, 2 and 3
};

// Fills out with the chain's passes in order, for submission into the layer: the target as the begin
// record, the viewport when the pass has an output, the material state as the pass command (a pass
// without one is skipped when submitted), the steps run with a step context (the pass's material, the
// layer, its owner viewport, the parameters as the input list). Answers the items made; none without a
// chain or its shape.
uint32_t BuildPostProcessItems(PostProcessChain* chain, RenderLayer* layer, RenderViewport* viewport,
                               PostFxInputList* parameters, PostProcessItems& out);
} // namespace tarsktech::lighting
