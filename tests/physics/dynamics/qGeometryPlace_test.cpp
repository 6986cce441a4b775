// Placing shape instances: centre points turned and moved, local rotations after the shape's own, points,
// planes, compounds child by child, sphere sets, the body's bounds and its moved bit; and a capsule body
// whose instance stands on its centre of mass.
#include "physics/dynamics/qGeometryInstance.h"

#include "kernel/qmMatrix.h"
#include "kernel/qmQuaternion.h"
#include "physics/collision/CollisionGeometry.h"
#include "physics/collision/CollisionPools.h"
#include "physics/collision/ShapeData.h"
#include "physics/dynamics/SimWorldOps.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/qBodyLifecycle.h"
#include "physics/dynamics/qGeometryCompound.h"
#include "physics/dynamics/qMassProperties.h"
#include "physics/dynamics/qSimulationWorld.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// A quarter turn about z: x goes to (0, -1, 0) and y to (1, 0, 0) in the bodies' rotation convention.
Quaternion GpQuarterZ()
{
    Quaternion q;
    qmQuatFromAxisAngle(q, {0, 0, 1, 0}, 1.5707963f);
    return q;
}

Quaternion GpQuarterY()
{
    Quaternion q;
    qmQuatFromAxisAngle(q, {0, 1, 0, 0}, 1.5707963f);
    return q;
}

Vec4 GpTurned(const Quaternion& q, const Vec4& v)
{
    Matrix44 m, mt;
    qmQuatToMatrixAndTranspose(mt, m, q);
    Vec4 r;
    qmMatRotateVector(r, m, v);
    return r;
}

void GpExpectNear(const Vec4& got, float x, float y, float z, const char* what)
{
    EXPECT_NEAR(got.x, x, 1e-5f) << what;
    EXPECT_NEAR(got.y, y, 1e-5f) << what;
    EXPECT_NEAR(got.z, z, 1e-5f) << what;
}

// A bare body record holding only what the placement reads.
struct GpBody
{
    SimulationBody body;
    GpBody(uint32_t flags)
    {
        std::memset(static_cast<void*>(&body), 0, sizeof body);
        body.flags = flags;
        body.bounds = &body.ownBounds;
        body.state = BodyPlaceOnSleep | BodyAsleep;
    }
};

CollisionGeometry GpGeometry(int type, void* data, float radius)
{
    CollisionGeometry g;
    std::memset(static_cast<void*>(&g), 0, sizeof g);
    g.shapeType = type;
    g.shapeData = data;
    g.boundingRadius = radius;
    return g;
}
// A user shape's box: a unit cube about the position, shifted by the user word's x.
void GpUserBounds(void* user, const Vec4& p, const Quaternion&, ShapeBoxData* box)
{
    const float dx = *static_cast<const float*>(user);
    box->min = {p.x + dx - 1, p.y - 1, p.z - 1, 1};
    box->max = {p.x + dx + 1, p.y + 1, p.z + 1, 1};
}
} // namespace

TEST(GeometryPlace, AUserShapeKeepsItsDataAndTakesItsOwnBox)
{
    float shift = 10.0f;
    struct Case
    {
        const char* name;
        uint32_t flags;
        bool boundsFn;
        Vec4 min, max;
    };
    const Case cases[] = {
        {"moving shape: the user's box", BodyMovingShape, true, {10, 1, 2, 1}, {12, 3, 4, 1}},
        {"moving shape without a box function: the sphere", BodyMovingShape, false, {-2, -1, 0, 1}, {4, 5, 6, 1}},
        {"fixed shape: the sphere", 0, true, {-2, -1, 0, 1}, {4, 5, 6, 1}},
    };
    for (const Case& c : cases)
    {
        ShapeUserData data = {&shift, nullptr, nullptr, nullptr, c.boundsFn ? GpUserBounds : nullptr, 7};
        const ShapeUserData before = data;
        CollisionGeometry g = GpGeometry(ShapeUser, &data, 3.0f);
        GpBody b(c.flags);
        qGeometryPlace(&b.body, &g, &data, {1, 2, 3, 1}, GpQuarterZ(), nullptr, nullptr);
        EXPECT_EQ(std::memcmp(&data, &before, sizeof data), 0) << c.name;
        GpExpectNear(b.body.bounds->min, c.min.x, c.min.y, c.min.z, c.name);
        GpExpectNear(b.body.bounds->max, c.max.x, c.max.y, c.max.z, c.name);
        EXPECT_EQ(b.body.state, uint32_t(BodyAsleep)) << c.name;
    }
}

