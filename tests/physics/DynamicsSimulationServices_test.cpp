// The simulation services over the dynamics layer, driven through the contract only: a box dropped on a
// static floor comes to rest on it, and ray and sweep queries through a world of spheres.
#include "physics/DynamicsSimulationServices.h"

#include "physics/collision/CollisionGeometry.h"
#include "physics/collision/CollisionNode.h"
#include "physics/collision/CollisionPools.h"
#include "physics/collision/CollisionQuery.h"
#include "physics/collision/ShapeData.h"
#include "physics/dynamics/SimWorldOps.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/SimulationWorld.h"
#include "physics/dynamics/qSimulationQueries.h"
#include "physics/dynamics/qSimulationWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Each test gets fresh collision pools, the world layer's hooks installed over a saved copy, a
// services object installed so that the tests' calls through Sim() reach it, and one world made
// and scaled. TearDown undoes these steps in reverse order, so no hooks, services or pools carry
// over from one test to the next.
class DynamicsServices : public testing::Test
{
  protected:
    void SetUp() override
    {
        // The pools must be up before the world layer, the services or any world are made. An
        // ASSERT here ends the test before any body is created.
        ASSERT_EQ(qCollisionPoolsInit(4, 64, 0, 0, nullptr), 1);
        // The current hooks are copied before qSimulationWorldLayerInstall replaces them, so
        // TearDown can put them back.
        saved_ = SimWorldHooks;
        qSimulationWorldLayerInstall();
        sim = std::make_unique<DynamicsSimulationServices>();
        // The services object must exist before it is installed, and it stays owned by the fixture
        // through sim.
        InstallSimulationServices(sim.get());
        world = Sim().CreateWorld({16, 0x0C, 256, 8, 0, 0});
        // Stopping here means no test body ever runs against a null world.
        ASSERT_NE(world, nullptr);
        Sim().SetScale(world, 3, 1.0f, 1.0f, 30.0f, 1.0f / 120.0f);
    }
    void TearDown() override
    {
        // The services are uninstalled before they are freed, so nothing can reach a destroyed
        // object through Sim(). Pool shutdown comes last, after the services and whatever they
        // still hold are gone.
        InstallSimulationServices(nullptr);
        sim.reset();
        SimWorldHooks = saved_;
        qCollisionPoolsShutdown();
    }

    // Creates an oriented box and adds it to the fixture's world at once, static or dynamic with
    // density 1. The shape values act as half extents: a floor of 0.5 at y -0.5 has its top at 0,
    // and a box of 0.5 rests with its centre at 0.5.
    SimulationBody* Box(const Vec4& p, float hx, float hy, float hz, bool dynamic)
    {
        SimBodySetup s{};
        s.shape = ShapeOrientedBox;
        s.shapeData[0] = hx;
        s.shapeData[1] = hy;
        s.shapeData[2] = hz;
        // The w of 1 marks a point, and this one adds no offset. The rotations below are identity
        // quaternions.
        s.shapeOffset = {0, 0, 0, 1};
        s.shapeRotation = {0, 0, 0, 1};
        s.dynamic = dynamic;
        s.density = 1.0f;
        s.position = p;
        s.rotation = {0, 0, 0, 1};
        SimulationBody* b = Sim().BodyCreate(s);
        Sim().AddBody(world, b);
        return b;
    }

    // Value initialisation leaves dynamic false, so these spheres are static and serve as targets
    // for rays and sweeps.
    SimulationBody* Ball(const Vec4& p, float r)
    {
        SimBodySetup s{};
        s.shape = ShapeSphere;
        s.shapeData[0] = r;
        s.shapeOffset = {0, 0, 0, 1};
        s.position = p;
        s.rotation = {0, 0, 0, 1};
        SimulationBody* b = Sim().BodyCreate(s);
        Sim().AddBody(world, b);
        return b;
    }

    // A dynamic sphere. 4.18879 is 4π/3, so the density is one over the sphere's volume. For r =
    // 0.1 the volume is about 0.00419 and the density about 238.7.
    SimulationBody* Bob(const Vec4& p, float r)
    {
        SimBodySetup s{};
        s.shape = ShapeSphere;
        s.shapeData[0] = r;
        s.shapeOffset = {0, 0, 0, 1};
        s.dynamic = true;
        s.density = 1.0f / (4.18879f * r * r * r); // mass 1
        s.position = p;
        s.rotation = {0, 0, 0, 1};
        SimulationBody* b = Sim().BodyCreate(s);
        Sim().AddBody(world, b);
        return b;
    }

    // A point joint from the bob to the world pivot at the origin.
    SimulationJoint* PointJoint(SimulationBody* bob, uint32_t flags)
    {
        // Value initialisation leaves b null, so anchor B is taken in the world. The joint's
        // length equals the bob's distance from the origin, which is 1 for the pendulum's start
        // (sin 30°, -cos 30°).
        SimJointSetup j{};
        j.a = bob;
        const Vec4 p = Sim().BodyPosition(bob);
        // The pivot is given from the bob as the negated position, so it lands on the world origin
        // while the bob has no rotation.
        j.anchorA = {-p.x, -p.y, -p.z, 1};
        j.anchorB = {0, 0, 0, 1};
        j.flags = flags;
        j.kind = 0;
        return Sim().JointCreate(j);
    }

    std::unique_ptr<DynamicsSimulationServices> sim;
    // AWorldDestroyedUnderItsSystemLeavesItOut replaces this pointer, so tests must not keep an
    // older copy of it.
    SimulationWorld* world = nullptr;

  private:
    // Only SetUp and TearDown touch the saved hooks.
    SimWorldOps saved_{};
};

// Counts its calls through the int behind user. Answering 0 tells qSimulationRayTest to stop after
// this body.
int StopAtFirst(SimulationWorld*, SimulationBody*, const Vec4&, const Vec4&, ContactRecord*, int, void* user)
{
    ++*static_cast<int*>(user);
    return 0;
}

// Counts each body reported. Answering 1 lets the query go on to the next body.
int CountBodies(SimulationWorld*, SimulationBody*, const Vec4&, const Vec4&, ContactRecord*, int, void* user)
{
    ++*static_cast<int*>(user);
    return 1;
}
} // namespace

