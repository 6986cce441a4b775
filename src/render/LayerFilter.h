// Layer filters: full-screen material steps drawn over a render target of their own through the shared
// full-screen shape; the blur filter writes its kernel and parameters before each step.
#pragma once

#include <cstdint>

#include "display/qdRenderState.h"
#include "kernel/TFArray.h"
#include "render/FilterMaterial.h"
#include "render/RenderTargetObject.h"
#include "render/SamplerBlock.h"

struct ShaderConstant;

class FullScreenShapeProducer;
class RenderLayer;
struct BuildCursor;

struct FilterStep
{
    const uint8_t* instance;
    const FilterMaterial* material;
    uint32_t firstSlot = 0; // the step's texture slots in LayerFilter::textureSlots
    uint32_t slotCount = 0;
};

// Where a step's texture parameter is bound: its key and stage in the step's sampler record.
struct FilterTextureSlot
{
    uint32_t key;
    uint8_t stage;
    uint8_t* samplers;
};

// Shader constant keys of the blur step: its kernel taps and {parameter, far distance, 0, 1}.
constexpr uint32_t BLUR_KERNEL_KEY = 0x465A3AC9;
constexpr uint32_t BLUR_PARAMETERS_KEY = 0x15010A75;

class LayerFilter
{
  public:
    // A 32-bit colour target of the size (flags 0x45000, one surface); the shape producer acquired.
    LayerFilter(uint16_t width, uint16_t height, const AllocDesc* desc = nullptr);
    virtual ~LayerFilter();
    LayerFilter(const LayerFilter&) = delete;
    LayerFilter& operator=(const LayerFilter&) = delete;

    virtual void Execute(RenderLayer* layer, uint32_t step, RenderTargetObject* target, bool flag) = 0;
    // One step per material that has (or needs no) instance; the ResolveTarget (when ResolveMode is not
    // 0) and the default states against the reference state (26 slot values, or null).
    virtual void BuildCommands(BuildCursor& cursor, const FilterMaterial* materials, uint32_t count,
                               const uint32_t* referenceState);
    // Writes the filter's render-state settings; returns how many (8).
    virtual uint32_t DefaultStates(MaterialRenderState out[8]) const;
    virtual uint32_t ResolveMode() const { return 1; }

    // Measures, allocates and writes the block, then collects every step's texture slots (one per texture
    // parameter of its material that has a sampler record); false when the block could not be had (no
    // block, no steps).
    bool Attach(const FilterMaterial* materials, uint32_t count, const uint32_t* referenceState);
    // The step's state, the shape's stream and draw, and with flag the resolve as a barrier.
    void DrawStep(RenderLayer* layer, uint32_t step, bool flag);
    // Points the step's texture parameter of the key at the texture with the filter's sampler settings;
    // false when the step has no such slot or its sampler record lacks the stage.
    bool SetStepTexture(uint32_t step, uint32_t key, const TextureHandle* texture);

    TFArray<FilterStep> steps;
    TFArray<FilterTextureSlot> textureSlots;
    uint8_t* commandBlock = nullptr;
    FullScreenShapeProducer* shape = nullptr;
    const uint8_t* stateCommand = nullptr;
    const uint8_t* resolveCommand = nullptr;
    RenderTargetObject target;
    RenderTargetObject* source = nullptr;
    // Appended after a step's state when set: binds what a material without its own sampler record reads.
    const uint8_t* stepSamplers = nullptr;
    SamplerSettings samplerSettings;
    uint32_t word0 = 0;
    uint32_t word1 = 1;

  private:
    const AllocDesc* m_desc;
};

class BlurFilter : public LayerFilter
{
  public:
    BlurFilter(uint16_t width, uint16_t height, const AllocDesc* desc = nullptr);
    // Selects the target, points sampler stage 2 at the source (through a sampler block of its own when
    // the step's material has no sampler record), writes the kernel and parameters, draws. A full record
    // arena skips the step for the frame.
    void Execute(RenderLayer* layer, uint32_t step, RenderTargetObject* target, bool flag) override;

    uint32_t parameter = 0;
    float offsetScale = 1.0f;
    float weightScale = 1.0f;
    const RenderTargetObject* sizeSource = nullptr; // sizes the kernel
    uint32_t direction = 1;                         // 1 horizontal taps, else vertical
    float farDistance = 0.0f;                       // the owner viewport's far distance
    SamplerSettings secondSettings;
    uint32_t extra[2] = {0, 0};
};

// The lowest and highest register (14-bit numbers) a constant spans; false for none.
bool GetConstantRegisterRange(const ShaderConstant* constant, uint16_t* lowest, uint16_t* highest);
// Sets `registers` vectors of the material's constant of the key; false when the material has no such
// constant.
bool SetShaderConstantByKey(const FilterMaterial& material, uint32_t key, const float* values, uint32_t registers);
// Writes a blur kernel into the material's constant of the key: one tap per register of the constant,
// step 1 / width (horizontal) or 1 / height, offsets times offsetScale, weights times weightScale.
// False when the material has no such constant.
bool WriteBlurKernel(const FilterMaterial& material, uint32_t key, bool horizontal, uint32_t width,
                     uint32_t height, float offsetScale, float weightScale);
