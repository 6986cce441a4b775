// Particle sorting and the three vertex writers: Render's 36-byte dynamic vertices, the own buffer's
// 52-byte vertices and the renderer's 52-byte half-range vertices.
#include "effects/CFBehaviourParticleSystem.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "app/contexts/CFCamera.h"
#include "app/managers/DisplayManager.h"
#include "display/qdBuffers.h"
#include "display/qdMaterial.h"
#include "display/qdDisplay.h"
#include "display/qdDisplayState.h"
#include "display/qdRenderState.h"
#include "display/qdTexture.h"
#include "display/qdTextureStage.h"
#include "display/qdTransform.h"
#include "effects/ColourWord.h"
#include "kernel/qkMemory.h"
#include "kernel/qmMatrix.h"
#include "kernel/qmScalar.h"
#include "kernel/services/qkResourceTable.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/Transform.h"

// With half sides of ½·size·√2 along two unit axes, each corner lies size away from the centre.
// For example, size 50 gives half sides of 35.36 and a corner distance of 50.
static const float kParticleRootTwo = 1.4142135f;

// The quad core of one particle: its two axes, scaled half sides and the corner offsets.
struct ParticleQuad
{
    Vec4 a;      // A
    Vec4 b;      // B
    float halfA; // ½hA
    float halfB; // ½hB
};

// Rotates the right and up axes by the particle's rotation: A = c·right + s·up and B = c·up −
// s·right. An unrotated particle keeps A = right and B = up, and aspect stretches A only.
[[gnu::always_inline]] static inline ParticleQuad ParticleQuadOf(const ParticleRecord& p, const Vec4& right, const Vec4& up, bool rotated,
                                   bool exactTrig, float aspect)
{
    float s = 0.0f, c = 1.0f;
    if (rotated)
    {
        if (exactTrig)
            s = std::sin(p.rotation), c = std::cos(p.rotation);
        else
            s = qmFastSin(p.rotation), c = qmFastCos(p.rotation);
    }
    ParticleQuad q;
    q.a = Vec4{c * right.x + s * up.x, c * right.y + s * up.y, c * right.z + s * up.z, 0.0f};
    q.b = Vec4{c * up.x - s * right.x, c * up.y - s * right.y, c * up.z - s * right.z, 0.0f};
    const float h = p.size * kParticleRootTwo;
    q.halfA = 0.5f * (h * aspect);
    q.halfB = 0.5f * h;
    return q;
}

[[gnu::always_inline]] static inline void ParticlePutFloat(uint8_t* at, float v)
{
    memcpy(at, &v, 4);
}

// Position, normal, colour and uv of one corner (sa, sb the signs of the A and B offsets), then as
// much of the tangent as the layout's bytes hold (none in 36, x y z in 48, all four in 52). Stored
// straight into the vertex: a corner built aside and copied whole stalls on the copy's loads.
[[gnu::always_inline]] static inline void ParticlePutCorner(uint8_t* v, size_t bytes, const ParticleRecord& p,
                                                            const ParticleQuad& q, const Vec3& n, float sa,
                                                            float sb, uint32_t colour, float u, float vv)
{
    // oa and ob are the signed half sides; the corner position is the centre plus oa·A plus ob·B.
    const float oa = sa * q.halfA, ob = sb * q.halfB;
    ParticlePutFloat(v + 0, p.position.x + oa * q.a.x + ob * q.b.x);
    ParticlePutFloat(v + 4, p.position.y + oa * q.a.y + ob * q.b.y);
    ParticlePutFloat(v + 8, p.position.z + oa * q.a.z + ob * q.b.z);
    // The normal slot holds half the motion direction plus half of each signed axis, so it leans
    // outward toward its corner.
    ParticlePutFloat(v + 12, 0.5f * n.x + sa * 0.5f * q.a.x + sb * 0.5f * q.b.x);
    ParticlePutFloat(v + 16, 0.5f * n.y + sa * 0.5f * q.a.y + sb * 0.5f * q.b.y);
    ParticlePutFloat(v + 20, 0.5f * n.z + sa * 0.5f * q.a.z + sb * 0.5f * q.b.z);
    memcpy(v + 24, &colour, 4);
    ParticlePutFloat(v + 28, u);
    ParticlePutFloat(v + 32, vv);
    if (bytes >= 48)
    {
        // The tangent is −½A, the same for all four corners.
        ParticlePutFloat(v + 36, -0.5f * q.a.x);
        ParticlePutFloat(v + 40, -0.5f * q.a.y);
        ParticlePutFloat(v + 44, -0.5f * q.a.z);
    }
    if (bytes >= 52)
        ParticlePutFloat(v + 48, 1.0f);
}