TEST_F(DynamicsServices, DroppedBoxComesToRestOnAStaticFloor)
{
    // Gravity is set in each test that needs a fall or a swing.
    Sim().SetGravity(world, {0, -9.8f, 0, 0});
    // Only the address of user is checked; the value 7 is never read.
    int user = 7;
    SimulationBody* floor = Box({0, -0.5f, 0, 1}, 5.0f, 0.5f, 5.0f, false);
    SimulationBody* box = Box({0, 2.0f, 0, 1}, 0.5f, 0.5f, 0.5f, true);
    ASSERT_NE(floor, nullptr);
    ASSERT_NE(box, nullptr);
    Sim().BodySetUser(box, &user);
    EXPECT_EQ(Sim().BodyUser(box), &user);
    EXPECT_EQ(Sim().BodyWorld(box), world);
    // A null buffer with room 0 still returns the count: the floor and the box.
    EXPECT_EQ(Sim().WorldBodies(world, nullptr, 0), 2);

    // lowest starts at the drop height and can only go down.
    float lowest = 2.0f;
    bool fell = false;
    // 240 frames of 1/60 s simulate four seconds.
    for (int frame = 0; frame < 240; ++frame)
    {
        Sim().StepWorld(world, 1.0f / 60.0f);
        const Vec4 p = Sim().BodyPosition(box);
        lowest = std::fmin(lowest, p.y);
        // Free fall from 2 to the rest height of 0.5 reaches about 5.4 m/s, well past -1. This
        // flag proves the box fell rather than starting at rest.
        fell = fell || Sim().BodyLinearVelocity(box).y < -1.0f;
    }
    EXPECT_TRUE(fell);
    // At about 5.4 m/s one 1/60 s step covers about 0.09, so sinking less than 0.1 below 0.5 means
    // contact held within a single step.
    EXPECT_GT(lowest, 0.5f - 0.1f) << "sank deeper than one step of the fall";
    EXPECT_NEAR(Sim().BodyPosition(box).y, 0.5f, 0.02f);
    EXPECT_NEAR(Sim().BodyLinearVelocity(box).y, 0.0f, 0.05f);
    EXPECT_NEAR(Sim().BodyPosition(floor).y, -0.5f, 1e-6f); // the static floor never moves
    // Only a lower bound is checked on the world's counter after 240 steps.
    EXPECT_GT(Sim().StepCounter(world), 100);
    // The contact query must agree whichever body of the pair is named first.
    EXPECT_EQ(Sim().ContactBetween(box, floor) >= 0, Sim().ContactBetween(floor, box) >= 0);
}

TEST_F(DynamicsServices, ListenersHearABodyLeaveOnce)
{
    SimulationBody* a = Ball({0, 0, 0, 1}, 0.5f);
    std::vector<SimulationBody*> heard;
    // The lambda captures nothing, so it converts to the plain function pointer that AddListener
    // takes.
    auto left = [](SimulationBody* b, void* user)
    { static_cast<std::vector<SimulationBody*>*>(user)->push_back(b); };
    Sim().AddListener(world, left, &heard);
    Sim().RemoveBody(world, a);
    Sim().RemoveBody(world, a); // no longer in the world: nothing
    // A listener is removed by the same function and user pair it was added with.
    Sim().RemoveListener(world, left, &heard);
    // This add and remove happen with no listener, so heard must stay at one entry.
    Sim().AddBody(world, a);
    Sim().RemoveBody(world, a);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], a);
    // Removal also clears the body's world link.
    EXPECT_EQ(Sim().BodyWorld(a), nullptr);
}

TEST_F(DynamicsServices, RayQueriesThroughTwoBodies)
{
    // Two spheres of radius 1 on the x axis at 10 (added first) and 5; the ray runs from 0 to 20.
    SimulationBody* far = Ball({10, 0, 0, 1}, 1.0f);
    // The nearer sphere is added second, so a walk in insertion order meets far first.
    SimulationBody* nearer = Ball({5, 0, 0, 1}, 1.0f);
    // Whole-segment fractions are measured along the 20 from origin to segment.
    const Vec4 origin = {0, 0, 0, 1}, segment = {20, 0, 0, 1};
    ContactRecord results[4];
    CollisionQuery q;

    // Closest hit: the nearer body's entry at a whole-segment fraction of 4/20.
    qCollisionQueryInit(&q);
    // QueryNearest keeps the closest hit; CollideTime and CollidePoint ask for the fraction and
    // the point in each record.
    q.flags |= QueryNearest | CollideTime | CollidePoint;
    q.results = results;
    q.maxResults = 4;
    // The last three arguments are the per-body callback, its user pointer and a body to ignore.
    int n = qSimulationRayTest(world, origin, segment, &q, nullptr, nullptr, nullptr);
    ASSERT_GE(n, 1);
    EXPECT_EQ(q.firstHit, nearer);
    // The nearer sphere spans x 4 to 6, so entry is at 4 / 20 = 0.2.
    EXPECT_NEAR(results[0].time, 0.2f, 1e-4f);
    EXPECT_NEAR(results[0].point.x, 4.0f, 1e-3f);

    // Without closest hit and callback: the buffer holds the last body's hits.
    qCollisionQueryInit(&q);
    // Without QueryNearest, the records are overwritten body by body, so results[0] ends up with
    // the nearer sphere's entry.
    q.flags |= CollideTime;
    q.results = results;
    q.maxResults = 4;
    n = qSimulationRayTest(world, origin, segment, &q, nullptr, nullptr, nullptr);
    EXPECT_GE(n, 1);
    EXPECT_EQ(q.firstHit, nearer); // listed after the far one
    EXPECT_NEAR(results[0].time, 0.2f, 1e-4f);

    // A callback answering 0 ends the query at the first body met.
    int calls = 0;
    qCollisionQueryInit(&q);
    q.flags |= CollideTime;
    // The far sphere is met first, so StopAtFirst runs once and leaves far as firstHit.
    n = qSimulationRayTest(world, origin, segment, &q, StopAtFirst, &calls, nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(q.firstHit, far);

    // The ignored body is not hit and loses the query mark afterwards.
    calls = 0;
    qCollisionQueryInit(&q);
    q.flags |= CollideTime;
    // With nearer ignored, only far reaches CountBodies.
    n = qSimulationRayTest(world, origin, segment, &q, CountBodies, &calls, nearer);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(q.firstHit, far);
    // The query marks the ignored body's node with SimQueryIgnored for its duration and must clear
    // the mark afterwards.
    EXPECT_EQ(qCollisionNodeCategories(qBodyNode(nearer)) & SimQueryIgnored, 0u);

    // A node that excludes the query category is never hit.
    Sim().BodySetFilter(far, 0, SimQueryCategory);
    calls = 0;
    qCollisionQueryInit(&q);
    n = qSimulationRayTest(world, origin, segment, &q, CountBodies, &calls, nearer);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(q.firstHit, nullptr);

    // A miss.
    qCollisionQueryInit(&q);
    // Starting five above the axis, the segment passes at least 2.4 from either sphere centre,
    // beyond their radius of 1.
    EXPECT_EQ(qSimulationRayTest(world, {0, 5, 0, 1}, segment, &q, nullptr, nullptr, nullptr), 0);
}

TEST_F(DynamicsServices, SweepsAndTheServicesNearestHit)
{
    SimulationBody* ball = Ball({5, 0, 0, 1}, 1.0f);
    SimRayHit hit{};
    // The services' RayTest fills a SimRayHit with the fraction and the body instead of a
    // CollisionQuery.
    EXPECT_EQ(Sim().RayTest(world, {0, 0, 0, 1}, {10, 0, 0, 1}, nullptr, nullptr, nullptr, nullptr, &hit) > 0,
              true);
    // The segment here is 10 long, so entry at x 4 gives 4 / 10 = 0.4.
    EXPECT_NEAR(hit.fraction, 0.4f, 1e-4f);
    EXPECT_EQ(hit.body, ball);
    // A sphere of radius 0.5 touches at x = 3.5.
    ASSERT_GT(Sim().SweepTest(world, {0, 0, 0, 1}, {10, 0, 0, 1}, 0.5f, nullptr, &hit), 0);
    // A moving radius of 0.5 meets radius 1 when the centres are 1.5 apart: 5 − 1.5 = 3.5, and 3.5
    // / 10 = 0.35.
    EXPECT_NEAR(hit.fraction, 0.35f, 1e-3f);
    EXPECT_EQ(hit.body, ball);
    // Ignoring the only body leaves nothing to sweep into.
    EXPECT_EQ(Sim().SweepTest(world, {0, 0, 0, 1}, {10, 0, 0, 1}, 0.5f, ball, &hit), 0);

    // Shape types that cannot be swept.
    CollisionQuery q;
    // Centre and radius of the swept sphere. Only the shape type varies in the loop.
    const ShapeSphereData sphere = {{0, 0, 0, 1}, 0.5f};
    const Vec4 motion = {10, 0, 0, 1};
    for (int type : {ShapePlane, ShapeTriangleList, ShapeMesh, ShapeCompound, ShapeNone})
    {
        qCollisionQueryInit(&q);
        // Streaming the type names which case failed.
        EXPECT_EQ(qSimulationSweepTest(world, type, &sphere, &motion, &q, nullptr, nullptr, nullptr), 0)
            << type;
    }
}

TEST_F(DynamicsServices, PointJointHoldsASwingingBobAtItsLength)
{
    Sim().SetGravity(world, {0, -9.8f, 0, 0});
    // 0.017453292 is π / 180, so start is 30° in radians.
    const float start = 30.0f * 0.017453292f;
    // The bob starts one from the pivot, 30° out from straight down toward +x.
    SimulationBody* bob = Bob({std::sin(start), -std::cos(start), 0, 1}, 0.1f);
    // 0x1 is the enabled bit, so the joint is enabled but not yet in any world.
    SimulationJoint* joint = PointJoint(bob, 0x1);
    ASSERT_NE(joint, nullptr);
    EXPECT_FALSE(Sim().JointInSystem(joint));
    Sim().JointAdd(world, joint);
    EXPECT_TRUE(Sim().JointInSystem(joint));
    EXPECT_EQ(world->jointCount, 1);
    // A second JointAdd must not count the joint twice.
    Sim().JointAdd(world, joint); // added once
    EXPECT_EQ(world->jointCount, 1);

    // worst tracks the largest departure of the bob's distance from the pivot from the length of
    // 1.
    float leftmost = 1.0f, worst = 0.0f;
    for (int frame = 0; frame < 120; ++frame)
    {
        Sim().StepWorld(world, 1.0f / 60.0f);
        const Vec4 p = Sim().BodyPosition(bob);
        leftmost = std::fmin(leftmost, p.x);
        worst = std::fmax(worst, std::fabs(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z) - 1.0f));
    }
    // A 1 m pendulum's period is about 2π√(1/9.8) ≈ 2.0 s, so in 120 frames it swings from x 0.5
    // to near −0.5; past −0.3 shows it went through the bottom.
    EXPECT_LT(leftmost, -0.3f) << "swung through to the other side";
    EXPECT_LT(worst, 0.03f) << "held at the joint's length";

    // Switched off by the caller's 0x8000, the bob falls away from the pivot.
    Sim().JointSetFlags(joint, 0x8000, 0x8000);
    // While 0x8000 is set, the enabled bit reads as clear. The mask 0x8001 checks both bits
    // together.
    EXPECT_EQ(Sim().JointFlags(joint) & 0x8001u, 0x8000u);
    for (int frame = 0; frame < 60; ++frame)
        Sim().StepWorld(world, 1.0f / 60.0f);
    // With the joint off, 60 frames of free fall from y near −1 drop the bob by several metres.
    EXPECT_LT(Sim().BodyPosition(bob).y, -2.0f);

    Sim().JointRemove(joint);
    EXPECT_FALSE(Sim().JointInSystem(joint));
    EXPECT_EQ(world->jointCount, 0);
    // Removal comes first and is not assumed from destroy; the flags check below uses the freed
    // handle only as a lookup key.
    Sim().JointDestroy(joint);
    EXPECT_EQ(Sim().JointFlags(joint), 0u); // an unknown handle answers nothing
}

