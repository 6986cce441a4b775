// The GPU particle calls of the effects: names over the particle state record of qdParticles.h and the
// simulation passes that read its current state surfaces and write the other target. Main thread only.
#pragma once

#include <cstdint>

#include "display/qdParticles.h"

// The effects' name for the particle state record: one record, no second copy.
using GPUParticleBuffer = GpuParticleState;

// Null when the device lacks half-float render targets or neither target can be made.
GPUParticleBuffer* qdGPUParticlesCreate(uint32_t count, uint32_t unused, int wide);
void qdGPUParticlesDestroy(GPUParticleBuffer* buffer);
void qdGPUParticlesDraw(GPUParticleBuffer* buffer);
// Write pointers of the current surfaces 0-3 (8 bytes a texel, rows of the buffer's width), and of the
// other target's when `other` is given; an entry is null when its surface could not be locked.
void qdGPUParticlesLockState(GPUParticleBuffer* buffer, void* current[4], void* other[4]);
// Unlocks every locked surface; a non-zero flag writes the texels back to the device.
void qdGPUParticlesUnlockState(GPUParticleBuffer* buffer, int flag);
// One simulation pass: the other target made current, the current state surfaces on stages 0 to 3, one
// full-screen quad drawn with the pixel shader in force, the other target made current state and the
// scene ended. restore: the default target afterwards; release: the forced pixel shader dropped.
// Answers 0 without a buffer or a target.
int qdGPUParticlesRunPass(GPUParticleBuffer* buffer, int restore, int release);
// After the passes: the default target and the states the passes changed.
void qdGPUParticlesEndPasses(GPUParticleBuffer* buffer);
