// Step passes: force clamps, integration, rest detection, impacts in time order and the thread stop.
#include "physics/dynamics/qSimulationIntegrate.h"

#include "SimTestWorld.h"

#include "../PhysicsTestUtil.h"
#include "support/Fnv1a.h"
#include "physics/dynamics/ImpactRecord.h"
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/qImpacts.h"
#include "physics/dynamics/qSimulationThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Records each call of the world's contact response hook, so the tests can check which impact was
// answered and with what weight.
struct Response
{
    ImpactRecord* impact;
    float weight;
};
// Global because the hook is a plain function. Each test clears it before use.
std::vector<Response> gResponses;
void RecordResponse(SimulationWorld*, ImpactRecord* impact, float weight)
{
    gResponses.push_back({impact, weight});
}

// Sets only the time, status, an up normal and the y part of the relative velocity, and zeroes the
// rest. The tests pass negative normal speeds.
ImpactRecord Impact(SimulationBody* a, SimulationBody* b, float time, float normalSpeed, uint32_t status = 0)
{
    ImpactRecord r = {};
    r.record.time = time;
    r.record.status = status;
    r.record.normal = {0, 1, 0, 1};
    r.relativeVelocity[1] = normalSpeed;
    r.bodyA = a;
    r.bodyB = b;
    return r;
}
} // namespace

TEST(qSimulationIntegrate, ApplyForcesClampsAndDiscards)
{
    struct Case
    {
        uint32_t flags;
        float bodyMax;
        float force;
        float velocity; // y after one step of 1 s
    };
    const float s = 2.0f;
    // With s = 2 the world limit is 200. A force of 20000 on mass 1 is clamped to 60 × 200 =
    // 12000, while 50 stays 50. A body limit of 10 gives 60 × 10 = 600 instead. With -1 the world
    // limit applies.
    const Case cases[] = {
        {BodyDynamic, -1.0f, 10000.0f * s, 6000.0f * s}, // clamped to 60 x maxLinearAccel
        {BodyDynamic, -1.0f, 50.0f, 50.0f},
        {BodyDynamic, 10.0f, 10000.0f, 600.0f}, // the body's own limit
        {uint32_t(BodyDynamic) | BodyDiscardForces, -1.0f, 50.0f, 3.0f},
    };
    for (const Case& c : cases)
    {
        SimTestWorld t;
        t.world.maxLinearAccel = 100.0f * s;
        SimulationBody* b = t.AddBox(V(0, 0, 0), V(0.5f, 0.5f, 0.5f), 1.0f, V(0, 3, 0));
        b->flags = c.flags;
        b->maxAcceleration = c.bodyMax;
        b->force = {0, c.force, 0, 1};
        b->torque = {0, 0, 1, 1};
        // Every box starts at y velocity 3. A body that discards forces ends at exactly 3, so its
        // expected gain already holds the whole velocity.
        const float v0 = c.flags & BodyDiscardForces ? 0.0f : 3.0f;
        qSimulationApplyForces(&t.world, 1.0f);
        EXPECT_FLOAT_EQ(b->linearVelocity.y, c.velocity + v0) << c.force;
        // In every case, discarding or not, the force and torque are zero after the step.
        ExpectVecBits(b->force, V(0, 0, 0, 1));
        ExpectVecBits(b->torque, V(0, 0, 0, 1));
    }
}

