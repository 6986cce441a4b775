// The decal system: slot table, decal records, adding and expiring decals.
#include "behaviours/CFBehaviourDecalSystem.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "app/managers/DisplayManager.h"
#include "display/qdBuffers.h"
#include "display/qdDisplayState.h"
#include "display/qdRenderState.h"
#include "display/qdTexture.h"
#include "display/qdTextureStage.h"
#include "display/qdTransform.h"
#include "kernel/services/qkResourceTable.h"
#include "kernel/services/qkLog.h"
#include "kernel/qkMemory.h"
#include "kernel/qmMatrix34.h"
#include "runtime/resourcesystem/ResWarehouse.h"
#include "runtime/resourcesystem/ResourceManager.h"
#include "behaviours/CFBehaviourTrigger.h"
#include "world/BehaviourKinds.h"
#include "world/CFWorldNode.h"
#include "world/TokenStream.h"
#include "world/Transform.h"

namespace
{
// The update and second render phases are switched on together when the first decal is placed, and
// off together when Step or Render2 finds none left.
constexpr uint32_t kDecalPhases = NODE_UPDATE | NODE_RENDER2;
constexpr int kDecalResourceType = 43;
constexpr int kDecalMaterialType = 16;
// NodeStateFlags: the node keeps its own default render states.
constexpr uint32_t kDecalDefaultStates = 0x4000000;
// The stock vertex format of DecalVertex: position, normal, colour, texture coordinates (36 bytes).
constexpr uint32_t kDecalStockFormat = 0;
// Render2 hands the vertex array to the display layer as stock format 0, so the vertex layout must
// stay at this size.
static_assert(sizeof(DecalVertex) == 36, "decal vertices are stock format 0");
// CreatePool and TakeSettings both refuse a larger capacity, so every run length and every vertex
// index fits a slot entry.
constexpr uint32_t kMaxDecalVertices = 32767; // slot entries are 16-bit

struct V3
{
    float x, y, z;
};

// Right-handed cross product: for example (0,1,0) x (0,0,1) gives (1,0,0).
V3 Cross(const V3& a, const V3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Rescales v to the given length, for example (3,4,0) to 10 gives (6,8,0). A zero vector stays
// zero instead of dividing by zero.
V3 ScaledTo(const V3& v, float length)
{
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (l <= 0.0f)
        return {0.0f, 0.0f, 0.0f};
    const float k = length / l;
    return {v.x * k, v.y * k, v.z * k};
}

// Uses only x, y and z, so the w of a point or direction never enters a length or an angle.
float Dot(const Vec4& a, const Vec4& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Treats p as a row vector times m, with w choosing whether the translation row 3 applies: 1 for
// points, 0 for directions. The result keeps that w.
Vec4 PointTimes(const Vec4& p, const Matrix44& m, float w)
{
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + w * m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + w * m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + w * m.m[3][2], w};
}

// Returns false when the node, its data or its committed transform is missing; callers then leave
// their decals as they are. With an inverse, both matrices come from one call.
bool NodeMatrix(CFWorldNode* node, Matrix44& m, Matrix44* inverse)
{
    Transform* t = node && node->data ? node->CommittedTransform() : nullptr;
    if (!t)
        return false;
    if (inverse)
        t->GetMatrixAndInverse(m, *inverse);
    else
        t->GetMatrix(m);
    return true;
}

// Turns v about the unit axis by the angle whose cosine and sine are given.
Vec4 Turn(const Vec4& v, const Vec4& axis, float c, float s)
{
    // Computes v*c + (axis x v)*s + axis*(axis.v)*(1-c) and keeps v's w.
    const float d = Dot(axis, v);
    const Vec4 x = {axis.y * v.z - axis.z * v.y, axis.z * v.x - axis.x * v.z, axis.x * v.y - axis.y * v.x,
                    0.0f};
    return {v.x * c + x.x * s + axis.x * d * (1.0f - c), v.y * c + x.y * s + axis.y * d * (1.0f - c),
            v.z * c + x.z * s + axis.z * d * (1.0f - c), v.w};
}

// Turns the two Activate arguments into the 32-bit package values that AssignPackage takes.
uint32_t PackageOf(void* package)
{
    return uint32_t(reinterpret_cast<uintptr_t>(package));
}

// Packs the colour as alpha, red, green, blue from high byte to low; r 0x12, g 0x34, b 0x56, a
// 0xFF gives 0xFF123456.
uint32_t PackColour(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    return (uint32_t(a) << 24) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
}
} // namespace

CFBehaviourDecalSystem::CFBehaviourDecalSystem(CFWorldNode* nodeIn) : CFBehaviour(nodeIn, BK_DECAL_SYSTEM) {}

// The system leaves the resource manager first, so nothing binds it again, then drops its texture
// watch and bindings, then frees the pools.
CFBehaviourDecalSystem::~CFBehaviourDecalSystem()
{
    LeavePackages();
    Unload();
    ReleasePool();
}

DecalSystemResource::DecalSystemResource(CFBehaviourDecalSystem* ownerIn)
    : CFResource(RES_NO_PACKAGE, 0u, kDecalResourceType), owner(ownerIn)
{
    m_flags |= RESF_NO_EXIST_CHECK; // no package holds a record of its own: it binds whenever offered
}

// Binding goes through the owning system; a part with no owner falls back to the base binding.
int DecalSystemResource::BindWarehouse(QkPackage* context)
{
    return owner ? owner->BindWarehouse(context) : BindBase(context);
}

void DecalSystemResource::Unload()
{
    if (owner)
        owner->Unload();
    else
        UnloadBase();
}

// Outside package modes 1 to 4, or with no resource manager, the system binds at once with no
// package context.
void CFBehaviourDecalSystem::Activate(CFMode_World* world, void* a, void* b)
{
    CFBehaviour::Activate(world, a, b);
    // Joined to its packages, the system binds when they are bound: a texture in a package that is
    // still loading is found then, not missed now.
    if (packageMode >= 1 && packageMode <= 4 && ResourceManager::Instance())
        resourcePart.AssignPackage(PackageOf(a), PackageOf(b), int(packageMode), false, false);
    else
        BindWarehouse(nullptr);
}

// The system unregisters only while the registered flag is set, so the destructor's second call
// after Deactivate does nothing.
void CFBehaviourDecalSystem::LeavePackages()
{
    if (resourcePart.m_flags & RESF_REGISTERED)
        if (ResourceManager* m = ResourceManager::Instance())
            m->Unregister(&resourcePart);
}

void CFBehaviourDecalSystem::Deactivate()
{
    LeavePackages();
    Unload();
    CFBehaviour::Deactivate();
}

// The texture is looked up newest first, then localised. When neither is found, white is drawn and
// 0 is returned, so the part stays unloaded and can be offered again.
int CFBehaviourDecalSystem::BindWarehouse(QkPackage* context)
{
    Unload(); // a second binding lets the first go
    resourcePart.BindBase(context);
    QkResourceRecord* found = nullptr;
    if (textureName)
    {
        found = qkFindNewestResource(textureName, QK_RES_TEXTURE);
        if (!found)
            found = qkFindLocalisedResource(QK_RES_TEXTURE, textureName);
    }
    texture = found ? reinterpret_cast<TextureHandle*>(found) : qdGetWhiteTexture();
    // The texture's package going takes the binding with it.
    if (ResWarehouse* w = found ? ResWarehouse::Instance() : nullptr)
    {
        // Bit 0 is always set, plus the current language's bit for languages 1 to 31; language 3
        // gives 1 | 8 = 9.
        const int language = qkGetLanguage();
        const uint32_t mask = 1u | (language > 0 && language < 32 ? 1u << language : 0u);
        const ResourceKey key = ResourceKey::WithMask(textureName, QK_RES_TEXTURE, mask);
        // A watch is added only when the warehouse holds the texture under that key;
        // OnTextureWithdrawn then unloads the system if the texture is withdrawn.
        if (w->Find(&textureWatch, key, RES_LANG_ANY_BIT))
            w->AddWatcher(textureWatch.Record(), OnTextureWithdrawn, this);
    }
    // The material has no fallback: a missing name or record leaves it null.
    material = materialName ? qkFindNewestResource(materialName, kDecalMaterialType) : nullptr;
    // Loaded only once bound: a named texture not found yet draws white meanwhile, and the part stays
    // unloaded so that a package bound later is offered it again.
    if (found)
        resourcePart.m_flags |= RESF_LOADED;
    return found ? 1 : 0;
}

// The watcher is removed before the watch is released, so the callback cannot arrive for a
// released record. Clearing the texture makes Render2 draw white until the next binding.
void CFBehaviourDecalSystem::Unload()
{
    if (ResWarehouseRecord* r = textureWatch.Record())
        if (ResWarehouse* w = ResWarehouse::Instance())
            w->RemoveWatcher(r, OnTextureWithdrawn, this);
    textureWatch.Release();
    texture = nullptr;
    material = nullptr;
    resourcePart.UnloadBase();
}

// Only withdrawal events act; user is the system that BindWarehouse registered with the watcher.
void CFBehaviourDecalSystem::OnTextureWithdrawn(int event, ResWarehouseRecord*, void* user)
{
    if (event == RES_WATCH_WITHDRAWN)
        static_cast<CFBehaviourDecalSystem*>(user)->Unload();
}

// Slot encoding: a positive entry counts the free slots from it to the next allocated one. A
// negative entry marks an allocated run, as minus the slots left to the run's end. A decal's
// record index is its first vertex divided by unit.
bool CFBehaviourDecalSystem::CreatePool(uint32_t capacity, uint32_t perUnit)
{
    ReleasePool();
    // A unit of 0 would divide by zero in the record index, and unit is stored in 8 bits, so both
    // are refused along with out-of-range capacities.
    if (capacity == 0 || capacity > kMaxDecalVertices || perUnit == 0 || perUnit > 255)
    {
        qkLog("CFBehaviourDecalSystem: pool of %u vertices in units of %u refused\n", capacity, perUnit);
        return false;
    }
    // One extra record covers the partial unit at the end: capacity 100 with unit 5 gives 21
    // records, and capacity 102 also gives 21.
    const uint32_t recordCount = capacity / perUnit + 1;
    slots =
        static_cast<int16_t*>(qkAllocate(capacity * sizeof(int16_t), nullptr, QK_KIND_RAW, 4, "Decals", 0));
    records = static_cast<DecalRecord*>(
        qkAllocate(recordCount * sizeof(DecalRecord), nullptr, QK_KIND_RAW, 8, "Decals", 0));
    vertices = static_cast<DecalVertex*>(
        qkAllocate(capacity * sizeof(DecalVertex), nullptr, QK_KIND_RAW, 16, "Decals", 0));
    // If any of the three allocations fails, whatever was allocated is released and the pool is
    // left empty.
    if (!slots || !records || !vertices)
    {
        ReleasePool();
        return false;
    }
    std::memset(records, 0, recordCount * sizeof(DecalRecord));
    std::memset(vertices, 0, capacity * sizeof(DecalVertex));
    // Every free slot counts the free slots from it to the next allocated one.
    for (uint32_t i = 0; i < capacity; ++i)
        slots[i] = int16_t(capacity - i);
    vertexCapacity = capacity;
    recordCapacity = recordCount;
    unit = uint8_t(perUnit);
    liveDecals = usedVertices = highestUsedVertex = firstFreeVertex = 0;
    soonestExpiry = kDecalForever;
    toRecycle = nullptr;
    return true;
}

// The attach, facing and tangent arrays are freed here too, so every failure path in Initialise
// leaves no partial pool. Unit and the limits keep their values.
void CFBehaviourDecalSystem::ReleasePool()
{
    qkFree(attachRecords);
    qkFree(facingRecords);
    qkFree(tangents);
    tangents = nullptr;
    attachRecords = nullptr;
    facingRecords = nullptr;
    attachedCount = facingCount = 0;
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

// Oldest means the in-use record with the smallest remaining lifetime. On a tie, the lowest index
// wins.
DecalRecord* CFBehaviourDecalSystem::FindOldestDecal()
{
    DecalRecord* oldest = nullptr;
    for (uint32_t i = 0; i < recordCapacity; ++i)
        if ((records[i].flags & DECAL_IN_USE) && (!oldest || records[i].lifetime < oldest->lifetime))
            oldest = &records[i];
    return oldest;
}

// FreeRun frees n slots at a and merges them with the free run after them (c slots long) and with
// the free slots before them. Example: slots 2,1,-3,-2,-1,5,4,3,2,1, freeing a=2 and n=3: c=5,
// slots 2 to 4 become 8,7,6, then slot 1 becomes 9 and slot 0 becomes 10.
void CFBehaviourDecalSystem::FreeRun(uint32_t a, uint32_t n)
{
    const uint32_t after = a + n;
    const int32_t c = after < vertexCapacity && slots[after] > 0 ? slots[after] : 0;
    for (uint32_t k = 0; k < n; ++k)
        slots[a + k] = int16_t(int32_t(n) + c - int32_t(k));
    // When a free run follows, one extra vertex is zeroed; this is the trailing copy that Touch
    // may have written into the slot just after the run.
    std::memset(&vertices[a], 0, sizeof(DecalVertex) * (n + (c > 0 ? 1 : 0)));
    int32_t j = int32_t(a) - 1;
    int32_t count = int32_t(n) + c;
    for (; j >= 0 && slots[j] > 0; --j)
        slots[j] = int16_t(++count);
    usedVertices -= n;
    // When the freed run reached the top of the used area, the top drops to the start of the
    // merged free run; in the example above, it drops to 0.
    if (after >= highestUsedVertex)
        highestUsedVertex = uint32_t(j + 1);
    if (a < firstFreeVertex)
        firstFreeVertex = a;
    if (uint32_t(j + 1) < firstFreeVertex)
        firstFreeVertex = uint32_t(j + 1);
}

// Null records, unused records and a missing pool are ignored, so freeing twice does nothing. The
// caller's handle is cleared so its holder sees the decal gone.
void CFBehaviourDecalSystem::FreeDecal(DecalRecord* record)
{
    if (!record || !(record->flags & DECAL_IN_USE) || !slots)
        return;
    if (record->handle)
        *record->handle = nullptr;
    record->handle = nullptr;
    const uint32_t first = record->firstVertex;
    // The run length comes from the first slot, and the run is freed only if that slot is
    // allocated.
    if (first < vertexCapacity && slots[first] < 0)
        FreeRun(first, uint32_t(-slots[first]));
    ReturnRecord(record);
    record->flags = 0;
    if (toRecycle == record)
        toRecycle = nullptr;
    --liveDecals;
}

// First fit from firstFreeVertex. Allocated runs are skipped by their negative lengths, and free
// runs too short are skipped by their counts. With recycling, each pass that finds no room frees
// one decal and tries again, so the loop ends on success or when no decal is left.
int32_t CFBehaviourDecalSystem::AllocateSlots(uint32_t n)
{
    if (!slots || n == 0 || n > vertexCapacity)
        return -1;
    for (;;)
    {
        // A positive maximumDecals below the record count limits live decals; 0 means the record
        // count is the only limit.
        const uint32_t limit = maximumDecals > 0 && uint32_t(maximumDecals) < recordCapacity
                                   ? uint32_t(maximumDecals)
                                   : recordCapacity;
        const bool full = liveDecals >= limit;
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
                // A zero entry counts as 1, so the scan always moves forward.
                const uint32_t length = s > 0 ? uint32_t(s) : 1;
                // A run that would share its record with a live decal is passed over.
                if (length >= n && !(records[i / unit].flags & DECAL_IN_USE))
                {
                    for (uint32_t k = 0; k < n; ++k)
                        slots[i + k] = int16_t(-int32_t(n - k));
                    if (i + n > highestUsedVertex)
                        highestUsedVertex = i + n;
                    // Only an allocation at the first free slot moves that mark, past every
                    // allocated run that follows it.
                    if (i == firstFreeVertex)
                    {
                        uint32_t next = i + n;
                        while (next < vertexCapacity && slots[next] < 0)
                            next += uint32_t(-slots[next]);
                        firstFreeVertex = next;
                    }
                    if (liveDecals == 0)
                        // The node is filed anew, so its sector updates and draws it from now on.
                        SetPhaseFlags(kDecalPhases, kDecalPhases, node && node->data, false, true);
                    ++liveDecals;
                    usedVertices += n;
                    return int32_t(i);
                }
                i += length;
            }
        }
        if (!(options & DECAL_OPTION_RECYCLE))
            return -1;
        // Step's pending candidate is preferred while it is still live; otherwise the records are
        // searched for the oldest.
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
    // The record is found by unit: with unit 5, a run starting at vertex 10 uses record 2.
    DecalRecord* r = &records[uint32_t(first) / unit];
    *r = DecalRecord{};
    r->firstVertex = uint16_t(first);
    r->vertexCount = count;
    r->flags = DECAL_IN_USE | DECAL_ADDED_THIS_FRAME;
    // Only a lifetime exactly equal to kDecalForever is marked, and Step then skips its countdown.
    if (lifetime == kDecalForever)
        r->flags |= DECAL_NEVER_EXPIRES;
    r->lifetime = lifetime;
    return r;
}

// Slots of the run past its n vertices repeat the last one, and a single free slot right after the run
// takes a copy too: the strip stays joined.
void CFBehaviourDecalSystem::Touch(uint32_t first, uint32_t n)
{
    // first must be the start of an allocated run; its entry gives the whole run length, which may
    // be longer than n after padding to unit.
    const uint32_t run = uint32_t(-slots[first]);
    for (uint32_t k = n; k < run; ++k)
        vertices[first + k] = vertices[first + n - 1];
    const uint32_t after = first + run;
    if (after < vertexCapacity && slots[after] == 1)
        vertices[after] = vertices[after - 1];
}

// The system writes corners plus two vertices, repeating the first and last corners, so
// consecutive decals in the single strip join through zero-area triangles. Two edges of length
// size lie across the normal, and the corners form a square centred on position. Example: normal
// (0,0,1) and size 2 give e1 (2,0,0) and e2 (0,2,0), so the corners sit at position plus (1,1),
// (1,-1), (-1,1) and (-1,-1).
DecalRecord* CFBehaviourDecalSystem::AddCorners(const Vec4& position, const Vec4& normal, float size,
                                                uint32_t colour, float lifetime, const float uv[4][2],
                                                uint32_t corners, const Vec4* tangent)
{
    const uint32_t n = corners + 2;
    DecalRecord* r = Claim(n, lifetime, uint8_t(n));
    if (!r)
        return nullptr;
    const V3 nrm = {normal.x, normal.y, normal.z};
    // The reference is the y axis unless the normal is within about 60 degrees of vertical, where
    // the cross product would shrink; then the x axis is used. A given tangent overrides both.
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
    // These are the joining copies: slot 0 repeats the first corner and slot n-1 repeats the last.
    v[0] = v[1];
    v[n - 1] = v[n - 2];
    r->flags |= DECAL_JOINS_WRITTEN;
    Touch(r->firstVertex, n);
    // Tangents exist only for the tangent vertex format, and then the whole run gets one tangent.
    if (tangents)
        WriteTangent(r, ComputeTangent(r));
    return r;
}

DecalRecord* CFBehaviourDecalSystem::AddQuad(const Vec4& position, const Vec4& normal, float size,
                                             uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha,
                                             float lifetime, float u2, float v1, float u1, float v2,
                                             const Vec4* tangent)
{
    // Corners 0 to 3 take (u1,v2), (u1,v1), (u2,v2) and (u2,v1) in strip order.
    const float uv[4][2] = {{u1, v2}, {u1, v1}, {u2, v2}, {u2, v1}};
    return AddCorners(position, normal, size, PackColour(red, green, blue, alpha), lifetime, uv, 4, tangent);
}

DecalRecord* CFBehaviourDecalSystem::AddTriangle(const Vec4& position, const Vec4& normal, float size,
                                                 uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha,
                                                 float lifetime, float u2, float v1, float u1, float v2,
                                                 const Vec4* tangent)
{
    // A triangle uses only the first three entries: c0, c0 - e2 and c0 - e1, a right triangle with
    // its right angle at c0.
    const float uv[4][2] = {{u1, v2}, {u1, v1}, {u2, v2}, {u2, v1}};
    return AddCorners(position, normal, size, PackColour(red, green, blue, alpha), lifetime, uv, 3, tangent);
}

// n is the larger of count and minimumCount, plus two joining copies when joined. Example: count
// 3, minimum 4 and joined gives 6: the source goes to slots 1 to 3, slots 4 and 5 repeat slot 3,
// and slot 0 repeats slot 1.
DecalRecord* CFBehaviourDecalSystem::AddVertices(const DecalVertex* source, uint32_t count, float lifetime,
                                                 uint32_t minimumCount, bool joined)
{
    if (!source || count == 0)
        return nullptr;
    const uint32_t n = (count > minimumCount ? count : minimumCount) + (joined ? 2 : 0);
    // vertexCount is stored in 8 bits, so runs over 255 are refused before any slot is taken.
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
    // Unjoined runs leave the joins flag clear, so ComputeTangent reads them from their first
    // slot. No tangent is written here.
    if (joined)
    {
        v[0] = v[1];
        r->flags |= DECAL_JOINS_WRITTEN;
    }
    Touch(r->firstVertex, n);
    return r;
}

uint32_t CFBehaviourDecalSystem::FirstUsedVertex() const
{
    // The scan starts at the lowest allocated slot, skipping a leading free run; it stops at
    // highestUsedVertex when nothing below that is allocated.
    uint32_t i = 0;
    // Free runs store their length in their first slot.
    while (slots && i < highestUsedVertex && i < vertexCapacity && slots[i] > 0)
        i += uint32_t(slots[i]);
    return i < highestUsedVertex ? i : highestUsedVertex;
}

// All decals are drawn as one triangle strip from the first used vertex to highestUsedVertex, free
// gaps between runs included.
void CFBehaviourDecalSystem::Render2(CFDisplayContext*)
{
    const bool withNode = node && node->data;
    // With nothing to draw, the update and render phases are switched off until AllocateSlots
    // places a decal.
    if (liveDecals == 0 || !vertices || !slots)
    {
        SetPhaseFlags(0, kDecalPhases, withNode);
        return;
    }
    const uint32_t first = FirstUsedVertex();
    const uint32_t end = highestUsedVertex <= vertexCapacity ? highestUsedVertex : vertexCapacity;
    if (first >= end)
        return;
    const bool screen = (options & DECAL_OPTION_SCREEN) != 0;
    // Depth bias is set only when non-zero and is put back to 0 after drawing.
    if (depthBias != 0.0f)
        qdSetDepthBias(depthBias);
    qdSetProjectionMode(screen ? QD_PROJ_SCREEN_PIXELS : QD_PROJ_CAMERA_3D, 0);
    qdSetWorldMatrix(DrawMatrix(float(qdDisplay.width), float(qdDisplay.height)));
    const bool ownBlock = withNode && node->ApplyRenderStates();
    // The decal defaults (no depth write, blending, and lighting only in 3D) apply only when the
    // node neither applies its own state block nor carries the default-states flag.
    if (!ownBlock && !(withNode && (node->StateFlags() & kDecalDefaultStates)))
    {
        qdSetRenderState(QD_RS_LIGHTING, screen ? 0 : 1, 0);
        qdSetRenderState(QD_RS_DEPTH_WRITE, 0, 0);
        qdSetRenderState(QD_RS_BLEND, 1, 0);
        qdSetRenderState(QD_RS_BLEND_MODE, 0, 0);
        if (screen)
            qdSetRenderState(QD_RS_WORLD_IN_SCREEN, 1, 0);
    }
    // Bound through the packages; unbound (not activated, or its package gone) draws white.
    qdSetTexture(0, texture ? texture : qdGetWhiteTexture());
    qdDrawVerticesOfFormat(QD_PRIM_TRIANGLE_STRIP, vertices + first, end - first, kDecalStockFormat);
    if (depthBias != 0.0f)
        qdSetDepthBias(0.0f);
    // Only the screen-mode state and the projection are restored; lighting and blend states stay
    // as set.
    if (screen)
    {
        qdSetRenderState(QD_RS_WORLD_IN_SCREEN, 0, 0);
        qdSetProjectionMode(QD_PROJ_CAMERA_3D, 0);
    }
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
        // The first live record always becomes the candidate, and never-expiring decals are
        // candidates too.
        if (r.lifetime < soonestExpiry || !toRecycle)
        {
            soonestExpiry = r.lifetime;
            toRecycle = &r;
        }
    }
}

