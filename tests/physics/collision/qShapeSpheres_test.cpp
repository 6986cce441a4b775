// Sphere sets that fill cylinders, capsules, cones and boxes.
#include "physics/collision/qShapeSpheres.h"

#include "kernel/qkMemory.h"
#include "kernel/qmQuaternion.h"
#include "physics/collision/CollisionGeometry.h"

#include "../PhysicsTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
struct SpheresOwned
{
    ShapeSphereSetData* set;
    explicit SpheresOwned(ShapeSphereSetData* s) : set(s) {}
    ~SpheresOwned() { qkFree(set); }
};

CollisionGeometry SpheresGeometry(int type, void* data)
{
    CollisionGeometry g{};
    g.shapeType = type;
    g.shapeData = data;
    g.referencePoint = V(0, 0, 0, 0);
    return g;
}

TEST(ShapeSpheres, CubeWithTheChosenCount)
{
    ShapeBoxData cube{V(-1, -1, -1), V(1, 1, 1)};
    const CollisionGeometry g = SpheresGeometry(ShapeBox, &cube);
    SpheresOwned s(qShapeSpheresFromBox(&g, 0, nullptr));
    ASSERT_NE(s.set, nullptr);
    ASSERT_EQ(s.set->count, 9);
    // One block: the set's header, then the entries at byte 16; 9 x 32 + 16 bytes.
    EXPECT_EQ(reinterpret_cast<unsigned char*>(s.set->spheres) - reinterpret_cast<unsigned char*>(s.set), 16);
    const float signs[8][3] = {{1, 1, 1},  {1, 1, -1},  {1, -1, 1},  {1, -1, -1},
                               {-1, 1, 1}, {-1, 1, -1}, {-1, -1, 1}, {-1, -1, -1}};
    for (int i = 0; i < 8; ++i)
    {
        ExpectVecBits(s.set->spheres[i].centre,
                      V(0.5f * signs[i][0], 0.5f * signs[i][1], 0.5f * signs[i][2], 1));
        EXPECT_BITS(s.set->spheres[i].radius, 0.5f);
    }
    ExpectVecBits(s.set->spheres[8].centre, V(0, 0, 0, 1));
    EXPECT_BITS(s.set->spheres[8].radius, 0.95f);
}

TEST(ShapeSpheres, BoxCountsAndPlacement)
{
    ShapeBoxData slab{V(0, 0, 0), V(8, 1, 4)}; // half extents 4, 0.5, 2: the thin axis is y
    const CollisionGeometry g = SpheresGeometry(ShapeBox, &slab);
    {
        SpheresOwned s(qShapeSpheresFromBox(&g, 8, nullptr));
        ASSERT_NE(s.set, nullptr);
        EXPECT_EQ(s.set->count, 8); // corners only
    }
    {
        SpheresOwned s(qShapeSpheresFromBox(&g, 3, nullptr));
        ASSERT_NE(s.set, nullptr);
        EXPECT_LE(s.set->count, 4); // no corners: a grid near the wanted count
        for (int i = 0; i < s.set->count; ++i)
        {
            EXPECT_BITS(s.set->spheres[i].centre.y, 0.5f); // the middle plane
            EXPECT_BITS(s.set->spheres[i].radius, 0.95f * 0.5f);
        }
    }
    // Every sphere of a turned box lies inside it (its centre within the inset box).
    Quaternion q;
    qmQuatFromAxisAngle(q, V(0, 0, 1, 0), 0.5f);
    ShapeOrientedBoxData turned{V(1, 2, 3), q, {2, 0.5f, 1}};
    const CollisionGeometry t = SpheresGeometry(ShapeOrientedBox, &turned);
    SpheresOwned s(qShapeSpheresFromBox(&t, 0, nullptr));
    ASSERT_NE(s.set, nullptr);
    EXPECT_GT(s.set->count, 8);
    for (int i = 0; i < s.set->count; ++i)
    {
        Vec4 local = V(s.set->spheres[i].centre.x - 1, s.set->spheres[i].centre.y - 2,
                       s.set->spheres[i].centre.z - 3, 0);
        Quaternion back{-q.x, -q.y, -q.z, q.w};
        Vec4 l;
        qmQuatRotateVector(l, back, local);
        const float r = s.set->spheres[i].radius;
        EXPECT_LE(std::fabs(l.x) + r, 2.0f + 0.03f) << i;
        EXPECT_LE(std::fabs(l.z) + r, 1.0f + 0.03f) << i;
    }
}

