// The build steps of a system from a checked simulation-data block: bodies with their geometries, links to
// the animated model's nodes, joints, force generators, node records and per-body system types.
#include "physics/dynamics/SimulationData.h"

#include "actor/qActorIk.h"
#include "actor/qActorInstance.h"
#include "actor/qActorNodes.h"
#include "kernel/qkMemory.h"
#include "kernel/services/qkLog.h"
#include "physics/collision/CollisionGeometry.h"
#include "physics/collision/qCollideShapes.h"
#include "physics/collision/qShapeSpheres.h"
#include "physics/dynamics/ResponseCurve.h"
#include "physics/dynamics/SimTunables.h"
#include "physics/dynamics/SimWorldOps.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/SimulationForceGenerator.h"
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/qGeometryCompound.h"
#include "physics/dynamics/qJoint.h"
#include "physics/dynamics/qMassProperties.h"

#include <cmath>
#include <cstring>

namespace
{
// Unaligned reads of stored fields by byte offset within a record. SbP3 reads three floats and
// sets w to 1, making a point.
uint32_t SbU32(const uint8_t* p, uint32_t at)
{
    uint32_t v;
    std::memcpy(&v, p + at, 4);
    return v;
}
int32_t SbI32(const uint8_t* p, uint32_t at)
{
    return int32_t(SbU32(p, at));
}
float SbF32(const uint8_t* p, uint32_t at)
{
    float v;
    std::memcpy(&v, p + at, 4);
    return v;
}
Vec4 SbV4(const uint8_t* p, uint32_t at)
{
    Vec4 v;
    std::memcpy(&v, p + at, 16);
    return v;
}
Vec4 SbP3(const uint8_t* p, uint32_t at)
{
    return {SbF32(p, at), SbF32(p, at + 4), SbF32(p, at + 8), 1.0f};
}

// The build's own arrays use the simulation descriptor. Geometries default to the
// collision-geometry descriptor instead.
const AllocDesc* SbDesc(const SimDataBuildArgs& args)
{
    return args.desc ? args.desc : qkAllocDesc(QK_AD_SIMULATION);
}

uint32_t SbHeaderFlags(const SimDataView& v)
{
    return qSimDataU32(v, SimDataFlagsAt);
}

// Body records of the block: with a root record the first is not a body.
uint32_t SbBodyRecords(const SimDataView& v)
{
    // Read signed and cast back; validation refused negative counts.
    return uint32_t(qSimDataI32(v, SimDataBodyCountAt));
}
uint32_t SbFirstBodyRecord(const SimDataView& v)
{
    // Example: HasRoot with 5 records gives 1. Record 0 becomes the root body and records 1..4
    // become bodies 0..3. With no records the flag is ignored.
    return (SbHeaderFlags(v) & SimDataHasRoot) && SbBodyRecords(v) > 0 ? 1u : 0u;
}

// A body of the system's array, null past it (the array may not have been made).
SimulationBody* SbBodyAt(const SimulationSystem* s, uint32_t index)
{
    return s->bodies && index < uint32_t(s->bodyCount) ? s->bodies[index] : nullptr;
}

// The body a stored reference names: a key (header flag 0x4) or an index counted from the first body record;
// the root record answers the root body. Null when out of range.
SimulationBody* SbResolveBody(const SimulationSystem* s, const SimDataView& v, int32_t ref, bool plusOne = true)
{
    // Key search runs over every record, the root record included. Index refs subtract the root
    // offset unless plusOne is false.
    const uint32_t first = SbFirstBodyRecord(v);
    if (SbHeaderFlags(v) & SimDataByKey)
    {
        for (uint32_t i = 0; i < SbBodyRecords(v); ++i)
            if (SbU32(qSimDataBody(v, i), 36) == uint32_t(ref))
                return i < first ? s->rootBody : SbBodyAt(s, i - first);
        return nullptr;
    }
    // Example with a root: ref 0 gives index -1, which answers the root body, and ref 3 gives body
    // 2. Without a root, or with plusOne false, -1 is out of range.
    const int64_t index = int64_t(ref) - (plusOne ? int64_t(first) : 0);
    if (index == -1 && first && plusOne)
        return s->rootBody;
    if (index < 0 || index >= s->bodyCount)
        return nullptr;
    return SbBodyAt(s, uint32_t(index));
}

// The index in the system's body array, -1 for none or the root.
int32_t SbBodyIndex(const SimulationSystem* s, const SimulationBody* b)
{
    // Linear search; a null body answers -1 at once.
    for (int32_t i = 0; b && i < s->bodyCount; ++i)
        if (s->bodies[i] == b)
            return i;
    return -1;
}

// A native triangle list over copies of the stored triangles (the block is 4-byte aligned and read only).
CollisionGeometry* SbTriangleListGeometry(const SimDataView& v, uint32_t entry, float mass, const AllocDesc* d)
{
    const uint8_t* e = qSimDataShape(v, entry);
    const int32_t n = SbI32(e, SimShapeDataAt);
    // The header size is rounded up to 16 so the copied triangles start 16-byte aligned. Header
    // and triangles share one allocation.
    const size_t head = (sizeof(ShapeTriangleListData) + 15) & ~size_t(15);
    auto* block = static_cast<uint8_t*>(
        qkAllocate(head + sizeof(ShapeTriangleData) * size_t(n), d, QK_KIND_RAW, 16, "Simulation data"));
    if (!block)
        return nullptr;
    auto* list = reinterpret_cast<ShapeTriangleListData*>(block);
    std::memset(static_cast<void*>(list), 0, sizeof *list);
    list->count = n;
    list->flags = SbU32(e, SimShapeDataAt + 8);
    list->boundingCentre = SbV4(e, SimShapeDataAt + 16);
    list->triangles = n > 0 ? reinterpret_cast<ShapeTriangleData*>(block + head) : nullptr;
    list->triangleBoxes = nullptr; // the stored pointer word is never read
    if (n > 0)
        std::memcpy(static_cast<void*>(list->triangles), qSimDataTriangles(v, entry),
                    sizeof(ShapeTriangleData) * size_t(n));
    // Bounds are computed from the copies, since the stored box pointer is not used.
    qTriangleListComputeBounds(list);
    // GeometryOwnsData hands the block to the geometry. Only when creation fails is it freed here.
    CollisionGeometry* g = qCollisionGeometryInit(nullptr, SbI32(e, 0), list, mass, 0, GeometryOwnsData, d);
    if (!g)
        qkFree(block);
    return g;
}

// The types whose stored shape data is copied into a new geometry. SbEntryGeometry logs and skips
// any other type.
bool SbCopied(int32_t type)
{
    switch (type)
    {
    case ShapePoint:
    case ShapeSegment:
    case ShapeTriangle:
    case ShapePlane:
    case ShapeCylinder:
    case ShapeOrientedCylinder:
    case ShapeBox:
    case ShapeOrientedBox:
    case ShapeSphere:
    case ShapeCapsule:
    case ShapeOrientedCapsule:
    case ShapeCone:
    case ShapeOrientedCone:
        return true;
    default:
        return false;
    }
}

// The sphere builders choose their count from the shape's proportions: a stored shape far longer than it is
// thick would ask for a set of any size.
bool SbSpheresSane(const CollisionGeometry* g)
{
    // For the plain cylinder-like kinds, float 5 may be at most 256 times float 4. Example: 0.5
    // and 100 passes; 0.5 and 200 fails, since the limit is 128.
    constexpr float kMostSpheresAlong = 256.0f;
    constexpr float kLargest = 1e6f; // past this the builders' sums overflow
    const float* f = static_cast<const float*>(g->shapeData);
    float a, b, c;
    switch (g->shapeType)
    {
    case ShapeCylinder:
    case ShapeCapsule:
    case ShapeCone:
        return f[4] > 0.0f && f[4] <= kLargest && f[5] >= 0.0f && f[5] <= kMostSpheresAlong * f[4];
    case ShapeOrientedCylinder:
    case ShapeOrientedCapsule:
    case ShapeOrientedCone:
        return f[8] > 0.0f && f[8] <= kLargest && f[9] >= 0.0f && f[9] <= kMostSpheresAlong * f[8];
    case ShapeBox:
        // The box uses the differences of its two corner triples; the oriented box uses the
        // absolute values of words 8..10.
        a = std::fabs(f[4] - f[0]), b = std::fabs(f[5] - f[1]), c = std::fabs(f[6] - f[2]);
        break;
    case ShapeOrientedBox:
        a = std::fabs(f[8]), b = std::fabs(f[9]), c = std::fabs(f[10]);
        break;
    default:
        return false;
    }
    // Example: sides 1, 2 and 300 fail because 300 > 256 * 1. A zero side also fails.
    const float least = std::fmin(a, std::fmin(b, c)), most = std::fmax(a, std::fmax(b, c));
    return least > 0.0f && most <= kLargest && most <= kMostSpheresAlong * least;
}

ShapeSphereSetData* SbSpheres(const CollisionGeometry* g, const AllocDesc* d)
{
    if (!SbSpheresSane(g))
    {
        qkLog("Simulation data: a shape of type %d too thin for a sphere set gives no geometry\n",
              g->shapeType);
        return nullptr;
    }
    switch (g->shapeType)
    {
    case ShapeCylinder:
    case ShapeOrientedCylinder:
        return qShapeSpheresFromCylinder(g, 0, d);
    case ShapeCapsule:
    case ShapeOrientedCapsule:
        return qShapeSpheresFromCapsule(g, 0, d);
    case ShapeCone:
    case ShapeOrientedCone:
        return qShapeSpheresFromCone(g, 0, d);
    case ShapeBox:
    case ShapeOrientedBox:
        return qShapeSpheresFromBox(g, 0, d);
    default:
        return nullptr;
    }
}

// One entry's geometry, or null (logged) for a type that is not built.
CollisionGeometry* SbEntryGeometry(const SimDataView& v, uint32_t entry, const SimDataBuildArgs& args,
                                 bool* noRotation)
{
    const uint8_t* e = qSimDataShape(v, entry);
    const int32_t type = SbI32(e, 0);
    const uint8_t flags = e[8];
    const AllocDesc* d = args.desc ? args.desc : qkAllocDesc(QK_AD_COLLISION_GEOMETRY);
    float mass = SbF32(e, 4);
    // Unless the entry's mass is absolute, the caller's massScale multiplies it.
    if (!(flags & SimEntryAbsoluteMass))
        mass *= args.massScale;
    if (type == ShapeTriangleList || type == ShapeTriangleList2)
    {
        // A triangle list with the sphere-set flag gives no geometry.
        if (flags & SimEntrySphereSet)
            return nullptr;
        return SbTriangleListGeometry(v, entry, mass, d);
    }
    if (!SbCopied(type))
    {
        qkLog("Simulation data: shape entry %u of type %d is not built\n", entry, type);
        return nullptr;
    }
    // Stored shape data is 4-byte aligned: copy it into an aligned record first.
    alignas(16) uint8_t data[SimShapeDataBytes];
    std::memcpy(data, e + SimShapeDataAt, SimShapeDataBytes);
    // The copy is the geometry's to free.
    CollisionGeometry* g = qCollisionGeometryInitCopy(nullptr, type, data, mass, 0, GeometryOwnsData, d);
    if (!g || !(flags & SimEntrySphereSet))
        return g;
    // The set is built from the copied shape, whose geometry is then dropped. Its reference point
    // is saved first because g is not used after the destroy.
    ShapeSphereSetData* set = SbSpheres(g, d);
    const Vec4 shift = g->referencePoint;
    qCollisionGeometryDestroy(g);
    // An empty or failed set gives no geometry.
    if (!set || set->count <= 0)
    {
        qkFree(set);
        return nullptr;
    }
    // The spheres were made about the centred shape: put them back where the stored shape lies.
    for (int32_t i = 0; i < set->count; ++i)
    {
        set->spheres[i].centre.x += shift.x;
        set->spheres[i].centre.y += shift.y;
        set->spheres[i].centre.z += shift.z;
    }
    // Each sphere carries mass / count; the set's mass is their sum.
    const float each = mass / float(set->count);
    CollisionGeometry* s = qCollisionGeometryInit(nullptr, ShapeSphereSet, set, each * float(set->count), 0,
                                                  GeometryOwnsData | GeometrySphereSetOf, d);
    if (!s)
    {
        qkFree(set);
        return nullptr;
    }
    // Only the plain capsule type sets this, not the oriented one. The flag is shared by all
    // entries of a body, so one such capsule makes the whole body non-rotating.
    if (type == ShapeCapsule)
        *noRotation = true;
    return s;
}

// The entries of one body record: by key, or the first entry and its chain.
int SbBodyEntries(const SimDataView& v, const uint8_t* body, uint32_t* out, uint32_t room)
{
    const uint32_t shapes = qSimDataU32(v, SimDataShapeCountAt);
    int n = 0;
    if (SbHeaderFlags(v) & SimDataByKey)
    {
        const uint32_t key = SbU32(body, 36);
        // Every entry whose word 16 equals the body's key, up to room.
        for (uint32_t i = 0; i < shapes && uint32_t(n) < room; ++i)
            if (SbU32(qSimDataShape(v, i), 16) == key)
                out[n++] = i;
        return n;
    }
    int32_t i = SbI32(body, 32);
    // Chains were checked to end within the entry count.
    while (i >= 0 && uint32_t(n) < room)
    {
        out[n++] = uint32_t(i);
        const uint8_t* e = qSimDataShape(v, uint32_t(i));
        i = (e[8] & SimEntryChain) ? SbI32(e, 12) : -1;
    }
    return n;
}

SimulationBody* SbBuildBody(SimulationSystem* s, const SimDataView& v, uint32_t record,
                          const SimDataBuildArgs& args)
{
    const uint8_t* r = qSimDataBody(v, record);
    const uint32_t shapes = qSimDataU32(v, SimDataShapeCountAt);
    // Up to 16 entries fit on the stack. With more shapes, one slot per shape is allocated so
    // every entry can be listed. If that allocation fails, count is 0 and the body gets no
    // geometry.
    uint32_t stackEntries[16];
    uint32_t* entries = stackEntries;
    if (shapes > 16)
        entries = static_cast<uint32_t*>(
            qkAllocate(sizeof(uint32_t) * shapes, SbDesc(args), QK_KIND_RAW, 4, "Simulation data"));
    const int count = entries ? SbBodyEntries(v, r, entries, shapes > 16 ? shapes : 16) : 0;
    bool noRotation = false;
    CollisionGeometry* geometry = nullptr;
    int made = 0;
    for (int i = 0; i < count; ++i)
    {
        CollisionGeometry* g = SbEntryGeometry(v, entries[i], args, &noRotation);
        if (!g)
            continue;
        // The first geometry built stands alone. Each later one is added to a compound, and the
        // add answers the compound to keep. A child that cannot be added is destroyed and not
        // counted.
        if (made == 0)
            geometry = g;
        else
        {
            CollisionGeometry* k = qCompoundAddChild(geometry, g, nullptr, nullptr, count, args.desc);
            if (!k)
            {
                qCollisionGeometryDestroy(g);
                continue;
            }
            k->flags |= GeometryOwnsChildren;
            geometry = k;
        }
        ++made;
    }
    if (entries != stackEntries)
        qkFree(entries);
    // Mass is recomputed only when a compound was made.
    if (made > 1)
        qGeometryUpdateMass(geometry);
    uint32_t flags = args.bodyFlags | BodyOwnsGeometry;
    if (r[52] & SimBodyStatic)
        flags &= ~uint32_t(BodyDynamic);
    if (noRotation)
        flags |= BodyNoRotation;
    // A body without geometry must not claim to own one.
    if (!geometry)
        flags &= ~uint32_t(BodyOwnsGeometry);
    // Material -1 takes the caller's default.
    const int32_t material = SbI32(r, 44);
    Quaternion q;
    // Orientation is in bytes 0..15 and position in 16..31 of the record.
    std::memcpy(&q, r, 16);
    const Vec4 p = SbV4(r, 16);
    SimulationBody* b = qBodyCreate(nullptr, geometry, &q, &p, flags,
                                    material == -1 ? args.defaultMaterial : material, 0, args.desc);
    if (!b)
    {
        if (geometry)
            qCollisionGeometryDestroy(geometry);
        return nullptr;
    }
    b->system = s;
    b->bodyId = SbI32(r, 48);
    const Vec4 offset = SbP3(r, 64);
    // The shape is recentred only for a non-zero stored offset.
    if (offset.x != 0.0f || offset.y != 0.0f || offset.z != 0.0f)
        qBodyRecentreShape(b, offset, -1, nullptr, 1, 0);
    uint32_t bits = 0;
    // Option bytes 56..61: each non-zero byte i sets bit i of the collision-node flags.
    for (int i = 0; i < 6; ++i)
        if (r[56 + i])
            bits |= 1u << i;
    CollisionNodeHandle node = {b->nodePage, b->nodeSlot, b->nodePageStorage};
    if (bits && node.storage)
        qCollisionNodeUpdateFlags(&node, bits, bits, 0, 0, 1, 0);
    return b;
}
} // namespace

