// The simulation services over the dynamics layer, driven through the contract only: a box dropped on a
// static floor comes to rest on it, and ray and sweep queries through a world of spheres.
#include "physics/DynamicsSimulationServices.h"

#include "physics/collision/CollisionNode.h"
#include "physics/collision/CollisionPools.h"
#include "physics/collision/CollisionQuery.h"
#include "physics/collision/ShapeData.h"
#include "physics/dynamics/SimWorldOps.h"
#include "physics/dynamics/SimulationWorld.h"
#include "physics/dynamics/qSimulationQueries.h"
#include "physics/dynamics/qSimulationWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
class DynamicsServices : public testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_EQ(qCollisionPoolsInit(4, 64, 0, 0, nullptr), 1);
        saved_ = SimWorldHooks;
        qSimulationWorldLayerInstall();
        sim = std::make_unique<DynamicsSimulationServices>();
        InstallSimulationServices(sim.get());
        world = Sim().CreateWorld({16, 0x0C, 256, 8, 0, 0});
        ASSERT_NE(world, nullptr);
        Sim().SetScale(world, 3, 1.0f, 1.0f, 30.0f, 1.0f / 120.0f);
    }
    void TearDown() override
    {
        InstallSimulationServices(nullptr);
        sim.reset();
        SimWorldHooks = saved_;
        qCollisionPoolsShutdown();
    }

    SimulationBody* Box(const Vec4& p, float hx, float hy, float hz, bool dynamic)
    {
        SimBodySetup s{};
        s.shape = ShapeOrientedBox;
        s.shapeData[0] = hx;
        s.shapeData[1] = hy;
        s.shapeData[2] = hz;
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

    std::unique_ptr<DynamicsSimulationServices> sim;
    SimulationWorld* world = nullptr;

  private:
    SimWorldOps saved_{};
};

int StopAtFirst(SimulationWorld*, SimulationBody*, const Vec4&, const Vec4&, ContactRecord*, int, void* user)
{
    ++*static_cast<int*>(user);
    return 0;
}

int CountBodies(SimulationWorld*, SimulationBody*, const Vec4&, const Vec4&, ContactRecord*, int, void* user)
{
    ++*static_cast<int*>(user);
    return 1;
}
} // namespace

TEST_F(DynamicsServices, DroppedBoxComesToRestOnAStaticFloor)
{
    Sim().SetGravity(world, {0, -9.8f, 0, 0});
    int user = 7;
    SimulationBody* floor = Box({0, -0.5f, 0, 1}, 5.0f, 0.5f, 5.0f, false);
    SimulationBody* box = Box({0, 2.0f, 0, 1}, 0.5f, 0.5f, 0.5f, true);
    ASSERT_NE(floor, nullptr);
    ASSERT_NE(box, nullptr);
    Sim().BodySetUser(box, &user);
    EXPECT_EQ(Sim().BodyUser(box), &user);
    EXPECT_EQ(Sim().BodyWorld(box), world);
    EXPECT_EQ(Sim().WorldBodies(world, nullptr, 0), 2);

    float lowest = 2.0f;
    bool fell = false;
    for (int frame = 0; frame < 240; ++frame)
    {
        Sim().StepWorld(world, 1.0f / 60.0f);
        const Vec4 p = Sim().BodyPosition(box);
        lowest = std::fmin(lowest, p.y);
        fell = fell || Sim().BodyLinearVelocity(box).y < -1.0f;
    }
    EXPECT_TRUE(fell);
    EXPECT_GT(lowest, 0.5f - 0.1f) << "sank deeper than one step of the fall";
    EXPECT_NEAR(Sim().BodyPosition(box).y, 0.5f, 0.02f);
    EXPECT_NEAR(Sim().BodyLinearVelocity(box).y, 0.0f, 0.05f);
    EXPECT_NEAR(Sim().BodyPosition(floor).y, -0.5f, 1e-6f); // the static floor never moves
    EXPECT_GT(Sim().StepCounter(world), 100);
    EXPECT_EQ(Sim().ContactBetween(box, floor) >= 0, Sim().ContactBetween(floor, box) >= 0);
}