// Screen mode maps 640 by 480 units to the display. On 1280 by 720, x scales by 2 and y by 1.5,
// and an offset of (10,20) moves by (20,30). Otherwise only the offset is applied.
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

// Every value is checked before any is stored, so a bad record leaves the system untouched. A
// failed Initialise, however, leaves the new settings with no pool.
bool CFBehaviourDecalSystem::TakeSettings(const DecalSettings& d, const char* from)
{
    if (d.capacity <= 0 || d.capacity > int32_t(kMaxDecalVertices) || d.perRecord < 0 || d.perRecord > 255 ||
        d.second < 0 || d.second > 255 || d.maximumDecals < 0 || d.maximumAttached < 0 || d.maximumFacing < 0)
    {
        qkLog("CFBehaviourDecalSystem::%s: ERROR - decal record damaged (capacity %d)\n", from, d.capacity);
        return false;
    }
    vertexCapacity = uint32_t(d.capacity);
    maximumDecals = d.maximumDecals;
    maximumAttached = d.maximumAttached;
    textureName = d.textureName;
    packageMode = d.packageMode;
    materialName = d.materialName;
    vertexFormat = d.vertexFormat;
    unit = uint8_t(d.perRecord);
    secondSlotCount = uint8_t(d.second);
    depthBias = d.depthBias;
    maximumFacing = d.maximumFacing;
    facingInterval = d.facingInterval;
    facingThreshold = d.facingThreshold;
    facingDistance = d.facingDistance;
    if (d.recycle)
        options |= DECAL_OPTION_RECYCLE;
    else
        options &= ~DECAL_OPTION_RECYCLE;
    if (!Initialise())
    {
        qkLog("CFBehaviourDecalSystem::%s: ERROR - no memory for %d decal slots\n", from, d.capacity);
        return false;
    }
    return true;
}