int qSimDataSystemVariant(const SimDataView& view)
{
    if (!view.base)
        return -1;
    const uint32_t kind = qSimDataU32(view, SimDataKindAt);
    return kind <= 3 ? int(kind) : -1;
}

int qSimDataBuildBodies(SimulationSystem* s, const SimDataView& v, const SimDataBuildArgs& args)
{
    if (!s || !v.base)
        return 0;
    const uint32_t records = SbBodyRecords(v);
    const uint32_t first = SbFirstBodyRecord(v);
    const uint32_t n = records - first;
    // The flag is set when NoFollow is clear.
    if (!(SbHeaderFlags(v) & SimDataNoFollow))
        s->flags |= 0x100000;
    // A header made with room for the bodies keeps its array.
    const bool inPlace = s->bodies && n > 0 && s->bodyCount >= int32_t(n);
    if (!inPlace)
    {
        s->bodies = nullptr;
        s->bodyCount = 0;
    }
    s->firstBody = nullptr;
    s->rootBody = nullptr;
    if (first)
    {
        s->rootBody = SbBuildBody(s, v, 0, args);
        if (s->rootBody)
            s->rootBody->system = s;
    }
    // With only a root record, no array is made.
    if (n == 0)
        return s->rootBody ? 1 : 0;
    if (!inPlace)
        s->bodies = static_cast<SimulationBody**>(qkAllocate(sizeof(SimulationBody*) * n, SbDesc(args),
                                                             QK_KIND_RAW, alignof(void*), "Simulation bodies"));
    // A failed allocation answers 0 even when the root was built.
    if (!s->bodies)
        return 0;
    int made = 0;
    for (uint32_t i = 0; i < n; ++i)
    {
        SimulationBody* b = SbBuildBody(s, v, first + i, args);
        s->bodies[i] = b;
        made += b ? 1 : 0;
    }
    // Slots of bodies that failed stay null but are still counted, so firstBody may be null.
    s->bodyCount = int32_t(n);
    s->firstBody = s->bodies[0];
    // Counts built bodies, root included.
    return made + (s->rootBody ? 1 : 0);
}