TEST(qSimulationIntegrate, IntegrateBodyMinimumSpeedAndMultipliers)
{
    SimTestWorld t;
    SimulationBody* b = t.AddBox(V(1, 2, 3), V(0.5f, 0.5f, 0.5f), 1.0f, V(0.5f, 0, 0));
    // A speed of 0.5 is under the minimum of 1, so the body does not move at all.
    b->minMoveSpeed = 1.0f;
    qSimulationIntegrateBody(&t.world, b, 0.1f);
    ExpectVecBits(b->stepDisplacement, V(0, 0, 0, 1));
    ExpectVecBits(b->predictedPosition, b->position);

    b->minMoveSpeed = 0.0f;
    // The factor halves x velocity from 0.5 to 0.25, and the pose uses the scaled value: 1 + 0.25
    // × 0.1 = 1.025.
    t.world.velocityMultipliers[0] = 0.5f;
    qSimulationIntegrateBody(&t.world, b, 0.1f);
    EXPECT_FLOAT_EQ(b->linearVelocity.x, 0.25f);
    EXPECT_FLOAT_EQ(b->predictedPosition.x, 1.025f);
    // Without the factors the velocity keeps its value and still moves the body.
    qSimulationIntegrateBodyWith(&t.world, b, 0.1f, false);
    EXPECT_FLOAT_EQ(b->linearVelocity.x, 0.25f);
    // The position was never committed, so the predicted x is again computed from x = 1 and gives
    // the same 1.025.
    EXPECT_FLOAT_EQ(b->predictedPosition.x, 1.025f);

    // Forces discarded: not integrated at all.
    b->flags |= BodyDiscardForces;
    b->predictedPosition = {9, 9, 9, 1};
    // A body that discards forces is skipped, so the marker value 9 written into its predicted
    // pose survives.
    qSimulationIntegrateBody(&t.world, b, 0.1f);
    EXPECT_EQ(b->predictedPosition.x, 9.0f);
}

TEST(qSimulationIntegrate, IntegratedPosesKeepTheirBits)
{
    // Bodies of every kind the integrator tells apart (plain, in a system as its first body or not, slow
    // under a minimum speed, without rotation, a zero orientation), stepped with axis factors and without,
    // their velocities, displacements and predicted poses pinned bit for bit over many steps.
    SimTestWorld t;
    // Only the x and z factors are set. Mixing them with steps that skip factors exercises both
    // paths.
    t.world.velocityMultipliers[0] = 0.999f;
    t.world.velocityMultipliers[2] = 0.99f;
    SimulationSystem system = {};
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> at(-10, 10), speed(-3, 3), unit(-1, 1);
    std::vector<SimulationBody*> bodies;
    for (int i = 0; i < 64; ++i)
    {
        SimulationBody* b = t.AddBox(V(at(rng), at(rng), at(rng)), V(0.5f, 0.5f, 0.5f), 1.0f,
                                     V(speed(rng), speed(rng), speed(rng)));
        b->angularVelocity = {speed(rng), speed(rng), speed(rng), 1};
        Quaternion q = {unit(rng), unit(rng), unit(rng), unit(rng)};
        const float l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        b->orientation = {q.x / l, q.y / l, q.z / l, q.w / l};
        // The index modulo 8 picks a variant. Remainders 0, 6 and 7 stay plain bodies.
        switch (i % 8)
        {
        case 1:
            system.firstBody = b;
            b->system = &system;
            break;
        case 2:
            b->system = &system;
            break;
        case 3:
            b->minMoveSpeed = 2.5f;
            break;
        case 4:
            b->flags |= BodyNoRotation;
            break;
        case 5:
            // A zero quaternion with no spin is the degenerate orientation the integrator must
            // still handle.
            b->orientation = {0, 0, 0, 0};
            b->angularVelocity = {0, 0, 0, 1};
            break;
        default:
            break;
        }
        bodies.push_back(b);
    }
    Fnv1a h;
    auto add = [&h](const Vec4& v)
    {
        for (const float f : {v.x, v.y, v.z, v.w})
            h.AddBits(f);
    };
    for (int step = 0; step < 40; ++step)
        for (SimulationBody* b : bodies)
        {
            // Every fourth step (step % 4 == 3) integrates without the velocity factors.
            qSimulationIntegrateBodyWith(&t.world, b, 1.0f / 120.0f, step % 4 != 3);
            add(b->linearVelocity);
            add(b->stepDisplacement);
            add(b->predictedPosition);
            add({b->predictedOrientation.x, b->predictedOrientation.y, b->predictedOrientation.z,
                 b->predictedOrientation.w});
            // The predicted pose is committed so the next step starts from it.
            b->position = b->predictedPosition;
            b->orientation = b->predictedOrientation;
        }
    // The hash covers every bit of every output over 40 steps of 64 bodies. Any change in the
    // integrator's arithmetic or rounding changes the value.
    EXPECT_EQ(h.value, 5136386904089894846ull);
}

