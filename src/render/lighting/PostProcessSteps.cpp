// Post-processing chains as the items of their pass.
#include "render/lighting/PostProcessSteps.h"

#include "display/qdDisplayState.h"
#include "display/qdMaterial.h"
#include "display/qdTexture.h"
#include "render/PostProcessChain.h"
#include "render/RenderCommand.h"
#include "render/RenderLayer.h"
#include "render/RenderTargetObject.h"
#include "render/ShapeProducers.h"

namespace tarsktech::lighting
{
PostFxMaterial MakePostFxMaterial(const PassInstance& pass)
{
    PostFxMaterial m;
    // A pass without a material binding keeps a null shader and a null sampler record.
    if (const FilterMaterial* f = pass.materialBinding)
    {
        m.samplers = f->samplers;
        // The current set index is checked against the mesh's sets and the material index against
        // that set's materials; either one out of range leaves the shader null.
        if (const Mesh* mesh = f->mesh; mesh && mesh->currentSet < mesh->sets.size())
        {
            const auto& materials = mesh->sets[mesh->currentSet].materials;
            if (f->materialIndex < materials.size())
                m.shader = materials[f->materialIndex].pixelShader;
        }
    }
    const RenderTargetObject* out = pass.description ? pass.description->output : nullptr;
    // An output with a colour target gives that target's size, no output gives the display's size,
    // and an output without a colour target leaves 0, which TexelSize turns into 0.
    if (out && out->colourTarget)
    {
        m.targetWidth = out->colourTarget->width;
        m.targetHeight = out->colourTarget->height;
    }
    else if (!out)
    {
        m.targetWidth = qdDisplay.width;
        m.targetHeight = qdDisplay.height;
    }
    // The first input's size is stored in 16-bit fields; an empty or null first input leaves 0,
    // and SourceTexel then writes 0 offsets.
    if (pass.inputs && pass.inputs->Count() && (*pass.inputs)[0])
    {
        m.sourceWidth = (*pass.inputs)[0]->width;
        m.sourceHeight = (*pass.inputs)[0]->height;
    }
    return m;
}

void AppendFullScreenShape(RenderLayer* layer, const FullScreenShapeProducer* shape)
{
    if (!layer || !shape)
        return;
    if (shape->streamRecord[1])
        layer->AppendCommand(shape->streamRecord[1]);
    if (shape->drawRecord)
        layer->AppendDraw(shape->drawRecord);
    if (shape->transformRecord)
        layer->AppendConstants(shape->transformRecord);
}

uint32_t BuildPostProcessItems(PostProcessChain* chain, RenderLayer* layer, RenderViewport* viewport,
                               PostFxInputList* parameters, PostProcessItems& out)
{
    // Cleared first, so an early return leaves no items from the previous frame.
    out.items.clear();
    out.data = RenderPassItems{};
    if (!chain || !chain->shape)
        return 0;
    const FullScreenShapeProducer* shape = chain->shape;
    const uint32_t n = chain->passes.Count();
    // Sized before any pointer into them is taken.
    out.materials.assign(n, PostFxMaterial{});
    // materials and steps are indexed by pass index, while items skip passes that have no
    // description, so item i need not be pass i.
    out.steps.resize(n);
    out.items.reserve(n);
    for (uint32_t i = 0; i < n; ++i)
    {
        PassInstance& p = chain->passes[i];
        // A pass without a description gets no item at all, so the returned count can be less than
        // the pass count.
        if (!p.description)
            continue;
        RenderPassItem item = {};
        const RenderTargetObject* output = p.description->output;
        item.target = output ? output->colourTarget : nullptr;
        item.beginRecord = p.targetCommand;
        // Without an output the pass keeps the viewport of the target it draws into.
        item.viewportRecord = output ? p.viewportCommand : nullptr;
        item.passCommand = p.stateCommand;
        if (p.description->actions)
        {
            out.materials[i] = MakePostFxMaterial(p);
            PostFxStepContext& step = out.steps[i];
            step.material = &out.materials[i];
            step.layer = layer;
            step.layerViewport = viewport;
            step.inputs = parameters;
            item.nodeFlags = 0x80;
            item.actions = p.description->actions;
            item.stepContext = &step;
        }
        out.items.push_back(item);
    }
    // The three resolve records are written into out's own storage, and data points at them, so
    // out must stay in place while data is in use.
    for (uint8_t mode = 1; mode <= 3; ++mode)
    {
        rcWriteResolveTarget(out.resolves[mode - 1], sizeof out.resolves[0], mode);
        out.data.resolves[mode - 1] = out.resolves[mode - 1];
    }
    // The pointer is taken after the last push_back, so it stays valid until items is next
    // changed.
    out.data.items = out.items.data();
    out.data.count = uint32_t(out.items.size());
    out.data.sharedCommand = shape->streamRecord[1];
    out.data.sharedDraw = shape->drawRecord;
    out.data.sharedConstants = shape->transformRecord;
    out.data.parameters = parameters;
    return out.data.count;
}
} // namespace tarsktech::lighting