TEST(ShapeSpheres, RoundShapes)
{
    // A cylinder no taller than its diameter is not approximated; a little taller gives two spheres.
    ShapeCylinderData squat{V(0, 0, 0), 1, 2};
    const CollisionGeometry gs = SpheresGeometry(ShapeCylinder, &squat);
    EXPECT_EQ(qShapeSpheresFromCylinder(&gs, 0, nullptr), nullptr);
    ShapeCylinderData tall{V(1, 0, 0), 1, 2.5f};
    const CollisionGeometry gt = SpheresGeometry(ShapeCylinder, &tall);
    {
        SpheresOwned s(qShapeSpheresFromCylinder(&gt, 0, nullptr));
        ASSERT_NE(s.set, nullptr);
        ASSERT_EQ(s.set->count, 2);
        ExpectVecBits(s.set->spheres[0].centre, V(1, 1, 0));
        ExpectVecBits(s.set->spheres[1].centre, V(1, 1.5f, 0));
        EXPECT_BITS(s.set->spheres[1].radius, 1.0f);
    }
    // A capsule of height 0: two spheres at one centre.
    ShapeCylinderData ball{V(0, 3, 0), 1, 0};
    const CollisionGeometry gb = SpheresGeometry(ShapeCapsule, &ball);
    {
        SpheresOwned s(qShapeSpheresFromCapsule(&gb, 0, nullptr));
        ASSERT_NE(s.set, nullptr);
        ASSERT_EQ(s.set->count, 2);
        ExpectVecBits(s.set->spheres[0].centre, s.set->spheres[1].centre);
    }
    // An oriented capsule lying along x runs its chain along x.
    Quaternion lying;
    qmQuatFromAxisAngle(lying, V(0, 0, 1, 0), -1.5707964f);
    ShapeOrientedCylinderData rod{V(0, 0, 0), lying, 0.5f, 4};
    const CollisionGeometry gr = SpheresGeometry(ShapeOrientedCapsule, &rod);
    {
        SpheresOwned s(qShapeSpheresFromCapsule(&gr, 5, nullptr));
        ASSERT_NE(s.set, nullptr);
        ASSERT_EQ(s.set->count, 5);
        EXPECT_NEAR(std::fabs(s.set->spheres[4].centre.x), 4.0f, 1e-5f);
        EXPECT_NEAR(s.set->spheres[2].centre.y, 0.0f, 1e-5f);
    }
    // A cone: at most 16, a larger wanted count ignored, a smaller one keeps the first spheres.
    ShapeCylinderData spike{V(0, 0, 0), 1, 50};
    const CollisionGeometry gc = SpheresGeometry(ShapeCone, &spike);
    SpheresOwned all(qShapeSpheresFromCone(&gc, 0, nullptr));
    ASSERT_NE(all.set, nullptr);
    EXPECT_LE(all.set->count, 16);
    SpheresOwned many(qShapeSpheresFromCone(&gc, 20, nullptr));
    ASSERT_NE(many.set, nullptr);
    EXPECT_EQ(many.set->count, all.set->count);
    SpheresOwned two(qShapeSpheresFromCone(&gc, 2, nullptr));
    ASSERT_NE(two.set, nullptr);
    ASSERT_EQ(two.set->count, 2);
    EXPECT_BITS(two.set->spheres[1].radius, all.set->spheres[1].radius);
    // Each cone sphere sits inside the cone: its radius the cone's at that height.
    for (int i = 0; i < all.set->count; ++i)
        EXPECT_NEAR(all.set->spheres[i].radius, 1.0f * (50 - all.set->spheres[i].centre.y) / 50, 1e-5f);
    // Wrong types give null.
    EXPECT_EQ(qShapeSpheresFromCone(&gt, 0, nullptr), nullptr);
    EXPECT_EQ(qShapeSpheresFromBox(&gt, 0, nullptr), nullptr);
}
} // namespace