[[gnu::always_inline]] static inline Vec3 ParticleDirection(const ParticleRecord& p)
{
    // The kernel's normalise, inline: the same operations in the same order.
    const float x = p.velocity.x, y = p.velocity.y, z = p.velocity.z;
    const float length = std::sqrt(x * x + y * y + z * z);
    // A still particle gets a zero direction, so its normal holds only the corner lean.
    if (length < QM_SMALL)
        return Vec3{0.0f, 0.0f, 0.0f};
    return Vec3{x / length, y / length, z / length};
}

// The fade of a particle as f x 256 truncated, or -1 without a fade; f itself in *share.
[[gnu::always_inline]] static inline int32_t ParticleFade(const ParticleRecord& p, const ParticleSystemParams& q, float inFade, float outFade,
                            float* share)
{
    // Fade-out takes precedence over fade-in. Once the remaining life is below fadeOutTime, the
    // share is life / fadeOutTime, since outFade is its reciprocal; for example, fadeOutTime 0.5
    // and life 0.25 give a share of 0.5 and 128.
    if (q.fadeOutTime > p.life)
    {
        *share = p.life * outFade;
        return int32_t(p.life * 256.0f * outFade);
    }
    // Otherwise a particle younger than fadeInTime takes age / fadeInTime, where age is
    // lifeAtBirth − life.
    if (p.lifeAtBirth < p.life + q.fadeInTime)
    {
        *share = (p.lifeAtBirth - p.life) * inFade;
        return int32_t((p.lifeAtBirth - p.life) * 256.0f * inFade);
    }
    *share = 1.0f;
    return -1;
}

// Remaining share of life: 1 at birth and 0 at death. It is also 0 for a particle born with no
// life, which avoids dividing by zero.
static inline float ParticleLifeShare(const ParticleRecord& p)
{
    return p.lifeAtBirth != 0.0f ? p.life / p.lifeAtBirth : 0.0f;
}

// The colour writers index the display's tables, so these are filled before first use.
static void ParticleEnsureColourTables()
{
    if (!qdDisplay.colourTablesFilled)
        qdFillColourTables();
}

uint32_t CFBehaviourParticleSystem::HalfRangeColour(const ParticleRecord& p, float inFade, float outFade)
{
    const uint8_t* s = params.startColour;
    const uint8_t* e = params.endColour;
    float f = 1.0f;
    const int32_t f256 = ParticleFade(p, params, inFade, outFade, &f);
    if (particleFlags & PARTICLES_CONSTANT_COLOUR)
    {
        // The start colour is packed as A R G B from bytes r, g, b, a. A fade scales only the
        // alpha; for example, alpha 127 with f256 128 gives 63.
        uint32_t word = uint32_t(s[3]) << 24 | uint32_t(s[0]) << 16 | uint32_t(s[1]) << 8 | s[2];
        if (f256 >= 0)
            word = (word & 0x00FFFFFFu) | uint32_t(((f256 * int32_t(s[3])) >> 8) & 0xFF) << 24;
        return word;
    }
    const float* unit = qdDisplay.unit;
    // Blends from the end colour (t 0, at death) to the start colour (t 1, at birth) through the
    // display's unit table; the alpha is then scaled by the fade share.
    const float t = ParticleLifeShare(p);
    ColourWord w;
    w.SetRedFloat(unit[e[0]] + t * (unit[s[0]] - unit[e[0]]));
    w.SetGreenFloat(unit[e[1]] + t * (unit[s[1]] - unit[e[1]]));
    w.SetBlueFloat(unit[e[2]] + t * (unit[s[2]] - unit[e[2]]));
    float alpha = unit[e[3]] + t * (unit[s[3]] - unit[e[3]]);
    if (f256 >= 0)
        alpha *= f;
    w.SetAlphaFloat(alpha);
    return w.value;
}

