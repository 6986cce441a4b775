// GPU particles.
#include "display/qdParticles.h"

#include "display/qdBuffers.h"
#include "display/qdDevice_local.h"
#include "display/qdDisplayState.h"
#include "display/qdMaterial.h"
#include "display/qdRenderTarget.h"
#include "display/qdShader.h"
#include "display/qdTransform.h"
#include "display/qdMatrix_local.h"
#include "display/qdVertexFormat.h"
#include "platform/gfx/plGfxDevice.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
// One quad shared by every particle system and drawn once per particle through instancing: four
// vertices of five floats each, with corners at ±0.5 in x and y, z at 0, then two values of 0 or
// 1.
VertexBuffer* g_quad = nullptr;
IndexBuffer* g_quadIndices = nullptr;
// Set after the first create attempt even if a buffer failed, so later creates do nothing until
// qdReleaseGpuParticleQuad clears it.
bool g_quadCreated = false;
const char* const kPositionNames[2] = {"_GPUParticlePos0", "_GPUParticlePos1"};

// Picks the column count of the state targets as a power of two from 8 to 512 that grows with the
// particle count. Example: 1000 particles fall under 1025, giving 32.
uint32_t Columns(uint32_t count)
{
    if (count < 65)
        return 8;
    if (count < 257)
        return 16;
    if (count < 1025)
        return 32;
    if (count < 4097)
        return 64;
    if (count < 16385)
        return 128;
    if (count < 65537)
        return 256;
    return 512;
}

// Constants the shader lacks have blockKind 0 and are skipped without error. With ownOnly set,
// only a constant whose blockKind is 1 is written.
void SetConstant(ShaderRecord* s, const char* name, const float* v, bool ownOnly = false)
{
    ShaderConstantHandle h;
    qdShaderFindConstant(&h, s, name, 0);
    if (h.blockKind == 0 || (ownOnly && h.blockKind != 1))
        return;
    qdSetShaderConstantVector(s, h, v);
}

// Scalar constants travel in x, with the other three components zero.
void SetX(ShaderRecord* s, const char* name, float x)
{
    const float v[4] = {x, 0, 0, 0};
    SetConstant(s, name, v);
}
} // namespace

// A buffer that already exists is kept, so a partial earlier failure is not redone here. The retry
// rule is on g_quadCreated.
void qdCreateGpuParticleQuad()
{
    if (g_quadCreated)
        return;
    if (!g_quad && qdCreateVertexBuffer("_GPUParticle", &g_quad, 4, 2, QD_VB_SINGLE | QD_VB_DYNAMIC, nullptr, 0, 0))
    {
        const float v[4][5] = {{0.5f, 0.5f, 0, 1, 1}, {0.5f, -0.5f, 0, 1, 0}, {-0.5f, -0.5f, 0, 0, 0},
                               {-0.5f, 0.5f, 0, 0, 1}};
        if (void* p = qdVertexBufferLock(g_quad, 0))
        {
            std::memcpy(p, v, sizeof(v));
            qdVertexBufferUnlock(g_quad, 0, 0);
        }
    }
    if (!g_quadIndices && qdCreateIndexBuffer("_GPUParticle", &g_quadIndices, 6, QD_IB_SINGLE | QD_IB_SHADOWED, nullptr))
    {
        // Two triangles, 0-1-2 and 0-2-3, cover the quad using the four corners above.
        const uint16_t i[6] = {0, 1, 2, 0, 2, 3};
        if (void* p = qdIndexBufferLock(g_quadIndices, QD_ILOCK_DISCARD))
        {
            std::memcpy(p, i, sizeof(i));
            qdIndexBufferUnlock(g_quadIndices, 0, 1);
        }
    }
    g_quadCreated = true;
}

// The pointers are nulled and the flag is cleared so that a later create builds both buffers
// again.
void qdReleaseGpuParticleQuad()
{
    if (!g_quadCreated)
        return;
    if (g_quad)
        qdDestroyVertexBuffer(g_quad);
    if (g_quadIndices)
        qdDestroyIndexBuffer(g_quadIndices);
    g_quad = nullptr;
    g_quadIndices = nullptr;
    g_quadCreated = false;
}

// Both results are null until the quad has been created successfully.
VertexBuffer* qdGetGpuParticleQuad(IndexBuffer** indices)
{
    if (indices)
        *indices = g_quadIndices;
    return g_quad;
}