TEST(GeometryPlace, CentrePointsAndBoundsBySphereBoxOrTightBox)
{
    // A sphere whose data centre sits 1 above the origin, placed at (1, 2, 3) turned a quarter about z.
    ShapeSphereData data = {{0, 1, 0, 1}, 0.5f};
    CollisionGeometry g = GpGeometry(ShapeSphere, &data, 1.5f);
    struct Case
    {
        const char* name;
        uint32_t flags;
        Vec4 min, max;
    };
    const Case cases[] = {
        {"moving shape: its own box", BodyMovingShape, {1.5f, 1.5f, 2.5f, 1}, {2.5f, 2.5f, 3.5f, 1}},
        {"fixed shape: the placement's sphere", 0, {-0.5f, 0.5f, 1.5f, 1}, {2.5f, 3.5f, 4.5f, 1}},
    };
    for (const Case& c : cases)
    {
        GpBody b(c.flags);
        ShapeSphereData instance = {{9, 9, 9, 1}, 0.5f};
        qGeometryPlace(&b.body, &g, &instance, {1, 2, 3, 1}, GpQuarterZ(), nullptr, nullptr);
        GpExpectNear(instance.centre, 2, 2, 3, c.name);
        EXPECT_EQ(instance.centre.w, 1.0f);
        GpExpectNear(b.body.bounds->min, c.min.x, c.min.y, c.min.z, c.name);
        GpExpectNear(b.body.bounds->max, c.max.x, c.max.y, c.max.z, c.name);
        EXPECT_EQ(b.body.state, uint32_t(BodyAsleep)) << c.name; // the moved bit goes
    }
}

TEST(GeometryPlace, PointsPlanesAndRotationsByShapeType)
{
    const Vec4 p = {0, 2, 0, 1};
    const Quaternion qz = GpQuarterZ();

    // An oriented box turned by its own quarter about z, then the body's quarter about y: its x axis goes
    // first to -y, and the turn about y leaves that.
    ShapeOrientedBoxData box = {{0, 0, 0, 1}, qz, {1, 2, 3}};
    CollisionGeometry gBox = GpGeometry(ShapeOrientedBox, &box, 4.0f);
    ShapeOrientedBoxData boxOut = box;
    qGeometryPlace(nullptr, &gBox, &boxOut, p, GpQuarterY(), nullptr, nullptr);
    GpExpectNear(boxOut.centre, 0, 2, 0, "box centre");
    GpExpectNear(GpTurned(boxOut.orientation, {1, 0, 0, 0}), 0, -1, 0, "box x axis");
    GpExpectNear(GpTurned(boxOut.orientation, {0, 0, 1, 0}), -1, 0, 0, "box z axis");

    // Two points: turned and moved; an axis box: moved only.
    ShapeSegmentData segment = {{1, 0, 0, 1}, {0, 1, 0, 1}};
    CollisionGeometry gSegment = GpGeometry(ShapeSegment, &segment, 1.0f);
    ShapeSegmentData segmentOut{};
    qGeometryPlace(nullptr, &gSegment, &segmentOut, p, qz, nullptr, nullptr);
    GpExpectNear(segmentOut.start, 0, 1, 0, "segment start");
    GpExpectNear(segmentOut.end, 1, 2, 0, "segment end");
    ShapeBoxData axisBox = {{-1, -1, -1, 1}, {1, 1, 1, 1}};
    CollisionGeometry gAxis = GpGeometry(ShapeBox, &axisBox, 1.8f);
    ShapeBoxData axisOut{};
    qGeometryPlace(nullptr, &gAxis, &axisOut, p, qz, nullptr, nullptr);
    GpExpectNear(axisOut.min, -1, 1, -1, "box min");
    GpExpectNear(axisOut.max, 1, 3, 1, "box max");

    // The body's turn alone takes z to -x: the box's own turn came first.
    qGeometryPlace(nullptr, &gBox, &boxOut, p, qmIdentityQuat, nullptr, nullptr);
    GpExpectNear(GpTurned(boxOut.orientation, {0, 0, 1, 0}), 0, 0, 1, "box z axis, own turn only");

    // A floor 1 below its origin: raised by 2 it lies at 1; turned a quarter about z its normal is +x
    // and the point (0, -1, 0) of the plane goes to (-1, 2, 0).
    ShapePlaneData plane = {0, 1, 0, -1};
    CollisionGeometry gPlane = GpGeometry(ShapePlane, &plane, 1e18f);
    ShapePlaneData planeOut{};
    qGeometryPlace(nullptr, &gPlane, &planeOut, p, qmIdentityQuat, nullptr, nullptr);
    EXPECT_FLOAT_EQ(planeOut.ny, 1.0f);
    EXPECT_FLOAT_EQ(planeOut.d, 1.0f);
    qGeometryPlace(nullptr, &gPlane, &planeOut, p, qz, nullptr, nullptr);
    EXPECT_NEAR(planeOut.nx, 1.0f, 1e-6f);
    EXPECT_NEAR(planeOut.d, -1.0f, 1e-6f);

    // A sphere set: every centre placed, radii left alone.
    ShapeSphereSetEntry spheres[2] = {{{1, 0, 0, 1}, 0.5f, {}}, {{0, 0, 1, 1}, 0.25f, {}}};
    ShapeSphereSetData set = {2, spheres};
    ShapeSphereSetEntry placed[2] = {{{}, 7.0f, {}}, {{}, 7.0f, {}}};
    ShapeSphereSetData setOut = {2, placed};
    CollisionGeometry gSet = GpGeometry(ShapeSphereSet, &set, 1.5f);
    qGeometryPlace(nullptr, &gSet, &setOut, p, qz, nullptr, nullptr);
    GpExpectNear(placed[0].centre, 0, 1, 0, "first sphere");
    GpExpectNear(placed[1].centre, 0, 2, 1, "second sphere");
    EXPECT_EQ(placed[0].radius, 7.0f);

    // Without shape data, or with the data as its own instance, nothing moves.
    CollisionGeometry gNone = GpGeometry(ShapeSphere, nullptr, 1.0f);
    ShapeSphereData untouched = {{5, 5, 5, 1}, 1.0f};
    qGeometryPlace(nullptr, &gNone, &untouched, p, qz, nullptr, nullptr);
    ShapeSphereData own = {{5, 5, 5, 1}, 1.0f};
    CollisionGeometry gOwn = GpGeometry(ShapeSphere, &own, 1.0f);
    qGeometryPlace(nullptr, &gOwn, &own, p, qz, nullptr, nullptr);
    GpExpectNear(untouched.centre, 5, 5, 5, "no data");
    GpExpectNear(own.centre, 5, 5, 5, "own data");
}