// Builds the word by OR-ing the display's per-channel tables, each indexed by a byte; where each
// channel sits in the word is set by the tables.
uint32_t CFBehaviourParticleSystem::FullRangeColour(const ParticleRecord& p, float inFade, float outFade)
{
    const DisplayState& d = qdDisplay;
    const uint8_t* s = params.startColour;
    float f = 1.0f;
    const int32_t f256 = ParticleFade(p, params, inFade, outFade, &f);
    if (particleFlags & PARTICLES_CONSTANT_COLOUR)
    {
        int32_t alpha = s[3];
        if (f256 >= 0)
            alpha = (f256 * alpha) >> 8;
        return d.red[s[0]] | d.green[s[1]] | d.blue[s[2]] | d.alpha[alpha & 0xFF];
    }
    const uint8_t* e = params.endColour;
    const float t = ParticleLifeShare(p);
    int32_t c[4];
    for (int i = 0; i < 4; ++i)
    {
        // Blends in byte space, and the & 0xFF keeps each index inside the 256-entry tables.
        float v = t * float(s[i]) + (1.0f - t) * float(e[i]);
        if (i == 3 && f256 >= 0)
            v *= f;
        c[i] = int32_t(v) & 0xFF;
    }
    return d.red[c[0]] | d.green[c[1]] | d.blue[c[2]] | d.alpha[c[3]];
}

// Maps a sheet frame into one cell of the sub-image grid. The grid has g = floor(√n) columns and
// rows, except that n 2 or 8 gets 2g columns. For example, n 8 gives g 2: four columns 0.25 wide
// and rows 0.5 high, with sub-image 5 at column 1, row 1.
FrameRect CFBehaviourParticleSystem::SubImageRect(FrameRect r, uint32_t subImage)
{
    const int32_t n = params.subImageCount;
    // With one sub-image or fewer, the frame is used as it is.
    if (n <= 1)
        return r;
    const int32_t g = int32_t(std::floor(std::sqrt(float(n))));
    int32_t columns = g;
    float stepU = 1.0f / float(g), stepV = stepU;
    if (n == 2 || n == 8)
    {
        columns = 2 * g;
        stepU = 1.0f / float(2 * g);
    }
    const float col = float(int32_t(subImage) % columns), row = float(int32_t(subImage) / columns);
    return FrameRect{stepU * (col + r.uMin), stepV * (row + r.vMin), stepU * (col + r.uMax), stepV * (row + r.vMax)};
}

// Also stores the chosen frame in p.frame. When looping, frame = (age × fps + startFrame) mod
// frames, and fps of 0 or less keeps the stored frame. Otherwise the frames run once over the
// life: 4 frames with 30% of life left give 2 plus startFrame, mod 4.
FrameRect CFBehaviourParticleSystem::RenderFrame(ParticleRecord& p)
{
    const int32_t frames = sheet.frameCount;
    if (frames < 2)
        return FrameRect{0.0f, 0.0f, 1.0f, 1.0f};
    if (params.loopAnimation)
    {
        if (params.framesPerSecond > 0.0f)
            p.frame = uint8_t((int32_t((p.lifeAtBirth - p.life) * params.framesPerSecond) + p.startFrame) % frames);
    }
    else
        p.frame = uint8_t((int32_t((1.0f - ParticleLifeShare(p)) * float(frames)) + p.startFrame) % frames);
    return SubImageRect(sheet.GetFrame(p.frame), p.subImage);
}

// The same life-based frame as RenderFrame's non-looping case, but without the start frame and
// without storing it. With randomStartFrame, the stored p.frame is used unchanged.
FrameRect CFBehaviourParticleSystem::FillFrame(ParticleRecord& p)
{
    const int32_t frames = sheet.frameCount;
    if (frames < 2)
        return FrameRect{0.0f, 0.0f, 1.0f, 1.0f};
    uint32_t frame = p.frame;
    if (!params.randomStartFrame)
        frame = uint32_t(int32_t((1.0f - ParticleLifeShare(p)) * float(frames)));
    return SubImageRect(sheet.GetFrame(frame), p.subImage);
}

