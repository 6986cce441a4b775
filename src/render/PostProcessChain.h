// Post-processing chains: a chain description's passes turned into pass instances with ready command
// blocks (target, viewport, the material with its inputs on its sampler stages).
#pragma once

#include <cstdint>

#include "kernel/TFArray.h"
#include "kernel/qkMemory.h"
#include "render/FilterMaterial.h"

class CFAction;
class FullScreenShapeProducer;
class RenderTargetObject;
struct RenderTarget;
struct TextureHandle;

// Input flags.
constexpr uint32_t CHAIN_INPUT_NONE = 0x400;   // a 0 handle at its place
constexpr uint32_t CHAIN_INPUT_TEXTURE = 0x40; // the texture it names
constexpr uint32_t CHAIN_INPUT_TARGET = 0x210; // a target's colour texture, its depth for index < 0
// Pass flags.
constexpr uint32_t CHAIN_PASS_NO_BINDING = 0x4;
constexpr uint32_t CHAIN_OUTPUT_DISPLAY = 0x8;

struct ChainInput
{
    uint32_t flags;
    int32_t index;
    TextureHandle* texture;
    const RenderTargetObject* target;
};

struct ChainPassDescription
{
    const ChainInput* inputs;
    uint32_t inputCount;
    const RenderTargetObject* output; // null: the default target
    uint32_t outputFlags;
    uint32_t flags;
    const FilterMaterial* material;
    CFAction* actions = nullptr; // the pass's action steps, run every frame before it draws; null: none
};

struct ChainDescription
{
    const ChainPassDescription* passes;
    uint32_t passCount;
    const RenderTargetObject* target; // the chain's input target
};

// The least of a texture set: the target whose textures it gives (null: the display's).
struct ChainTextureSet
{
    const RenderTargetObject* target;
    bool display;
};

// A built pass. Copies share one count; the last one dropped frees the block and the count.
struct PassInstance
{
    TFArray<TextureHandle*>* inputs;
    const ChainPassDescription* description;
    ChainTextureSet outputSet;
    const uint8_t* viewportCommand;
    const uint8_t* targetCommand;
    const FilterMaterial* materialBinding;
    const uint8_t* materialInstance;
    const uint8_t* stateCommand;
    uint8_t* commandBlock;
    uint32_t* shareCount;

    // Builds from the description; false (nothing held) when its storage could not be had.
    bool Build(const ChainPassDescription& description, const AllocDesc* desc);
    PassInstance Copy() const;
    void Drop();
};

class PostProcessChain
{
  public:
    PostProcessChain(const ChainDescription& description, const AllocDesc* desc);
    ~PostProcessChain();
    PostProcessChain(const PostProcessChain&) = delete;
    PostProcessChain& operator=(const PostProcessChain&) = delete;

    // One pass instance per pass description, in order; the output set is the last one's.
    void Build();
    // Releases the shape, the input set and every pass instance.
    void Release();

    AllocDesc desc;
    TFArray<PassInstance> passes;
    FullScreenShapeProducer* shape = nullptr;
    const ChainDescription* owner;
    ChainTextureSet inputSet;
    ChainTextureSet outputSet = {nullptr, true};
};