void qSimDataLinkBodies(SimulationSystem* s, const SimDataView& v, const SimDataBuildArgs& args)
{
    if (!s || !v.base)
        return;
    const uint32_t first = SbFirstBodyRecord(v);
    const uint32_t records = SbBodyRecords(v);
    // Every record is walked, the root record included.
    for (uint32_t i = 0; i < records; ++i)
    {
        SimulationBody* b = i < first ? s->rootBody : SbBodyAt(s, i - first);
        if (!b)
            continue;
        const uint8_t* r = qSimDataBody(v, i);
        const uint32_t own = SbU32(r, 36);
        const uint32_t link = SbU32(r, 40);
        SimulationBody* parent = nullptr;
        // The root and the first body get no parent. Every later body defaults to firstBody, then
        // climbs the actor's node ancestors. For each ancestor, link words (40) are searched first
        // and own keys (36) second, for another body whose record names that ancestor's hash.
        if (i > first)
        {
            parent = s->firstBody;
            NodeInstance* node = args.actor ? qActorFindNodeByHash(args.actor->nodes, own) : nullptr;
            for (NodeInstance* a = node ? node->parent : nullptr; a; a = a->parent)
            {
                SimulationBody* hit = nullptr;
                for (int pass = 0; pass < 2 && !hit; ++pass)
                    for (uint32_t j = first; j < records && !hit; ++j)
                        if (SbU32(qSimDataBody(v, j), pass == 0 ? 40 : 36) == a->nameHash &&
                            SbBodyAt(s, j - first) != b)
                            hit = SbBodyAt(s, j - first);
                if (hit)
                {
                    parent = hit;
                    break;
                }
            }
        }
        qBodyLinkModelNodes(b, args.actor, 0, int32_t(own), int32_t(link), parent, args.desc);
    }
}