// The reader takes 15 values in fixed order. A failed stream or an earlier failure stops the load
// with state 2 before anything is applied.
void CFBehaviourDecalSystem::Load(TokenStream* s)
{
    DecalSettings d;
    d.capacity = s->ReadInt();
    d.maximumDecals = s->ReadInt();
    d.maximumAttached = s->ReadInt();
    d.textureName = s->ReadHex();
    d.packageMode = uint32_t(s->ReadInt());
    d.materialName = s->ReadHex();
    d.vertexFormat = uint32_t(s->ReadInt());
    d.perRecord = s->ReadInt();
    d.second = s->ReadInt();
    d.depthBias = s->ReadFloat();
    d.maximumFacing = s->ReadInt();
    const int32_t rate = s->ReadInt();
    const float angle = s->ReadFloat();
    d.facingDistance = s->ReadFloat();
    d.recycle = s->ReadInt() != 0;
    if (s->Failed() || s->loadState == 2)
    {
        qkLog("CFBehaviourDecalSystem::Load: ERROR - decal record damaged (capacity %d)\n", d.capacity);
        s->loadState = 2;
        return;
    }
    d.facingInterval = FacingIntervalOfRate(rate);
    // The angle in degrees becomes a cosine threshold: 60 degrees gives 0.5, and 0 gives 1.
    d.facingThreshold = std::cos(angle * 0.017453292f);
    if (!TakeSettings(d, "Load"))
        s->loadState = 2;
}

