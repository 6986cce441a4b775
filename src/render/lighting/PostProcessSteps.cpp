// Post-processing chains run into a layer.
#include "render/lighting/PostProcessSteps.h"

#include "behaviours/ActionList.h"
#include "display/qdDisplayState.h"
#include "display/qdMaterial.h"
#include "display/qdTexture.h"
#include "render/PostProcessChain.h"
#include "render/RenderLayer.h"
#include "render/RenderTargetObject.h"
#include "render/ShapeProducers.h"

namespace tarsktech::lighting
{
PostFxMaterial MakePostFxMaterial(const PassInstance& pass)
{
    PostFxMaterial m;
    if (const FilterMaterial* f = pass.materialBinding)
    {
        m.samplers = f->samplers;
        if (const Mesh* mesh = f->mesh; mesh && mesh->currentSet < mesh->sets.size())
        {
            const auto& materials = mesh->sets[mesh->currentSet].materials;
            if (f->materialIndex < materials.size())
                m.shader = materials[f->materialIndex].pixelShader;
        }
    }
    const RenderTargetObject* out = pass.description ? pass.description->output : nullptr;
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

uint32_t RunPostProcessChain(PostProcessChain* chain, RenderLayer* layer, RenderViewport* viewport,
                             const TextureHandle* const inputs[4])
{
    if (!chain || !layer || !chain->shape)
        return 0;
    const FullScreenShapeProducer* shape = chain->shape;
    PostFxInputList list;
    list.input0 = inputs ? const_cast<TextureHandle*>(inputs[0]) : nullptr;
    list.input1 = inputs ? const_cast<TextureHandle*>(inputs[1]) : nullptr;
    list.viewport = viewport;
    uint32_t drawn = 0;
    for (PassInstance& p : chain->passes)
    {
        if (!p.description)
            continue;
        if (p.description->actions)
        {
            PostFxMaterial material = MakePostFxMaterial(p);
            PostFxStepContext step;
            step.material = &material;
            step.layer = layer;
            step.layerViewport = viewport;
            step.inputs = &list;
            RunActionListNow(p.description->actions, &step, 0);
        }
        if (p.targetCommand)
            layer->AppendBarrierCommand(p.targetCommand);
        // Without an output the pass keeps the viewport of the target it draws into.
        if (p.viewportCommand && p.description->output)
            layer->AppendCommand(p.viewportCommand);
        if (p.stateCommand)
            layer->AppendCommand(p.stateCommand);
        AppendFullScreenShape(layer, shape);
        ++drawn;
    }
    return drawn;
}
} // namespace tarsktech::lighting
