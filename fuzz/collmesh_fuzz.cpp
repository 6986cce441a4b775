// Collision-mesh entries through the fix-up and, when it passes, the box query and the contact tests of
// a sphere, a box, a falling point, a plane and the mesh itself against the mesh (grids, trees, groups).
#include "physics/collision/ContactRecord.h"
#include "physics/collision/ShapeData.h"
#include "physics/collision/ShapeMeshData.h"
#include "physics/collision/qCollideShapes.h"
#include "physics/collision/qCollisionMeshResource.h"
#include "physics/collision/qCollisionTreeQueryBox.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
constexpr int kCapacity = 32;
constexpr uint32_t kAll = CollideTime | CollidePoint | CollideNormal | CollideDepth;

float Mid(const ShapeMeshData* m, int a)
{
    return 0.5f * m->boundsMin[a] + 0.5f * m->boundsMax[a];
}

void Exercise(const ShapeMeshData* m)
{
    ContactRecord contacts[kCapacity];
    ShapeTriangleData triangles[kCapacity];
    int32_t indices[kCapacity];
    const Vec4 lo = {m->boundsMin[0] - 1.0f, m->boundsMin[1] - 1.0f, m->boundsMin[2] - 1.0f, 1.0f};
    const Vec4 hi = {m->boundsMax[0] + 1.0f, m->boundsMax[1] + 1.0f, m->boundsMax[2] + 1.0f, 1.0f};
    const Vec4 centre = {Mid(m, 0), Mid(m, 1), Mid(m, 2), 1.0f};
    const ShapeBoxData all{lo, hi};
    qCollisionTreeQueryBox(m, &all, triangles, kCapacity, indices, nullptr, 0);
    qCollisionTreeQueryBox(m, &all, triangles, kCapacity, nullptr, nullptr, 1);
    const ShapeSphereData sphere{centre, 0.5f * (hi.x - lo.x)};
    qCollideShapes(ShapeSphere, &sphere, ShapeMesh, m, nullptr, kAll, contacts, kCapacity, 0);
    const ShapeBoxData box{lo, centre};
    qCollideShapes(ShapeBox, &box, ShapeMesh, m, nullptr, kAll, contacts, kCapacity, 0);
    const ShapePointData point{{centre.x, hi.y, centre.z, 1.0f}};
    const Vec4 fall = {0.0f, lo.y - hi.y, 0.0f, 0.0f};
    qCollideShapes(ShapePoint, &point, ShapeMesh, m, &fall, kAll, contacts, kCapacity, 0);
    const ShapePlaneData plane{0.0f, 1.0f, 0.0f, centre.y};
    qCollideShapes(ShapeMesh, m, ShapePlane, &plane, nullptr, kAll, contacts, kCapacity, 0);
    qCollideShapes(ShapeMesh, m, ShapeMesh, m, nullptr, kAll, contacts, kCapacity, 0);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 48 || size > 1u << 20)
        return 0;
    // The package hands an entry over 16-byte aligned; exactly its bytes, so a read past them is seen.
    void* copy = nullptr;
    if (posix_memalign(&copy, 16, size) != 0)
        return 0;
    std::memcpy(copy, data, size);
    auto* image = static_cast<uint8_t*>(copy);
    image[7] &= uint8_t(~(MeshResourceStoredApart | MeshResourceFixedUp)); // inline; the loader clears bit 3
    CollisionMeshResource record;
    record.image = image;
    record.imageSize = uint32_t(size);
    record.nameHash = 0xF022;
    qCollisionMeshFixup(&record);
    if (const ShapeMeshData* m = qCollisionMeshPayload(&record))
    {
        Exercise(m);
        if (m->kind == MeshGroup)
            if (const auto* first = static_cast<const ShapeMeshData*>(qMeshSlot(m, MeshSlotStructure)))
                Exercise(first);
    }
    std::free(copy);
    return 0;
}