class GeometryPlaceBodies : public testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_EQ(qCollisionPoolsInit(4, 32, 0, 0, nullptr), 1);
        saved_ = SimWorldHooks;
        qSimulationWorldLayerInstall();
    }
    void TearDown() override
    {
        SimWorldHooks = saved_;
        qCollisionPoolsShutdown();
    }

  private:
    SimWorldOps saved_{};
};

TEST_F(GeometryPlaceBodies, CompoundChildrenFollowTheirSlotsAndTheBody)
{
    // Two balls of mass 1 at (+-1, 0, 0): the compound's centre is between them.
    ShapeSphereData left = {{0, 0, 0, 1}, 0.5f}, right = {{0, 0, 0, 1}, 0.25f};
    CollisionGeometry* a = qCollisionGeometryInit(nullptr, ShapeSphere, &left, 1.0f, 0, 0, nullptr);
    CollisionGeometry* c = qCollisionGeometryInit(nullptr, ShapeSphere, &right, 1.0f, 0, 0, nullptr);
    const Vec4 at[2] = {{-1, 0, 0, 1}, {1, 0, 0, 1}};
    CollisionGeometry* k = qCompoundAddChild(nullptr, a, &at[0], nullptr, 2, nullptr);
    ASSERT_NE(k, nullptr);
    ASSERT_EQ(qCompoundAddChild(k, c, &at[1], nullptr, 2, nullptr), k);
    const Vec4 p = {0, 3, 0, 1};
    const Quaternion qz = GpQuarterZ();
    SimulationBody* b = qBodyCreate(nullptr, k, &qz, &p, BodyDynamic, 0, 0, nullptr);
    ASSERT_NE(b, nullptr);
    void* const* children = static_cast<void* const*>(b->shapeInstance);
    const auto* first = static_cast<const ShapeSphereData*>(children[0]);
    const auto* second = static_cast<const ShapeSphereData*>(children[1]);
    // The quarter turn takes the slots' x offsets to y, about the body's centre of mass.
    const Vec4& c0 = b->position;
    GpExpectNear(first->centre, c0.x, c0.y + 1.0f, c0.z, "first child");
    GpExpectNear(second->centre, c0.x, c0.y - 1.0f, c0.z, "second child");
    EXPECT_NEAR(c0.x, 0.0f, 1e-6f);
    EXPECT_EQ(first->radius, 0.5f);
    EXPECT_EQ(second->radius, 0.25f);
    qBodyDestroy(b);
    qCollisionGeometryDestroy(k);
    qCollisionGeometryDestroy(a);
    qCollisionGeometryDestroy(c);
}

TEST_F(GeometryPlaceBodies, UprightRoundShapesStandOnTheirCentreOfMass)
{
    struct Case
    {
        const char* name;
        int type;
    };
    const Case cases[] = {{"capsule", ShapeCapsule}, {"cylinder", ShapeCylinder}};
    for (const Case& c : cases)
    {
        // Height 2 from its base: the centre of mass is 1 above the base.
        ShapeCylinderData data = {{0, 0, 0, 1}, 0.5f, 2.0f};
        CollisionGeometry* g = qCollisionGeometryInitCopy(nullptr, c.type, &data, 1.0f, 0, GeometryOwnsData, nullptr);
        ASSERT_NE(g, nullptr) << c.name;
        const Vec4 p = {3, 5, 0, 1};
        SimulationBody* b =
            qBodyCreate(nullptr, g, nullptr, &p, BodyDynamic, 0, 0, nullptr);
        ASSERT_NE(b, nullptr) << c.name;
        // Created with its reference point (the base) at p.
        GpExpectNear(b->position, 3, 6, 0, c.name);
        const auto* placed = static_cast<const ShapeCylinderData*>(b->shapeInstance);
        GpExpectNear(placed->base, 3, 5, 0, c.name);
        EXPECT_NEAR(b->bounds->min.y, 5.0f - (c.type == ShapeCapsule ? 0.5f : 0.0f), 1e-5f) << c.name;
        qBodyDestroy(b);
        qCollisionGeometryDestroy(g);
    }
}
