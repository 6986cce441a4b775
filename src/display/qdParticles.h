// GPU particles: state kept in two half-float render targets of four surfaces, copied each frame into four
// per-particle vertex streams and drawn as one instanced quad with built-in pair 16 or a mesh's material.
// Main thread only.
#pragma once

#include <cstdint>

struct RenderTarget;
struct VertexBuffer;
struct IndexBuffer;
struct Mesh;

struct GpuParticleState
{
    uint16_t width, height;
    uint32_t capacity;
    RenderTarget* stateTargets[2];
    uint32_t drawSuppressed;
    Mesh* mesh;
    uint32_t lockedSurfaces; // 0x1-0x8 current target's surfaces, 0x10-0x80 the other's
    uint32_t currentTarget;
    float startColour[4], endColour[4];
    float fadeIn, fadeOut, sizeDelta, renderScale, maxSizeOnScreen, groundFadeStart, groundFadeEnd;
    uint32_t particleCount;
    float minCameraDistance;
    uint32_t textureFramesX, textureFramesY;
    float lodDistances[4];
    VertexBuffer* positionBuffers[4][2];
    float fadeVelocity;
};

void qdCreateGpuParticleQuad();
void qdReleaseGpuParticleQuad();
VertexBuffer* qdGetGpuParticleQuad(IndexBuffer** indices);

GpuParticleState* qdCreateGpuParticles(uint32_t count, uint32_t ignored, int transposed);
void qdDestroyGpuParticles(GpuParticleState* state);
void qdDrawGpuParticles(GpuParticleState* state);
void qdSetGpuParticleConstants(GpuParticleState* state);
int qdSelectGpuParticleBuffers(GpuParticleState* state, VertexBuffer* set[4], int parity);
// Out-parameters may be null; each non-null one gets its surface's pixels (8 bytes a particle) or null.
void qdLockGpuParticleSurfaces(GpuParticleState* state, void** current[4], void** other[4]);
void qdUnlockGpuParticleSurfaces(GpuParticleState* state, int writeBack);
int qdUploadGpuParticles(GpuParticleState* state, VertexBuffer* set[4], int parity);
void qdBindGpuParticleStreams(GpuParticleState* state, VertexBuffer* const set[4]);
void qdDrawGpuParticleQuad();
void qdResetGpuParticleStreams();
// The end of a particle draw through a mesh: its first material ends, then the mesh. Nothing without one.
void qdParticleMeshEnd(GpuParticleState* state);