// The parameters use the same 15 values as Load, as raw words, with the floats copied bit for bit.
// The interval comes as frames, not as a rate. A failure is only logged.
void CFBehaviourDecalSystem::ApplyParameters(CFEntityClass* entityClass, void* context)
{
    CFBehaviour::ApplyParameters(entityClass, context);
    // The record's values in the loaded order; the interval comes as frames, the angle in degrees.
    uint32_t w[15];
    if (!entityClass)
        return;
    if (TriggerParamWords(entityClass, w, 15) < 15)
    {
        qkLog(
            "CFBehaviourDecalSystem::ApplyParameters: ERROR - the class gives fewer than 15 decal values\n");
        return;
    }
    auto asFloat = [](uint32_t word)
    {
        float f;
        std::memcpy(&f, &word, 4);
        return f;
    };
    DecalSettings d;
    d.capacity = int32_t(w[0]);
    d.maximumDecals = int32_t(w[1]);
    d.maximumAttached = int32_t(w[2]);
    d.textureName = w[3];
    d.packageMode = w[4];
    d.materialName = w[5];
    d.vertexFormat = w[6];
    d.perRecord = int32_t(w[7]);
    d.second = int32_t(w[8]);
    d.depthBias = asFloat(w[9]);
    d.maximumFacing = int32_t(w[10]);
    d.facingInterval = int32_t(w[11]) > 0 ? int32_t(w[11]) : 0; // 0 re-aims none
    d.facingThreshold = std::cos(asFloat(w[12]) * 0.017453292f);
    d.facingDistance = asFloat(w[13]);
    d.recycle = w[14] != 0;
    TakeSettings(d, "ApplyParameters");
}

