// Post-processing chains and their pass instances.
#include "render/PostProcessChain.h"

#include <new>

#include "display/qdDisplayState.h"
#include "display/qdMaterial.h"
#include "render/BuildCursor.h"
#include "render/RenderCommand.h"
#include "render/RenderTargetObject.h"
#include "render/SamplerBlock.h"
#include "render/ShapeProducers.h"

namespace
{
// The flags are tested in order, so NONE wins over TEXTURE and TEXTURE over TARGET.
// CHAIN_INPUT_TARGET has two bits, and either one passes the test. A target input gives colour
// texture `index` when the index is 0 or more, and the depth texture when it is negative. A target
// input with no target gives null.
TextureHandle* ChainInputTexture(const ChainInput& in)
{
    if (in.flags & CHAIN_INPUT_NONE)
        return nullptr;
    if (in.flags & CHAIN_INPUT_TEXTURE)
        return in.texture;
    if ((in.flags & CHAIN_INPUT_TARGET) && in.target)
        return in.index >= 0 ? in.target->GetColourTexture(static_cast<uint32_t>(in.index))
                             : in.target->GetDepthTexture();
    return nullptr;
}

// The display's back buffer as a one-slot set: a pass onto the display selects it, since the passes
// before it leave their own targets selected (often the very target the pass reads).
RenderTargetSet gChainDisplaySet = {1, 0, {0, 0}, &qdDisplay.backBufferTarget};

// Measures the select-target record with a null buffer, reserves that many bytes at the cursor,
// and writes the record only when the cursor hands back room.
uint8_t* ChainSelectDisplay(BuildCursor& c)
{
    const uint32_t size = rcWriteSelectTarget(nullptr, 0, &gChainDisplaySet);
    uint8_t* at = BuildCursorReserve(c, size);
    if (at)
        rcWriteSelectTarget(at, size, &gChainDisplaySet);
    return at;
}

// Writes the pass's block at the cursor: the target (when there is an output or the display is asked
// for), the viewport.
void ChainWriteBlock(BuildCursor& c, const ChainPassDescription& d, PassInstance& p)
{
    // An output is selected when there is one; otherwise the display set is selected if the
    // display flag asks for it. With neither, there is no target command, and whatever target the
    // earlier passes selected stays current.
    p.targetCommand = d.output                                 ? AppendSelectTarget(c, d.output)
                      : (d.outputFlags & CHAIN_OUTPUT_DISPLAY) ? ChainSelectDisplay(c)
                                                               : nullptr;
    const uint32_t size = rcWriteSetViewport(nullptr, 0, 0, 0, 0, 0);
    // The viewport record is written only when the cursor has a base and room. The offset and
    // record count advance either way, which is how a cursor without a base learns the block's
    // size.
    uint8_t* at =
        c.base && c.offset + size <= static_cast<uint32_t>(c.end - c.base) ? c.base + c.offset : nullptr;
    int32_t w = 0, h = 0;
    // Without an output, or with an output that has no colour target, the viewport is 0 by 0. This
    // includes a pass onto the display.
    if (d.output && d.output->colourTarget)
    {
        w = d.output->colourTarget->width;
        h = d.output->colourTarget->height;
    }
    if (at)
        rcWriteSetViewport(at, size, 0, 0, w, h);
    c.offset += size;
    ++c.records;
    p.viewportCommand = at;
}
} // namespace