// The second argument is not used. Returns null when there is no device, or when the device cannot
// render to four-channel 16-bit float targets. Each texel is 8 bytes, one particle's value on one
// surface.
GpuParticleState* qdCreateGpuParticles(uint32_t count, uint32_t, int transposed)
{
    plGfxDevice* d = qdLiveDevice();
    if (!d || !d->CheckRenderTargetFormat(plGfxFormat::A16B16G16R16F))
        return nullptr;
    auto* s = new (std::nothrow) GpuParticleState();
    if (!s)
        return nullptr;
    // Rows are the particle count divided by the columns, at least 8, rounded up to a power of
    // two. Example: 1000 particles give 32 columns, then 31 rows rounded to 32, so capacity is
    // 1024. The count is kept separately in particleCount.
    const uint32_t e = Columns(count);
    uint32_t rows = std::max<uint32_t>(count / e, 8);
    uint32_t p2 = 8;
    while (p2 < rows)
        p2 <<= 1;
    rows = p2;
    s->capacity = rows * e;
    // transposed swaps the two dimensions; the capacity stays the same either way.
    s->width = static_cast<uint16_t>(transposed ? e : rows);
    s->height = static_cast<uint16_t>(transposed ? rows : e);
    // Because word is 0, the class selected below is 3 and the flags are exactly 0x800113.
    const uint32_t word = 0; // the display's render-target flag word
    RenderTargetDesc desc = {};
    desc.width = s->width;
    desc.height = s->height;
    desc.colourClass = (word & 0x800) ? 1 : (word & 0x2000) ? 2 : 3;
    desc.colourBits = 64;
    desc.depthBits = 0;
    desc.flags = word | 0x800113;
    desc.surfaceCount = 4;
    for (RenderTarget*& t : s->stateTargets)
        t = qdCreateRenderTargetFromDesc(desc);
    // Creation fails only when both targets are missing; a single target is accepted.
    if (!s->stateTargets[0] && !s->stateTargets[1])
    {
        delete s;
        return nullptr;
    }
    VertexFormat* format = qdGetStockVertexFormat(14, 0);
    // Four streams, each with two buffers (one per parity), holding capacity vertices of 8 bytes.
    // A buffer that fails to create stays null, because the value-initialised state starts zeroed.
    for (auto& pair : s->positionBuffers)
        for (int i = 0; i < 2; ++i)
            if (qdCreateVertexBuffer(kPositionNames[i], &pair[i], s->capacity, QD_CUSTOM_FORMAT_ID,
                                     QD_VB_SINGLE | QD_VB_DYNAMIC, nullptr, 1, s->capacity * 8))
                pair[i]->format = format;
    // These are the defaults that differ from zero; every other field, including mesh,
    // currentTarget and the fades, starts at zero.
    for (int i = 0; i < 4; ++i)
        s->startColour[i] = s->endColour[i] = 1.0f;
    s->renderScale = 1.0f;
    s->maxSizeOnScreen = 1000.0f;
    s->groundFadeStart = -9000.0f;
    s->groundFadeEnd = -10000.0f;
    s->particleCount = count;
    s->minCameraDistance = 1.0f;
    s->textureFramesX = s->textureFramesY = 1;
    s->fadeVelocity = -1.0f;
    return s;
}

void qdDestroyGpuParticles(GpuParticleState* s)
{
    if (!s)
        return;
    for (RenderTarget* t : s->stateTargets)
        if (t)
            qdDestroyRenderTarget(t);
    for (auto& pair : s->positionBuffers)
        for (VertexBuffer* b : pair)
            if (b)
                qdDestroyVertexBuffer(b);
    delete s;
}

int qdSelectGpuParticleBuffers(GpuParticleState* s, VertexBuffer* set[4], int parity)
{
    // A negative parity follows the low bit of the frame counter, so consecutive frames alternate
    // buffers. Any other value uses its own low bit.
    const int p = parity < 0 ? static_cast<int>(qdDisplay.frameCounter & 1) : parity & 1;
    for (int n = 0; n < 4; ++n)
        set[n] = s->positionBuffers[n][p] ? s->positionBuffers[n][p] : s->positionBuffers[n][0];
    return set[0] != nullptr;
}

void qdLockGpuParticleSurfaces(GpuParticleState* s, void** current[4], void** other[4])
{
    for (int which = 0; which < 2; ++which)
    {
        void*** outs = which == 0 ? current : other;
        if (!outs)
            continue;
        // which 0 is the target selected by currentTarget's low bit, and which 1 is the other
        // target.
        RenderTarget* t = s->stateTargets[which == 0 ? s->currentTarget & 1 : (s->currentTarget & 1) ^ 1];
        for (uint32_t i = 0; i < 4; ++i)
        {
            // Each requested pointer is cleared first, so a skipped or failed surface reads as
            // null.
            if (!outs[i])
                continue;
            *outs[i] = nullptr;
            if (!t || (t->flags & QD_RT_CUBE) || i >= t->colourSurfaces)
                continue;
            *outs[i] = qdLockRenderTarget(t, nullptr, nullptr, nullptr, nullptr, nullptr, 0, i, 0);
            // Records surface i of the current target as bit i and of the other target as bit i +
            // 4. Example: the other target's surface 2 sets 0x40.
            if (*outs[i])
                s->lockedSurfaces |= 1u << (i + 4 * which);
        }
    }
}