int qSimDataBuildJoints(SimulationSystem* s, const SimDataView& v, const SimDataBuildArgs& args)
{
    if (!s || !v.base)
        return 0;
    const int32_t n = qSimDataI32(v, SimDataJointCountAt);
    // Reuse works as for bodies. jointCount restarts at 0 and rises only for kept joints, so it
    // counts built joints, not records.
    const bool inPlace = s->joints && n > 0 && s->jointCount >= n;
    if (!inPlace)
        s->joints = nullptr;
    s->jointCount = 0;
    if (n <= 0)
        return 0;
    if (!inPlace)
        s->joints = static_cast<JointRow**>(qkAllocate(sizeof(JointRow*) * size_t(n), SbDesc(args),
                                                       QK_KIND_RAW, alignof(void*), "Simulation joints"));
    if (!s->joints)
        return 0;
    const bool root = SbFirstBodyRecord(v) != 0;
    for (int32_t i = 0; i < n; ++i)
    {
        const uint8_t* r = qSimDataJoint(v, uint32_t(i));
        const uint8_t jointFlags = r[68];
        // With the world on side A, a stays null and only B is resolved.
        const bool worldA = (jointFlags & SimJointWorldSideA) != 0;
        const int32_t refA = SbI32(r, 4);
        const int32_t refB = SbI32(r, 8);
        // Index 0 with a root record is the root: not a joint of the system's bodies.
        const bool byKey = (SbHeaderFlags(v) & SimDataByKey) != 0;
        SimulationBody* a = nullptr;
        if (!worldA)
        {
            // Example with a root and index naming: refA 0 names the root and is skipped; refA 2
            // gives body 1. A joint on the root, or on a body that does not resolve, is dropped.
            a = (!byKey && root && refA == 0) ? nullptr : SbResolveBody(s, v, refA);
            if (a == s->rootBody)
                a = nullptr;
            if (!a)
                continue;
        }
        SimulationBody* b = (!byKey && root && refB == 0) ? nullptr : SbResolveBody(s, v, refB);
        if (b == s->rootBody)
            b = nullptr;
        if (!b)
            continue;
        // Both anchors are made relative to their body's geometry reference point; A only when it
        // is a body. SbV4 reads four words, so w is forced to 1.
        Vec4 anchorA = SbV4(r, 16);
        anchorA.w = 1.0f;
        if (!worldA && a->geometry)
        {
            anchorA.x -= a->geometry->referencePoint.x;
            anchorA.y -= a->geometry->referencePoint.y;
            anchorA.z -= a->geometry->referencePoint.z;
        }
        Vec4 anchorB = SbP3(r, 32);
        if (b->geometry)
        {
            anchorB.x -= b->geometry->referencePoint.x;
            anchorB.y -= b->geometry->referencePoint.y;
            anchorB.z -= b->geometry->referencePoint.z;
        }
        JointCreateParams params;
        std::memcpy(params.p, r + 80, sizeof params.p);
        uint32_t flags = JointEnabled | JointWorldParams;
        if (args.jointFlag200)
            flags |= 0x200;
        if (jointFlags & SimJointRecordForce)
            flags |= JointRecordForce;
        // rigid replaces the stored kind of every joint with a weld.
        const int32_t kind = args.rigid ? int32_t(JointWeld) : SbI32(r, 0);
        JointRow* row = qJointCreateOfKind(nullptr, a, b, &anchorA, &anchorB, flags, kind, &params, 0);
        if (!row)
            continue;
        // A spring (kind 22) answers its smaller record: only the leading row fields are its own.
        if (kind != JointSpring)
        {
            qJointSetSystemGroup(row, s->groupValue);
            JointRow* firstRow = qJointFirstRow(row);
            firstRow->resourceValue = SbI32(r, 64);
            firstRow->resourceId = SbI32(r, 12);
            const float breakForce = SbF32(r, 72);
            // A break force of 0 sets no break limit.
            if (breakForce != 0.0f)
                qJointSetBreakLimits(row, JointBreakForceAbove, breakForce, 0.0f, 0);
        }
        // Kept joints are packed, so a stored joint index and a built joint index agree only while
        // no earlier joint was dropped.
        s->joints[s->jointCount++] = row;
    }
    return s->jointCount;
}