// The copy takes the settings, offset, scale and options, but not the decals, texture or material;
// it binds its own texture when it is activated.
void CFBehaviourDecalSystem::CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode,
                                    const AllocDesc* desc)
{
    CFBehaviour::CopyTo(target, context, targetNode, desc);
    if (!target || !target->IsA(ClassNameHash()))
        return;
    auto* t = static_cast<CFBehaviourDecalSystem*>(target);
    t->vertexCapacity = vertexCapacity;
    t->maximumDecals = maximumDecals;
    t->maximumAttached = maximumAttached;
    t->maximumFacing = maximumFacing;
    t->textureName = textureName;
    t->materialName = materialName;
    t->packageMode = packageMode;
    t->vertexFormat = vertexFormat;
    t->unit = unit;
    t->secondSlotCount = secondSlotCount;
    t->depthBias = depthBias;
    t->facingInterval = facingInterval;
    t->facingThreshold = facingThreshold;
    t->facingDistance = facingDistance;
    t->offset[0] = offset[0];
    t->offset[1] = offset[1];
    t->offset[2] = offset[2];
    t->scale = scale;
    t->options = options;
    // The copy's decals are its own: it starts with empty pools of the same sizes.
    if (vertexCapacity && !t->Initialise())
        qkLog("CFBehaviourDecalSystem::CopyTo: ERROR - no memory for %u decal slots\n", vertexCapacity);
}

