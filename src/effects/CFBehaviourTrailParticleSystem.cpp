// The trail particle system: smoothed tails and their ribbons.
#include "effects/CFBehaviourTrailParticleSystem.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

#include "app/contexts/CFCamera.h"
#include "app/managers/DisplayManager.h"
#include "display/qdDisplay.h"
#include "display/qdDisplayState.h"
#include "display/qdTexture.h"
#include "display/qdTextureStage.h"
#include "display/qdTransform.h"
#include "effects/EffectRandom.h"
#include "kernel/qmMatrix.h"
#include "kernel/qmVector.h"
#include "kernel/services/qkResourceTable.h"
#include "world/CFWorldNode.h"
#include "world/Transform.h"

// Each row carries the parameter's name, its hash, its kind and the byte offset of its field
// inside TrailParticleParams, narrowed to 16 bits. This lets one table say where every value lands
// in the struct handed to ReadParticleParams.
#define TRAIL_ROW(name, hash, kind, field) {name, hash, kind, uint16_t(offsetof(TrailParticleParams, field))}

// The order matters. Activate reads only the first row and builds its name row from
// kTrailParticleRows[0], so TrailTexture has to stay first.
static const ParticleParamRow kTrailParticleRows[] = {
    TRAIL_ROW("TrailTexture", 0x4D15BF9Bu, PPK_RESOURCE, trailTexture),
    TRAIL_ROW("TrailSheetColumns", 0xCCF0AA00u, PPK_UINT8, trailSheetColumns),
    TRAIL_ROW("TrailSheetRows", 0xC831B7B7u, PPK_UINT8, trailSheetRows),
    TRAIL_ROW("TrailRandomStartFrame", 0x209F7AD4u, PPK_BOOL, trailRandomStartFrame),
    TRAIL_ROW("TrailLoopAnimation", 0x6054DBFFu, PPK_BOOL, trailLoopAnimation),
    TRAIL_ROW("TrailFramesPerSecond", 0x32E7B0B3u, PPK_FLOAT, trailFramesPerSecond),
    TRAIL_ROW("TrailSubImageCount", 0xE774FAC0u, PPK_INT32, trailSubImageCount),
    TRAIL_ROW("TrailRandomSubImage", 0xCAD174A0u, PPK_BOOL, trailRandomSubImage),
    TRAIL_ROW("TrailSubImage", 0x4EAE984Du, PPK_INT32, trailSubImage),
    TRAIL_ROW("TrailStiffness", 0xB7F1D892u, PPK_FLOAT, trailStiffness),
    TRAIL_ROW("TrailWidth", 0x1842130Du, PPK_FLOAT, trailWidth),
};

#undef TRAIL_ROW

// Returns the table, and also its length (eleven rows) when count is non-null. A null count is
// accepted for callers that want only the pointer.
const ParticleParamRow* TrailParticleParamRows(uint32_t* count)
{
    if (count)
        *count = uint32_t(sizeof(kTrailParticleRows) / sizeof(kTrailParticleRows[0]));
    return kTrailParticleRows;
}

CFBehaviourTrailParticleSystem::CFBehaviourTrailParticleSystem(CFWorldNode* nodeIn)
    : CFBehaviourParticleSystem(nodeIn)
{
}

CFBehaviourTrailParticleSystem::~CFBehaviourTrailParticleSystem()
{
    // The watch is dropped before anything is freed, because OnTrailTextureEvent reaches this
    // object through the user pointer given to WatchTexture.
    Unwatch(trailTextureCallback);
    delete[] tails;
    tails = nullptr;
    trailSheet.SetCapacity(0);
}

// TrailTexture events: the trail sheet is cut when the texture loads and emptied when it goes.
static int OnTrailTextureEvent(int event, CFResource* resource, CFResource*, void* user)
{
    // The user pointer is the this that Activate passed to WatchTexture.
    auto* self = static_cast<CFBehaviourTrailParticleSystem*>(user);
    const TrailParticleParams& t = self->trail;
    if (event == RES_EVENT_LOADED)
    {
        // The size defaults to 1 x 1, so a resource that yields no texture still sets the sheet up
        // with a non-zero size.
        uint16_t width = 1, height = 1;
        if (const TextureHandle* texture = CFBehaviourParticleSystem::TextureOf(resource))
            qdGetTextureInfo(texture, &width, &height, nullptr, nullptr, nullptr, nullptr);
        // The cut uses the trail parameters as they are when the event arrives, so ApplyParameters
        // must already have filled trail.
        self->trailSheet.Setup(width, height, t.trailSheetColumns, t.trailSheetRows, t.trailLoopAnimation ? 1 : 0,
                               t.trailFramesPerSecond, t.trailSubImageCount);
    }
    else if (event == RES_EVENT_UNLOADING)
        self->trailSheet.Clear();
    return 0;
}