namespace
{
// Puts the bodies a list names into the block's list at listAt (room entries); entries out of range are
// dropped, a list longer than the room is cut with a log line. Answers the kept count.
int32_t SbBodyList(const SimulationSystem* s, const SimDataView& v, const uint8_t* r, uint32_t entriesAt,
                 int32_t n, uint8_t* block, uint32_t listAt, uint32_t room, int generator)
{
    // An entry that resolves to nothing, or to the root, gives -1 and is dropped without using
    // room. Example: room 4 with six valid entries keeps 4 and logs once.
    int32_t kept = 0;
    for (int32_t i = 0; i < n; ++i)
    {
        const int32_t index = SbBodyIndex(s, SbResolveBody(s, v, SbI32(r, entriesAt + 4 * uint32_t(i))));
        if (index < 0)
            continue;
        if (uint32_t(kept) >= room)
        {
            qkLog("Simulation data: generator %d body list cut to %u entries\n", generator, room);
            break;
        }
        std::memcpy(block + listAt + 4 * uint32_t(kept), &index, 4);
        ++kept;
    }
    return kept;
}

void SbCopy(uint8_t* block, uint32_t to, const uint8_t* r, uint32_t from, uint32_t bytes)
{
    std::memcpy(block + to, r + from, bytes);
}
} // namespace

