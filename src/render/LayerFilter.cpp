// Layer filters and the blur filter.
#include "render/LayerFilter.h"

#include <cstring>

#include "display/qdDisplay.h"
#include "display/qdDisplayState.h"
#include "display/qdMaterial.h"
#include "display/qdShader.h"
#include "kernel/qkMemory.h"
#include "render/BuildCursor.h"
#include "render/GaussianKernel.h"
#include "render/RenderCommand.h"
#include "render/RenderLayer.h"
#include "render/ShapeProducers.h"

namespace
{
const ParameterBinding* FilterConstant(const FilterMaterial& m, uint32_t key)
{
    // Constants are looked up through the mesh's current set; a material without a mesh answers
    // null, so every constant write on it fails.
    return m.mesh ? qdMeshFindMaterialParameter(m.mesh, m.mesh->currentSet, m.materialIndex, key) : nullptr;
}
} // namespace

LayerFilter::LayerFilter(uint16_t width, uint16_t height, const AllocDesc* desc)
    : target(width, height, desc), m_desc(desc)
{
    // Acquired with null and released in the destructor only when non-null.
    shape = FullScreenShapeProducer::Acquire(nullptr);
}

LayerFilter::~LayerFilter()
{
    if (shape)
        FullScreenShapeProducer::Release(shape);
    // Attach also frees the previous block before building a new one, so only the latest block is
    // live.
    qkFree(commandBlock);
    // Without a display device the target is the display's to free: its shut-down frees every one left.
    if (!qdGetDevice())
        target.colourTarget = nullptr;
}

// Each row is {first, second} and is written as {second, 0, first}; all eight entries are always
// written.
uint32_t LayerFilter::DefaultStates(MaterialRenderState out[8]) const
{
    static const uint32_t kStates[8][2] = {{5, 0}, {0, 0}, {1, 1}, {2, 0},
                                           {3, 4}, {4, 1}, {6, 0}, {23, 0x0F0F0F0F}};
    for (int i = 0; i < 8; ++i)
        out[i] = {kStates[i][1], 0, kStates[i][0]};
    return 8;
}

void LayerFilter::BuildCommands(BuildCursor& c, const FilterMaterial* materials, uint32_t count,
                                const uint32_t* referenceState)
{
    // Steps are rebuilt from scratch on each call, so the measuring and the filling pass of Attach
    // produce the same step list; each step keeps a pointer into the caller's materials array.
    steps.Resize(0);
    for (uint32_t i = 0; i < count; ++i)
    {
        const FilterMaterial& m = materials[i];
        // A material that needs an instance but has none is dropped, so step numbers then skip it.
        if (m.instance || !m.needsInstance)
            steps.PushBack({m.instance, &m});
    }
    const uint32_t mode = ResolveMode();
    resolveCommand = nullptr;
    if (mode)
    {
        // Called with a null buffer, only to get the record size; the two low bits of the mode
        // select the resolve.
        const uint32_t size = rcWriteResolveTarget(nullptr, 0, static_cast<uint8_t>(mode & 3));
        // The record is written only when the cursor has a base and room for it; a measuring
        // cursor has no base, yet offset and record count still advance by the same amount, so
        // both passes agree on the layout.
        uint8_t* at =
            c.base && c.offset + size <= static_cast<uint32_t>(c.end - c.base) ? c.base + c.offset : nullptr;
        if (at)
            rcWriteResolveTarget(at, size, static_cast<uint8_t>(mode & 3));
        c.offset += size;
        ++c.records;
        // Null after a measuring pass or when there was no room; DrawStep then appends no resolve
        // barrier.
        resolveCommand = at;
    }
    MaterialRenderState states[8];
    const uint32_t n = DefaultStates(states);
    stateCommand = AppendSetRenderStates(c, states, n, referenceState);
}