TEST(qSimulationIntegrate, RestTransitions)
{
    struct Case
    {
        const char* what;
        uint32_t flags;
        uint32_t stateBefore;
        Vec4 velocity;
        float drift; // position moved from the rest position
        float time;  // world time (rest started at 0)
        uint32_t stateAfter;
    };
    // Still bodies rest and time, but a never-resting body only times. Fast motion clears both
    // bits. A speed of 0.2 is over the 0.1 limit but starts timing. After 1 s, beyond the 0.5 s
    // restTime, a drift of 0.05 (squared 0.0025 < 0.01) settles, while 0.2 (0.04 > 0.01) clears.
    // At 0.3 s the timing simply continues.
    const Case cases[] = {
        {"still", 0, 0, V(0, 0, 0), 0.0f, 0.0f, BodyResting | BodyRestTiming},
        {"still, never resting", 0, BodyNeverResting, V(0, 0, 0), 0.0f, 0.0f,
         BodyNeverResting | BodyRestTiming},
        {"fast", 0, BodyResting | BodyRestTiming, V(10, 0, 0), 0.0f, 0.0f, 0},
        {"slow, timing starts", 0, 0, V(0.2f, 0, 0), 0.0f, 0.1f, BodyRestTiming},
        {"slow, settled in place", 0, BodyRestTiming, V(0.2f, 0, 0), 0.05f, 1.0f,
         BodyResting | BodyRestTiming},
        {"slow, drifted past the limit", 0, BodyRestTiming, V(0.2f, 0, 0), 0.2f, 1.0f, 0},
        {"slow, not yet timed out", 0, BodyRestTiming, V(0.2f, 0, 0), 0.2f, 0.3f, BodyRestTiming},
    };
    for (const Case& c : cases)
    {
        SimTestWorld t;
        t.world.stepFlags |= SimStepRestTiming;
        t.world.restTime = 0.5f;
        t.world.restLinearSpeed2 = 0.01f; // 0.1 units per second
        t.world.restDrift2 = 0.01f;       // 0.1 units
        SimulationBody* b = t.AddBox(V(0, 0, 0), V(0.5f, 0.5f, 0.5f), 1.0f, c.velocity);
        b->flags |= c.flags;
        b->state = c.stateBefore;
        b->restPosition = {0, 0, 0, 1};
        b->restOrientation = b->orientation;
        b->restStartTime = 0.0f;
        b->position.x = c.drift;
        t.world.worldTime = c.time;
        qBodyUpdateRest(&t.world, b);
        EXPECT_EQ(b->state, c.stateAfter) << c.what;
    }
}

TEST(qImpacts, RestingTest)
{
    struct Case
    {
        float time;
        float speed;
        int resting;
    };
    // At time 0, even -100 counts as resting. At 0.0005, -10 rests but -30 does not. At 0.002,
    // even -1 does not rest.
    const Case cases[] = {{0.0f, -100.0f, 1}, {0.0005f, -30.0f, 0}, {0.0005f, -10.0f, 1}, {0.002f, -1.0f, 0}};
    for (const Case& c : cases)
    {
        const ImpactRecord r = Impact(nullptr, nullptr, c.time, c.speed);
        EXPECT_EQ(qImpactIsResting(&r), c.resting) << c.time << " " << c.speed;
    }
}