int qSimDataBuildGenerators(SimulationSystem* s, const SimDataView& v, const SimDataBuildArgs& args)
{
    if (!s || !v.base)
        return 0;
    // Reuse works as for bodies. generatorCount is set to n before the loop and each slot is
    // nulled first, so a skipped record leaves a null slot.
    const int32_t n = qSimDataI32(v, SimDataGeneratorCountAt);
    const bool inPlace = s->generators && n > 0 && s->generatorCount >= n;
    if (!inPlace)
        s->generators = nullptr;
    s->generatorCount = 0;
    if (n <= 0)
        return 0;
    if (!inPlace)
        s->generators = static_cast<SimulationForceGenerator**>(
            qkAllocate(sizeof(SimulationForceGenerator*) * size_t(n), SbDesc(args), QK_KIND_RAW, alignof(void*),
                       "Simulation generators"));
    if (!s->generators)
        return 0;
    s->generatorCount = n;
    int made = 0;
    for (int32_t i = 0; i < n; ++i)
    {
        s->generators[i] = nullptr;
        const uint8_t* r = qSimDataGenerator(v, uint32_t(i));
        const int32_t type = SbI32(r, 0);
        // Only kinds 4, 5 and 6 are built; the others leave their slot null.
        if (type < 4 || type > 6)
            continue;
        SimulationBody* body = SbResolveBody(s, v, SbI32(r, 4));
        if (!body)
            continue;
        // The native parameter block is zeroed, so every field not filled reads 0.
        alignas(16) uint8_t block[176];
        std::memset(block, 0, sizeof block);
        ResponseCurve* curve = nullptr;
        if (type == 4)
        {
            SbCopy(block, 0, r, 16, 64);
            SbCopy(block, 68, r, 80, 4);
            SbCopy(block, 76, r, 84, 4);
            SbCopy(block, 80, r, 88, 12);
            SbCopy(block, 96, r, 104, 4);
            // The stored count at 108 and the list at 112 were bounded against the record by
            // validation.
            const int32_t kept =
                SbBodyList(s, v, r, 112, SbI32(r, 108), block, SimGen4BodyListAt, SimGen4BodyRoom, i);
            std::memcpy(block + 100, &kept, 4);
            SbCopy(block, 112, r, 128, 28);
            SbCopy(block, 104, r, 156, 4);
            curve = qResponseCurveCreate(nullptr, 13, SimDriveCurvePoints, SbF32(r, 100));
            // The curve pointer fills the last 8 bytes of the 176-byte block;
            // qSimDataReleaseSystem frees it.
            std::memcpy(block + SimGen4CurveAt, &curve, sizeof curve);
        }
        else if (type == 5)
        {
            SbCopy(block, 0, r, 16, 4);
            SbCopy(block, 8, r, 24, 24);
            SbCopy(block, 32, r, 64, 16);
            const int32_t count = SbI32(r, 20);
            int32_t wheels = 0, bodies = 0;
            for (int32_t k = 0; k < count; ++k)
            {
                // A ref that indexes a wheel joint among the built joints goes to the wheel list.
                // Any other ref is resolved as a body. Entries past the room are logged one by one
                // and skipped; the loop goes on.
                const int32_t ref = SbI32(r, 48 + 4 * uint32_t(k));
                const bool wheel =
                    ref >= 0 && ref < s->jointCount && s->joints[ref] && s->joints[ref]->kind == JointWheel;
                int32_t& kept = wheel ? wheels : bodies;
                const int32_t value = wheel ? ref : SbBodyIndex(s, SbResolveBody(s, v, ref));
                if (value < 0)
                    continue;
                if (uint32_t(kept) >= SimGen5ListRoom)
                {
                    qkLog("Simulation data: generator %d list cut to %u entries\n", i, SimGen5ListRoom);
                    continue;
                }
                std::memcpy(block + (wheel ? SimGen5WheelListAt : SimGen5BodyListAt) + 4 * uint32_t(kept),
                            &value, 4);
                ++kept;
            }
            // The counts say how many entries of each list are filled.
            std::memcpy(block + 4, &wheels, 4);
            std::memcpy(block + 32, &bodies, 4);
        }
        else
        {
            SbCopy(block, 0, r, 16, 64);
            SbCopy(block, 64, r, 100, 8);
            SbCopy(block, 76, r, 112, 4);
            SbCopy(block, 80, r, 120, 8);
            const int32_t kept =
                SbBodyList(s, v, r, 80, SbI32(r, 108), block, SimGen6BodyListAt, SimGen6BodyRoom, i);
            std::memcpy(block + 72, &kept, 4);
            // This body ref is taken without the root offset; -1 is stored when it names no body.
            const int32_t single = SbBodyIndex(s, SbResolveBody(s, v, SbI32(r, 96), false));
            std::memcpy(block + 104, &single, 4);
        }
        // On failure the curve is freed; it is null for kinds 5 and 6.
        SimulationForceGenerator* g = qForceGeneratorCreate(nullptr, type, block, 3, 0);
        if (!g)
        {
            qkFree(curve);
            continue;
        }
        g->generatorId = SbI32(r, 8);
        qForceGeneratorBind(g, body, nullptr, nullptr);
        s->generators[i] = g;
        ++made;
    }
    return made;
}

