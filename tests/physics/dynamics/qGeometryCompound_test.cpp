// Centring shape data, and compounds: children, placements, mass, capacity and release.
#include "kernel/qmQuaternion.h"
#include "physics/PhysicsTestUtil.h"
#include "physics/collision/CollisionGeometry.h"
#include "physics/dynamics/qGeometryCompound.h"

#include <cmath>

TEST(qGeometryCompound, Recentre)
{
    ShapeSegmentData seg = {{0, 0, 0, 1}, {0, 2, 0, 1}};
    CollisionGeometry g;
    qCollisionGeometryInit(&g, ShapeSegment, &seg, 1, 0, 0, nullptr);
    ExpectVecBits(seg.start, {0, -1, 0, 1});
    ExpectVecBits(seg.end, {0, 1, 0, 1});
    ExpectVecBits(g.referencePoint, {0, 1, 0, 1});
    ExpectVecBits(g.centre, {0, 1, 0, 1});

    // Upright shapes: the middle of the axis; oriented ones: the axis turned as the shape is.
    ShapeCylinderData cyl = {{1, 1, 1, 1}, 0.5f, 4};
    qCollisionGeometryInit(&g, ShapeCylinder, &cyl, 1, 0, 0, nullptr);
    ExpectVecBits(cyl.base, {0, -2, 0, 1});
    ExpectVecBits(g.referencePoint, {1, 3, 1, 1});
    const float h = 0.70710677f;
    ShapeOrientedCylinderData lying = {{0, 0, 0, 1}, {0, 0, h, h}, 0.5f, 4}; // a quarter about Z
    qCollisionGeometryInit(&g, ShapeOrientedCapsule, &lying, 1, 0, 0, nullptr);
    EXPECT_NEAR(std::fabs(g.referencePoint.x), 2.0f, 1e-6f);
    EXPECT_NEAR(g.referencePoint.y, 0.0f, 1e-6f);
    EXPECT_NEAR(lying.position.x, -g.referencePoint.x, 1e-6f);

    ShapeTriangleData tri = {{{0, 0, 0, 1}, {3, 0, 0, 1}, {0, 3, 0, 1}}, {0, 0, 1, 1}};
    qCollisionGeometryInit(&g, ShapeTriangle, &tri, 1, 0, 0, nullptr);
    ExpectVecBits(g.referencePoint, {1, 1, 0, 1});
    ExpectVecBits(tri.vertex[1], {2, -1, 0, 1});

    // Sphere sets by volume.
    ShapeSphereSetEntry spheres[2] = {{{0, 0, 0, 1}, 1, {}}, {{3, 0, 0, 1}, 2, {}}};
    ShapeSphereSetData set = {2, spheres};
    qCollisionGeometryInit(&g, ShapeSphereSet, &set, 1, 0, 0, nullptr);
    const float w0 = 4.1887903f * 1, w1 = 4.1887903f * 8;
    EXPECT_FLOAT_EQ(g.referencePoint.x, (w1 * 3) / (w0 + w1));
    EXPECT_FLOAT_EQ(spheres[1].centre.x, 3 - g.referencePoint.x);

    // Planes have no offset; triangle lists take their stored centre and keep their data.
    ShapePlaneData plane = {0, 1, 0, 5};
    qCollisionGeometryInit(&g, ShapePlane, &plane, 1, 0, 0, nullptr);
    ExpectVecBits(g.referencePoint, {0, 0, 0, 1});
    ShapeTriangleListData list = {};
    list.boundingCentre = {4, 5, 6, 1};
    qCollisionGeometryInit(&g, ShapeTriangleList, &list, 1, 0, 0, nullptr);
    ExpectVecBits(g.referencePoint, {4, 5, 6, 1});
    ExpectVecBits(list.boundingCentre, {4, 5, 6, 1});
}

namespace
{
CollisionGeometry* Ball(CollisionGeometry& g, ShapeSphereData& data, float mass)
{
    data = {{0, 0, 0, 1}, 1};
    return qCollisionGeometryInit(&g, ShapeSphere, &data, mass, 0, 0, nullptr);
}
} // namespace

