// Shape parameters copied into instances: each type's parameters change, the placement stays; compounds
// recurse and sphere sets copy each radius. Instances released by type.
#include "physics/dynamics/qGeometryInstance.h"

#include "kernel/qkMemory.h"
#include "physics/dynamics/qMassProperties.h"

#include "physics/collision/CollisionGeometry.h"
#include "physics/collision/ShapeData.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Builds a geometry record with every field zeroed except the shape type and data, so any
// children, counts and flags read as zero unless a test sets them.
CollisionGeometry GeometryOf(int type, void* data)
{
    CollisionGeometry g;
    std::memset(static_cast<void*>(&g), 0, sizeof g);
    g.shapeType = type;
    g.shapeData = data;
    return g;
}
} // namespace

// Each instance starts at the placement (5, 6, 7) with dummy sizes; after the copy its sizes match
// the source shape while its position and orientation still hold the instance's own values.
TEST(qGeometryInstance, EachTypeCopiesItsParametersAndKeepsItsPlace)
{
    const Vec4 at = {5, 6, 7, 1};
    // A quarter turn about y given only to the instances, so the checks can tell whether the copy
    // overwrote an orientation.
    const Quaternion turn = {0, 0.7071068f, 0, 0.7071068f};

    ShapeSphereData sphere = {{0, 0, 0, 1}, 2.0f}, sphereInstance = {at, 1.0f};
    CollisionGeometry g = GeometryOf(ShapeSphere, &sphere);
    qGeometryCopyParams(&g, &sphereInstance);
    EXPECT_EQ(sphereInstance.radius, 2.0f);
    EXPECT_EQ(sphereInstance.centre.x, 5.0f);

    // The capsule copy replaces radius 0.5 and height 3, while base.y keeps 6 from the placement
    // rather than the source's 0.
    ShapeCylinderData capsule = {{0, 0, 0, 1}, 0.5f, 3.0f}, capsuleInstance = {at, 1.0f, 1.0f};
    g = GeometryOf(ShapeCapsule, &capsule);
    qGeometryCopyParams(&g, &capsuleInstance);
    EXPECT_EQ(capsuleInstance.radius, 0.5f);
    EXPECT_EQ(capsuleInstance.height, 3.0f);
    EXPECT_EQ(capsuleInstance.base.y, 6.0f);

    ShapeOrientedCylinderData cylinder = {{0, 0, 0, 1}, {0, 0, 0, 1}, 0.25f, 4.0f};
    ShapeOrientedCylinderData cylinderInstance = {at, turn, 1.0f, 1.0f};
    g = GeometryOf(ShapeOrientedCylinder, &cylinder);
    qGeometryCopyParams(&g, &cylinderInstance);
    EXPECT_EQ(cylinderInstance.radius, 0.25f);
    EXPECT_EQ(cylinderInstance.height, 4.0f);
    EXPECT_EQ(cylinderInstance.orientation.y, turn.y);

    ShapeOrientedBoxData box = {{0, 0, 0, 1}, {0, 0, 0, 1}, {1, 2, 3}};
    ShapeOrientedBoxData boxInstance = {at, turn, {9, 9, 9}};
    g = GeometryOf(ShapeOrientedBox, &box);
    qGeometryCopyParams(&g, &boxInstance);
    EXPECT_EQ(boxInstance.halfExtents[2], 3.0f);
    EXPECT_EQ(boxInstance.centre.z, 7.0f);
    EXPECT_EQ(boxInstance.orientation.w, turn.w);

    // A plane has no separate placement, so the normal and offset come from the source: ny goes
    // from 0 to 1 and d from 0 to 2.
    ShapePlaneData plane = {0, 1, 0, 2}, planeInstance = {1, 0, 0, 0};
    g = GeometryOf(ShapePlane, &plane);
    qGeometryCopyParams(&g, &planeInstance);
    EXPECT_EQ(planeInstance.ny, 1.0f);
    EXPECT_EQ(planeInstance.d, 2.0f);

    // The source point (1, 1, 1) must not replace the instance's x of 5.
    ShapePointData point = {{1, 1, 1, 1}}, pointInstance = {at};
    g = GeometryOf(ShapePoint, &point);
    qGeometryCopyParams(&g, &pointInstance);
    EXPECT_EQ(pointInstance.position.x, 5.0f); // a point has nothing but its place
}

TEST(qGeometryInstance, CompoundsRecurseAndSphereSetsCopyEachRadius)
{
    // Instance centres 5 and 6 differ from the source's 0 and 1, so the check on to[1] shows only
    // the radii 1 and 2 are copied.
    ShapeSphereSetEntry from[2] = {{{0, 0, 0, 1}, 1.0f, {}}, {{1, 0, 0, 1}, 2.0f, {}}};
    ShapeSphereSetEntry to[2] = {{{5, 0, 0, 1}, 0.0f, {}}, {{6, 0, 0, 1}, 0.0f, {}}};
    ShapeSphereSetData set = {2, from}, setInstance = {2, to};
    CollisionGeometry g = GeometryOf(ShapeSphereSet, &set);
    qGeometryCopyParams(&g, &setInstance);
    EXPECT_EQ(to[0].radius, 1.0f);
    EXPECT_EQ(to[1].radius, 2.0f);
    EXPECT_EQ(to[1].centre.x, 6.0f);

    ShapeSphereData a = {{0, 0, 0, 1}, 3.0f}, b = {{0, 0, 0, 1}, 4.0f};
    ShapeSphereData ai = {{0, 0, 0, 1}, 0.0f}, bi = {{0, 0, 0, 1}, 0.0f};
    CollisionGeometry ga = GeometryOf(ShapeSphere, &a), gb = GeometryOf(ShapeSphere, &b);
    CollisionGeometry* children[2] = {&ga, &gb};
    // A compound's instance is an array of per-child instance pointers in child order; the copy
    // recurses through children with the matching entry, giving radii 3 and 4.
    void* instances[2] = {&ai, &bi};
    int compoundData = 0;
    CollisionGeometry compound = GeometryOf(ShapeCompound, &compoundData);
    compound.children = children;
    compound.childCount = 2;
    qGeometryCopyParams(&compound, instances);
    EXPECT_EQ(ai.radius, 3.0f);
    EXPECT_EQ(bi.radius, 4.0f);
    // A null geometry or a null instance array must return without touching memory; passing here
    // means no crash.
    qGeometryCopyParams(nullptr, instances);
    qGeometryCopyParams(&compound, nullptr);
}

TEST(qGeometryInstance, ReleaseFreesOwnInstancesOnly)
{
    ShapeSphereData sphere = {{0, 0, 0, 1}, 1.0f};
    CollisionGeometry g = GeometryOf(ShapeSphere, &sphere);
    // With no body given, this allocates a separate instance for the sphere, which the release
    // below returns 0 for after freeing it.
    void* own = qBodyAllocWorldShape(nullptr, &g, nullptr);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(qGeometryReleaseInstance(&g, own), 0); // freed (ASan reports a leak otherwise)
    // Passing the geometry's own shapeData instead returns the shape type and leaves the data in
    // place.
    EXPECT_EQ(qGeometryReleaseInstance(&g, &sphere), ShapeSphere); // the geometry's own data stays
    // For these types the release returns the type unchanged even for a distinct pointer, so
    // nothing is freed.
    for (int type : {ShapeTriangleList, ShapeTriangleList2, ShapeUser, ShapeNone, ShapeInfinite})
    {
        CollisionGeometry none = GeometryOf(type, &sphere);
        int local = 0;
        EXPECT_EQ(qGeometryReleaseInstance(&none, &local), type);
    }
}
