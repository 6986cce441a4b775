// Shape data layouts, the size tables, collision geometry records and shape scaling.
#include "kernel/qmMatrix.h"
#include "kernel/qmQuaternion.h"
#include "physics/PhysicsTestUtil.h"
#include "physics/collision/CollisionGeometry.h"

#include <cmath>
#include <cstddef>

// The sizes and offsets fix where each field sits in the raw bytes. For example, a triangle's
// normal follows three 16-byte vertices (3 × 16 = 48), and a segment's end follows its 16-byte
// start.
TEST(CollisionGeometry, StoredLayouts)
{
    EXPECT_EQ(sizeof(ShapePointData), 16u);
    EXPECT_EQ(sizeof(ShapeSegmentData), 32u);
    EXPECT_EQ(offsetof(ShapeSegmentData, end), 16u);
    EXPECT_EQ(sizeof(ShapeTriangleData), 64u);
    EXPECT_EQ(offsetof(ShapeTriangleData, normal), 48u);
    EXPECT_EQ(sizeof(ShapePlaneData), 16u);
    // d comes after three 4-byte floats, so the plane record is four packed floats with no
    // padding.
    EXPECT_EQ(offsetof(ShapePlaneData, d), 12u);
    EXPECT_EQ(sizeof(ShapeBoxData), 32u);
    EXPECT_EQ(offsetof(ShapeBoxData, max), 16u);
    EXPECT_EQ(offsetof(ShapeCylinderData, radius), 16u);
    EXPECT_EQ(offsetof(ShapeCylinderData, height), 20u);
    EXPECT_EQ(offsetof(ShapeOrientedCylinderData, orientation), 16u);
    // An oriented cylinder's position and orientation each take 16 bytes, so radius lands at 32
    // and height right after it at 36.
    EXPECT_EQ(offsetof(ShapeOrientedCylinderData, radius), 32u);
    EXPECT_EQ(offsetof(ShapeOrientedCylinderData, height), 36u);
    EXPECT_EQ(offsetof(ShapeOrientedBoxData, orientation), 16u);
    EXPECT_EQ(offsetof(ShapeOrientedBoxData, halfExtents), 32u);
    EXPECT_EQ(offsetof(ShapeSphereData, radius), 16u);
    EXPECT_EQ(sizeof(ShapeSphereSetEntry), 32u);
    EXPECT_EQ(sizeof(ShapeCompoundPlacement), 32u);
    EXPECT_EQ(offsetof(ShapeCompoundPlacement, orientation), 16u);

    // Byte for byte: an upright capsule's 24 stored bytes.
    ShapeCylinderData c = {{1, 2, 3, 1}, 0.5f, 4};
    // Six 4-byte floats make 24 bytes: the four of the base, then radius, then height. memcmp
    // covers only those 24, so any padding past height is not compared.
    const float stored[6] = {1, 2, 3, 1, 0.5f, 4};
    EXPECT_EQ(std::memcmp(&c, stored, sizeof stored), 0);
}

// Every entry of both tables is checked against a literal, and a mismatch is reported with its
// index. The loop bounds must stay equal to the lengths of the expected arrays.
TEST(CollisionGeometry, SizeTables)
{
    const int16_t data[21] = {48, 48, 64, 48, 48, 452, 48, 48, 48, 48, 48,
                              48, 48, -1, 48, 48, 48,  24, 0,  0,  -1};
    const int16_t copy[18] = {16, 32, 64, 16, 48, 452, 24, 40, 32, 48, 32, 24, 40, -1, 48, 24, 40, 24};
    for (int i = 0; i < 21; ++i)
        EXPECT_EQ(ShapeDataSizeTable[i], data[i]) << i;
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(ShapeCopySizeTable[i], copy[i]) << i;
}