TEST_F(DynamicsServices, ListenersHearABodyLeaveOnce)
{
    SimulationBody* a = Ball({0, 0, 0, 1}, 0.5f);
    std::vector<SimulationBody*> heard;
    auto left = [](SimulationBody* b, void* user)
    { static_cast<std::vector<SimulationBody*>*>(user)->push_back(b); };
    Sim().AddListener(world, left, &heard);
    Sim().RemoveBody(world, a);
    Sim().RemoveBody(world, a); // no longer in the world: nothing
    Sim().RemoveListener(world, left, &heard);
    Sim().AddBody(world, a);
    Sim().RemoveBody(world, a);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], a);
    EXPECT_EQ(Sim().BodyWorld(a), nullptr);
}

TEST_F(DynamicsServices, RayQueriesThroughTwoBodies)
{
    // Two spheres of radius 1 on the x axis at 10 (added first) and 5; the ray runs from 0 to 20.
    SimulationBody* far = Ball({10, 0, 0, 1}, 1.0f);
    SimulationBody* nearer = Ball({5, 0, 0, 1}, 1.0f);
    const Vec4 origin = {0, 0, 0, 1}, segment = {20, 0, 0, 1};
    ContactRecord results[4];
    CollisionQuery q;

    // Closest hit: the nearer body's entry at a whole-segment fraction of 4/20.
    qCollisionQueryInit(&q);
    q.flags |= QueryNearest | CollideTime | CollidePoint;
    q.results = results;
    q.maxResults = 4;
    int n = qSimulationRayTest(world, origin, segment, &q, nullptr, nullptr, nullptr);
    ASSERT_GE(n, 1);
    EXPECT_EQ(q.firstHit, nearer);
    EXPECT_NEAR(results[0].time, 0.2f, 1e-4f);
    EXPECT_NEAR(results[0].point.x, 4.0f, 1e-3f);

    // Without closest hit and callback: the buffer holds the last body's hits.
    qCollisionQueryInit(&q);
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
    n = qSimulationRayTest(world, origin, segment, &q, StopAtFirst, &calls, nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(q.firstHit, far);

    // The ignored body is not hit and loses the query mark afterwards.
    calls = 0;
    qCollisionQueryInit(&q);
    q.flags |= CollideTime;
    n = qSimulationRayTest(world, origin, segment, &q, CountBodies, &calls, nearer);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(q.firstHit, far);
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
    EXPECT_EQ(qSimulationRayTest(world, {0, 5, 0, 1}, segment, &q, nullptr, nullptr, nullptr), 0);
}

TEST_F(DynamicsServices, SweepsAndTheServicesNearestHit)
{
    SimulationBody* ball = Ball({5, 0, 0, 1}, 1.0f);
    SimRayHit hit{};
    EXPECT_EQ(Sim().RayTest(world, {0, 0, 0, 1}, {10, 0, 0, 1}, nullptr, nullptr, nullptr, nullptr, &hit) > 0,
              true);
    EXPECT_NEAR(hit.fraction, 0.4f, 1e-4f);
    EXPECT_EQ(hit.body, ball);
    // A sphere of radius 0.5 touches at x = 3.5.
    ASSERT_GT(Sim().SweepTest(world, {0, 0, 0, 1}, {10, 0, 0, 1}, 0.5f, nullptr, &hit), 0);
    EXPECT_NEAR(hit.fraction, 0.35f, 1e-3f);
    EXPECT_EQ(hit.body, ball);
    EXPECT_EQ(Sim().SweepTest(world, {0, 0, 0, 1}, {10, 0, 0, 1}, 0.5f, ball, &hit), 0);

    // Shape types that cannot be swept.
    CollisionQuery q;
    const ShapeSphereData sphere = {{0, 0, 0, 1}, 0.5f};
    const Vec4 motion = {10, 0, 0, 1};
    for (int type : {ShapePlane, ShapeTriangleList, ShapeMesh, ShapeCompound, ShapeNone})
    {
        qCollisionQueryInit(&q);
        EXPECT_EQ(qSimulationSweepTest(world, type, &sphere, &motion, &q, nullptr, nullptr, nullptr), 0)
            << type;
    }
}
