// Re-evaluating a body's shape after its data changed, and shifting its centre of mass.
#include "physics/dynamics/qBodyShape.h"

#include "kernel/qmQuaternion.h"
#include "physics/collision/CollisionGeometry.h"
#include "physics/collision/CollisionPools.h"
#include "physics/collision/ShapeData.h"
#include "physics/dynamics/SimWorldOps.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/qBody.h"
#include "physics/dynamics/qBodyLifecycle.h"
#include "physics/dynamics/qBodyMotion.h"
#include "physics/dynamics/qMassProperties.h"
#include "physics/dynamics/qSimulationWorld.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Each test gets collision pools, the world layer's hooks, and a body on a radius 0.5 sphere whose
// geometry the tests treat as mass 2, turned a quarter about z and placed at (1,2,3); the sphere
// data and geometry are fixture members the body keeps pointing into, so they must outlive it.
class BodyShape : public testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_EQ(qCollisionPoolsInit(4, 32, 0, 0, nullptr), 1);
        // Saved before the install so TearDown can put the previous hooks back and the layer's
        // hooks do not carry over into other tests.
        saved_ = SimWorldHooks;
        qSimulationWorldLayerInstall();
        sphere = {{0, 0, 0, 1}, 0.5f};
        // Zeroed first so any field qCollisionGeometryInit leaves unset starts at zero.
        std::memset(static_cast<void*>(&geometry), 0, sizeof geometry);
        qCollisionGeometryInit(&geometry, ShapeSphere, &sphere, 2.0f, 0, 0, nullptr);
        // A quarter turn about z: the body's y axis points along world +x.
        qmQuatFromAxisAngle(turn, {0, 0, 1, 0}, 1.5707963f);
        const Vec4 at = {1, 2, 3, 1};
        body = qBodyCreate(nullptr, &geometry, &turn, &at, BodyDynamic, 0, 0, nullptr);
        ASSERT_NE(body, nullptr);
    }
    void TearDown() override
    {
        // Destroyed before the pools shut down, because the body's records come from those pools.
        qBodyDestroy(body);
        SimWorldHooks = saved_;
        qCollisionPoolsShutdown();
    }
    static void ExpectVec(const Vec4& v, float x, float y, float z, const char* what)
    {
        EXPECT_NEAR(v.x, x, 1e-5f) << what;
        EXPECT_NEAR(v.y, y, 1e-5f) << what;
        EXPECT_NEAR(v.z, z, 1e-5f) << what;
    }
    // Valid only because the fixture's geometry is a sphere: the body's shape instance is read as
    // sphere data to see where the shape was placed in the world.
    const Vec4& Placed() const { return static_cast<const ShapeSphereData*>(body->shapeInstance)->centre; }

    ShapeSphereData sphere{};
    CollisionGeometry geometry{};
    Quaternion turn{};
    SimulationBody* body = nullptr;

  private:
    SimWorldOps saved_{};
};
} // namespace

TEST_F(BodyShape, UpdateAfterTheDataMovedKeepsTheBodyOrigin)
{
    ExpectVec(body->position, 1, 2, 3, "created");
    // The body goes through qBodySleep before the update, and the BodyAsleep check below expects
    // the update to leave it awake.
    qBodySleep(body, false, false, true);
    // The sphere's data moves 1 up its own y: the centre of mass follows, turned onto world +x.
    sphere.centre = {0, 1, 0, 1};
    // With flag 0x1 the geometry takes its centre from the data, (0,1,0), and the data is moved
    // back to its own origin. The centre of mass then moves by that offset turned into the world:
    // (1,2,3)+(1,0,0)=(2,2,3).
    qBodyUpdateShape(body, nullptr, nullptr, 0x1);
    ExpectVec(geometry.centre, 0, 1, 0, "geometry centre");
    ExpectVec(sphere.centre, 0, 0, 0, "data re-centred");
    ExpectVec(body->position, 2, 2, 3, "centre of mass");
    ExpectVec(Placed(), 2, 2, 3, "placed shape");
    EXPECT_FALSE(body->state & BodyAsleep);
    Vec4 origin;
    // Reference 0 takes the turned geometry centre off again, (2,2,3)-(1,0,0), which gives the
    // point where the body was created.
    qBodyGetPosition(body, origin, 0);
    ExpectVec(origin, 1, 2, 3, "body origin");

    // Without flag 0x1 only the placement, at the given pose.
    const Vec4 elsewhere = {0, 9, 0, 1};
    qBodyUpdateShape(body, &elsewhere, nullptr, 0);
    ExpectVec(Placed(), 0, 9, 0, "placed elsewhere");
    ExpectVec(body->position, 2, 2, 3, "body left alone");
}

TEST_F(BodyShape, ShiftingTheCentreOfMassWithTheReferencePoint)
{
    struct Case
    {
        const char* name;
        int space;
        bool keep;
        Vec4 offset, local, moved;
    };
    // local is the expected change of the geometry centre and reference point in the body frame,
    // and moved is the expected change of the world position. The world offset (1,0,0) becomes
    // (0,1,0) in the body frame under the quarter turn, and keep true leaves the position where it
    // was.
    const Case cases[] = {
        {"body frame, kept", 0, true, {0, 1, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}},
        {"body frame, moved", 0, false, {0, 1, 0, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}},
        {"world frame, moved", 1, false, {1, 0, 0, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        // Read again before each call, because the shifts pile up from one case to the next.
        const Vec4 centre = geometry.centre, reference = geometry.referencePoint, position = body->position;
        const float inertia = geometry.inertia.m[0][0];
        qBodyShiftCentreOfMass(body, c.offset, c.space, c.keep, true);
        ExpectVec(geometry.centre, centre.x + c.local.x, centre.y + c.local.y, centre.z + c.local.z, c.name);
        ExpectVec(geometry.referencePoint, reference.x + c.local.x, reference.y + c.local.y,
                  reference.z + c.local.z, c.name);
        ExpectVec(body->position, position.x + c.moved.x, position.y + c.moved.y, position.z + c.moved.z,
                  c.name);
        ExpectVec(Placed(), body->position.x, body->position.y, body->position.z, c.name);
        // A shift along y adds mass x 1 about x.
        EXPECT_NEAR(geometry.inertia.m[0][0], inertia + 2.0f, 1e-5f) << c.name;
    }
}