void CFBehaviourTrailParticleSystem::ApplyParameters(CFEntityClass* entityClass, void* context)
{
    // The base parameters come first. The eleven trail rows are then read from GetEntityClass(1)
    // into trail.
    CFBehaviourParticleSystem::ApplyParameters(entityClass, context);
    uint32_t count = 0;
    const ParticleParamRow* rows = TrailParticleParamRows(&count);
    // The clamp below turns 0 or a negative count into 1, because Update takes EffectRandomDraw()
    // % groups.
    ReadParticleParams(GetEntityClass(1), rows, count, &trail);
    // The group draw and the frame lookup divide by it.
    if (trail.trailSubImageCount < 1)
        trail.trailSubImageCount = 1;
}

void CFBehaviourTrailParticleSystem::Activate(CFMode_World* world, void* a, void* b)
{
    // The base activation runs first. Only after it is TrailTexture re-read, with count 1, so that
    // it picks up the bound resource.
    CFBehaviourParticleSystem::Activate(world, a, b);
    ReadParticleParams(GetEntityClass(1), kTrailParticleRows, 1, &trail); // TrailTexture, bound by now
    // The same row is read a second time as a resource name. textureName starts from the previous
    // hash, so that value stands if the read leaves it alone.
    ParticleResourceName textureName{trailTextureNameHash};
    const ParticleParamRow nameRow{kTrailParticleRows[0].name, kTrailParticleRows[0].hash, PPK_RESOURCE_NAME, 0};
    ReadParticleParams(GetEntityClass(1), &nameRow, 1, &textureName);
    trailTextureNameHash = textureName.nameHash;
    // Unwatching before watching again means repeated activations keep a single watch.
    Unwatch(trailTextureCallback);
    trailTextureCallback = WatchTexture(trailTextureNameHash, OnTrailTextureEvent, this);
    if (trailTextureCallback && trailTextureCallback->resource && trailTextureCallback->resource->Loaded())
        return; // the loaded event has cut the trail sheet
    // There is no loaded texture yet, so the sheet is cut now. The type check on the record keeps
    // the 1 x 1 size when trailTexture is not a texture.
    uint16_t width = 1, height = 1;
    const auto* record = static_cast<const QkResourceRecord*>(trail.trailTexture);
    if (record && record->type == QK_RES_TEXTURE)
        qdGetTextureInfo(static_cast<const TextureHandle*>(trail.trailTexture), &width, &height, nullptr, nullptr,
                         nullptr, nullptr);
    trailSheet.Setup(width, height, trail.trailSheetColumns, trail.trailSheetRows, trail.trailLoopAnimation ? 1 : 0,
                     trail.trailFramesPerSecond, trail.trailSubImageCount);
}

void CFBehaviourTrailParticleSystem::Deactivate()
{
    // The texture watch and the sheet are torn down first, and the base deactivation runs last.
    Unwatch(trailTextureCallback);
    trailSheet.Clear();
    CFBehaviourParticleSystem::Deactivate();
}

void CFBehaviourTrailParticleSystem::CreateBuffers()
{
    CFBehaviourParticleSystem::CreateBuffers();
    // The tails are rebuilt to match the capacity the base just chose. The () zero-fills them and
    // nothrow turns a failure into null.
    delete[] tails;
    // A capacity of 0 also leaves tails null, so the base buffers are released in that case too.
    tails = capacity ? new (std::nothrow) TrailTail[size_t(capacity)]() : nullptr;
    if (!tails)
        CFBehaviourParticleSystem::ReleaseBuffers(); // no particle without its tail
}

void CFBehaviourTrailParticleSystem::ReleaseBuffers()
{
    // Teardown runs in the reverse order of CreateBuffers: tails first, then the base buffers.
    delete[] tails;
    tails = nullptr;
    CFBehaviourParticleSystem::ReleaseBuffers();
}

void CFBehaviourTrailParticleSystem::CopyParticle(int32_t to, int32_t from)
{
    CFBehaviourParticleSystem::CopyParticle(to, from);
    // tails[i] always belongs to particles[i]. When the base moves a particle, its tail moves with
    // it.
    if (tails)
        tails[to] = tails[from];
}