// Unit and the second slot count are raised to at least 5. After the pool is made, maximumDecals
// is clamped to capacity/unit, and the attach and facing limits to maximumDecals. Example:
// capacity 100, unit 5 and 50 decals clamp to 20. A maximumDecals of 0 clamps both other limits to
// 0, so no attach or facing records are made.
bool CFBehaviourDecalSystem::Initialise()
{
    if (unit < 5)
        unit = 5;
    if (secondSlotCount < 5)
        secondSlotCount = 5;
    const uint32_t capacity = vertexCapacity;
    const uint8_t perRecord = unit;
    // The pools are remade from the limits; CreatePool checks the capacity.
    if (!CreatePool(capacity, perRecord))
        return false;
    const int32_t records = int32_t(capacity / perRecord);
    if (maximumDecals > records)
        maximumDecals = records;
    if (maximumAttached > maximumDecals)
        maximumAttached = maximumDecals;
    if (maximumFacing > maximumDecals)
        maximumFacing = maximumDecals;
    if (maximumAttached > 0)
        attachRecords = static_cast<DecalAttachRecord*>(
            qkAllocate(sizeof(DecalAttachRecord) * size_t(maximumAttached), nullptr, QK_KIND_RAW, 16,
                       "CFBehaviourDecalSystem:", 0));
    if (maximumFacing > 0)
        facingRecords = static_cast<DecalFacingRecord*>(
            qkAllocate(sizeof(DecalFacingRecord) * size_t(maximumFacing), nullptr, QK_KIND_RAW, 16,
                       "CFBehaviourDecalSystem:", 0));
    if ((maximumAttached > 0 && !attachRecords) || (maximumFacing > 0 && !facingRecords))
    {
        ReleasePool();
        return false;
    }
    // The tangent format gets one zeroed Vec4 per pool vertex.
    if (vertexFormat == kDecalTangentFormat)
    {
        tangents = static_cast<Vec4*>(
            qkAllocate(sizeof(Vec4) * capacity, nullptr, QK_KIND_RAW, 16, "CFBehaviourDecalSystem:", 0));
        if (!tangents)
        {
            ReleasePool();
            return false;
        }
        std::memset(tangents, 0, sizeof(Vec4) * capacity);
    }
    if (attachRecords)
        std::memset(attachRecords, 0, sizeof(DecalAttachRecord) * size_t(maximumAttached));
    if (facingRecords)
        std::memset(facingRecords, 0, sizeof(DecalFacingRecord) * size_t(maximumFacing));
    return true;
}

// The tangent is the direction of growing u across the first three real vertices: (e1*dv2 -
// e2*dv1)/det, normalised. For the quad example with u1=0, u2=1, v1=0, v2=1, e1 is (0,-2,0) and e2
// is (-2,0,0), det is 1 and the tangent is (-1,0,0).
Vec4 CFBehaviourDecalSystem::ComputeTangent(const DecalRecord* r) const
{
    const uint32_t base = r->firstVertex + ((r->flags & DECAL_JOINS_WRITTEN) ? 1u : 0u);
    if (base + 2 >= vertexCapacity)
        return {0.0f, 0.0f, 0.0f, 0.0f};
    const DecalVertex* v = &vertices[base];
    const Vec4 e1 = {v[1].position[0] - v[0].position[0], v[1].position[1] - v[0].position[1],
                     v[1].position[2] - v[0].position[2], 0.0f};
    const Vec4 e2 = {v[2].position[0] - v[0].position[0], v[2].position[1] - v[0].position[1],
                     v[2].position[2] - v[0].position[2], 0.0f};
    const float du1 = v[1].uv[0] - v[0].uv[0], dv1 = v[1].uv[1] - v[0].uv[1];
    const float du2 = v[2].uv[0] - v[0].uv[0], dv2 = v[2].uv[1] - v[0].uv[1];
    const float det = du1 * dv2 - du2 * dv1;
    // Zero is returned when the texture coordinates are degenerate, when the result has no length,
    // or when the vertices would pass the pool's end.
    if (std::fabs(det) < QM_SMALL)
        return {0.0f, 0.0f, 0.0f, 0.0f};
    Vec4 t = {(e1.x * dv2 - e2.x * dv1) / det, (e1.y * dv2 - e2.y * dv1) / det,
              (e1.z * dv2 - e2.z * dv1) / det, 0.0f};
    const float l = std::sqrt(Dot(t, t));
    if (l < QM_SMALL)
        return {0.0f, 0.0f, 0.0f, 0.0f};
    return {t.x / l, t.y / l, t.z / l, 0.0f};
}

// Every slot of the run, joining copies and padding included, gets the same tangent; a record
// whose first slot is not allocated is skipped.
void CFBehaviourDecalSystem::WriteTangent(const DecalRecord* r, const Vec4& t)
{
    if (!tangents || !slots || r->firstVertex >= vertexCapacity || slots[r->firstVertex] >= 0)
        return;
    const uint32_t run = uint32_t(-slots[r->firstVertex]);
    for (uint32_t k = 0; k < run; ++k)
        tangents[r->firstVertex + k] = t;
}

// Converts a rate per 60 frames into an interval in whole frames: 20 gives 3, 7 gives 8, and 60 or
// more gives 1.
int32_t CFBehaviourDecalSystem::FacingIntervalOfRate(int32_t rate)
{
    // A rate of 0 would divide by zero: such data re-aims nothing.
    if (rate <= 0)
    {
        qkLog("CFBehaviourDecalSystem: facing rate %d is not positive; facing decals are not re-aimed\n",
              rate);
        return 0;
    }
    return rate > 60 ? 1 : 60 / rate;
}