TEST(qImpacts, AdvanceToTheEarliestImpact)
{
    SimTestWorld t;
    t.world.contactResponse = RecordResponse;
    SimulationBody* a = t.AddBox(V(0, 0, 0), V(0.5f, 0.5f, 0.5f), 1.0f, V(1, 0, 0));
    SimulationBody* b = t.AddBox(V(5, 0, 0), V(0.5f, 0.5f, 0.5f), 1.0f);
    SimulationBody* c = t.AddBox(V(9, 0, 0), V(0.5f, 0.5f, 0.5f), 1.0f);
    a->flags |= BodyAlwaysRespond;
    c->flags |= BodyAlwaysRespond;
    // The impacts are listed out of time order. The later one, at 0.7, comes first, so the advance
    // must pick the earliest by time rather than by position in the list.
    ImpactRecord list[2] = {Impact(c, b, 0.7f, -1.0f), Impact(a, b, 0.4f, -1.0f)};
    t.world.impacts = list;
    t.world.impactCount = 2;
    gResponses.clear();
    const float dt = 0.1f;
    // Advancing to the 0.4 impact returns 0.4 × 0.1 = 0.04. Only that impact is answered, with
    // full weight, and a moves 1 × 0.04 to x = 0.04.
    EXPECT_FLOAT_EQ(qSimulationAdvanceToImpact(&t.world, dt), 0.4f * dt);
    ASSERT_EQ(gResponses.size(), 1u);
    EXPECT_EQ(gResponses[0].impact, &list[1]);
    EXPECT_EQ(gResponses[0].weight, 1.0f);
    EXPECT_FLOAT_EQ(a->predictedPosition.x, 0.04f); // advanced by 0.4 dt
    // Bit 0x1 of handled stays clear on the 0.7 impact, which is left for later.
    EXPECT_FALSE(list[0].handled & 0x1);
}

TEST(qImpacts, GroupWeightsLeaveOutNoResponseImpacts)
{
    SimTestWorld t;
    t.world.contactResponse = RecordResponse;
    t.world.solverPassMask |= SolverPassImpacts;
    SimulationBody* a = t.AddBox(V(0, 0, 0), V(0.5f, 0.5f, 0.5f), 1.0f);
    SimulationBody* b = t.AddBox(V(5, 0, 0), V(0.5f, 0.5f, 0.5f), 1.0f);
    a->interactionMask = b->interactionMask = 0x100;
    // All three impacts share the time 0.5. The middle one has no response, so the weight is split
    // over the two that respond: 1/2 each, not 1/3.
    ImpactRecord list[3] = {Impact(a, b, 0.5f, -1.0f), Impact(a, b, 0.5f, -2.0f, ImpactNoResponse),
                            Impact(a, b, 0.5f, -3.0f)};
    t.world.impacts = list;
    t.world.impactCount = 3;
    gResponses.clear();
    qSimulationAdvanceToImpact(&t.world, 0.1f);
    ASSERT_EQ(gResponses.size(), 2u);
    EXPECT_EQ(gResponses[0].weight, 0.5f);
    EXPECT_EQ(gResponses[1].impact, &list[2]);
    EXPECT_EQ(gResponses[1].weight, 0.5f);

    // Without the interaction bit (and no body that always responds) nothing is answered.
    for (ImpactRecord& r : list)
        r.handled = 0;
    a->interactionMask = 0;
    gResponses.clear();
    qSimulationRespondAll(&t.world);
    EXPECT_TRUE(gResponses.empty());
}