TEST_F(DynamicsServices, JointSwitchesAndRowFactors)
{
    SimulationBody* bob = Bob({0, -1, 0, 1}, 0.1f);
    // Created off: the rows are not enabled until the switch is cleared, and the enabled bit still counts.
    SimulationJoint* joint = PointJoint(bob, 0x8000 | 0x1);
    ASSERT_NE(joint, nullptr);
    EXPECT_EQ(Sim().JointFlags(joint) & 0x8001u, 0x8000u);
    // Clearing the off switch brings back the enabled bit given at creation.
    Sim().JointSetFlags(joint, 0x8000, 0);
    EXPECT_EQ(Sim().JointFlags(joint) & 0x8001u, 0x1u);
    // With both bits clear the joint is neither off nor enabled.
    Sim().JointSetFlags(joint, 0x1, 0);
    EXPECT_EQ(Sim().JointFlags(joint) & 0x8001u, 0x0u);
    Sim().JointSetFlags(joint, 0x8000, 0x8000);
    // Setting the enabled bit while the off bit is set still reads as off only.
    Sim().JointSetFlags(joint, 0x1, 0x1); // still off
    EXPECT_EQ(Sim().JointFlags(joint) & 0x8001u, 0x8000u);
    // Without 0x1 at creation the joint waits for the enabled bit.
    SimulationJoint* idle = PointJoint(bob, 0);
    EXPECT_EQ(Sim().JointFlags(idle) & 0x1u, 0u);

    // Row values 0 and 0 mark every row's factors zero, anything else clears it.
    const float zero[5] = {1, 1, 1, 0, 0}, some[5] = {1, 1, 1, 0.5f, 0};
    Sim().JointSetRowFactors(joint, some);
    EXPECT_EQ(Sim().JointFlags(joint) & 0x4000000u, 0u);
    Sim().JointSetRowFactors(joint, zero);
    EXPECT_EQ(Sim().JointFlags(joint) & 0x4000000u, 0x4000000u);
    // The idle joint was never added, so destroying it touches no world.
    Sim().JointDestroy(idle);
    Sim().JointDestroy(joint);
}