void CFBehaviourDecalSystem::SetFacingRate(int32_t rate)
{
    facingInterval = FacingIntervalOfRate(rate);
}

// The search keeps records whose flags match the kind's pattern under its mask and picks the
// smallest lifetime. Records inside a leading free run at slot 0 are skipped. Kinds outside 0 to 3
// return null.
DecalRecord* CFBehaviourDecalSystem::FindOldest(int32_t kind)
{
    static const uint8_t kMask[4] = {0x1F, 0x17, 0x1B, 0x13};
    static const uint8_t kPattern[4] = {0x1, 0x5, 0x9, 0x1};
    if (kind < 0 || kind > 3 || !records || !slots)
        return nullptr;
    const uint32_t start = (firstFreeVertex == 0 && slots[0] > 0) ? uint32_t(slots[0]) / unit : 0;
    DecalRecord* oldest = nullptr;
    for (uint32_t i = start; i < recordCapacity; ++i)
    {
        DecalRecord& r = records[i];
        if ((r.flags & kMask[kind]) != kPattern[kind])
            continue;
        if (!oldest || r.lifetime < oldest->lifetime)
            oldest = &r;
    }
    if (kind == DECAL_OLDEST_RECYCLABLE)
        toRecycle = oldest;
    return oldest;
}

// At the limit, recycling frees the oldest attached decal, which hands back its attach record. The
// first free record is then taken; otherwise null is returned.
DecalAttachRecord* CFBehaviourDecalSystem::TakeAttachRecord()
{
    if (!attachRecords)
        return nullptr;
    if (attachedCount >= maximumAttached)
    {
        if (!(options & DECAL_OPTION_RECYCLE))
            return nullptr;
        FreeDecal(FindOldest(DECAL_OLDEST_ATTACHED));
    }
    for (int32_t i = 0; i < maximumAttached; ++i)
        if (!attachRecords[i].inUse)
        {
            attachRecords[i].inUse = 1;
            ++attachedCount;
            return &attachRecords[i];
        }
    return nullptr;
}

DecalFacingRecord* CFBehaviourDecalSystem::TakeFacingRecord()
{
    if (!facingRecords)
        return nullptr;
    if (facingCount >= maximumFacing)
    {
        // Without live decals there is nothing to recycle, so a full table returns null.
        if (!(options & DECAL_OPTION_RECYCLE) || liveDecals == 0)
            return nullptr;
        FreeDecal(FindOldest(DECAL_OLDEST_FACING));
    }
    for (int32_t i = 0; i < maximumFacing; ++i)
        if (!facingRecords[i].inUse)
        {
            facingRecords[i].inUse = 1;
            ++facingCount;
            return &facingRecords[i];
        }
    return nullptr;
}

// A decal holds at most one attach or facing record, because AttachToNode and MakeFacing refuse
// decals that already hold either. The matching count drops and both flags clear.
void CFBehaviourDecalSystem::ReturnRecord(DecalRecord* r)
{
    if (!r->record)
        return;
    if (r->flags & DECAL_ATTACHED)
    {
        static_cast<DecalAttachRecord*>(r->record)->inUse = 0;
        --attachedCount;
    }
    else if (r->flags & DECAL_FACES_CAMERA)
    {
        static_cast<DecalFacingRecord*>(r->record)->inUse = 0;
        --facingCount;
    }
    r->record = nullptr;
    r->flags &= uint8_t(~(DECAL_ATTACHED | DECAL_FACES_CAMERA));
}

// Corners go to the slots after the leading copy; colour and texture coordinates are kept. Touch
// with count+1 then repeats the last corner over the padding and the trailing copy, and the
// leading copy takes the first corner.
void CFBehaviourDecalSystem::WriteCorners(DecalRecord* r, const Vec4* corners, uint32_t count,
                                          const Vec4& normal)
{
    DecalVertex* v = &vertices[r->firstVertex + 1];
    for (uint32_t k = 0; k < count; ++k)
    {
        v[k].position[0] = corners[k].x;
        v[k].position[1] = corners[k].y;
        v[k].position[2] = corners[k].z;
        v[k].normal[0] = normal.x;
        v[k].normal[1] = normal.y;
        v[k].normal[2] = normal.z;
    }
    Touch(r->firstVertex, count + 1);
    vertices[r->firstVertex] = v[0];
}

namespace
{
// The real vertices of a decal: its run less the two joining copies.
uint32_t CornerCount(const DecalRecord* r)
{
    // The result is capped at 6, the size of the buffer UpdateAttached fills; a quad's 6 vertices
    // give 4.
    const uint32_t n = r->vertexCount >= 2 ? r->vertexCount - 2u : 0u;
    return n > 6 ? 6 : n;
}
} // namespace

// Corners and normal are stored in the target's local space through the inverse of its committed
// transform. They are stored as given when alreadyLocal is set or the node has no transform.
// Unused decals and decals already attached or facing are refused.
bool CFBehaviourDecalSystem::AttachToNode(DecalRecord* r, CFWorldNode* target, bool alreadyLocal)
{
    if (!r || !(r->flags & DECAL_IN_USE) || !target || (r->flags & (DECAL_ATTACHED | DECAL_FACES_CAMERA)))
        return false;
    DecalAttachRecord* a = TakeAttachRecord();
    if (!a)
        return false;
    a->node = target;
    r->record = a;
    r->flags |= DECAL_ATTACHED;
    const DecalVertex* v = &vertices[r->firstVertex + 1];
    Matrix44 m, inv;
    const bool have = !alreadyLocal && NodeMatrix(target, m, &inv);
    const uint32_t count = CornerCount(r);
    for (uint32_t k = 0; k < count; ++k)
    {
        const Vec4 p = {v[k].position[0], v[k].position[1], v[k].position[2], 1.0f};
        a->corners[k] = have ? PointTimes(p, inv, 1.0f) : p;
    }
    const Vec4 n = {v[0].normal[0], v[0].normal[1], v[0].normal[2], 0.0f};
    a->normal = have ? PointTimes(n, inv, 0.0f) : n;
    return true;
}