void CFBehaviourParticleSystem::DisplayAxes(Vec4* right, Vec4* up)
{
    // Alignments 1 to 3 are fixed world planes; any other value faces the camera using the first
    // two rows of its rotation.
    switch (params.alignment)
    {
    case 1:
        *up = Vec4{0, 1, 0, 0}, *right = Vec4{0, 0, 1, 0};
        return;
    case 2:
        *up = Vec4{1, 0, 0, 0}, *right = Vec4{0, 0, 1, 0};
        return;
    case 3:
        *up = Vec4{0, 1, 0, 0}, *right = Vec4{1, 0, 0, 0};
        return;
    default:
        break;
    }
    Matrix44 m = qmIdentityMatrix;
    // Without a current camera, the identity matrix gives world X and Y.
    if (CurrentCamera)
        CurrentCamera->GetRotationMatrix(&m);
    *right = Vec4{m.m[0][0], m.m[0][1], m.m[0][2], 0.0f};
    *up = Vec4{m.m[1][0], m.m[1][1], m.m[1][2], 0.0f};
}

// Like DisplayAxes, but for camera-facing alignments it reads the camera matrix it is given.
void CFBehaviourParticleSystem::GetBillboardAxes(const Matrix44& cameraMatrix, Vec4* first, Vec4* second)
{
    switch (params.alignment)
    {
    case 1:
    case 2:
    case 3:
        DisplayAxes(first, second);
        return;
    default:
        break;
    }
    Matrix44 m = cameraMatrix;
    Transform* t = node && node->data ? node->CommittedTransform() : nullptr;
    // In local space the quads are drawn under the node's unscaled matrix (see
    // ParticleSetWorldMatrix). The camera's right and up are therefore turned back into node space
    // so the quads still face the camera.
    if (params.localSpace && t)
    {
        // The camera's axes in node space.
        Matrix44 r;
        t->GetMatrixNoScale(r);
        for (int row = 0; row < 2; ++row)
        {
            Vec4 axis = {cameraMatrix.m[row][0], cameraMatrix.m[row][1], cameraMatrix.m[row][2], 0.0f}, local;
            qmMatInverseRotateVector(local, r, axis);
            m.m[row][0] = local.x, m.m[row][1] = local.y, m.m[row][2] = local.z;
        }
    }
    *first = Vec4{m.m[0][0], m.m[0][1], m.m[0][2], 0.0f};
    *second = Vec4{m.m[1][0], m.m[1][1], m.m[1][2], 0.0f};
}

// Sort keys: mode 1 is age, modes 3 to 5 are one position coordinate, and anything else, 2
// included, is the squared camera distance, which orders the same as the distance.
static inline float ParticleSortKey(const ParticleRecord& p, uint32_t mode, const Vec4& camera)
{
    switch (mode)
    {
    case 1:
        return p.lifeAtBirth - p.life;
    case 3:
        return p.position.x;
    case 4:
        return p.position.y;
    case 5:
        return p.position.z;
    default:
    {
        const float dx = p.position.x - camera.x, dy = p.position.y - camera.y, dz = p.position.z - camera.z;
        return dx * dx + dy * dy + dz * dz;
    }
    }
}

// Mode is a template argument, so each instance takes one branch of the key switch for the whole
// list.
template <uint32_t Mode>
static void ParticleFillSortList(SortEntry* list, const ParticleRecord* particles, int32_t n, const Vec4& camera)
{
    for (int32_t i = 0; i < n; ++i)
        list[i] = SortEntry{ParticleSortKey(particles[i], Mode, camera), uint32_t(i)};
}

SortEntry* CFBehaviourParticleSystem::SortParticles()
{
    // No sort when there is nothing to order, when blending is off in the current render state, or
    // when sorting is off.
    if (count < 2 || !qdGetRenderStateValue(QD_RS_BLEND, nullptr) || params.sortMode == 0)
        return nullptr;
    // Blend modes 1 and 2 also skip sorting: the unsigned subtraction turns 0 into a huge value,
    // so only 1 and 2 pass ≤ 1. Systems over kMaxSortedParticles, or drawn without a camera, go
    // unsorted.
    if (qdGetRenderStateValue(QD_RS_BLEND_MODE, nullptr) - 1u <= 1u || !CurrentCamera || count > kMaxSortedParticles)
        return nullptr;
    // The list lives in the kernel's scratch buffer; without one the stored order is used.
    auto* list = static_cast<SortEntry*>(qkGetScratchBuffer());
    if (!list)
        return nullptr;
    const Vec4 camera = CurrentCamera->position;
    for (int32_t i = 0; i < count; ++i)
        list[i] = SortEntry{ParticleSortKey(particles[i], params.sortMode, camera), uint32_t(i)};
    qkQuickSortByFloatKey(list, list + count - 1, list[0].key);
    return list;
}