TEST_F(DynamicsServices, JointsOfKindsAndRefusedJoints)
{
    SimulationBody* a = Bob({0, -1, 0, 1}, 0.1f);
    SimulationBody* b = Bob({0, -2, 0, 1}, 0.1f);
    // The largest finite float, given as the limit values.
    const float unlimited = 3.4028235e38f;
    struct Case
    {
        int32_t kind;
        std::vector<float> values;
        bool made;
    } cases[] = {
        {0, {}, true},
        {20, {}, true},
        {1, {0, 1, 0, 0, 1, 0, -0.5f, 0.5f, -0.3f, 0.3f}, true},
        {1, {0, 1, 0, 0, 1, 0, unlimited, unlimited, unlimited, unlimited}, true},
        {5, {1, 0, 0, 1, 0, 0}, true},
        {6, {1, 0, 0, -0.5f, 0.5f}, true},
        {7, {1, 0, 0, -0.5f, 0.5f, 0.0f, 10.0f}, true},
        {11, {0, 1, 0, 0.5f}, true},
        {12, {1, 0, 0, 0, 1, 0, 1, 0, 0, 0.5f, -0.5f, 0.5f, -0.3f, 0.3f}, true},
        {16, {0, 1, 0}, true},
        {17, {0, 1, 0}, true},
        {18, {1, 0, 0, 0, 1, 0, 0, 0, 1, -0.5f, 0.5f, -0.3f, 0.3f, 0.0f}, true},
        {19, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0.1f, 0.2f, 0.3f}, true},
        {1, {0, 1, 0}, false},            // too few values
        {5, {1, 0, 0, NAN, 0, 0}, false}, // not a number
        {2, {}, false},                   // kinds the contract does not make
        {22, {}, false},
        {-1, {}, false},
        {99, {}, false},
    };
    // Each joint that is made is added, stepped once and destroyed. jointCount returning to 0
    // shows destroy also takes the joint out of the world.
    for (const Case& c : cases)
    {
        SimJointSetup j{};
        j.a = a;
        j.b = b;
        j.anchorA = {0, -0.5f, 0, 1};
        j.anchorB = {0, 0.5f, 0, 1};
        j.flags = 0x1;
        j.kind = c.kind;
        // valueCount comes from the case's vector, so a case with too few values is refused by its
        // count.
        j.valueCount = int32_t(c.values.size());
        for (size_t i = 0; i < c.values.size(); ++i)
            j.values[i] = c.values[i];
        SimulationJoint* joint = Sim().JointCreate(j);
        EXPECT_EQ(joint != nullptr, c.made) << "kind " << c.kind;
        // Refused cases stop here and leave nothing to clean up.
        if (!joint)
            continue;
        Sim().JointAdd(world, joint);
        EXPECT_TRUE(Sim().JointInSystem(joint)) << "kind " << c.kind;
        Sim().StepWorld(world, 1.0f / 60.0f);
        Sim().JointDestroy(joint);
        EXPECT_EQ(world->jointCount, 0) << "kind " << c.kind;
    }
    // One body twice is refused.
    SimJointSetup same{};
    // Everything else in same stays value-initialised, so only the shared body can cause the
    // refusal.
    same.a = same.b = a;
    EXPECT_EQ(Sim().JointCreate(same), nullptr);
}

TEST_F(DynamicsServices, AJointLosesItsWorldWithItsBody)
{
    SimulationBody* bob = Bob({0, -1, 0, 1}, 0.1f);
    SimulationBody* other = Bob({0, -2, 0, 1}, 0.1f);
    SimulationJoint* toWorld = PointJoint(bob, 0x1);
    SimJointSetup j{};
    j.a = bob;
    j.b = other;
    j.anchorA = {0, -0.5f, 0, 1};
    j.anchorB = {0, 0.5f, 0, 1};
    j.flags = 0x1;
    // Kind is left at 0 by value initialisation, the same kind as PointJoint.
    SimulationJoint* pair = Sim().JointCreate(j);
    ASSERT_NE(pair, nullptr);
    Sim().JointAdd(world, toWorld);
    Sim().JointAdd(world, pair);
    EXPECT_EQ(world->jointCount, 2);

    // Taken out of the world, the body takes its joints along; a joint to a body outside is not added.
    Sim().RemoveBody(world, other);
    EXPECT_FALSE(Sim().JointInSystem(pair));
    EXPECT_TRUE(Sim().JointInSystem(toWorld));
    // Re-adding is refused while one of the joint's bodies is outside the world.
    Sim().JointAdd(world, pair);
    EXPECT_FALSE(Sim().JointInSystem(pair));

    // Destroyed, the body leaves its joints switched off for good.
    Sim().BodyDestroy(bob);
    EXPECT_FALSE(Sim().JointInSystem(toWorld));
    EXPECT_EQ(world->jointCount, 0);
    // Clearing the off bit and setting the enabled bit together still leaves the joint disabled
    // once its body is destroyed.
    Sim().JointSetFlags(toWorld, 0x8001, 0x1);
    EXPECT_EQ(Sim().JointFlags(toWorld) & 0x1u, 0u);
    Sim().JointAdd(world, toWorld);
    EXPECT_FALSE(Sim().JointInSystem(toWorld));
    // The world must still step with these joints left behind.
    Sim().StepWorld(world, 1.0f / 60.0f);
    // The services free what is left with them.
}

TEST_F(DynamicsServices, SystemsOfKindsJoinAndLeaveTheWorld)
{
    SimSystemSetup water{};
    water.kind = 1;
    water.shape = ShapeOrientedBox;
    // Comma expressions set the three box values in one statement.
    water.shapeData[0] = 5.0f, water.shapeData[1] = 1.0f, water.shapeData[2] = 5.0f;
    water.fluidDensity = 1000.0f;
    water.dragArea = 100.0f;
    water.volume = 100.0f;
    water.position = {0, -1, 0, 1};
    water.rotation = {0, 0, 0, 1};
    // Each variant copies the water setup and changes one field, so the one change is what decides
    // each case.
    SimSystemSetup plain = water;
    plain.kind = 3;
    SimSystemSetup ragDoll = water;
    ragDoll.kind = 2;
    SimSystemSetup mesh = water;
    mesh.shape = ShapeMesh;
    SimSystemSetup notANumber = water;
    notANumber.volume = NAN;
    struct Case
    {
        const char* name;
        const SimSystemSetup* setup;
        bool made;
        int32_t bodies;
    } cases[] = {{"buoyancy box", &water, true, 1},
                 {"plain", &plain, true, 0},
                 {"rag doll without a model", &ragDoll, false, 0},
                 {"mesh water", &mesh, false, 0},
                 {"volume not a number", &notANumber, false, 0}};
    for (const Case& c : cases)
    {
        SimulationSystem* s = Sim().SystemCreate(*c.setup);
        // ASSERT rather than EXPECT: a wrong answer here would leave a system the rest of the loop
        // cannot handle.
        ASSERT_EQ(s != nullptr, c.made) << c.name;
        if (!s)
            continue;
        // The buoyancy box carries one body, the plain kind none.
        EXPECT_EQ(Sim().SystemBodyCount(s), c.bodies) << c.name;
        int user = 0;
        Sim().SystemSetUser(s, &user);
        Sim().AddSystem(world, s);
        EXPECT_EQ(Sim().SystemWorld(s), world) << c.name;
        // The sector's ray switch reaches the system's bodies.
        Sim().SystemSetCollisionFlags(s, 0x2000, 0x2000);
        if (SimulationBody* b = Sim().SystemBody(s, 0))
            EXPECT_EQ(qCollisionNodeCategories(qBodyNode(b)) & 0x2000u, 0x2000u) << c.name;
        // The switch is cleared again before stepping, so the step runs with the system's usual
        // flags.
        Sim().SystemSetCollisionFlags(s, 0x2000, 0);
        Sim().SystemWake(s);
        Sim().StepWorld(world, 1.0f / 60.0f);
        // The system is removed before it is destroyed.
        Sim().RemoveSystem(world, s);
        EXPECT_EQ(Sim().SystemWorld(s), nullptr) << c.name;
        Sim().SystemDestroy(s);
        Sim().SystemDestroy(s); // once only
    }
}

