// The lit mode's post-processing chain, described by a packaged pipeline (type 19): one pass description
// per pipeline pass in list order, its inputs, output, material and step action taken from the pass.
#pragma once

#include <cstdint>
#include <vector>

#include "render/FilterMaterial.h"
#include "render/PostProcessChain.h"

struct PostProcPipe;
struct RenderTarget;

namespace tarsktech::lighting
{
class PipeChain
{
  public:
    // Describes the pipeline's passes and builds the chain over them. A pass's inputs: a ring input a null
    // handle (0x400), a texture input its texture (0x40), a target input the target's surface of the
    // input's selector, its depth when negative (0x210). A pass without a target draws to the display (0x8).
    // A pass's step action is made from its name; an unknown name gives one log line and no steps.
    PipeChain(const PostProcPipe& pipe, const AllocDesc* desc);
    ~PipeChain();
    PipeChain(const PipeChain&) = delete;
    PipeChain& operator=(const PipeChain&) = delete;

    PostProcessChain* chain = nullptr;
    ChainDescription description = {};
    std::vector<ChainPassDescription> passes;

  private:
    // The renderer's view of a pipeline's target; the pipeline keeps the target itself.
    const RenderTargetObject* TargetObject(RenderTarget* target, const AllocDesc* desc);
    // The pass's state drawn with: its material, then a sampler record that takes its inputs.
    void AddInputSamplers(size_t pass);

    std::vector<std::vector<ChainInput>> inputs;
    std::vector<FilterMaterial> materials;
    std::vector<std::vector<uint64_t>> stateBlocks; // per pass: what AddInputSamplers built (8-aligned)
    std::vector<RenderTargetObject*> targets;
};
} // namespace tarsktech::lighting