void CFBehaviourParticleSystem::SortParticlesFrom(SortEntry* list, int32_t n, const Vec4& cameraPosition)
{
    // The unsorted cases still fill the list with identity indices, so the writer always reads
    // through the list. This test reads params.blendMode, whereas SortParticles reads the render
    // state.
    if (n < 2 || params.sortMode == 0 || params.blendMode == 4 || params.blendMode == 1)
    {
        for (int32_t i = 0; i < n; ++i)
            list[i].value = uint32_t(i);
        return;
    }
    // The mode is chosen once, not per particle.
    switch (params.sortMode)
    {
    case 1:
        ParticleFillSortList<1>(list, particles, n, cameraPosition);
        break;
    case 3:
        ParticleFillSortList<3>(list, particles, n, cameraPosition);
        break;
    case 4:
        ParticleFillSortList<4>(list, particles, n, cameraPosition);
        break;
    case 5:
        ParticleFillSortList<5>(list, particles, n, cameraPosition);
        break;
    default:
        ParticleFillSortList<2>(list, particles, n, cameraPosition);
        break;
    }
    qkQuickSortByFloatKey(list, list + n - 1, list[0].key);
}

int32_t CFBehaviourParticleSystem::WriteRenderVertices(uint8_t* out, uint32_t freeVertices)
{
    // Needs room for four vertices per particle; otherwise it writes nothing and Render2 commits
    // nothing.
    if (!out || !particles || count <= 0 || freeVertices < uint32_t(count) * 4)
        return 0;
    return WriteQuads(out, false);
}

int32_t CFBehaviourParticleSystem::FillVertices(uint8_t* out)
{
    // The fill path needs a camera for the sort and the live flag.
    if (!out || !particles || !CurrentCamera || !(particleFlags & PARTICLES_LIVE))
        return 0;
    return WriteQuads(out, true);
}

// Back to front, four corners a particle. The vertex buffer's layout (fill) is wider, carries tangents
// and runs its texture corners the other way round from the renderer's.
int32_t CFBehaviourParticleSystem::WriteQuads(uint8_t* out, bool fill)
{
    ParticleEnsureColourTables();
    Vec4 right, up;
    DisplayAxes(&right, &up);
    // A null list means stored order: the loop's first k, count − 1, maps to particle 0.
    const SortEntry* list = SortParticles();
    const float inFade = params.fadeInTime != 0.0f ? 1.0f / params.fadeInTime : 0.0f;
    const float outFade = params.fadeOutTime != 0.0f ? 1.0f / params.fadeOutTime : 0.0f;
    const bool rotated = (particleFlags & PARTICLES_ROTATED) != 0;
    const uint32_t stride = fill ? kParticleBufferStride : kParticleRenderStride;
    uint8_t* v = out;
    for (int32_t k = count - 1; k >= 0; --k)
    {
        // With a list, the entry list[count − 1] is written first.
        ParticleRecord& p = particles[list ? list[k].value : uint32_t(count - 1 - k)];
        // Both paths use the fast trig and an aspect of 1.
        const ParticleQuad q = ParticleQuadOf(p, right, up, rotated, false, 1.0f);
        const Vec3 n = ParticleDirection(p);
        const uint32_t colour = FullRangeColour(p, inFade, outFade);
        const FrameRect r = fill ? FillFrame(p) : RenderFrame(p);
        // The fill layout starts at uMin, vMin and the render layout at uMax, vMax, which gives
        // the reversed texture corners.
        const float u0 = fill ? r.uMin : r.uMax, u1 = fill ? r.uMax : r.uMin;
        const float v0 = fill ? r.vMin : r.vMax, v1 = fill ? r.vMax : r.vMin;
        // The buffer's layout ends before the tangent's w; Render's before the tangent.
        const size_t bytes = fill ? kParticleBufferStride - 4 : kParticleRenderStride;
        // Corners go (+A,−B), (+A,+B), (−A,−B), (−A,+B), the order a quad strip takes.
        ParticlePutCorner(v, bytes, p, q, n, 1, -1, colour, u0, v0);
        ParticlePutCorner(v + stride, bytes, p, q, n, 1, 1, colour, u0, v1);
        ParticlePutCorner(v + 2 * stride, bytes, p, q, n, -1, -1, colour, u1, v0);
        ParticlePutCorner(v + 3 * stride, bytes, p, q, n, -1, 1, colour, u1, v1);
        v += 4 * stride;
    }
    // Always reports four per particle; the callers have already checked the pointers and the
    // room.
    return count * 4;
}