void qdUnlockGpuParticleSurfaces(GpuParticleState* s, int writeBack)
{
    for (uint32_t bit = 0; bit < 8; ++bit)
    {
        if (!(s->lockedSurfaces & (1u << bit)))
            continue;
        // The target is chosen again from currentTarget, so that value must not change between the
        // lock and this unlock. bit & 3 recovers the surface index.
        RenderTarget* t = s->stateTargets[bit < 4 ? s->currentTarget & 1 : (s->currentTarget & 1) ^ 1];
        if (t)
            qdUnlockRenderTarget(t, writeBack ? 5 : 4, 0, bit & 3);
    }
    s->lockedSurfaces = 0;
}

int qdUploadGpuParticles(GpuParticleState* s, VertexBuffer* set[4], int parity)
{
    VertexBuffer* local[4];
    // A null set still needs storage for the selected buffers, so a local array is used.
    VertexBuffer** chosen = set ? set : local;
    if (!s || !qdSelectGpuParticleBuffers(s, chosen, parity))
        return 0;
    void* surfaces[4] = {};
    void** outs[4] = {&surfaces[0], &surfaces[1], &surfaces[2], &surfaces[3]};
    // Only the current target's surfaces are read; the other target is left unlocked.
    qdLockGpuParticleSurfaces(s, outs, nullptr);
    for (int n = 0; n < 4; ++n)
    {
        VertexBuffer* b = chosen[n];
        if (!b)
            continue;
        // Parity 0, or parity 1 on a double-buffered buffer, adds its own flag to 0x400. Parity -1
        // from the draw path uses 0x400 alone.
        const uint32_t flags = parity == 0                                    ? 0x10400u
                               : parity == 1 && (b->state & QD_BUF_DOUBLE) ? 0x20400u
                                                                              : 0x400u;
        void* p = qdVertexBufferLock(b, flags);
        if (p && surfaces[n])
            std::memcpy(p, surfaces[n], static_cast<size_t>(s->capacity) * 8);
        if (p)
            qdVertexBufferUnlock(b, 0, 0);
    }
    qdUnlockGpuParticleSurfaces(s, 0);
    // Returns 1 even if no surface could be locked. In that case the buffers keep their previous
    // contents.
    return 1;
}

void qdSetGpuParticleConstants(GpuParticleState* s)
{
    ShaderRecord* vs16 = qdGetBuiltinVertexShader(16);
    ShaderRecord* ps16 = qdGetBuiltinPixelShader(16);
    // With a mesh, its material 0 sets the shaders unless the material callback returns 0.
    // qdParticleMeshEnd later closes the begin and apply done here.
    if (s->mesh)
    {
        Mesh* mesh = s->mesh;
        qdMeshBegin(mesh, nullptr, 0); // stamps the target, picks the shadow-caster set in that pass
        const uint32_t set = mesh->currentSet; // the shadow-caster set during that pass
        if (!mesh->materialCallback || mesh->materialCallback(mesh, 0, nullptr, mesh->materialUser))
            qdApplyMeshMaterial(nullptr, mesh, 0, set, nullptr, 0);
    }
    else
    {
        // The built-in pair 16 is bound only where no override shader is active. The constants
        // below still target pair 16 whichever path ran.
        if (!qdPixelShaderOverrides())
            qdSetPixelShader(ps16, 0);
        if (!qdVertexShaderOverrides())
        {
            qdSetVertexShader(vs16, 0);
            TransformState& t = qdDisplay.transforms;
            ShaderConstantHandle h;
            qdShaderFindConstant(&h, vs16, "cProject", 0);
            if (h.blockKind == 1 && t.projection)
                qdSetShaderConstantMatrix(vs16, h, *t.projection); // stored transposed
            // World-view is rebuilt only when it is marked dirty. World is applied first, then
            // view; when world is the identity the view matrix is used directly.
            if (t.dirty & QD_DIRTY_WORLD_VIEW)
            {
                t.worldView = t.worldIsIdentity ? t.view : qdm::Mul(t.world, t.view);
                t.dirty &= ~QD_DIRTY_WORLD_VIEW;
            }
            qdShaderFindConstant(&h, vs16, "cObjectToView", 0);
            if (h.blockKind == 1)
                qdSetShaderConstantMatrix(vs16, h, t.worldView);
            SetX(vs16, "cHalfScreenWidth", qdDisplay.width * 0.5f);
        }
    }
    SetConstant(vs16, "cStartColour", s->startColour);
    SetConstant(vs16, "cEndColour", s->endColour);
    SetX(vs16, "cParticleFadeIn", s->fadeIn);
    SetX(vs16, "cParticleFadeOut", s->fadeOut);
    SetX(vs16, "cSizeDelta", s->sizeDelta);
    SetX(vs16, "cRenderScale", s->renderScale);
    SetX(vs16, "cMaxSizeOnScreen", s->maxSizeOnScreen);
    SetX(vs16, "cMinCameraDistance", s->minCameraDistance);
    SetX(vs16, "cFadeVelocity", s->fadeVelocity);
    // The LOD distances are written only to a constant whose blockKind is 1.
    SetConstant(vs16, "cLODDistances", s->lodDistances, true);
    const float fx = static_cast<float>(s->textureFramesX), fy = static_cast<float>(s->textureFramesY);
    // Frame counts and their reciprocals, with a reciprocal of 0 for a zero count. Example: 4 by 2
    // frames give (4, 2, 0.25, 0.5).
    const float frames[4] = {fx, fy, fx != 0 ? 1.0f / fx : 0.0f, fy != 0 ? 1.0f / fy : 0.0f};
    SetConstant(vs16, "cTextureFramesParams", frames);
    const float range = s->groundFadeStart - s->groundFadeEnd;
    // The defaults give (-9000, -10000, 1000, 0.001). A zero range sends 0 instead of dividing by
    // it.
    const float ground[4] = {s->groundFadeStart, s->groundFadeEnd, range, range != 0 ? 1.0f / range : 0.0f};
    SetConstant(ps16, "cGroundFadeParams", ground);
}