bool LayerFilter::Attach(const FilterMaterial* materials, uint32_t count, const uint32_t* referenceState)
{
    // Reserves room for at most one step per material, so the pushes in BuildCommands do not grow
    // the array.
    steps.Reserve(count);
    steps.Resize(0);
    // First pass measures with a base-less cursor (alignment 4), then a block of the measured size
    // is allocated and the same commands are written over it, leaving stateCommand and
    // resolveCommand pointing into the block.
    BuildCursor measure = BuildCursorMeasure(4);
    BuildCommands(measure, materials, count, referenceState);
    qkFree(commandBlock);
    commandBlock = AllocateBuiltBlock(measure, m_desc);
    BuildCursor fill = BuildCursorOver(commandBlock, measure.offset, 4);
    BuildCommands(fill, materials, count, referenceState);
    textureSlots.Resize(0);
    for (FilterStep& s : steps)
    {
        const FilterMaterial& m = *s.material;
        // A step's slots are contiguous: steps with 2 and 3 texture parameters get slots 0–1 and
        // 2–4.
        s.firstSlot = textureSlots.Count();
        s.slotCount = 0;
        // A material without a sampler record gets no slots, so SetStepTexture fails for that
        // step.
        if (!m.samplers)
            continue;
        for (uint32_t i = 0; i < m.textureCount && m.textures; ++i)
            if (textureSlots.PushBack({m.textures[i].key, m.textures[i].stage, m.samplers}))
                ++s.slotCount;
    }
    return commandBlock != nullptr;
}

bool LayerFilter::SetStepTexture(uint32_t step, uint32_t key, const TextureHandle* texture)
{
    if (step >= steps.Count())
        return false;
    const FilterStep& s = steps[step];
    // Bounded both by the step's slot range and by the slot array's count; the first slot with a
    // matching key decides the result.
    for (uint32_t i = s.firstSlot; i < s.firstSlot + s.slotCount && i < textureSlots.Count(); ++i)
        if (textureSlots[i].key == key)
            return UpdateSamplerStage(textureSlots[i].samplers, textureSlots[i].stage, texture,
                                      samplerSettings) != 0;
    return false;
}

void LayerFilter::DrawStep(RenderLayer* layer, uint32_t step, bool flag)
{
    if (!layer || step >= steps.Count() || !shape)
        return;
    const FilterStep& s = steps[step];
    const uint8_t* state = s.instance ? s.instance : s.material->command;
    if (state)
        layer->AppendCommand(state);
    // stepSamplers is set only while BlurFilter::Execute runs, and is appended right after the
    // state it belongs to.
    if (stepSamplers)
        layer->AppendCommand(stepSamplers);
    // Only the shape's second stream record is appended.
    if (shape->streamRecord[1])
        layer->AppendCommand(shape->streamRecord[1]);
    if (shape->drawRecord)
        layer->AppendDraw(shape->drawRecord);
    if (shape->transformRecord)
        layer->AppendConstants(shape->transformRecord);
    if (flag && resolveCommand)
        layer->AppendBarrierCommand(resolveCommand);
}

BlurFilter::BlurFilter(uint16_t width, uint16_t height, const AllocDesc* desc)
    : LayerFilter(width, height, desc)
{
}