// Returns the number of vertices written. It returns 0 when the buffer, particles, camera or live
// flag is missing, or when the lock fails. The dirty mark is cleared only after a successful lock.
int32_t CFBehaviourParticleSystem::FillVertexBuffer()
{
    if (!vertexBuffer || !particles || !CurrentCamera || !(particleFlags & PARTICLES_LIVE))
        return 0;
    auto* out = static_cast<uint8_t*>(qdLockVertexBuffer(vertexBuffer, 0));
    if (!out)
        return 0;
    const int32_t written = FillVertices(out);
    qdVertexBufferUnlock(vertexBuffer, 0, 0);
    qdVertexBufferClearDirty(vertexBuffer, 1);
    return written;
}

// Marks the buffer dirty and then refills it. If the refill stops before locking, the mark stays
// and DrawVertexBuffer tries again.
void CFBehaviourParticleSystem::PostUpdate()
{
    if (!vertexBuffer)
        return;
    qdVertexBufferMarkDirty(vertexBuffer, 1);
    vertexCount = FillVertexBuffer();
}

// Writes up to n particles, clamped to count, as four 52-byte vertices each, going round the quad
// rather than in strip order; returns n.
int32_t CFBehaviourParticleSystem::WriteVertices(const Matrix44* cameraMatrix, void*, uint8_t* vertices, int32_t n)
{
    if (n <= 0 || !vertices || !particles || !cameraMatrix || !(particleFlags & PARTICLES_LIVE))
        return 0;
    if (n > count)
        n = count;
    Vec4 right, up;
    GetBillboardAxes(*cameraMatrix, &right, &up);
    const float inFade = params.fadeInTime != 0.0f ? 1.0f / params.fadeInTime : 0.0f;
    const float outFade = params.fadeOutTime != 0.0f ? 1.0f / params.fadeOutTime : 0.0f;
    ParticleEnsureColourTables();

    // The sort list lives on the stack; only a system past the sorting limit takes the heap.
    SortEntry local[kMaxSortedParticles];
    std::unique_ptr<SortEntry[]> heap;
    SortEntry* list = local;
    if (n > kMaxSortedParticles)
    {
        // If the allocation fails, nothing is written.
        heap.reset(new (std::nothrow) SortEntry[size_t(n)]);
        if (!heap)
            return 0;
        list = heap.get();
    }
    // The camera position comes from row 3 of the matrix.
    const Vec4 camera = {cameraMatrix->m[3][0], cameraMatrix->m[3][1], cameraMatrix->m[3][2], 1.0f};
    SortParticlesFrom(list, n, camera);
    const bool rotated = (particleFlags & PARTICLES_ROTATED) != 0;
    // What is the same for every particle this frame: the constant colour's word, the whole-texture
    // frame of a sheet without animation, the aspect.
    const bool constantColour = (particleFlags & PARTICLES_CONSTANT_COLOUR) != 0;
    const uint8_t* s = params.startColour;
    const uint32_t constantWord = uint32_t(s[3]) << 24 | uint32_t(s[0]) << 16 | uint32_t(s[1]) << 8 | s[2];
    const bool animated = sheet.AnimatesOverLife();
    const float aspect = sheet.aspect;
    // The whole texture is used unless the sheet animates, in which case each particle overwrites
    // r with its frame for its life.
    FrameRect r = {0.0f, 0.0f, 1.0f, 1.0f};
    uint8_t* v = vertices;
    for (int32_t k = n - 1; k >= 0; --k)
    {
        const uint32_t index = list[k].value;
        // An index outside the particle range is skipped.
        if (index >= uint32_t(count))
            continue;
        const ParticleRecord& p = particles[index];
        const ParticleQuad q = ParticleQuadOf(p, right, up, rotated, true, aspect);
        const Vec3 dir = ParticleDirection(p);
        uint32_t colour;
        if (constantColour)
        {
            float f;
            const int32_t f256 = ParticleFade(p, params, inFade, outFade, &f);
            // Same packing and alpha scaling as HalfRangeColour's constant branch, with the word
            // built once outside the loop.
            colour = f256 < 0 ? constantWord
                              : (constantWord & 0x00FFFFFFu) | uint32_t(((f256 * int32_t(s[3])) >> 8) & 0xFF) << 24;
        }
        else
            colour = HalfRangeColour(p, inFade, outFade);
        if (animated)
            r = sheet.GetFrameForLife(p.startFrame, p.subImage, p.lifeAtBirth, p.life);
        // Corners go −A−B, −A+B, +A+B, +A−B round the quad, and the texture follows them starting
        // from (uMin, vMax). The offsets 52, 104 and 156 are one, two and three vertex strides.
        ParticlePutCorner(v, kParticleWriterStride, p, q, dir, -1, -1, colour, r.uMin, r.vMax);
        ParticlePutCorner(v + 52, kParticleWriterStride, p, q, dir, -1, 1, colour, r.uMin, r.vMin);
        ParticlePutCorner(v + 104, kParticleWriterStride, p, q, dir, 1, 1, colour, r.uMax, r.vMin);
        ParticlePutCorner(v + 156, kParticleWriterStride, p, q, dir, 1, -1, colour, r.uMax, r.vMax);
        v += 4 * kParticleWriterStride;
    }
    return n;
}