TEST_F(DynamicsServices, AWorldDestroyedUnderItsSystemLeavesItOut)
{
    SimSystemSetup plain{};
    plain.kind = 3;
    plain.position = {0, 0, 0, 1};
    plain.rotation = {0, 0, 0, 1};
    SimulationSystem* s = Sim().SystemCreate(plain);
    ASSERT_NE(s, nullptr);
    Sim().AddSystem(world, s);
    // Destroying the world must clear the system's world link instead of leaving it pointing at
    // freed memory.
    Sim().DestroyWorld(world);
    EXPECT_EQ(Sim().SystemWorld(s), nullptr);
    // The fixture's pointer is replaced, so later calls never use the destroyed world.
    world = Sim().CreateWorld({16, 0x0C, 256, 8, 0, 0});
    Sim().AddSystem(world, s);
    EXPECT_EQ(Sim().SystemWorld(s), world);
    // The services free it with the world.
}

TEST_F(DynamicsServices, ALightBallFloatsInABuoyancyBox)
{
    Sim().SetGravity(world, {0, -9.8f, 0, 0});
    // Water 2 m deep whose surface is the top of its box at y 0: its level is its volume over its area.
    SimSystemSetup water{};
    water.kind = 1;
    water.shape = ShapeOrientedBox;
    water.shapeData[0] = 5.0f, water.shapeData[1] = 1.0f, water.shapeData[2] = 5.0f;
    water.fluidDensity = 1000.0f;
    water.dragArea = 100.0f;
    water.volume = 100.0f;
    water.damping = 1.0f;
    water.position = {0, -1, 0, 1};
    water.rotation = {0, 0, 0, 1};
    // The water's top lies at y 0: a box of half height 1 centred at −1.
    SimulationSystem* s = Sim().SystemCreate(water);
    ASSERT_NE(s, nullptr);
    Sim().AddSystem(world, s);
    // Half the water's density: at rest half under.
    SimBodySetup ball{};
    ball.shape = ShapeSphere;
    ball.shapeData[0] = 0.25f;
    ball.shapeOffset = {0, 0, 0, 1};
    ball.dynamic = true;
    // Half of the fluid density of 1000.
    ball.density = 500.0f;
    // The ball starts 0.5 above the surface, its radius of 0.25 fully out of the water.
    ball.position = {0, 0.5f, 0, 1};
    ball.rotation = {0, 0, 0, 1};
    SimulationBody* b = Sim().BodyCreate(ball);
    Sim().AddBody(world, b);
    // Barely damped, it bobs about the height where it is half under.
    float lowest = 1.0f, highest = -1.0f, sum = 0.0f;
    const int frames = 600, tail = 300;
    for (int frame = 0; frame < frames; ++frame)
    {
        Sim().StepWorld(world, 1.0f / 60.0f);
        const float y = Sim().BodyPosition(b).y;
        lowest = std::fmin(lowest, y);
        // Frames 300 to 599 make up the five-second tail.
        if (frame >= frames - tail)
            highest = std::fmax(highest, y), sum += y;
    }
    // A centre above −0.75 keeps the ball's top, 0.25 higher, within 0.5 of the surface.
    EXPECT_GT(lowest, -0.75f) << "sank";
    EXPECT_LT(highest, 0.6f) << "thrown out of the water";
    // Half under means the centre sits at the surface, y 0, on average.
    EXPECT_NEAR(sum / tail, 0.0f, 0.1f) << "bobs about half under";
}

// A box landing flat must not be spun by its first contact: from 2.5 m or higher it used to leave the
// floor again turning about a horizontal axis and fall asleep on an edge at 0.7.
TEST_F(DynamicsServices, BoxesDroppedFromOneToFiveMetresRestFlat)
{
    Sim().SetGravity(world, {0, -9.8f, 0, 0});
    Box({0, -0.5f, 0, 1}, 5.0f, 0.5f, 5.0f, false);
    SimulationBody* boxes[5];
    // Boxes at x −4 to 4 with 2 between centres and half width 0.5 never touch each other; box i
    // drops from i + 1 m.
    for (int i = 0; i < 5; ++i)
        boxes[i] = Box({float(2 * i - 4), float(i + 1), 0, 1}, 0.5f, 0.5f, 0.5f, true);
    // Five seconds give even the 5 m box, which lands in about a second, time to settle.
    for (int frame = 0; frame < 300; ++frame)
        Sim().StepWorld(world, 1.0f / 60.0f);
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(Sim().BodyPosition(boxes[i]).y, 0.5f, 0.02f) << "from " << i + 1 << " m";
}

TEST_F(DynamicsServices, ABoxIsReportedOnceWhenItFirstSleeps)
{
    Sim().SetGravity(world, {0, -9.8f, 0, 0});
    SimulationBody* floor = Box({0, -0.5f, 0, 1}, 5.0f, 0.5f, 5.0f, false);
    SimulationBody* box = Box({0, 2.0f, 0, 1}, 0.5f, 0.5f, 0.5f, true);
    struct Rest
    {
        SimulationBody* body;
        float y;
    };
    std::vector<Rest> rests;
    // Set directly on sim, because the listener is a member of DynamicsSimulationServices. The
    // lambda records the height at the moment of the report.
    sim->SetFirstSleepListener(
        [](SimulationBody* b, void* user) {
            static_cast<std::vector<Rest>*>(user)->push_back({b, b->position.y});
        },
        &rests);
    for (int frame = 0; frame < 240; ++frame)
        Sim().StepWorld(world, 1.0f / 60.0f);
    // Four seconds is enough for the box to land and fall asleep.
    ASSERT_TRUE(Sim().BodyIsAsleep(box));
    // Woken and asleep again: still told once.
    Sim().BodyWake(box);
    for (int frame = 0; frame < 240; ++frame)
        Sim().StepWorld(world, 1.0f / 60.0f);
    ASSERT_EQ(rests.size(), 1u);
    EXPECT_EQ(rests[0].body, box);
    // The recorded height shows the report came while resting on the floor.
    EXPECT_NEAR(rests[0].y, 0.5f, 0.02f);
    (void)floor;
    // rests is a local, so the listener is cleared before it goes out of scope.
    sim->SetFirstSleepListener(nullptr, nullptr);
}