void qdBindGpuParticleStreams(GpuParticleState* s, VertexBuffer* const set[4])
{
    plGfxDevice* d = qdLiveDevice();
    if (!d)
        return;
    for (uint32_t n = 0; n < 4; ++n)
    {
        // Streams 1 to 4 carry the per-particle data. A missing stream is bound to nothing with an
        // 8-byte stride directly on the device.
        if (set[n])
            qdSetStreamSource(n + 1, set[n], 0, set[n]->stride);
        else
            d->SetStreamSource(n + 1, 0, 0, 8);
    }
    // Stream 0 (the quad) is repeated particleCount times, and streams 1 to 4 advance one element
    // per repeat, so each instance reads one particle.
    d->SetStreamSourceFreq(0, PL_GFX_STREAM_INDEXED | s->particleCount);
    for (uint32_t n = 1; n <= 4; ++n)
        d->SetStreamSourceFreq(n, PL_GFX_STREAM_INSTANCED | 1);
}

void qdDrawGpuParticleQuad()
{
    if (!g_quad || !g_quadIndices)
        return;
    // The quad is drawn with stock format 14 for this call only; its own format id and format are
    // restored afterwards.
    const int32_t id = g_quad->formatId;
    VertexFormat* format = g_quad->format;
    g_quad->formatId = 14;
    g_quad->format = qdGetStockVertexFormat(14, 0);
    qdDrawIndexed(QD_PRIM_TRIANGLES, g_quadIndices, 0, 6, g_quad);
    g_quad->formatId = id;
    g_quad->format = format;
}

// Undoes the instancing setup so later ordinary draws are not repeated. It must follow every
// particle draw.
void qdResetGpuParticleStreams()
{
    plGfxDevice* d = qdLiveDevice();
    if (!d)
        return;
    if (qdDisplay.boundIndices)
        qdSetIndexBuffer(nullptr);
    for (uint32_t n = 0; n <= 4; ++n)
        d->SetStreamSourceFreq(n, 1);
    for (uint32_t n = 1; n <= 4; ++n)
        qdSetStreamSource(n, nullptr, 0, 0);
}

void qdDrawGpuParticles(GpuParticleState* s)
{
    VertexBuffer* set[4] = {};
    // The upload runs even when drawing is suppressed, because the suppression check comes after
    // it. Nothing is bound before either check.
    if (!s || !qdUploadGpuParticles(s, set, -1) || s->drawSuppressed)
        return;
    // Order matters: constants and shaders first, then streams, the draw, the stream reset, and
    // finally the end of any mesh that was begun in qdSetGpuParticleConstants.
    qdSetGpuParticleConstants(s);
    qdBindGpuParticleStreams(s, set);
    qdDrawGpuParticleQuad();
    qdResetGpuParticleStreams();
    qdParticleMeshEnd(s);
}

void qdParticleMeshEnd(GpuParticleState* s)
{
    if (!s || !s->mesh)
        return;
    // The material ends before the mesh does. The null instance and material 0 match the begin and
    // apply calls made in qdSetGpuParticleConstants.
    qdMeshMaterialEnd(nullptr, s->mesh, 0);
    qdMeshEnd(s->mesh, nullptr, 1, 0);
}
