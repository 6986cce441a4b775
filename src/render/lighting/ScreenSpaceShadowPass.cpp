// The screen-space shadow pass.
#include "render/lighting/ScreenSpaceShadowPass.h"

#include <new>

#include "kernel/qkNameHash.h"
#include "render/LayerFilter.h"
#include "render/MaterialBinding.h"
#include "render/RenderCommand.h"
#include "render/RenderLayer.h"
#include "render/RenderTargetObject.h"
#include "render/RenderViewport.h"
#include "render/lighting/LayerDefaults.h"
#include "render/lighting/LightingSettings.h"
#include "render/lighting/LitPasses.h"
#include "render/lighting/LitWorldMode.h"
#include "render/lighting/ScreenSpaceShadowSet.h"
#include "render/lighting/ShadowBuffers.h"

namespace tarsktech::lighting
{
// The blur is set up only when the layer, the blur material, the first buffer's target and the
// blur target all exist; otherwise the pass still draws but leaves the buffers unblurred.
ScreenSpaceShadowPass::ScreenSpaceShadowPass(LitWorldMode* owner, RenderViewport& viewport,
                                             ScreenSpaceShadowSet* s, ShadowBuffers* b, Mesh* blurMaterial,
                                             uint32_t lightBufferMode, uint32_t modeIndex, uint32_t buckets,
                                             uint32_t layers)
    : set(s), buffers(b)
{
    mode = owner;
    passIndex = PASS_SCREEN_SHADOWS;
    nameHash = qkNameHash(PassName(PASS_SCREEN_SHADOWS));
    // Only the low 16 bits of the bucket mask are kept; 0x10001 becomes 1.
    bucketMask = uint16_t(buckets);
    layerMask = layers;
    RenderLayer* layer = AddPassLayer(viewport, PassName(PASS_SCREEN_SHADOWS));
    RenderTargetObject* first = buffers && buffers->count ? buffers->buffers[0].target : nullptr;
    if (layer)
    {
        // LightAccumulation fills this array, and its result is passed on to ApplyLayerStates.
        StateSetting states[20];
        ApplyLayerStates(layer, states, LayerDefaults::LightAccumulation(lightBufferMode, modeIndex, states));
        // The layer points at the first buffer only; Execute selects each batch's own buffer with
        // a select-target command.
        if (first && first->colourTarget)
            layer->SetTarget(first->colourTarget);
    }
    // Buffer sizes are set before the early return, so they apply even when no blur is built.
    SetBufferSizes(5120, 15360);
    if (!layer || !blurMaterial || !first || !buffers->blur)
        return;
    // Both steps read the blur material: across, then down.
    const uint8_t* binding = MaterialBinding::Acquire(blurMaterial, 0, nullptr);
    if (!binding)
        return;
    // Both steps share the same binding and mesh.
    for (FilterMaterial& step : blurSteps)
    {
        step.command = binding;
        step.mesh = blurMaterial;
    }
    // A second acquire gives each step its own reference, matching the destructor's one release
    // per step; its return value is not used.
    MaterialBinding::Acquire(blurMaterial, 0, nullptr); // one reference per step
    blur = new (std::nothrow) BlurFilter(buffers->width, buffers->height);
    // If Attach fails the filter is dropped, but the steps keep their references; the destructor
    // releases those.
    if (blur && !blur->Attach(blurSteps, 2, layer->mirror.renderStates.defaults))
    {
        delete blur;
        blur = nullptr;
    }
}

// A step whose command stayed null, because the binding was never acquired, is not released.
ScreenSpaceShadowPass::~ScreenSpaceShadowPass()
{
    delete blur;
    for (FilterMaterial& step : blurSteps)
        if (step.command)
            MaterialBinding::Release(step.command);
}

// Needs blur and buffers to exist, which Execute checks before calling.
void ScreenSpaceShadowPass::Blur(RenderLayer* layer, RenderTargetObject* buffer)
{
    // Clearing source afterwards leaves the filter holding no pointer to this frame's buffer.
    blur->sizeSource = buffer;
    blur->farDistance = mode ? mode->viewport.farDistance : 0.0f;
    blur->source = buffer;
    blur->direction = 1;
    blur->Execute(layer, 0, buffers->blur, true);
    blur->source = buffers->blur;
    blur->direction = 0;
    blur->Execute(layer, 1, buffer, true);
    blur->source = nullptr;
}

// The camera matrices are not used.
void ScreenSpaceShadowPass::Execute(const Matrix44*, const Matrix44*)
{
    RenderLayer* layer = GetContext(0);
    // Fill places groups starting at batch 0, channel 0, so an empty first channel means no
    // screen-space lights at all this frame.
    if (!mode || !layer || !set || set->batchCount == 0 || set->batches[0].channels[0].lights.Count() == 0)
        return;
    if (mode->lightInput)
        layer->BindTextureBlock(mode->lightInput, 0);
    // One centred rectangle is appended, shared by all batches.
    mode->AppendCentredRect(layer);
    for (uint32_t b = 0; b < set->batchCount; ++b)
    {
        const ShadowBatch& batch = set->batches[b];
        // Batch b draws into buffer b; batches past the buffer count, or whose buffer has no
        // target, are skipped.
        RenderTargetObject* buffer = buffers && b < buffers->count ? buffers->buffers[b].target : nullptr;
        if (batch.channels[0].lights.Count() == 0 || !buffer)
            continue;
        // The buffer starts clear each frame: the terms add up in it.
        const uint32_t selectSize = rcWriteSelectTarget(nullptr, 0, buffer->targetSet);
        uint8_t* select = layer->ArenaAppend(selectSize);
        // Once the arena is full, this batch and all later ones are dropped for the frame.
        if (!select)
            return; // no room this frame
        rcWriteSelectTarget(select, selectSize, buffer->targetSet);
        layer->AppendBarrierCommand(select);
        layer->AppendBarrierCommand(buffers->blurClear);
        // Channels are filled in order, so the first empty one ends the batch.
        for (uint32_t c = 0; c < 4; ++c)
        {
            const ShadowChannel& channel = batch.channels[c];
            if (channel.lights.Count() == 0)
                break;
            for (LightRenderObject* light : channel.lights)
                light->DrawWithShadowBuffer(layer, c, batch.target);
        }
        if (blur)
            Blur(layer, buffer);
    }
}
} // namespace tarsktech::lighting