// The instance is reset first, so a failure leaves nothing held; both allocations are freed if
// either fails. The block is then written twice with the same steps: first into a measuring cursor
// for its size, then into the allocated block. The second write overwrites the command pointers
// that the measuring write stored.
bool PassInstance::Build(const ChainPassDescription& d, const AllocDesc* desc)
{
    *this = PassInstance{};
    description = &d;
    shareCount =
        static_cast<uint32_t*>(qkAllocate(sizeof(uint32_t), desc, QK_KIND_RAW, 4, "PassInstance", 0));
    void* arrayStorage = qkAllocate(sizeof(TFArray<TextureHandle*>), desc, QK_KIND_RAW, 8, "PassInstance", 0);
    if (!shareCount || !arrayStorage)
    {
        qkFree(shareCount);
        qkFree(arrayStorage);
        *this = PassInstance{};
        return false;
    }
    *shareCount = 1;
    inputs = new (arrayStorage) TFArray<TextureHandle*>(desc);
    inputs->Reserve(d.inputCount);
    for (uint32_t i = 0; i < d.inputCount; ++i)
        inputs->PushBack(ChainInputTexture(d.inputs[i]));
    // The output set counts as the display's when the flag is set or when there is no output. This
    // holds even though, without the flag, no select-target command is written.
    outputSet = {d.output, (d.outputFlags & CHAIN_OUTPUT_DISPLAY) != 0 || !d.output};
    materialBinding = (d.flags & CHAIN_PASS_NO_BINDING) ? nullptr : d.material;
    materialInstance = materialBinding ? materialBinding->instance : nullptr;
    stateCommand = materialBinding ? materialBinding->StateCommand() : nullptr;

    BuildCursor measure = BuildCursorMeasure(4);
    ChainWriteBlock(measure, d, *this);
    commandBlock = AllocateBuiltBlock(measure, desc);
    BuildCursor fill = BuildCursorOver(commandBlock, measure.offset, 4);
    ChainWriteBlock(fill, d, *this);
    // The inputs on the material's sampler stages, each with the stage's own settings.
    if (materialBinding && materialBinding->samplers)
    {
        // Stage settings come from the binding's material in the mesh's current set. If the mesh,
        // the set or the material index is missing or out of range, m stays null and each input
        // gets default SamplerSettings.
        const Material* m = nullptr;
        if (materialBinding->mesh && materialBinding->mesh->currentSet < materialBinding->mesh->sets.size())
        {
            const auto& mats = materialBinding->mesh->sets[materialBinding->mesh->currentSet].materials;
            if (materialBinding->materialIndex < mats.size())
                m = &mats[materialBinding->materialIndex];
        }
        // Stage i takes input i, null inputs included.
        for (uint32_t i = 0; i < inputs->Count(); ++i)
        {
            SamplerSettings s;
            if (m && i < m->stages.size())
            {
                s.address = m->stages[i].address;
                s.filter = m->stages[i].filter;
                s.border = m->stages[i].border;
            }
            UpdateSamplerStage(materialBinding->samplers, i, (*inputs)[i], s);
        }
    }
    return true;
}

// The copy shares every pointer and the one count, so each copy must be dropped exactly once.
PassInstance PassInstance::Copy() const
{
    if (shareCount)
        ++*shareCount;
    return *this;
}

// The last drop destroys and frees the input array, then frees the block and the count. Every drop
// empties this instance, so dropping it again changes nothing.
void PassInstance::Drop()
{
    if (shareCount && --*shareCount == 0)
    {
        qkFree(commandBlock);
        if (inputs)
        {
            inputs->~TFArray<TextureHandle*>();
            qkFree(inputs);
        }
        qkFree(shareCount);
    }
    *this = PassInstance{};
}

// The passes array is built over the chain's own copy of desc, which is declared before it. The
// input set is the display's when the description names no target.
PostProcessChain::PostProcessChain(const ChainDescription& description, const AllocDesc* d)
    : desc(d ? *d : *qkAllocDesc(QK_AD_POST_PROCESSING_PIPELINE)), passes(&desc), owner(&description)
{
    passes.Reserve(description.passCount);
    shape = FullScreenShapeProducer::Acquire(nullptr);
    inputSet = {description.target, description.target == nullptr};
}

PostProcessChain::~PostProcessChain()
{
    Release();
}

// Each pass is built in a temporary and copied into the array (count 2). The temporary is then
// dropped (count 1), so the array holds the only reference. A pass whose storage failed is
// skipped, so later passes move to lower indices. With no pass built, the output set keeps its
// prior value.
void PostProcessChain::Build()
{
    for (uint32_t i = 0; i < owner->passCount; ++i)
    {
        PassInstance temporary;
        if (!temporary.Build(owner->passes[i], &desc))
            continue;
        passes.PushBack(temporary.Copy());
        temporary.Drop();
    }
    if (passes.Count())
        outputSet = passes[passes.Count() - 1].outputSet;
}

// The destructor calls this. A second call finds no shape and no passes.
void PostProcessChain::Release()
{
    if (shape)
        FullScreenShapeProducer::Release(shape);
    shape = nullptr;
    inputSet = {nullptr, false};
    for (PassInstance& p : passes)
        p.Drop();
    passes.Resize(0);
}
