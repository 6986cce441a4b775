// Running a post-processing chain into a layer: each pass's action steps with their step context, then the
// pass's target, viewport, material state and the full-screen shape.
#pragma once

#include <cstdint>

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

// Runs the chain into the layer, pass by pass in order: the pass's action steps once with a step context
// (its material, the layer, the viewport as the layer's owner, and the input list of inputs 0 and 1 and
// the viewport), then its target as a barrier, its viewport when it has an output, its state and the
// full-screen shape. Answers the passes drawn; nothing without a chain, a layer or a shape.
uint32_t RunPostProcessChain(PostProcessChain* chain, RenderLayer* layer, RenderViewport* viewport,
                             const TextureHandle* const inputs[4]);
} // namespace tarsktech::lighting