// Each attached decal is placed again by taking its local corners and normal through the node's
// current matrix. A node without a transform leaves its decal where it was.
void CFBehaviourDecalSystem::UpdateAttached()
{
    for (uint32_t i = 0; i < recordCapacity; ++i)
    {
        DecalRecord& r = records[i];
        if ((r.flags & (DECAL_IN_USE | DECAL_ATTACHED)) != (DECAL_IN_USE | DECAL_ATTACHED) || !r.record)
            continue;
        const DecalAttachRecord* a = static_cast<const DecalAttachRecord*>(r.record);
        Matrix44 m;
        if (!NodeMatrix(a->node, m, nullptr))
            continue;
        Vec4 placed[6];
        const uint32_t count = CornerCount(&r);
        for (uint32_t k = 0; k < count; ++k)
            placed[k] = PointTimes(a->corners[k], m, 1.0f);
        WriteCorners(&r, placed, count, PointTimes(a->normal, m, 0.0f));
    }
}

// A null target frees every attached decal; otherwise only those on that node are freed. The
// decals are freed, not just detached.
void CFBehaviourDecalSystem::DetachAll(CFWorldNode* target)
{
    for (uint32_t i = 0; i < recordCapacity; ++i)
    {
        DecalRecord& r = records[i];
        if ((r.flags & (DECAL_IN_USE | DECAL_ATTACHED)) != (DECAL_IN_USE | DECAL_ATTACHED))
            continue;
        const DecalAttachRecord* a = static_cast<const DecalAttachRecord*>(r.record);
        if (!target || (a && a->node == target))
            FreeDecal(&r);
    }
}

// A negative threshold or distance takes the system's defaults. The centre is the mean of the
// corners, so a quad turns about its own position. The decal is aimed at once.
bool CFBehaviourDecalSystem::MakeFacing(DecalRecord* r, float threshold, float distance, const Vec4& camera)
{
    if (!r || !(r->flags & DECAL_IN_USE) || (r->flags & (DECAL_ATTACHED | DECAL_FACES_CAMERA)))
        return false;
    DecalFacingRecord* f = TakeFacingRecord();
    if (!f)
        return false;
    r->record = f;
    r->flags |= DECAL_FACES_CAMERA;
    f->threshold = threshold < 0.0f ? facingThreshold : threshold;
    f->distance = distance < 0.0f ? facingDistance : distance;
    const DecalVertex* v = &vertices[r->firstVertex + 1];
    f->facing = {v[0].normal[0], v[0].normal[1], v[0].normal[2], 0.0f};
    const uint32_t count = CornerCount(r);
    f->centre = {0.0f, 0.0f, 0.0f, 1.0f};
    for (uint32_t k = 0; k < count; ++k)
    {
        f->corners[k] = {v[k].position[0], v[k].position[1], v[k].position[2], 1.0f};
        f->centre.x += f->corners[k].x / float(count);
        f->centre.y += f->corners[k].y / float(count);
        f->centre.z += f->corners[k].z / float(count);
    }
    AimAt(r, camera);
    return true;
}

void CFBehaviourDecalSystem::AimAt(DecalRecord* r, const Vec4& point)
{
    if (!r || !(r->flags & DECAL_FACES_CAMERA) || !r->record)
        return;
    DecalFacingRecord* f = static_cast<DecalFacingRecord*>(r->record);
    const Vec4 d = {point.x - f->centre.x, point.y - f->centre.y, point.z - f->centre.z, 0.0f};
    const float l = std::sqrt(Dot(d, d));
    if (l < QM_SMALL)
        return;
    const Vec4 u = {d.x / l, d.y / l, d.z / l, 0.0f};
    // The turn is skipped when the camera is beyond the distance (or the distance is 0 or less),
    // the threshold is below 1, and the facing is already within the threshold cosine. With
    // threshold 0.5, a camera 70 degrees off (cosine about 0.34) is turned to.
    if ((f->distance <= 0.0f || l > f->distance) && f->threshold < 1.0f && Dot(u, f->facing) >= f->threshold)
        return;
    // The turn that takes the current facing onto u, about the centre.
    Vec4 axis = {f->facing.y * u.z - f->facing.z * u.y, f->facing.z * u.x - f->facing.x * u.z,
                 f->facing.x * u.y - f->facing.y * u.x, 0.0f};
    float s = std::sqrt(Dot(axis, axis));
    const float c = Dot(f->facing, u);
    // The sine comes from the cross product and the cosine from the dot product. Parallel and
    // already facing means there is nothing to do.
    if (s < 1e-6f)
    {
        if (c > 0.0f)
            return;
        // Opposite: half a turn about any axis across the facing.
        axis = std::fabs(f->facing.y) < 0.9f ? Vec4{-f->facing.z, 0.0f, f->facing.x, 0.0f}
                                             : Vec4{0.0f, f->facing.z, -f->facing.y, 0.0f};
        s = std::sqrt(Dot(axis, axis));
        axis = {axis.x / s, axis.y / s, axis.z / s, 0.0f};
        s = 0.0f;
    }
    else
        axis = {axis.x / s, axis.y / s, axis.z / s, 0.0f};
    // Corners turn about the centre, and the new facing becomes the normal written to every
    // corner.
    const uint32_t count = CornerCount(r);
    for (uint32_t k = 0; k < count; ++k)
    {
        const Vec4 rel = {f->corners[k].x - f->centre.x, f->corners[k].y - f->centre.y,
                          f->corners[k].z - f->centre.z, 0.0f};
        const Vec4 t = Turn(rel, axis, c, s);
        f->corners[k] = {f->centre.x + t.x, f->centre.y + t.y, f->centre.z + t.z, 1.0f};
    }
    f->facing = u;
    WriteCorners(r, f->corners, count, u);
}

ClassFactoryEntry* RegisterDecalSystemBehaviourClass()
{
    return RegisterBehaviourClass("CFBehaviourDecalSystem", uint32_t(sizeof(CFBehaviourDecalSystem)),
                                  uint32_t(alignof(CFBehaviourDecalSystem)), 1,
                                  CreateBehaviourOf<CFBehaviourDecalSystem>);
}
