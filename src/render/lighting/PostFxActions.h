// The post-processing actions: the steps of data-driven post-processing chains. Each fills the shader
// constants of its step's material (and for some binds the step's inputs); none keeps state.
#pragma once

#include <cstdint>

#include "behaviours/ActionContext.h"
#include "registry/ActionTableRecord.h"

class RenderLayer;
class RenderViewport;
struct ShaderRecord;
struct TextureHandle;

namespace tarsktech::lighting
{
// The group key of the post-processing tables (stored as the signed -1719713387).
constexpr uint32_t kPostFxGroupKey = 0x997f4195u;
constexpr uint32_t kPostFxActionCount = 17; // the null record, then 16 actions by ascending hash

// Constant hashes the post-processing shaders declare.
constexpr uint32_t kPostFxBlurKernel = 0x465a3ac9u;
constexpr uint32_t kPostFxBilateralParams = 0x15010a75u;
constexpr uint32_t kPostFxDownsampleOffsets = 0xa18e20f2u;
constexpr uint32_t kPostFxAdaptStep = 0x7ad26357u;
constexpr uint32_t kPostFxAdaptFactor = 0x8d424436u;
constexpr uint32_t kPostFxBrightFirst = 0x4b001438u;
constexpr uint32_t kPostFxBrightSecond = 0xfaaa8befu;
constexpr uint32_t kPostFxBrightScalar = 0x7eb971a0u;
constexpr uint32_t kPostFxHdrVector = 0x95b0ab62u;
constexpr uint32_t kPostFxHdrPair = 0x95cbfdc1u;
constexpr uint32_t kPostFxAoKernel = 0x3db3039cu;
constexpr uint32_t kPostFxAoParams = 0x1bb6c17au;
constexpr uint32_t kPostFxObscurance = 0xe390624du;

// A step's material as the actions see it: its shader (else its program) with the constant table, its
// SetSamplers record, the size of its render target and of its first source texture.
struct PostFxMaterial
{
    ShaderRecord* shader = nullptr;
    ShaderRecord* program = nullptr; // used when there is no compiled shader
    uint8_t* samplers = nullptr;     // inputs are bound into this record's stages; null binds nothing
    uint32_t targetWidth = 0, targetHeight = 0;
    uint16_t sourceWidth = 0, sourceHeight = 0;

    PostFxMaterial* ReturnThis() { return this; }
    ShaderRecord* GetShader() const { return shader; }
    ShaderRecord* ConstantShader() const { return shader ? shader : program; }
    // (1/width, 1/height) of the render target; 0 for a missing size.
    void TexelSize(float out[2]) const;
};

// The step's input list: its two input textures, two further words and the viewport drawn.
struct PostFxInputList
{
    TextureHandle* input0 = nullptr;
    TextureHandle* input1 = nullptr;
    uint32_t words[2] = {};
    RenderViewport* viewport = nullptr;
};

// The context a chain runs a step's action with. inputs may be null.
class PostFxStepContext : public ActionContext
{
  public:
    bool IsType(const void* typeId) const override
    {
        return typeId == TypeId() || ActionContext::IsType(typeId);
    }
    static const void* TypeId()
    {
        static const char id = 0;
        return &id;
    }

    PostFxMaterial* material = nullptr;
    RenderLayer* layer = nullptr;
    RenderViewport* layerViewport = nullptr; // the layer's owner viewport
    PostFxInputList* inputs = nullptr;
};

// The module-wide tunables the actions write.
struct PostFxSettings
{
    float brightFirst[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    float brightSecond[4] = {5.0f, 5.0f, 5.0f, 5.0f};
    float brightScalar = 0.1f;
    float hdrVector[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float hdrPair[2] = {0.01f, 100.0f};
    float adaptationScale = 1.0f;
    float adaptationFactor = 0.98f;
};
PostFxSettings& PostFxModuleSettings();

// The action table (17 records, sorted by hash once registered) and its condition table (the null
// record); count receives the record count.
ActionTableRecord* PostFxActionTable(uint32_t* count = nullptr);
ActionTableRecord* PostFxConditionTable(uint32_t* count = nullptr);
// Registers both tables under kPostFxGroupKey; false when either was refused.
bool RegisterPostFxActions();

// The ambient-occlusion point set of k offsets (4, 8, 12, 16 or 20), as x, y pairs; null for other counts.
const float* PostFxAoSampleSet(uint32_t k);
} // namespace tarsktech::lighting