TEST_F(DynamicsServices, AClearedBodyLeavesItsContactsAtOnce)
{
    Sim().SetGravity(world, {0, -9.8f, 0, 0});
    SimulationBody* floor = Box({0, -0.5f, 0, 1}, 5.0f, 0.5f, 5.0f, false);
    // Starting 0.1 above the rest height, contact forms within a few frames.
    SimulationBody* box = Box({0, 0.6f, 0, 1}, 0.5f, 0.5f, 0.5f, true);
    int frame = 0;
    // Steps until the first contact or 120 frames. A negative ContactBetween means no contact.
    while (frame++ < 120 && Sim().ContactBetween(box, floor) < 0)
        Sim().StepWorld(world, 1.0f / 60.0f);
    ASSERT_GE(Sim().ContactBetween(box, floor), 0) << "never touched";
    // Clearing must drop the contact from both sides at once, without another step.
    Sim().BodyClearContacts(box);
    EXPECT_LT(Sim().ContactBetween(box, floor), 0);
    EXPECT_LT(Sim().ContactBetween(floor, box), 0);
    // The box's support pointer and its state bits 0x180 must go with its contacts.
    EXPECT_EQ(box->supportContact, nullptr);
    EXPECT_EQ(box->state & 0x180u, 0u);
    // A null body is ignored.
    Sim().BodyClearContacts(nullptr); // nothing
}