void CFBehaviourTrailParticleSystem::Update()
{
    // The base update moves the particles first, so the tails below follow this frame's positions.
    CFBehaviourParticleSystem::Update();
    if (!particles || !tails)
        return;
    // k is the share of the old tail kept this frame. With stiffness 0.1 and FrameSteps 2, k =
    // 0.9^2 = 0.81, so the tail closes 19% of the gap.
    const float k = std::pow(1.0f - trail.trailStiffness, FrameSteps);
    const int32_t groups = trail.trailSubImageCount < 1 ? 1 : trail.trailSubImageCount;
    for (int32_t i = 0; i < count; ++i)
    {
        ParticleRecord& p = particles[i];
        TrailTail& t = tails[i];
        // On a particle's first frame its tail is placed on the particle, giving a zero-length
        // ribbon. Clearing the born bit makes this run once, and continue skips the smoothing.
        if (p.particleBits & kParticleBornBit)
        {
            t.x = p.position.x, t.y = p.position.y, t.z = p.position.z;
            t.zero = 0;
            t.startFrame = 0;
            if (trail.trailRandomStartFrame)
            {
                const int32_t frames = int8_t(trailSheet.frameCount);
                // A sheet with 0 frames gives start frame 0, so the modulo never divides by zero.
                t.startFrame = frames ? uint8_t(EffectRandomDraw() % frames) : 0;
            }
            t.frame = t.startFrame;
            // The group is either drawn in [0, groups) or the fixed TrailSubImage.
            t.group = trail.trailRandomSubImage ? uint8_t(EffectRandomDraw() % groups) : uint8_t(trail.trailSubImage);
            p.particleBits &= uint8_t(~kParticleBornBit);
            continue;
        }
        // This is an exponential follow. With the tail at x 0, the particle at 100 and k 0.81, the
        // tail moves to 19.
        t.x = k * t.x + (1.0f - k) * p.position.x;
        t.y = k * t.y + (1.0f - k) * p.position.y;
        t.z = k * t.z + (1.0f - k) * p.position.z;
    }
}

Vec4 CFBehaviourTrailParticleSystem::CameraForward()
{
    // With no camera the identity matrix stands, so the forward axis is (0, 0, 1).
    Matrix44 m = qmIdentityMatrix;
    if (CurrentCamera)
        CurrentCamera->GetRotationMatrix(&m);
    Vec4 c = {m.m[2][0], m.m[2][1], m.m[2][2], 0.0f};
    Transform* t = node && node->data ? node->CommittedTransform() : nullptr;
    // In local space the particles live in node space. The camera axis is turned into that space
    // with the node's unscaled inverse rotation.
    if (params.localSpace && t)
    {
        Matrix44 r;
        t->GetMatrixNoScale(r);
        Vec4 local;
        qmMatInverseRotateVector(local, r, c);
        c = local;
    }
    return c;
}

static void TrailPutFloats(uint8_t* at, const float* values, uint32_t n)
{
    // The n floats are copied bytewise at 4 bytes each, so the vertex address needs no float
    // alignment.
    memcpy(at, values, n * 4);
}

// The ribbon's half-width side vector: c x dir at TrailWidth / 2 (zero when dir runs along c).
static Vec3 TrailSide(const Vec4& c, const Vec3& head, const TrailTail& t, float width, Vec3* cross)
{
    Vec3 dir;
    // dir runs from the head to the tail. Crossing it with the camera forward gives a side vector
    // across the ribbon as seen from the camera.
    qmVec3Normalise(dir, Vec3{t.x - head.x, t.y - head.y, t.z - head.z});
    Vec3 x;
    qmVec3Cross(x, Vec3{c.x, c.y, c.z}, dir);
    if (cross)
        *cross = x;
    Vec3 side = x;
    qmVec3SetLength(side, width * 0.5f);
    return side;
}

