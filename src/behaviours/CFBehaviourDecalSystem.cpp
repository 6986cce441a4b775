// The decal system: slot table, decal records, adding and expiring decals.
#include "behaviours/CFBehaviourDecalSystem.h"

#include <cmath>
#include <cstring>

#include "app/managers/DisplayManager.h"
#include "kernel/services/qkLog.h"
#include "kernel/qkMemory.h"
#include "kernel/qmMatrix34.h"
#include "world/BehaviourKinds.h"
#include "world/CFWorldNode.h"

namespace
{
constexpr uint32_t kDecalPhases = NODE_UPDATE | NODE_RENDER2;
constexpr uint32_t kMaxDecalVertices = 32767; // slot entries are 16-bit

struct V3
{
    float x, y, z;
};

V3 Cross(const V3& a, const V3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

V3 ScaledTo(const V3& v, float length)
{
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (l <= 0.0f)
        return {0.0f, 0.0f, 0.0f};
    const float k = length / l;
    return {v.x * k, v.y * k, v.z * k};
}

uint32_t PackColour(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    return (uint32_t(a) << 24) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
}
} // namespace

CFBehaviourDecalSystem::CFBehaviourDecalSystem(CFWorldNode* nodeIn) : CFBehaviour(nodeIn, BK_DECAL_SYSTEM) {}

CFBehaviourDecalSystem::~CFBehaviourDecalSystem()
{
    ReleasePool();
}

bool CFBehaviourDecalSystem::CreatePool(uint32_t capacity, uint32_t perUnit)
{
    ReleasePool();
    if (capacity == 0 || capacity > kMaxDecalVertices || perUnit == 0 || perUnit > 255)
    {
        qkLog("CFBehaviourDecalSystem: pool of %u vertices in units of %u refused\n", capacity, perUnit);
        return false;
    }
    const uint32_t recordCount = capacity / perUnit + 1;
    slots =
        static_cast<int16_t*>(qkAllocate(capacity * sizeof(int16_t), nullptr, QK_KIND_RAW, 4, "Decals", 0));
    records = static_cast<DecalRecord*>(
        qkAllocate(recordCount * sizeof(DecalRecord), nullptr, QK_KIND_RAW, 8, "Decals", 0));
    vertices = static_cast<DecalVertex*>(
        qkAllocate(capacity * sizeof(DecalVertex), nullptr, QK_KIND_RAW, 16, "Decals", 0));
    if (!slots || !records || !vertices)
    {
        ReleasePool();
        return false;
    }
    std::memset(records, 0, recordCount * sizeof(DecalRecord));
    std::memset(vertices, 0, capacity * sizeof(DecalVertex));
    std::memset(slots, 0, capacity * sizeof(int16_t));
    slots[0] = int16_t(capacity);
    vertexCapacity = capacity;
    recordCapacity = recordCount;
    unit = uint8_t(perUnit);
    liveDecals = usedVertices = highestUsedVertex = firstFreeVertex = 0;
    soonestExpiry = kDecalForever;
    toRecycle = nullptr;
    return true;
}

void CFBehaviourDecalSystem::ReleasePool()
{
    qkFree(slots);
    qkFree(records);
    qkFree(vertices);
    slots = nullptr;
    records = nullptr;
    vertices = nullptr;
    vertexCapacity = recordCapacity = 0;
    liveDecals = usedVertices = highestUsedVertex = firstFreeVertex = 0;
    toRecycle = nullptr;
}

DecalRecord* CFBehaviourDecalSystem::FindOldestDecal()
{
    DecalRecord* oldest = nullptr;
    for (uint32_t i = 0; i < recordCapacity; ++i)
        if ((records[i].flags & DECAL_IN_USE) && (!oldest || records[i].lifetime < oldest->lifetime))
            oldest = &records[i];
    return oldest;
}

void CFBehaviourDecalSystem::Coalesce()
{
    firstFreeVertex = vertexCapacity;
    highestUsedVertex = 0;
    uint32_t i = 0;
    while (i < vertexCapacity)
    {
        const int16_t s = slots[i];
        if (s < 0)
        {
            i += uint32_t(-s);
            highestUsedVertex = i;
            continue;
        }
        // A free run, joined with every free run that follows it.
        uint32_t length = s > 0 ? uint32_t(s) : 1;
        while (i + length < vertexCapacity && slots[i + length] > 0)
            length += uint32_t(slots[i + length]);
        slots[i] = int16_t(length);
        if (firstFreeVertex == vertexCapacity)
            firstFreeVertex = i;
        i += length;
    }
}

void CFBehaviourDecalSystem::FreeDecal(DecalRecord* record)
{
    if (!record || !(record->flags & DECAL_IN_USE) || !slots)
        return;
    const uint32_t first = record->firstVertex;
    if (first < vertexCapacity && slots[first] < 0)
    {
        const uint32_t n = uint32_t(-slots[first]);
        slots[first] = int16_t(n);
        for (uint32_t k = 1; k < n; ++k)
            slots[first + k] = 0;
        usedVertices -= n;
    }
    record->flags = 0;
    if (toRecycle == record)
        toRecycle = nullptr;
    --liveDecals;
    Coalesce();
}

int32_t CFBehaviourDecalSystem::AllocateSlots(uint32_t n)
{
    if (!slots || n == 0 || n > vertexCapacity)
        return -1;
    for (;;)
    {
        const bool full = liveDecals >= recordCapacity;
        if (!full)
        {
            uint32_t i = firstFreeVertex;
            while (i < vertexCapacity)
            {
                const int16_t s = slots[i];
                if (s < 0)
                {
                    i += uint32_t(-s);
                    continue;
                }
                const uint32_t length = s > 0 ? uint32_t(s) : 1;
                // A run that would share its record with a live decal is passed over.
                if (length >= n && !(records[i / unit].flags & DECAL_IN_USE))
                {
                    for (uint32_t k = 0; k < n; ++k)
                        slots[i + k] = int16_t(-int32_t(n - k));
                    if (length > n)
                        slots[i + n] = int16_t(length - n);
                    if (i + n > highestUsedVertex)
                        highestUsedVertex = i + n;
                    if (i == firstFreeVertex)
                    {
                        uint32_t next = i + n;
                        while (next < vertexCapacity && slots[next] < 0)
                            next += uint32_t(-slots[next]);
                        firstFreeVertex = next;
                    }
                    if (liveDecals == 0)
                        SetPhaseFlags(kDecalPhases, kDecalPhases);
                    ++liveDecals;
                    usedVertices += n;
                    return int32_t(i);
                }
                i += length;
            }
        }
        if (!(options & DECAL_OPTION_RECYCLE))
            return -1;
        DecalRecord* oldest = toRecycle && (toRecycle->flags & DECAL_IN_USE) ? toRecycle : FindOldestDecal();
        if (!oldest)
            return -1;
        FreeDecal(oldest);
    }
}

DecalRecord* CFBehaviourDecalSystem::Claim(uint32_t n, float lifetime, uint8_t count)
{
    // Runs are never shorter than a record unit, so no two live runs share a record.
    const int32_t first = AllocateSlots(n < unit ? unit : n);
    if (first < 0)
        return nullptr;
    DecalRecord* r = &records[uint32_t(first) / unit];
    *r = DecalRecord{};
    r->firstVertex = uint16_t(first);
    r->vertexCount = count;
    r->flags = DECAL_IN_USE | DECAL_ADDED_THIS_FRAME;
    if (lifetime == kDecalForever)
        r->flags |= DECAL_NEVER_EXPIRES;
    r->lifetime = lifetime;
    return r;
}

// Slots of the run past its n vertices repeat the last one, and a single free slot right after the run
// takes a copy too: the strip stays joined.
void CFBehaviourDecalSystem::Touch(uint32_t first, uint32_t n)
{
    const uint32_t run = uint32_t(-slots[first]);
    for (uint32_t k = n; k < run; ++k)
        vertices[first + k] = vertices[first + n - 1];
    const uint32_t after = first + run;
    if (after < vertexCapacity && slots[after] == 1)
        vertices[after] = vertices[after - 1];
}

DecalRecord* CFBehaviourDecalSystem::AddCorners(const Vec4& position, const Vec4& normal, float size,
                                                uint32_t colour, float lifetime, const float uv[4][2],
                                                uint32_t corners, const Vec4* tangent)
{
    const uint32_t n = corners + 2;
    DecalRecord* r = Claim(n, lifetime, uint8_t(n));
    if (!r)
        return nullptr;
    const V3 nrm = {normal.x, normal.y, normal.z};
    V3 reference = std::fabs(normal.y) < 0.5f ? V3{0.0f, 1.0f, 0.0f} : V3{1.0f, 0.0f, 0.0f};
    if (tangent)
        reference = {tangent->x, tangent->y, tangent->z};
    const V3 e1 = ScaledTo(Cross(reference, nrm), size);
    const V3 e2 = ScaledTo(Cross(nrm, e1), size);
    const V3 c0 = {position.x + (e1.x + e2.x) * 0.5f, position.y + (e1.y + e2.y) * 0.5f,
                   position.z + (e1.z + e2.z) * 0.5f};
    const V3 corner[4] = {c0,
                          {c0.x - e2.x, c0.y - e2.y, c0.z - e2.z},
                          {c0.x - e1.x, c0.y - e1.y, c0.z - e1.z},
                          {c0.x - e1.x - e2.x, c0.y - e1.y - e2.y, c0.z - e1.z - e2.z}};
    DecalVertex* v = &vertices[r->firstVertex];
    for (uint32_t k = 0; k < corners; ++k)
    {
        DecalVertex& out = v[k + 1];
        out.position[0] = corner[k].x;
        out.position[1] = corner[k].y;
        out.position[2] = corner[k].z;
        out.normal[0] = nrm.x;
        out.normal[1] = nrm.y;
        out.normal[2] = nrm.z;
        out.colour = colour;
        out.uv[0] = uv[k][0];
        out.uv[1] = uv[k][1];
    }
    v[0] = v[1];
    v[n - 1] = v[n - 2];
    r->flags |= DECAL_JOINS_WRITTEN;
    Touch(r->firstVertex, n);
    return r;
}

DecalRecord* CFBehaviourDecalSystem::AddQuad(const Vec4& position, const Vec4& normal, float size,
                                             uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha,
                                             float lifetime, float u2, float v1, float u1, float v2,
                                             const Vec4* tangent)
{
    const float uv[4][2] = {{u1, v2}, {u1, v1}, {u2, v2}, {u2, v1}};
    return AddCorners(position, normal, size, PackColour(red, green, blue, alpha), lifetime, uv, 4, tangent);
}

DecalRecord* CFBehaviourDecalSystem::AddTriangle(const Vec4& position, const Vec4& normal, float size,
                                                 uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha,
                                                 float lifetime, float u2, float v1, float u1, float v2,
                                                 const Vec4* tangent)
{
    const float uv[4][2] = {{u1, v2}, {u1, v1}, {u2, v2}, {u2, v1}};
    return AddCorners(position, normal, size, PackColour(red, green, blue, alpha), lifetime, uv, 3, tangent);
}

DecalRecord* CFBehaviourDecalSystem::AddVertices(const DecalVertex* source, uint32_t count, float lifetime,
                                                 uint32_t minimumCount, bool joined)
{
    if (!source || count == 0)
        return nullptr;
    const uint32_t n = (count > minimumCount ? count : minimumCount) + (joined ? 2 : 0);
    if (n > 255 || n > vertexCapacity)
        return nullptr;
    DecalRecord* r = Claim(n, lifetime, uint8_t(n));
    if (!r)
        return nullptr;
    DecalVertex* v = &vertices[r->firstVertex];
    const uint32_t at = joined ? 1 : 0;
    std::memcpy(v + at, source, count * sizeof(DecalVertex));
    // Slots past count (up to the minimum) repeat the last vertex: degenerate, never drawn as area.
    for (uint32_t k = at + count; k < n; ++k)
        v[k] = v[at + count - 1];
    if (joined)
    {
        v[0] = v[1];
        r->flags |= DECAL_JOINS_WRITTEN;
    }
    Touch(r->firstVertex, n);
    return r;
}

void CFBehaviourDecalSystem::Update()
{
    Step(FrameDeltaTime);
}

void CFBehaviourDecalSystem::Step(float seconds)
{
    if (liveDecals == 0)
    {
        SetPhaseFlags(0, kDecalPhases);
        return;
    }
    soonestExpiry = kDecalForever;
    toRecycle = nullptr;
    for (uint32_t i = 0; i < recordCapacity; ++i)
    {
        DecalRecord& r = records[i];
        if (!(r.flags & DECAL_IN_USE))
            continue;
        r.flags &= uint8_t(~DECAL_ADDED_THIS_FRAME);
        if (!(r.flags & DECAL_NEVER_EXPIRES))
        {
            const float before = r.lifetime;
            r.lifetime -= seconds;
            // A lifetime that starts at 0 or below counts on but never frees its decal.
            if (before > 0.0f && r.lifetime <= 0.0f)
            {
                FreeDecal(&r);
                continue;
            }
        }
        if (r.lifetime < soonestExpiry || !toRecycle)
        {
            soonestExpiry = r.lifetime;
            toRecycle = &r;
        }
    }
}

Matrix44 CFBehaviourDecalSystem::DrawMatrix(float displayWidth, float displayHeight) const
{
    Matrix44 m;
    qmMatrix44Identity(m);
    if (options & DECAL_OPTION_SCREEN)
    {
        m.m[0][0] = displayWidth / 640.0f;
        m.m[1][1] = displayHeight / 480.0f;
        m.m[3][0] = offset[0] * displayWidth / 640.0f;
        m.m[3][1] = offset[1] * displayHeight / 480.0f;
        m.m[3][2] = offset[2];
        return m;
    }
    m.m[3][0] = offset[0];
    m.m[3][1] = offset[1];
    m.m[3][2] = offset[2];
    return m;
}

ClassFactoryEntry* RegisterDecalSystemBehaviourClass()
{
    return RegisterBehaviourClass("CFBehaviourDecalSystem", uint32_t(sizeof(CFBehaviourDecalSystem)),
                                  uint32_t(alignof(CFBehaviourDecalSystem)), 1,
                                  CreateBehaviourOf<CFBehaviourDecalSystem>);
}