TEST(qSimulationIntegrate, FallingBodyMatchesTheSemiImplicitClosedForm)
{
    SimTestWorld t;
    t.world.gravity = {0, -9.8f, 0, 1};
    const float h = 1.0f / 120.0f;
    SimulationBody* b = t.AddBox(V(0, 100, 0), V(0.5f, 0.5f, 0.5f), 2.0f);
    for (int n = 1; n <= 240; ++n)
    {
        Vec4 g;
        qBodyGetGravity(b, g);
        // Gravity is added as a force scaled by the geometry mass each step.
        qBodyAddForceAtPoint(b, b->geometry->mass, g, nullptr);
        qSimulationApplyForces(&t.world, h);
        qSimulationIntegrateBody(&t.world, b, h);
        b->position = b->predictedPosition;
        // Velocity is updated before position, so after n steps y = 100 - 9.8 h² n(n + 1) / 2. For
        // n = 1 that is 100 - 9.8 / 14400 ≈ 99.99932. The tolerance scales with |expected|.
        const double expected = 100.0 + double(h) * h * -9.8 * n * (n + 1) / 2.0;
        ASSERT_NEAR(b->position.y, expected, 1e-5 * std::fabs(expected)) << n;
    }
}

TEST(qSimulationIntegrate, ConstantSpinFollowsTheClosedFormRotation)
{
    SimTestWorld t;
    const float h = 1.0f / 120.0f;
    SimulationBody* b = t.AddBox(V(0, 0, 0), V(0.5f, 0.5f, 0.5f), 1.0f);
    // 120 steps of 1/120 s at 2 rad/s turn the body by 2 radians about y.
    const float rate = 2.0f; // radians per second about y
    b->angularVelocity = {0, rate, 0, 1};
    for (int n = 0; n < 120; ++n)
    {
        qSimulationIntegrateBody(&t.world, b, h);
        b->orientation = b->predictedOrientation;
    }
    // After 1 s the quaternion has turned by rate radians: its half angle is rate / 2.
    const float half =
        std::atan2(std::sqrt(b->orientation.x * b->orientation.x + b->orientation.y * b->orientation.y +
                             b->orientation.z * b->orientation.z),
                   b->orientation.w);
    EXPECT_NEAR(2.0f * half, rate, 1e-4f);
    EXPECT_NEAR(b->orientation.x, 0.0f, 1e-6f);
    EXPECT_NEAR(b->orientation.z, 0.0f, 1e-6f);
}

TEST(qSimulationThread, StopReturnsAtOnceWithoutAThreadAndStopsARunningOne)
{
    SimulationWorld world;
    qSimulationWorldSetDefaults(&world);
    EXPECT_EQ(qSimulationStopThread(&world), 1); // nothing runs: no wait

    // A stepping thread that runs until asked to stop, then clears the request.
    std::atomic_ref<int32_t>(world.thread.running).store(1);
    std::thread sim(
        [&world]
        {
            std::atomic_ref<int32_t> stop(world.thread.stopRequest);
            while (stop.load() == 0)
                std::this_thread::yield();
            stop.store(0);
        });
    world.thread.thread = sim.get_id();
    EXPECT_EQ(qSimulationStopThread(&world), 1);
    EXPECT_EQ(std::atomic_ref<int32_t>(world.thread.running).load(), 0);
    // Joining makes sure the thread has ended before world goes out of scope.
    sim.join();
}

TEST(qSimulationThread, StopOnTheSimulationThreadIsRefused)
{
    SimulationWorld world;
    qSimulationWorldSetDefaults(&world);
    std::atomic_ref<int32_t>(world.thread.running).store(1);
    // The go flag holds the thread back until its id is stored. Without it, the stop call could
    // compare against a stale id.
    std::atomic<bool> go{false};
    testing::internal::CaptureStderr();
    std::thread sim(
        [&world, &go]
        {
            while (!go.load())
                std::this_thread::yield();
            qSimulationStopThread(&world);
        });
    world.thread.thread = sim.get_id();
    go = true;
    sim.join();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("called on the simulation thread itself; refused"), std::string::npos) << log;
    // The refused call logs the message, leaves running at 1 and sets no stop request.
    EXPECT_EQ(std::atomic_ref<int32_t>(world.thread.running).load(), 1);
    EXPECT_EQ(world.thread.stopRequest, 0);
}