int32_t CFBehaviourTrailParticleSystem::WriteRibbonVertices(uint8_t* out, uint32_t freeVertices)
{
    // Zero is returned when there is no output, no particles or no tails.
    if (!out || !particles || !tails)
        return 0;
    // The colour tables are filled on first use, before d.red and the other tables are indexed.
    if (!qdDisplay.colourTablesFilled)
        qdFillColourTables();
    const DisplayState& d = qdDisplay;
    const Vec4 c = CameraForward();
    // The reciprocals stay 0 when a fade time is 0, which avoids a divide by zero.
    const float inFade = params.fadeInTime != 0.0f ? 1.0f / params.fadeInTime : 0.0f;
    const float outFade = params.fadeOutTime != 0.0f ? 1.0f / params.fadeOutTime : 0.0f;
    const uint8_t* s = params.startColour;
    const uint8_t* e = params.endColour;
    uint32_t written = 0;
    uint8_t* v = out;
    // Each particle takes exactly 4 vertices. The loop stops once fewer than 4 free vertices
    // remain.
    for (int32_t i = 0; i < count && freeVertices - written >= 4; ++i)
    {
        const ParticleRecord& p = particles[i];
        const Vec3 h = {p.position.x, p.position.y, p.position.z};
        const TrailTail& t = tails[i];
        const Vec3 side = TrailSide(c, h, t, trail.trailWidth, nullptr);
        // The colour spans the life even for a constant colour; alpha takes the fade.
        const float share = p.lifeAtBirth != 0.0f ? p.life / p.lifeAtBirth : 0.0f;
        // The fade-out applies while the remaining life is under fadeOutTime, for example f = 0.25
        // x (1 / 0.5) = 0.5. Otherwise the fade-in applies while the age is under fadeInTime. When
        // both hold, the fade-out wins.
        float f = 1.0f;
        bool fading = true;
        if (params.fadeOutTime > p.life)
            f = p.life * outFade;
        else if (p.lifeAtBirth < p.life + params.fadeInTime)
            f = (p.lifeAtBirth - p.life) * inFade;
        else
            fading = false;
        int32_t comp[4];
        for (int k = 0; k < 4; ++k)
        {
            // share 0.25 (life 0.5 of 2) gives 25% of the start colour and 75% of the end colour.
            float value = share * float(s[k]) + (1.0f - share) * float(e[k]);
            if (k == 3 && fading)
                value *= f;
            // The value is truncated and masked to a 0..255 index into the display's channel
            // tables.
            comp[k] = int32_t(value) & 0xFF;
        }
        // The four per-channel table entries are ORed into one device colour word.
        const uint32_t colour = d.red[comp[0]] | d.green[comp[1]] | d.blue[comp[2]] | d.alpha[comp[3]];
        // Our choice for the normal words, which the ribbon leaves open: half the direction of motion.
        Vec3 n;
        qmVec3Normalise(n, Vec3{p.velocity.x, p.velocity.y, p.velocity.z});
        // The corners are head + side, head - side, tail + side and tail - side. The uv below
        // gives u 1 on the + side and 0 on the - side, with v 0 at the head and 1 at the tail.
        const Vec3 ends[4] = {{h.x + side.x, h.y + side.y, h.z + side.z},
                              {h.x - side.x, h.y - side.y, h.z - side.z},
                              {t.x + side.x, t.y + side.y, t.z + side.z},
                              {t.x - side.x, t.y - side.y, t.z - side.z}};
        const float uv[4][2] = {{1, 0}, {0, 0}, {1, 1}, {0, 1}};
        for (int k = 0; k < 4; ++k)
        {
            // Each vertex is 36 bytes: position and normal as six floats at 0..23, the colour at
            // 24 and uv at 28..35.
            const float words[6] = {ends[k].x, ends[k].y, ends[k].z, 0.5f * n.x, 0.5f * n.y, 0.5f * n.z};
            TrailPutFloats(v, words, 6);
            memcpy(v + 24, &colour, 4);
            TrailPutFloats(v + 28, uv[k], 2);
            v += kParticleRenderStride;
        }
        written += 4;
    }
    return int32_t(written);
}

void CFBehaviourTrailParticleSystem::Render2(CFDisplayContext* context)
{
    // Nothing is drawn, not even the particles, without a camera, particles and the PARTICLES_LIVE
    // flag.
    if (!CurrentCamera || !particles || !(particleFlags & PARTICLES_LIVE))
        return;
    CFBehaviourParticleSystem::Render2(context);
    const auto* texture = static_cast<const QkResourceRecord*>(trail.trailTexture);
    // Texture stage 0 gets the trail texture, or null when the resource is not a texture record.
    qdSetTexture(0, texture && texture->type == QK_RES_TEXTURE ? static_cast<TextureHandle*>(trail.trailTexture)
                                                                : nullptr);
    uint32_t freeCount = 0;
    // freeCount receives the room left at the returned address. A null address draws no ribbons.
    uint8_t* at = ReserveRenderVertices(0, &freeCount);
    if (!at)
        return;
    qdSetProjectionMode(1, 0);
    Transform* t = node && node->data ? node->CommittedTransform() : nullptr;
    // The world matrix matches the space CameraForward used: the node's unscaled matrix in local
    // space, otherwise identity.
    if (params.localSpace && t)
    {
        Matrix44 m;
        t->GetMatrixNoScale(m);
        qdSetWorldMatrix(m);
    }
    else
        qdSetWorldIdentity();
    // Only the vertices actually written are committed.
    CommitRenderVertices(uint32_t(WriteRibbonVertices(at, freeCount)));
}