int qSimSystemApplyNodeRecords(const SimDataView& v, ActorInstance* actor)
{
    if (!v.base || !actor || !actor->nodes)
        return 0;
    const uint32_t n = qSimDataU32(v, SimDataNodeCountAt);
    int applied = 0;
    for (uint32_t i = 0; i < n; ++i)
    {
        const uint8_t* r = qSimDataNode(v, i);
        // The node is matched by the hash in word 84; records naming no node of the actor are
        // skipped.
        NodeInstance* node = qActorFindNodeByHash(actor->nodes, SbU32(r, 84));
        if (!node)
            continue;
        const float limits[4] = {SbF32(r, 88), SbF32(r, 92), SbF32(r, 96), SbF32(r, 100)};
        qActorEnableNodePhysics(node, actor->root, 1, SbF32(r, 64), SbF32(r, 68), SbF32(r, 72), SbF32(r, 76), nullptr,
                                0, SbU32(r, 80), limits);
        ++applied;
    }
    return applied;
}

void qSimDataAlignBodies(SimulationSystem* s, const SimDataView& v)
{
    if (!s || !v.base)
        return;
    const uint32_t first = SbFirstBodyRecord(v);
    // Starts at the first body record, so the root record is never aligned.
    for (uint32_t i = first; i < SbBodyRecords(v); ++i)
    {
        SimulationBody* b = SbBodyAt(s, i - first);
        const int32_t ref = SbI32(qSimDataBody(v, i), SimBodyParentAt);
        // -1 and 0 name no parent.
        if (!b || ref == 0 || ref == -1)
            continue;
        SimulationBody* parent = SbResolveBody(s, v, ref);
        if (!parent || parent == b || parent == s->rootBody)
            continue;
        b->alignTarget = parent;
        qBodyScaleInertia(b, {1.0f, 100.0f, 100.0f, 1.0f});
    }
}