void BlurFilter::Execute(RenderLayer* layer, uint32_t step, RenderTargetObject* into, bool flag)
{
    if (!layer || step >= steps.Count())
        return;
    const FilterMaterial& m = *steps[step].material;
    // Cleared first so that a block left from an earlier step is never appended.
    stepSamplers = nullptr;
    // An own sampler block is built only when there is a source and the material lacks its own
    // sampler record.
    const bool ownSamplers = source && !m.samplers;
    // Only stage 2 receives a texture, the source's colour texture 0; stages 0 and 1 stay null.
    const TextureHandle* textures[3] = {nullptr, nullptr, source ? source->GetColourTexture(0) : nullptr};
    const SamplerSettings settings[3] = {samplerSettings, samplerSettings, samplerSettings};
    // A measuring call with a null buffer; its arguments match the writing call below, so the
    // sizes agree.
    const uint32_t samplerBytes =
        ownSamplers ? BuildSamplerBlock(textures, settings, 2, 1, nullptr, 0, true, 0, 0) : 0;
    const RenderTargetSet* set = into ? into->targetSet : nullptr;
    const uint32_t size = rcWriteSelectTarget(nullptr, 0, set);
    // One arena allocation holds the select-target record followed directly by the sampler block.
    uint8_t* select = layer->ArenaAppend(size + samplerBytes);
    if (!select)
        return; // no room this frame: the step is skipped
    rcWriteSelectTarget(select, size, set);
    if (samplerBytes)
    {
        BuildSamplerBlock(textures, settings, 2, 1, select + size, samplerBytes, true, 0, 0);
        stepSamplers = select + size;
    }
    // The target selection goes in as a barrier, ahead of the state and the draw.
    layer->AppendBarrierCommand(select);
    if (stateCommand)
        layer->AppendCommand(stateCommand);
    // With its own sampler record, the material's stage 2 is updated in place instead.
    if (source && m.samplers)
        UpdateSamplerStage(m.samplers, 2, textures[2], samplerSettings);
    // Without a size source, w and h stay 0, and WriteBlurKernel then uses step 0, so every tap
    // offset is 0.
    uint32_t w = 0, h = 0;
    if (sizeSource && sizeSource->colourTarget)
    {
        w = sizeSource->colourTarget->width;
        h = sizeSource->colourTarget->height;
    }
    WriteBlurKernel(m, BLUR_KERNEL_KEY, direction == 1, w, h, offsetScale, weightScale);
    if (const ParameterBinding* b = FilterConstant(m, BLUR_PARAMETERS_KEY))
    {
        // One register: the parameter as a float, the far distance, then 0 and 1.
        const float v[4] = {static_cast<float>(parameter), farDistance, 0.0f, 1.0f};
        qdMaterialSetVector(m.mesh, m.materialIndex, b, v, 1);
    }
    DrawStep(layer, step, flag);
    // Cleared after the draw, so a DrawStep called from elsewhere does not append this frame's
    // block.
    stepSamplers = nullptr;
}

bool GetConstantRegisterRange(const ShaderConstant* c, uint16_t* lowest, uint16_t* highest)
{
    // Registers are elements times registers per element; a null constant or zero registers
    // answers false.
    const uint32_t registers = c ? uint32_t(c->elementCount) * c->registersPerElement : 0;
    if (registers == 0)
        return false;
    *lowest = uint16_t(c->firstRegister & 0x3FFF);
    *highest = uint16_t((c->firstRegister + registers - 1) & 0x3FFF);
    return true;
}

bool SetShaderConstantByKey(const FilterMaterial& m, uint32_t key, const float* values, uint32_t registers)
{
    const ParameterBinding* b = FilterConstant(m, key);
    if (!b || !b->constant)
        return false;
    qdMaterialSetVector(m.mesh, m.materialIndex, b, values, registers);
    return true;
}

bool WriteBlurKernel(const FilterMaterial& m, uint32_t key, bool horizontal, uint32_t width, uint32_t height,
                     float offsetScale, float weightScale)
{
    const ParameterBinding* b = FilterConstant(m, key);
    uint16_t lowest = 0, highest = 0;
    // highest < lowest arises when masking wraps the upper end; such a range is rejected.
    if (!b || !GetConstantRegisterRange(b->constant, &lowest, &highest) || highest < lowest)
        return false;
    // One tap per register; more than 64 would overflow the tap array.
    const uint32_t registers = uint32_t(highest - lowest) + 1;
    if (registers > 64)
        return false;
    float taps[64][4];
    const uint32_t span = horizontal ? width : height;
    // Width 512 gives a step of about 0.00195 per tap; a span of 0 gives step 0.
    const float step = span ? 1.0f / static_cast<float>(span) : 0.0f;
    if (horizontal)
        BuildGaussianKernel(taps, registers, step, 1.0f);
    else
        BuildGaussianKernelSampled(taps, registers, step, 1.0f); // along y
    for (uint32_t i = 0; i < registers; ++i)
    {
        // Both offsets are scaled, although only the one on the kernel's axis is non-zero.
        taps[i][0] *= offsetScale;
        taps[i][1] *= offsetScale;
        taps[i][2] *= weightScale;
    }
    // The taps go out as a flat float array, four floats per register.
    return SetShaderConstantByKey(m, key, &taps[0][0], registers);
}