int32_t CFBehaviourTrailParticleSystem::WriteTrailVertices(const Matrix44* cameraMatrix, void*, uint8_t* vertices,
                                                           int32_t n)
{
    // The caller must give room for 4 x n vertices of kParticleWriterStride bytes. n is clamped to
    // the live count, and that count is returned.
    if (n <= 0 || !vertices || !cameraMatrix || !particles || !tails || !(particleFlags & PARTICLES_LIVE))
        return 0;
    if (n > count)
        n = count;
    // c is the camera's third row (forward) and r its first row. Both are taken into node space
    // when the particles are local.
    Vec4 c = {cameraMatrix->m[2][0], cameraMatrix->m[2][1], cameraMatrix->m[2][2], 0.0f};
    Vec4 r = {cameraMatrix->m[0][0], cameraMatrix->m[0][1], cameraMatrix->m[0][2], 0.0f};
    Transform* t = node && node->data ? node->CommittedTransform() : nullptr;
    if (params.localSpace && t)
    {
        // The camera's axes in node space.
        Matrix44 m;
        t->GetMatrixNoScale(m);
        Vec4 local;
        qmMatInverseRotateVector(local, m, c);
        c = local;
        qmMatInverseRotateVector(local, m, r);
        r = local;
    }
    if (!qdDisplay.colourTablesFilled)
        qdFillColourTables();
    const float inFade = params.fadeInTime != 0.0f ? 1.0f / params.fadeInTime : 0.0f;
    const float outFade = params.fadeOutTime != 0.0f ? 1.0f / params.fadeOutTime : 0.0f;
    uint8_t* v = vertices;
    for (int32_t i = 0; i < n; ++i)
    {
        const ParticleRecord& p = particles[i];
        const TrailTail& tail = tails[i];
        const Vec3 h = {p.position.x, p.position.y, p.position.z};
        Vec3 x;
        const Vec3 side = TrailSide(c, h, tail, trail.trailWidth, &x);
        Vec3 nn;
        qmVec3Normalise(nn, Vec3{p.velocity.x, p.velocity.y, p.velocity.z});
        const uint32_t colour = HalfRangeColour(p, inFade, outFade);
        // The frame comes from the trail sheet by the particle's life, using the tail's start
        // frame and sub-image group.
        const FrameRect rect = trailSheet.GetFrameForLife(tail.startFrame, tail.group, p.lifeAtBirth, p.life);
        // These corners run around the quad: head + side, tail + side, tail - side, head - side.
        // The uv rows match them in the same order.
        const Vec3 pos[4] = {{h.x + side.x, h.y + side.y, h.z + side.z},
                             {tail.x + side.x, tail.y + side.y, tail.z + side.z},
                             {tail.x - side.x, tail.y - side.y, tail.z - side.z},
                             {h.x - side.x, h.y - side.y, h.z - side.z}};
        const Vec3 half = {0.5f * nn.x, 0.5f * nn.y, 0.5f * nn.z};
        const Vec3 halfSide = {0.5f * side.x, 0.5f * side.y, 0.5f * side.z};
        // Every normal is half the direction of motion plus or minus half the side. The two
        // corners paired with uMax also subtract the full cross product x.
        const Vec3 normals[4] = {
            {half.x - halfSide.x - x.x, half.y - halfSide.y - x.y, half.z - halfSide.z - x.z},
            {half.x - halfSide.x, half.y - halfSide.y, half.z - halfSide.z},
            {half.x + halfSide.x, half.y + halfSide.y, half.z + halfSide.z},
            {half.x + halfSide.x - x.x, half.y + halfSide.y - x.y, half.z + halfSide.z - x.z},
        };
        const float uv[4][2] = {{rect.uMax, rect.vMin}, {rect.uMax, rect.vMax}, {rect.uMin, rect.vMax}, {rect.uMin, rect.vMin}};
        // All four corners share one tangent: minus half the camera's first row, with w 1.
        const float tangent[4] = {-0.5f * r.x, -0.5f * r.y, -0.5f * r.z, 1.0f};
        for (int k = 0; k < 4; ++k)
        {
            // Each vertex is 52 bytes: six floats of position and normal, the colour at 24, uv at
            // 28 and the four tangent floats at 36.
            const float words[6] = {pos[k].x, pos[k].y, pos[k].z, normals[k].x, normals[k].y, normals[k].z};
            TrailPutFloats(v, words, 6);
            memcpy(v + 24, &colour, 4);
            TrailPutFloats(v + 28, uv[k], 2);
            TrailPutFloats(v + 36, tangent, 4);
            v += kParticleWriterStride;
        }
    }
    return n;
}