// The world matrix of the quads: the node's without scale in local space, else identity.
static void ParticleSetWorldMatrix(CFWorldNode* node, bool localSpace)
{
    Transform* t = node && node->data ? node->CommittedTransform() : nullptr;
    if (localSpace && t)
    {
        Matrix44 m;
        t->GetMatrixNoScale(m);
        qdSetWorldMatrix(m);
    }
    else
        qdSetWorldIdentity();
}

// The bound texture of a reference (null when none); an animated one is set to the effect's time.
static TextureHandle* ParticleBoundTexture(void* bound, float seconds)
{
    // Anything that is not a texture record, null included, gives no texture.
    const auto* record = static_cast<const QkResourceRecord*>(bound);
    if (!record || record->type != QK_RES_TEXTURE)
        return nullptr;
    auto* texture = static_cast<TextureHandle*>(bound);
    uint8_t frames = 0;
    qdGetTextureInfo(texture, nullptr, nullptr, nullptr, &frames, nullptr, nullptr);
    // Only textures with more than one frame are timed, in milliseconds; 2.5 s, for example, gives
    // 2500.
    if (frames > 1)
        qdTextureSetTime(texture, int32_t(seconds * 1000.0f));
    return texture;
}

static void ParticleSetDefaultStates(uint32_t blendMode, uint32_t lighting)
{
    // Culling off shows both faces, depth writes off keep particles from hiding one another, and
    // blending is on for every mode except 4.
    qdSetRenderState(QD_RS_CULL, 0, 0);
    qdSetRenderState(QD_RS_DEPTH_WRITE, 0, 0);
    qdSetRenderState(QD_RS_LIGHTING, lighting, 0);
    qdSetRenderState(QD_RS_BLEND, blendMode != 4 ? 1 : 0, 0);
    qdSetRenderState(QD_RS_BLEND_MODE, blendMode, 0);
}

void CFBehaviourParticleSystem::Render2(CFDisplayContext*)
{
    if (!CurrentCamera || !particles || !(particleFlags & PARTICLES_LIVE))
        return;
    // A material switches to the vertex buffer path, which draws with that material.
    if (params.material)
    {
        DrawVertexBuffer();
        return;
    }
    qdSetProjectionMode(1, 0);
    ParticleSetWorldMatrix(node, params.localSpace);
    TextureHandle* texture = ParticleBoundTexture(params.texture, timer);
    qdSetTexture(0, texture);
    // The node's render states take priority. The defaults apply only when the node applies none,
    // with lighting off here and on in DrawVertexBuffer.
    if (!node || !node->data || !node->ApplyRenderStates())
        ParticleSetDefaultStates(params.blendMode, 0);
    uint32_t freeCount = 0;
    uint8_t* at = ReserveRenderVertices(uint32_t(count) * 4, &freeCount);
    // When no pool has the 36-byte layout, nothing is drawn.
    if (!at)
        return;
    const int32_t written = WriteRenderVertices(at, freeCount);
    if (written > 0)
        CommitRenderVertices(uint32_t(written));
}

