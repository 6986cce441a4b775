// The screen-space shadow pass: each shadow buffer is cleared, the lights of its four channels draw their
// shadow terms into it (channel i selected by their selector row), and the buffer is blurred through the
// blur target and back by the two-step "Shadow Blur Filter" on the settings' blur material.
#pragma once

#include <cstdint>

#include "render/FilterMaterial.h"
#include "render/lighting/LightingPass.h"

class BlurFilter;
struct Mesh;
class RenderTargetObject;

namespace tarsktech::lighting
{
class ScreenSpaceShadowSet;
class ShadowBuffers;

class ScreenSpaceShadowPass : public LightingPass
{
  public:
    // The layer targets the first buffer without a clear and takes the light accumulation states. Without
    // a blur material (or buffers) the buffers go unblurred.
    ScreenSpaceShadowPass(LitWorldMode* mode, RenderViewport& viewport, ScreenSpaceShadowSet* set,
                          ShadowBuffers* buffers, Mesh* blurMaterial, uint32_t lightBufferMode,
                          uint32_t modeIndex, uint32_t bucketMask, uint32_t layerMask);
    ~ScreenSpaceShadowPass() override;
    // Nothing without lights in the first batch's first channel; else every batch with lights.
    void Execute(const Matrix44* cameraMatrix, const Matrix44* inverseCameraMatrix) override;

    ScreenSpaceShadowSet* set; // the mode's, not owned
    ShadowBuffers* buffers;    // the mode's, not owned
    BlurFilter* blur = nullptr;
    FilterMaterial blurSteps[2] = {};

  private:
    // Step 0 from the buffer into the blur target, step 1 back into the buffer.
    void Blur(RenderLayer* layer, RenderTargetObject* buffer);
};
} // namespace tarsktech::lighting