TEST(CollisionGeometry, InitCopy)
{
    // Types that cannot be copied: null, and a caller's record is not even touched.
    ShapeSphereSetData set = {0, nullptr};
    // 21 is one past the last index of the 21-entry data size table, and -1 is below the first.
    for (int type : {int(ShapeCompound), int(ShapeSphereSet), 21, -1})
    {
        alignas(CollisionGeometry) unsigned char record[sizeof(CollisionGeometry)];
        // The record is filled with poison so that IsPoison can show that not one byte was
        // written.
        std::memset(record, kPoisonByte, sizeof record);
        EXPECT_EQ(qCollisionGeometryInitCopy(reinterpret_cast<CollisionGeometry*>(record), type, &set, 1, 0,
                                             0, nullptr),
                  nullptr);
        EXPECT_TRUE(IsPoison(record, sizeof record)) << type;
    }
    // No data to copy: nothing allocated, the copy flag set.
    for (int type : {int(ShapeNone), int(ShapeInfinite)})
    {
        CollisionGeometry g;
        ASSERT_EQ(qCollisionGeometryInitCopy(&g, type, &set, 1, 0, 0, nullptr), &g);
        EXPECT_EQ(g.shapeData, nullptr);
        // GeometryIsotropic is masked out, so these types pass whether or not it is set.
        EXPECT_EQ(g.flags & ~GeometryIsotropic, GeometryPrivateCopy | GeometryCallerRecord);
        EXPECT_EQ(g.boundingRadius, type == ShapeNone ? 1.0f : 1e18f);
    }
    // A sphere's private copy: centred, the caller's data untouched.
    ShapeSphereData sphere = {{4, 5, 6, 1}, 2};
    // A null record makes the function allocate one itself. That is why GeometryCallerRecord is
    // missing from the flags checked below, and why Destroy frees the record.
    CollisionGeometry* g =
        qCollisionGeometryInitCopy(nullptr, ShapeSphere, &sphere, 0, 77, GeometryOwnsData, nullptr);
    ASSERT_NE(g, nullptr);
    EXPECT_NE(g->shapeData, &sphere);
    EXPECT_EQ(sphere.centre.x, 4.0f);
    const auto* copy = static_cast<const ShapeSphereData*>(g->shapeData);
    // The stored centre becomes the origin, with w kept at 1; the sphere's position moves into
    // referencePoint and centre.
    ExpectVecBits(copy->centre, {0, 0, 0, 1});
    EXPECT_EQ(copy->radius, 2.0f);
    ExpectVecBits(g->referencePoint, {4, 5, 6, 1});
    ExpectVecBits(g->centre, {4, 5, 6, 1});
    EXPECT_EQ(g->userWord, 77u);
    // A mass of 0 gives an inverse mass of 0 rather than a division by zero.
    EXPECT_EQ(g->mass, 0.0f);
    EXPECT_EQ(g->inverseMass, 0.0f);
    EXPECT_EQ(g->flags, GeometryOwnsData | GeometryPrivateCopy | GeometryIsotropic);
    qCollisionGeometryDestroy(g); // frees the copy and the record (checked by the sanitizer)
}

TEST(CollisionGeometry, InitAndDestroy)
{
    ShapePlaneData plane = {0, 1, 0, 2};
    CollisionGeometry g;
    // A mass of 4 gives an inverse mass of 1/4 = 0.25. The plane gets the same 1e18 bounding
    // radius as the infinite type, and zero inertia matrices.
    ASSERT_EQ(qCollisionGeometryInit(&g, ShapePlane, &plane, 4, 0, GeometryOwnsData, nullptr), &g);
    EXPECT_EQ(g.inverseMass, 0.25f);
    EXPECT_EQ(g.boundingRadius, 1e18f);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            EXPECT_EQ(g.inertia.m[r][c], 0.0f);
            EXPECT_EQ(g.inverseInertia.m[r][c], 0.0f);
        }
    // A caller's record is marked, never freed; its data is the caller's too here.
    g.flags &= ~GeometryOwnsData;
    qCollisionGeometryDestroy(&g);
    // The caller's record is kept, with GeometryDestroyed added, and shapeData still points at the
    // caller's plane.
    EXPECT_EQ(g.flags & (GeometryDestroyed | GeometryCallerRecord), GeometryDestroyed | GeometryCallerRecord);
    EXPECT_EQ(g.shapeData, &plane);

    // Held by a compound: destroying it does nothing.
    g.referenceCount = 1;
    g.flags = GeometryCallerRecord;
    qCollisionGeometryDestroy(&g);
    EXPECT_EQ(g.flags, GeometryCallerRecord);
}