TEST(qGeometryCompound, TwoChildren)
{
    ShapeSphereData d1, d3;
    CollisionGeometry c1, c3;
    Ball(c1, d1, 1);
    Ball(c3, d3, 3);
    CollisionGeometry* k = qCompoundAddChild(nullptr, &c1, nullptr, nullptr, 2, nullptr);
    ASSERT_NE(k, nullptr);
    const Vec4 at = {4, 0, 0, 1};
    ASSERT_EQ(qCompoundAddChild(k, &c3, &at, nullptr, 2, nullptr), k);
    EXPECT_EQ(k->shapeType, ShapeCompound);
    EXPECT_EQ(k->childCount, 2);
    EXPECT_EQ(k->mass, 4.0f);
    EXPECT_EQ(k->inverseMass, 0.25f);
    ExpectVecBits(k->referencePoint, {3, 0, 0, 1});
    const auto* slots = static_cast<const ShapeCompoundPlacement*>(k->shapeData);
    ExpectVecBits(slots[0].offset, {-3, 0, 0, 1});
    ExpectVecBits(slots[1].offset, {1, 0, 0, 1});
    EXPECT_EQ(slots[1].orientation.w, 1.0f);
    // The middle of the children's extents [-4, 2], in the compound's frame.
    ExpectVecBits(k->centre, {2, 0, 0, 1});
    EXPECT_EQ(k->boundingRadius, 4.0f);
    EXPECT_FLOAT_EQ(k->volume, 2 * 4.1887903f);
    EXPECT_FLOAT_EQ(k->inertia.m[0][0], 0.4f + 1.2f);
    EXPECT_FLOAT_EQ(k->inertia.m[1][1], 0.4f + 9 + 1.2f + 3);
    EXPECT_EQ(c1.referenceCount, 1);
    EXPECT_EQ(c3.referenceCount, 1);

    // Full: the third child is refused.
    ShapeSphereData d5;
    CollisionGeometry c5;
    Ball(c5, d5, 5);
    EXPECT_EQ(qCompoundAddChild(k, &c5, nullptr, nullptr, 2, nullptr), k);
    EXPECT_EQ(k->childCount, 2);
    EXPECT_EQ(c5.referenceCount, 0);

    // Released without owning its children: they are free to go.
    qCollisionGeometryDestroy(k);
    EXPECT_EQ(c1.referenceCount, 0);
    EXPECT_EQ(c1.flags & GeometryDestroyed, 0u);
}

TEST(qGeometryCompound, WrapsAGeometryAndSharesChildren)
{
    ShapeSphereData d1, d2;
    CollisionGeometry a, b;
    Ball(a, d1, 1);
    Ball(b, d2, 1);
    // A geometry that is not a compound becomes the first child of a new one.
    a.flags |= GeometryOwnsChildren; // the new compound takes the flags of its first child
    const Vec4 at = {0, 2, 0, 1};
    const float h = 0.70710677f;
    const Quaternion turn = {0, 0, h, h};
    CollisionGeometry* k1 = qCompoundAddChild(&a, &b, &at, &turn, 4, nullptr);
    ASSERT_NE(k1, nullptr);
    ASSERT_NE(k1, &a);
    EXPECT_EQ(k1->childCount, 2);
    EXPECT_EQ(k1->children[0], &a);
    EXPECT_EQ(k1->flags & (GeometryOwnsChildren | GeometryCallerRecord), GeometryOwnsChildren);
    EXPECT_EQ(static_cast<const ShapeCompoundPlacement*>(k1->shapeData)[1].orientation.z, h);

    // The same child in a second compound: it survives until both are gone.
    CollisionGeometry* k2 = qCompoundAddChild(nullptr, &b, nullptr, nullptr, 1, nullptr);
    ASSERT_NE(k2, nullptr);
    k2->flags |= GeometryOwnsChildren;
    EXPECT_EQ(b.referenceCount, 2);
    qCollisionGeometryDestroy(k1);
    EXPECT_EQ(a.flags & GeometryDestroyed, GeometryDestroyed);
    EXPECT_EQ(b.flags & GeometryDestroyed, 0u);
    EXPECT_EQ(b.referenceCount, 1);
    qCollisionGeometryDestroy(k2);
    EXPECT_EQ(b.flags & GeometryDestroyed, GeometryDestroyed);

    // No room at all: nothing is made.
    EXPECT_EQ(qCompoundAddChild(nullptr, &b, nullptr, nullptr, 0, nullptr), nullptr);
}