void qSimDataApplyBodyTypes(SimulationSystem* s, const SimDataView& v)
{
    if (!s || !v.base)
        return;
    const uint32_t first = SbFirstBodyRecord(v);
    for (uint32_t i = first; i < SbBodyRecords(v); ++i)
    {
        // Only records with their own-type bit act: the water bit selects type 6, otherwise 0. The
        // system type is set only when it differs.
        const uint8_t options = qSimDataBody(v, i)[52];
        SimulationBody* b = SbBodyAt(s, i - first);
        if (!b || !(options & SimBodyOwnType))
            continue;
        const int type = (options & SimBodyWaterType) ? 6 : 0;
        if (s->type != type)
            qSimSystemSetType(s, type, b, 0, 0);
    }
}

int qSimDataBuildSystem(SimulationSystem* s, const SimDataView& v, const SimDataBuildArgs& args)
{
    // A block that selects no variant builds nothing.
    if (!s || qSimDataSystemVariant(v) < 0)
        return 0;
    // With no body records, only the node settings are applied, and the answer is still 1.
    if (SbBodyRecords(v) == 0)
    {
        qSimSystemApplyNodeRecords(v, args.actor);
        return 1;
    }
    // Bodies come first because every later step resolves against s->bodies. Generators come after
    // joints because kind 5 looks its references up in s->joints.
    qSimDataBuildBodies(s, v, args);
    qSimDataLinkBodies(s, v, args);
    qSimDataBuildJoints(s, v, args);
    qSimDataBuildGenerators(s, v, args);
    qSimSystemApplyNodeRecords(v, args.actor);
    qSimDataApplyBodyTypes(s, v);
    return 1;
}

void qSimDataReleaseSystem(SimulationSystem* s)
{
    if (!s)
        return;
    // Each kind-4 curve is freed before the array goes. Its pointer word is zeroed so the
    // generator's block no longer holds the freed address.
    for (int32_t i = 0; s->generators && i < s->generatorCount; ++i)
        if (SimulationForceGenerator* g = s->generators[i]; g && g->kind == 4)
        {
            ResponseCurve* curve;
            std::memcpy(&curve, g->parameters + SimGen4CurveAt, sizeof curve);
            qkFree(curve);
            std::memset(g->parameters + SimGen4CurveAt, 0, sizeof curve);
        }
    // Only the arrays are freed here; the bodies, joints and generators they point to are left
    // alone.
    qkFree(s->bodies);
    qkFree(s->joints);
    qkFree(s->generators);
    s->bodies = nullptr;
    s->joints = nullptr;
    s->generators = nullptr;
    s->bodyCount = s->jointCount = s->generatorCount = 0;
    s->firstBody = nullptr;
}