// Picks a pool and records the choice in reservedInWorld and reservedPool for
// CommitRenderVertices, which must follow this call.
uint8_t* CFBehaviourParticleSystem::ReserveRenderVertices(uint32_t wanted, uint32_t* freeCount)
{
    *freeCount = 0;
    CFMode_World* world = node && node->data ? node->World() : nullptr;
    VertexPool* pool = world ? world->DynamicVertexPool() : nullptr;
    reservedInWorld = pool && pool->Stride() == kParticleRenderStride;
    if (!reservedInWorld)
    {
        // The world's dynamic pool has another layout: the display's 3D pool holds this one.
        DisplayManager* display = GetDisplayManager();
        pool = display && display->pool3d.Stride() == kParticleRenderStride ? &display->pool3d : nullptr;
    }
    reservedPool = pool;
    if (!pool)
        return nullptr;
    // The world's reserve takes the free count first; the pool's reserve takes it second.
    return reservedInWorld ? world->ReserveDynamicVertices(freeCount, wanted) : pool->Reserve(wanted, freeCount);
}

void CFBehaviourParticleSystem::CommitRenderVertices(uint32_t written)
{
    // Without a reservation, or with nothing written, nothing is drawn; in the second case
    // reservedPool stays set until the next reserve.
    if (!reservedPool || written == 0)
        return;
    if (reservedInWorld)
        node->World()->CommitDynamicVertices(written, QD_PRIM_QUAD_STRIPS);
    else
        reservedPool->Draw(written, QD_PRIM_QUAD_STRIPS);
    // Cleared so a second commit cannot draw the same vertices again.
    reservedPool = nullptr;
}

void CFBehaviourParticleSystem::DrawVertexBuffer()
{
    if (!vertexBuffer)
        return;
    // Refills the buffer when PostUpdate's fill did not complete.
    if (qdVertexBufferIsDirty(vertexBuffer, 1))
        vertexCount = FillVertexBuffer();
    ParticleSetWorldMatrix(node, params.localSpace);
    auto* record = static_cast<QkResourceRecord*>(params.material);
    Mesh* mesh = record && record->type == QD_RES_MATERIAL ? static_cast<Mesh*>(params.material) : nullptr;
    TextureHandle* texture = ParticleBoundTexture(params.texture, timer);
    if (texture)
        qdSetTexture(0, texture);
    if (mesh)
    {
        // A stage that takes the caller's texture takes the sheet's.
        qdMeshBegin(mesh, nullptr, 0);
        // A bound texture is passed to the material as an override list of one.
        qdApplyMeshMaterial(nullptr, mesh, 0, mesh->currentSet, texture ? &texture : nullptr, texture ? 1u : 0u);
    }
    // An empty buffer still begins and ends the material but skips the states and the draw.
    if (vertexCount != 0)
    {
        if (!node || !node->data || !node->ApplyRenderStates())
            ParticleSetDefaultStates(params.blendMode, 1);
        qdSetProjectionMode(1, 0);
        qdDrawVertexBuffer(QD_PRIM_QUAD_STRIPS, vertexBuffer, 0, uint32_t(vertexCount));
    }
    // Ends the material in the reverse order of the begin calls.
    if (mesh)
    {
        qdMeshMaterialEnd(nullptr, mesh, 0);
        qdMeshEnd(mesh, nullptr, 1, 0);
    }
}

void CFBehaviourParticleSystem::RenderWithoutBlending()
{
    // Blending off is pushed and locked around Render2, whose default states set QD_RS_BLEND
    // themselves. The lock is released before the pop restores the earlier value.
    qdPushRenderState(QD_RS_BLEND, 0, 0);
    qdLockRenderState(QD_RS_BLEND);
    Render2(nullptr);
    qdUnlockRenderState(QD_RS_BLEND);
    qdPopRenderState(QD_RS_BLEND);
}
