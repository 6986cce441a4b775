// The GPU particle calls of the effects and their simulation passes.
#include "display/qdGPUParticles.h"

#include "display/qdDisplayState.h"
#include "display/qdFrame.h"
#include "display/qdImmediate.h"
#include "display/qdRenderState.h"
#include "display/qdRenderTarget.h"
#include "display/qdScreenImage.h"
#include "display/qdShader.h"
#include "display/qdTextureStage.h"
#include "display/qdTransform.h"

GPUParticleBuffer* qdGPUParticlesCreate(uint32_t count, uint32_t unused, int wide)
{
    return qdCreateGpuParticles(count, unused, wide);
}

void qdGPUParticlesDestroy(GPUParticleBuffer* buffer)
{
    qdDestroyGpuParticles(buffer);
}

void qdGPUParticlesDraw(GPUParticleBuffer* buffer)
{
    qdDrawGpuParticles(buffer);
}

// Without a buffer, every entry of each array that was given is cleared, so the caller sees all
// four surfaces as unlocked. Otherwise each entry of currentOut and otherOut points at the
// matching slot of the caller's arrays, so the lock writes each surface pointer straight into
// them. An array that was not given goes through as null.
void qdGPUParticlesLockState(GPUParticleBuffer* buffer, void* current[4], void* other[4])
{
    if (!buffer)
    {
        for (int i = 0; i < 4; ++i)
        {
            if (current)
                current[i] = nullptr;
            if (other)
                other[i] = nullptr;
        }
        return;
    }
    void** currentOut[4] = {};
    void** otherOut[4] = {};
    for (int i = 0; i < 4; ++i)
    {
        currentOut[i] = current ? &current[i] : nullptr;
        otherOut[i] = other ? &other[i] : nullptr;
    }
    qdLockGpuParticleSurfaces(buffer, current ? currentOut : nullptr, other ? otherOut : nullptr);
}

void qdGPUParticlesUnlockState(GPUParticleBuffer* buffer, int flag)
{
    if (buffer)
        qdUnlockGpuParticleSurfaces(buffer, flag);
}

int qdGPUParticlesRunPass(GPUParticleBuffer* buffer, int restore, int release)
{
    if (!buffer)
        return 0;
    // The low bit of currentTarget picks which of the two state targets is read; the destination
    // is always the other one. For example, currentTarget 3 reads stateTargets[1] and writes
    // stateTargets[0].
    RenderTarget* source = buffer->stateTargets[buffer->currentTarget & 1];
    RenderTarget* destination = buffer->stateTargets[(buffer->currentTarget & 1) ^ 1];
    if (!source || !destination)
        return 0;
    qdSetRenderTarget(destination, 0, 0, 0, 0, 1.0f, 0, 0);
    // A scene is opened only when a device exists and none is open yet, and qdFrameStart runs only
    // for a scene opened here. A caller already inside a scene draws into it.
    if (qdDisplay.device && !qdDisplay.inScene && qdBeginScene())
    {
        qdDisplay.inScene = 1;
        qdFrameStart();
    }
    qdSetProjectionMode(QD_PROJ_SCREEN_2D, 0);
    if (!qdDisplay.transforms.worldIsIdentity)
        qdSetWorldIdentity();
    // The state is written whole: no blending, testing or culling may touch a texel.
    qdSetRenderState(QD_RS_BLEND, 0, 0);
    qdSetRenderState(QD_RS_ALPHA_TEST, 1, 0);
    qdSetRenderState(QD_RS_DEPTH_TEST, 1, 0);
    qdSetRenderState(QD_RS_LIGHTING, 0, 0);
    qdSetRenderState(QD_RS_CULL, 0, 0);
    // Stages 0 to 3 each get filter mode 1 and the source target, with the stage number as the
    // third argument to qdSetRenderTargetTexture. This is how the four state surfaces reach the
    // pixel shader.
    for (uint32_t stage = 0; stage < 4; ++stage)
    {
        qdSetSamplerState(stage, QD_SAMPLER_FILTER, 1, 0);
        qdSetRenderTargetTexture(source, stage, stage);
    }
    // Texel centres line up with pixel centres here: no half-texel shift.
    qdDrawScreenQuad(QD_KEEP_TEXTURE, 1, 1, 0, QD_SCREEN_QUAD, 0, 0, 0.0f, 0.0f, 127, 127, 127, 127);
    if (release && qdPixelShaderOverrides())
        qdOverridePixelShader(nullptr, 0, 0);
    // The flip comes after the draw, so the target just written becomes the current state for the
    // next pass and for qdGPUParticlesLockState.
    buffer->currentTarget ^= 1;
    // The four stages are cleared so the target read by this pass is not left bound as a texture
    // for later draws.
    for (uint32_t stage = 0; stage < 4; ++stage)
        qdSetTexture(stage, nullptr);
    // The pass answers whatever qdEndScene answers, including when restore later selects the
    // default target.
    const int result = qdEndScene();
    if (restore)
        qdSelectDefaultTarget();
    return result;
}

// Drops any forced pixel shader whatever release was in the passes, then selects the default
// target. Nothing in the buffer is touched beyond the null check.
void qdGPUParticlesEndPasses(GPUParticleBuffer* buffer)
{
    if (!buffer)
        return;
    if (qdPixelShaderOverrides())
        qdOverridePixelShader(nullptr, 0, 0);
    qdSelectDefaultTarget();
}