TEST_F(DynamicsServices, TolerancesAndStepFlagsReachTheWorld)
{
    // The first four values and the sixth are stored squared: 0.2² = 0.04, 0.5² = 0.25, 3² = 9,
    // 40² = 1600, 0.3² = 0.09. The rest time and the last value are stored as given.
    const float given[7] = {0.2f, 0.5f, 3.0f, 40.0f, 2.0f, 0.3f, 0.05f};
    Sim().SetTolerances(world, given);
    EXPECT_FLOAT_EQ(world->restLinearSpeed2, 0.04f);
    EXPECT_FLOAT_EQ(world->restAngularSpeed2, 0.25f);
    EXPECT_FLOAT_EQ(world->restLinearAccel2, 9.0f);
    EXPECT_FLOAT_EQ(world->restAngularAccel2, 1600.0f);
    EXPECT_FLOAT_EQ(world->restTime, 2.0f);
    EXPECT_FLOAT_EQ(world->restDrift2, 0.09f);
    EXPECT_FLOAT_EQ(world->restTurn, 0.05f);
    // Setting tolerances also sets bit 0x100000 in the step flags.
    EXPECT_NE(world->stepFlags & 0x100000u, 0u);

    // A rest time that is not positive keeps the last one; a value that is not finite changes nothing.
    const float again[7] = {0.1f, 0.5f, 3.0f, 40.0f, 0.0f, 0.3f, 0.05f};
    // 0.1 is stored as 0.01, but a rest time of 0 leaves the earlier 2.
    Sim().SetTolerances(world, again);
    EXPECT_FLOAT_EQ(world->restLinearSpeed2, 0.01f);
    EXPECT_FLOAT_EQ(world->restTime, 2.0f);
    const float broken[7] = {NAN, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    // A NaN in one slot rejects the whole set: the angular value of 1 would otherwise have become
    // 1, yet stays at 0.25.
    Sim().SetTolerances(world, broken);
    EXPECT_FLOAT_EQ(world->restLinearSpeed2, 0.01f);
    EXPECT_FLOAT_EQ(world->restAngularSpeed2, 0.25f);

    struct Case
    {
        uint32_t mask, value, set, clear;
    };
    // The cases run in order on one world, so each one checks bits left by the one before it.
    const Case cases[] = {
        {0x200u, 0x200u, 0x200u, 0u},       // no drag
        {0x280u, 0x080u, 0x080u, 0x200u},   // only the masked bits move
        {0u, 0xFFFFFFFFu, 0x080u, 0x200u},  // mask 0 changes nothing
        {0x108000u, 0x108000u, 0x108000u, 0x200u},
    };
    for (const Case& c : cases)
    {
        // Only bits in mask take their values: case two sets 0x080 and clears the 0x200 from case
        // one, case three leaves both alone, and case four keeps 0x200 clear because it lies
        // outside that mask.
        Sim().SetWorldFlags(world, c.mask, c.value);
        EXPECT_EQ(world->stepFlags & c.set, c.set) << std::hex << c.mask;
        EXPECT_EQ(world->stepFlags & c.clear, 0u) << std::hex << c.mask;
    }
}

namespace
{
// One entry per callback: the body whose handler ran and the other body of the pair.
struct DssTouch
{
    SimulationBody* own;
    SimulationBody* other;
};

// Records the pair as the handler received it and answers 1.
int32_t DssRecordTouch(void* user, SimulationBody* own, SimulationBody* other)
{
    static_cast<std::vector<DssTouch>*>(user)->push_back({own, other});
    return 1;
}
} // namespace

// Each body's handler hears its own contacts with itself first, whichever body of the pair the world
// calls first; a cleared handler hears nothing.
TEST_F(DynamicsServices, ContactHandlersHearTheirBodyFirst)
{
    Sim().SetGravity(world, {0, -9.8f, 0, 0});
    SimulationBody* floor = Box({0, -0.5f, 0, 1}, 5.0f, 0.5f, 5.0f, false);
    SimulationBody* box = Box({0, 1.0f, 0, 1}, 0.5f, 0.5f, 0.5f, true);
    std::vector<DssTouch> boxHeard, floorHeard;
    Sim().BodySetContactHandler(box, DssRecordTouch, &boxHeard);
    Sim().BodySetContactHandler(floor, DssRecordTouch, &floorHeard);
    // Stops once both handlers have heard something. From 1.0 the box drops 0.5 to the floor in
    // about 19 frames.
    for (int frame = 0; frame < 60 && (boxHeard.empty() || floorHeard.empty()); ++frame)
        Sim().StepWorld(world, 1.0f / 60.0f);
    ASSERT_FALSE(boxHeard.empty()) << "the falling box never heard the floor";
    ASSERT_FALSE(floorHeard.empty()) << "the floor never heard the box";
    // The box's handler gets the box as own even when the world reports the pair in the other
    // order.
    EXPECT_EQ(boxHeard.front().own, box);
    EXPECT_EQ(boxHeard.front().other, floor);
    EXPECT_EQ(floorHeard.front().own, floor);
    EXPECT_EQ(floorHeard.front().other, box);

    // A null handler clears it even with a user pointer still given.
    Sim().BodySetContactHandler(box, nullptr, &boxHeard);
    Sim().BodySetContactHandler(floor, nullptr, nullptr);
    boxHeard.clear();
    floorHeard.clear();
    // Waking the box and driving it down makes fresh contacts that cleared handlers would
    // otherwise hear.
    Sim().BodyWake(box);
    Sim().BodySetLinearVelocity(box, {0, -1, 0, 0});
    for (int frame = 0; frame < 10; ++frame)
        Sim().StepWorld(world, 1.0f / 60.0f);
    EXPECT_TRUE(boxHeard.empty());
    EXPECT_TRUE(floorHeard.empty());
}

TEST_F(DynamicsServices, ReferencePositionsAndCopiedProperties)
{
    SimBodySetup s{};
    s.shape = ShapeOrientedBox;
    s.shapeData[0] = s.shapeData[1] = s.shapeData[2] = 0.5f;
    // With the shape one above the body's origin, the centre of mass sits at y 1 while the origin
    // is at y 0.
    s.shapeOffset = {0, 1, 0, 1}; // the box sits one above its origin
    s.shapeRotation = {0, 0, 0, 1};
    s.dynamic = true;
    s.density = 2.0f;
    s.position = {3, 0, 0, 1};
    s.rotation = {0, 0, 0, 1};
    // shifted is never added to a world, so the reference positions come from the body alone.
    SimulationBody* shifted = Sim().BodyCreate(s);
    ASSERT_NE(shifted, nullptr);
    const Vec4 origin = Sim().BodyReferencePosition(shifted, SIM_REFERENCE_ORIGIN);
    const Vec4 centre = Sim().BodyReferencePosition(shifted, SIM_REFERENCE_CENTRE_OF_MASS);
    EXPECT_NEAR(origin.y, 0.0f, 1e-5f);
    EXPECT_NEAR(centre.y, 1.0f, 1e-5f) << "the centre of mass is the box's";
    // An unknown reference kind falls back to the origin.
    EXPECT_EQ(Sim().BodyReferencePosition(shifted, 9).y, origin.y) << "an unknown reference is the origin";

    // A light ball takes the box's mass, inertia and shape and stays where it was.
    SimulationBody* ball = Bob({-3, 0, 0, 1}, 0.25f);
    // The ball is taken out of the world before its shape and mass are replaced.
    Sim().RemoveBody(world, ball);
    Sim().BodyCopyProperties(ball, shifted);
    ASSERT_NE(ball->geometry, nullptr);
    // The body's geometry is the one recorded for it by the services.
    EXPECT_EQ(ball->geometry, sim->RecordOf(ball)->geometry);
    EXPECT_NE(ball->geometry, shifted->geometry) << "the copy has a geometry of its own";
    EXPECT_EQ(Sim().BodyShapeType(ball), ShapeOrientedBox);
    EXPECT_FLOAT_EQ(ball->geometry->mass, shifted->geometry->mass);
    EXPECT_FLOAT_EQ(Sim().BodyInertia(ball).x, Sim().BodyInertia(shifted).x);
    // Only the properties are copied; the ball keeps its position of x −3.
    EXPECT_NEAR(Sim().BodyReferencePosition(ball, SIM_REFERENCE_ORIGIN).x, -3.0f, 1e-5f);
    // Copying a body onto itself, or onto a null target, changes nothing.
    Sim().BodyCopyProperties(ball, ball);    // nothing
    Sim().BodyCopyProperties(nullptr, ball); // nothing
    // Destroying the source must leave the copy with its own geometry.
    Sim().BodyDestroy(shifted);
    EXPECT_EQ(Sim().BodyShapeType(ball), ShapeOrientedBox) << "the copy outlives its source";
}

TEST_F(DynamicsServices, MaterialsOfTheSharedTable)
{
    // The handle pairs an index with the table it belongs to; validity needs both.
    const SimMaterialHandle shared = Sim().DefaultMaterial();
    const struct
    {
        SimMaterialHandle handle;
        bool valid;
    } cases[] = {
        {shared, true},
        {{14, shared.table}, true},
        {{15, shared.table}, false}, // past the table
        {{-1, shared.table}, false},
        {{0, nullptr}, false},
        {{0, &cases}, false}, // a table the services do not know
    };
    for (const auto& c : cases)
    {
        // Tags each failure with the case's index.
        SCOPED_TRACE(c.handle.index);
        // Validity must be the same with or without a world, and marking must match it.
        EXPECT_EQ(Sim().MaterialValid(c.handle, nullptr), c.valid);
        EXPECT_EQ(Sim().MaterialValid(c.handle, world), c.valid);
        EXPECT_EQ(Sim().MaterialMarked(c.handle), c.valid);
    }
}

// Collision nodes made, boxed, parented, split and given back through their words.
TEST_F(DynamicsServices, CollisionNodesByTheirWords)
{
    const Vec4 lo = {-1, -2, -3, 1}, hi = {4, 5, 6, 1};
    // Nodes are named by 32-bit words, and SimNoCollisionNode means none was made. The box is
    // given as corner points.
    const uint32_t boxed = Sim().CollisionNodeCreate(0x440, &lo, &hi);
    const uint32_t plain = Sim().CollisionNodeCreate(0x1, nullptr, nullptr);
    ASSERT_NE(boxed, SimNoCollisionNode);
    ASSERT_NE(plain, SimNoCollisionNode);
    Vec4 gotLo{}, gotHi{};
    ASSERT_TRUE(Sim().CollisionNodeBox(boxed, &gotLo, &gotHi));
    EXPECT_EQ(gotLo.z, -3.0f);
    EXPECT_EQ(gotHi.y, 5.0f);
    // A node made without corners reports no box.
    EXPECT_FALSE(Sim().CollisionNodeBox(plain, &gotLo, &gotHi));
    // The creation bits must show in the node's state word.
    EXPECT_EQ(Sim().CollisionNodeStateWord(boxed) & 0x440u, 0x440u);
    EXPECT_FALSE(Sim().CollisionNodeInWorld(boxed));

    // Parenting between nodes outside any world is ignored, so the count below starts at 0.
    Sim().CollisionNodeSetParent(plain, boxed); // neither in a world: nothing
    Sim().CollisionNodeAddToWorld(world, boxed);
    // A second add must not insert the node twice.
    Sim().CollisionNodeAddToWorld(world, boxed); // once only
    Sim().CollisionNodeAddToWorld(world, plain);
    EXPECT_TRUE(Sim().CollisionNodeInWorld(boxed));
    EXPECT_EQ(Sim().CollisionNodeChildCount(boxed), 0);
    Sim().CollisionNodeSetParent(plain, boxed);
    EXPECT_EQ(Sim().CollisionNodeChildCount(boxed), 1);
    // Making boxed a child of its own child would form a loop, so it is refused and plain keeps no
    // children.
    Sim().CollisionNodeSetParent(boxed, plain); // a loop: refused
    EXPECT_EQ(Sim().CollisionNodeChildCount(plain), 0);
    Sim().CollisionNodeRefresh(boxed, 15);

    // Leaving the world hands the child to the parent above; a node made elsewhere is not destroyed.
    Sim().CollisionNodeRemoveFromWorld(boxed);
    EXPECT_FALSE(Sim().CollisionNodeInWorld(boxed));
    EXPECT_TRUE(Sim().CollisionNodeInWorld(plain));
    Sim().CollisionNodeAddToWorld(world, boxed);
    EXPECT_TRUE(Sim().CollisionNodeInWorld(boxed)) << "a removed node comes back";
    // An arbitrary word that names no node is ignored.
    Sim().CollisionNodeDestroy(0x12345678u);
    Sim().CollisionNodeDestroy(boxed);
    Sim().CollisionNodeDestroy(boxed); // once only
    // Splitting no node uses none of the supply.
    EXPECT_EQ(Sim().CollisionNodeSplit(SimNoCollisionNode, 4, nullptr, 0), 0);
}

// A compound of ten small boxes in a row splits into group nodes the services own.
TEST_F(DynamicsServices, ACompoundOfManyChildrenSplitsIntoGroupNodes)
{
    const uint32_t compound = Sim().CollisionNodeCreate(0x440, nullptr, nullptr);
    Sim().CollisionNodeAddToWorld(world, compound);
    std::vector<SimulationBody*> boxes;
    for (int i = 0; i < 10; ++i)
    {
        // Static boxes at x 0 to 18, 2 apart, each added to the world before being parented under
        // the compound.
        SimulationBody* b = Box({float(i) * 2.0f, 0, 0, 1}, 0.5f, 0.5f, 0.5f, false);
        boxes.push_back(b);
        Sim().CollisionNodeSetParent(qCollisionNodeWord(qBodyNode(b)), compound);
    }
    Sim().CollisionNodeRefresh(compound, 15);
    ASSERT_EQ(Sim().CollisionNodeChildCount(compound), 10);
    // Nine spare words for the split to fill with the group nodes it makes. Its return is how many
    // it used.
    std::vector<uint32_t> supply(9, SimNoCollisionNode);
    const int32_t used = Sim().CollisionNodeSplit(compound, 4, supply.data(), int32_t(supply.size()));
    ASSERT_GT(used, 1);
    for (int32_t i = 0; i < used; ++i)
    {
        ASSERT_NE(supply[size_t(i)], SimNoCollisionNode);
        EXPECT_EQ(Sim().CollisionNodeStateWord(supply[size_t(i)]) & 0x841u, 0x841u);
    }
    // Splitting with 4 leaves at most four children directly under the compound.
    EXPECT_LE(Sim().CollisionNodeChildCount(compound), 4);
    // Rays still reach every box through the groups.
    int hits = 0;
    CollisionQuery q;
    qCollisionQueryInit(&q);
    q.flags |= CollideTime;
    // The segment from x −2 to 22 crosses every box from −0.5 to 18.5, and CountBodies lets the
    // query go on after each one.
    qSimulationRayTest(world, {-2, 0, 0, 1}, {22, 0, 0, 1}, &q, CountBodies, &hits, nullptr);
    EXPECT_EQ(hits, 10);
    for (int32_t i = 0; i < used; ++i)
    {
        // Each group leaves the world before it is destroyed, and its boxes go back under the
        // compound.
        Sim().CollisionNodeRemoveFromWorld(supply[size_t(i)]);
        Sim().CollisionNodeDestroy(supply[size_t(i)]);
    }
    EXPECT_EQ(Sim().CollisionNodeChildCount(compound), 10) << "the boxes come back under the compound";
}

namespace
{
// A global counter, because the integrator's signature has no user pointer.
int gIntegrations = 0;
void CountingIntegrator(SimulationWorld* w, SimulationBody* b, float dt)
{
    ++gIntegrations;
    // Hands on to the standard integration, so bodies still move while this one is installed.
    Sim().IntegrateBody(w, b, dt, true);
}
} // namespace

// An integration set through the services runs in the world's body pass in place of the standard one;
// clearing it brings the standard one back.
TEST_F(DynamicsServices, AnIntegratorSetThroughTheServicesRunsInTheStep)
{
    SimulationBody* bob = Bob({0, 5, 0, 1}, 0.5f);
    gIntegrations = 0;
    // SetIntegrator returns the function now installed.
    EXPECT_EQ(Sim().SetIntegrator(world, CountingIntegrator), CountingIntegrator);
    Sim().StepWorld(world, 1.0f / 60.0f);
    EXPECT_GT(gIntegrations, 0);
    // The bob falls from y 5 under the standard integration called by CountingIntegrator.
    EXPECT_LT(Sim().BodyPosition(bob).y, 5.0f); // still falls through the standard integration
    const int counted = gIntegrations;
    Sim().SetIntegrator(world, nullptr);
    Sim().StepWorld(world, 1.0f / 60.0f);
    // After clearing, the counter stays put while the world still steps.
    EXPECT_EQ(gIntegrations, counted);
    // A null world is not one of these services' worlds, so nothing is installed and null comes
    // back.
    EXPECT_EQ(Sim().SetIntegrator(nullptr, CountingIntegrator), nullptr); // not a world of these services
}

namespace
{
struct DssValueHeard
{
    std::vector<float> values;
    // Counts callbacks whose pair had no contact value to read.
    int missing = 0;
};

int32_t DssRecordValue(void* user, SimulationBody* own, SimulationBody* other)
{
    auto* heard = static_cast<DssValueHeard*>(user);
    float value = 0.0f;
    // ContactValue returns false when there is no value, and the test below shows it then leaves
    // value untouched.
    if (Sim().ContactValue(own, other, &value))
        heard->values.push_back(value);
    else
        ++heard->missing;
    return 1;
}
} // namespace

// A handler asks for the value of the contacts it is told of: a box driven down onto the floor closes on it,
// with the same value whichever body asks; a pair without contacts has no value.
TEST_F(DynamicsServices, AContactHandlerReadsTheClosingValueOfItsContacts)
{
    SimulationBody* floor = Box({0, -0.5f, 0, 1}, 5.0f, 0.5f, 5.0f, false);
    // The box starts 0.05 above its rest height; at 2 down it reaches the floor within about two
    // frames.
    SimulationBody* box = Box({0, 0.55f, 0, 1}, 0.5f, 0.5f, 0.5f, true);
    SimulationBody* far = Ball({20, 20, 20, 1}, 0.5f);
    DssValueHeard boxHeard, floorHeard;
    Sim().BodySetContactHandler(box, DssRecordValue, &boxHeard);
    Sim().BodySetContactHandler(floor, DssRecordValue, &floorHeard);
    Sim().BodySetLinearVelocity(box, {0, -2.0f, 0, 0});
    // Up to half a second, stopping once both handlers have read a value.
    for (int frame = 0; frame < 30 && (boxHeard.values.empty() || floorHeard.values.empty()); ++frame)
        Sim().StepWorld(world, 1.0f / 60.0f);
    ASSERT_FALSE(boxHeard.values.empty()) << "the box never heard the floor";
    ASSERT_FALSE(floorHeard.values.empty()) << "the floor never heard the box";
    EXPECT_EQ(boxHeard.missing, 0);
    EXPECT_EQ(floorHeard.missing, 0);
    // Closing: negative, the same for either body.
    EXPECT_LT(boxHeard.values.front(), -0.05f);
    EXPECT_FLOAT_EQ(floorHeard.values.front(), boxHeard.values.front());
    float value = 1.0f;
    // The far ball never touches the box, so there is no value and the 1.0 written before the call
    // survives.
    EXPECT_FALSE(Sim().ContactValue(box, far, &value));
    EXPECT_FLOAT_EQ(value, 1.0f);
    // The handlers point at locals, so both are cleared before the test returns.
    Sim().BodySetContactHandler(box, nullptr, nullptr);
    Sim().BodySetContactHandler(floor, nullptr, nullptr);
}