TEST(CollisionGeometry, Scale)
{
    ShapeOrientedCylinderData capsule = {{1, 2, 3, 1}, {0, 0, 0, 1}, 0.5f, 4};
    // Position (1, 2, 3) × 2 = (2, 4, 6) with w kept at 1; radius 0.5 → 1 and height 4 → 8. The
    // quaternion is left as it is.
    qShapeScale(&capsule, ShapeOrientedCapsule, 2);
    ExpectVecBits(capsule.position, {2, 4, 6, 1});
    EXPECT_EQ(capsule.radius, 1.0f);
    EXPECT_EQ(capsule.height, 8.0f);
    EXPECT_EQ(capsule.orientation.w, 1.0f);

    ShapeTriangleData t = {{{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}}, {0.5f, 0.5f, 0.5f, 1}};
    // The vertices are multiplied by 3, but the normal stays bit for bit the same.
    qShapeScale(&t, ShapeTriangle, 3);
    ExpectVecBits(t.vertex[1], {0, 3, 0, 1});
    ExpectVecBits(t.normal, {0.5f, 0.5f, 0.5f, 1});

    ShapeOrientedBoxData box = {{1, 1, 1, 1}, {0, 0, 0, 1}, {1, 2, 3}};
    // The half extent 3 × 0.5 = 1.5, and the centre (1, 1, 1) becomes (0.5, 0.5, 0.5).
    qShapeScale(&box, ShapeOrientedBox, 0.5f);
    EXPECT_EQ(box.halfExtents[2], 1.5f);
    ExpectVecBits(box.centre, {0.5f, 0.5f, 0.5f, 1});

    ShapeSphereSetEntry spheres[2] = {{{1, 0, 0, 1}, 1, {}}, {{0, 2, 0, 1}, 2, {}}};
    ShapeSphereSetData set = {2, spheres};
    // The entries are scaled in place through the set's pointer: centre (0, 2, 0) becomes (0, 4,
    // 0) and radius 2 becomes 4.
    qShapeScale(&set, ShapeSphereSet, 2);
    EXPECT_EQ(spheres[1].radius, 4.0f);
    EXPECT_EQ(spheres[1].centre.y, 4.0f);

    // A factor of 1, and the types that have nothing to scale, leave the data alone.
    ShapePlaneData plane = {0, 1, 0, 2};
    // A plane's d stays 2 under a factor of 5.
    qShapeScale(&plane, ShapePlane, 5);
    EXPECT_EQ(plane.d, 2.0f);
    ShapeSphereData sphere = {{1, 1, 1, 1}, 1};
    qShapeScale(&sphere, ShapeSphere, 1);
    EXPECT_EQ(sphere.radius, 1.0f);
    ShapeUserData user = {};
    user.word = 3;
    qShapeScale(&user, ShapeUser, 5);
    EXPECT_EQ(user.word, 3u);
}

TEST(CollisionGeometry, CapsuleFromSegment)
{
    ShapeSegmentData s = {{1, 2, 3, 1}, {1, 2, 7, 1}};
    ShapeOrientedCylinderData c;
    // The capsule starts at the segment's start. Its height is the segment's length, 7 − 3 = 4,
    // along z.
    qShapeCapsuleFromSegment(c, s, 0.25f);
    ExpectVecBits(c.position, s.start);
    EXPECT_EQ(c.height, 4.0f);
    EXPECT_EQ(c.radius, 0.25f);
    // The capsule's +Y, turned into the world as an oriented shape's frame is, runs along the segment.
    Matrix44 m = qmIdentityMatrix;
    // The tolerance of 1e-6 allows for rounding in the quaternion built for the +Y to +Z turn.
    qmQuatToMatrix3x3Transposed(m, c.orientation);
    Vec4 axis = {0, 1, 0, 1};
    qmMatRotateVectorInPlace(m, axis);
    ExpectVecNear(axis, {0, 0, 1, 1}, 1e-6f, "axis");
}
