// Post-processing chains described by packaged pipelines.
#include "render/lighting/PipeChain.h"

#include "display/qdPostProcess.h"
#include "kernel/services/qkLog.h"
#include "registry/ActionRegistry.h"
#include "registry/ActionTableRecord.h"
#include "registry/CFActionListEntry.h"
#include "render/MaterialBinding.h"
#include "render/RenderCommand.h"
#include "render/RenderTargetObject.h"
#include "render/SamplerBlock.h"
#include "render/lighting/PostFxActions.h"

namespace tarsktech::lighting
{
namespace
{
CFAction* MakeStepAction(uint32_t nameHash, const AllocDesc* desc)
{
    // A zero hash means no step action and logs nothing.
    if (!nameHash)
        return nullptr;
    uint32_t count = 0;
    const ActionTableRecord* table = PostFxActionTable(&count);
    // A found index of 0, or an entry without a create function, gives no action and one log line.
    const uint32_t index = FindSortedByHash(count, table, nameHash);
    CFActionListEntry* entry = index && table[index].create ? table[index].create(desc) : nullptr;
    if (!entry)
        qkLog("PipeChain: no step action 0x%08X; the pass draws without steps\n", nameHash);
    return static_cast<CFAction*>(entry);
}
} // namespace

PipeChain::PipeChain(const PostProcPipe& pipe, const AllocDesc* desc)
{
    const size_t n = pipe.passes.size();
    // All four per-pass vectors are sized once up front: the descriptions keep pointers into
    // inputs[i] and materials[i], which would move if these vectors grew later.
    passes.resize(n);
    inputs.resize(n);
    materials.resize(n);
    stateBlocks.resize(n);
    for (size_t i = 0; i < n; ++i)
    {
        const PostProcPass& from = pipe.passes[i];
        for (const PostProcInput& in : from.inputs)
        {
            ChainInput c = {CHAIN_INPUT_NONE, 0, nullptr, nullptr};
            // Flag 0x400 takes precedence over a texture or a target; an input with none of them
            // also stays CHAIN_INPUT_NONE.
            if (in.flags & 0x400)
                c = {CHAIN_INPUT_NONE, 0, nullptr, nullptr};
            else if (in.texture)
                c = {CHAIN_INPUT_TEXTURE, 0, in.texture, nullptr};
            else if (in.target)
                c = {CHAIN_INPUT_TARGET, in.selector, nullptr, TargetObject(in.target, desc)};
            // Every input gets an entry, even an empty one, so entry k stays input k of the pass.
            inputs[i].push_back(c);
        }
        ChainPassDescription& d = passes[i];
        // Taken once inputs[i] is complete; nothing is pushed to it afterwards, so the pointer
        // stays valid.
        d.inputs = inputs[i].data();
        d.inputCount = uint32_t(inputs[i].size());
        d.output = from.target ? TargetObject(from.target, desc) : nullptr;
        d.outputFlags = from.target ? 0 : CHAIN_OUTPUT_DISPLAY;
        d.flags = 0;
        if (from.material)
        {
            materials[i].mesh = from.material;
            materials[i].command = MaterialBinding::Acquire(from.material, 0, desc);
            // The sampler record is built only when the material has a binding and the pass has at
            // least one input.
            if (materials[i].command && !inputs[i].empty())
                AddInputSamplers(i);
        }
        if (!materials[i].command)
            d.flags |= CHAIN_PASS_NO_BINDING;
        d.material = &materials[i];
        d.actions = MakeStepAction(from.stepAction, desc);
    }
    description.passes = passes.data();
    description.passCount = uint32_t(n);
    // The chain reads what the main passes drew into the pipeline's first render-target entry.
    RenderTarget* input = pipe.chain && pipe.chain->count ? pipe.chain->entries[0].slots[0] : nullptr;
    description.target = input ? TargetObject(input, desc) : nullptr;
    // The chain is built only after every pass description and the input target are filled in.
    chain = new PostProcessChain(description, desc);
    chain->Build();
}

PipeChain::~PipeChain()
{
    // The chain goes first, since it was built over the descriptions, actions and materials
    // released below.
    delete chain;
    for (ChainPassDescription& d : passes)
        if (d.actions)
            d.actions->Release();
    for (FilterMaterial& m : materials)
        if (m.command)
            MaterialBinding::Release(m.command);
    for (RenderTargetObject* t : targets)
    {
        t->colourTarget = nullptr; // the pipeline's
        delete t;
    }
}

void PipeChain::AddInputSamplers(size_t i)
{
    // One inline run: the material's state, then its inputs on stages 0 .. n - 1 (filled in by the chain
    // as it builds the pass). The material alone binds its own textures there, or none.
    const uint32_t count = uint32_t(inputs[i].size() < 16 ? inputs[i].size() : 16);
    const uint32_t call = rcWriteCallRun(nullptr, 0, nullptr, 0);
    const uint32_t head = rcWriteInlineRun(nullptr, 0, 0, 0);
    const TextureHandle* none[16] = {};
    const uint32_t samplerSize = BuildSamplerBlock(none, nullptr, 0, count, nullptr, 0, true, 0, 0);
    // The sampler record must start 8-aligned inside the uint64_t block; if the two run headers do
    // not add up to a multiple of 8, or the sampler size is 0, the pass keeps no state block.
    if (!samplerSize || (head + call) % 8)
        return;
    std::vector<uint64_t>& block = stateBlocks[i];
    // Rounded up to whole 8-byte words: head 8, call 16 and samplers 44 bytes give (68 + 7) / 8 =
    // 9 words, 72 bytes.
    block.assign((head + call + samplerSize + 7) / 8, 0);
    auto* at = reinterpret_cast<uint8_t*>(block.data());
    rcWriteInlineRun(at, head, 0, 2);
    rcWriteCallRun(at + head, call, materials[i].command, 1);
    BuildSamplerBlock(none, nullptr, 0, count, at + head + call, samplerSize, true, 0, 0);
    // Both pointers lead into stateBlocks[i], which nothing reassigns after this.
    materials[i].instance = at;
    materials[i].samplers = at + head + call;
}

const RenderTargetObject* PipeChain::TargetObject(RenderTarget* target, const AllocDesc* desc)
{
    // A linear search, so passes naming the same target share one object, which targets owns and
    // the destructor deletes.
    for (RenderTargetObject* t : targets)
        if (t->colourTarget == target)
            return t;
    auto* t = new RenderTargetObject();
    t->colourTarget = target;
    t->MakeTargetSet(desc, 1, 0);
    targets.push_back(t);
    return t;
}
} // namespace tarsktech::lighting
