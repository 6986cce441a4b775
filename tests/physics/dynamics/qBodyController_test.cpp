// Body controllers: creation and parameter loading by kind, attaching, power, the servo, thrusters, the
// engine's gears and wheels, the spin brake, seek and the default force callback running them.
#include "physics/dynamics/qBodyController.h"

#include "SimTestWorld.h"
#include "physics/dynamics/ResponseCurve.h"
#include "physics/dynamics/SimulationContact.h"
#include "physics/dynamics/SimulationForceGenerator.h"
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/qForceGenerator.h"
#include "physics/dynamics/qSimulationStages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>

namespace
{
// The wake hook captures nothing, so it reaches the current fixture's counts through this pointer.
// SetUp sets it and TearDown clears it.
std::map<SimulationBody*, int>* gControllerWakes = nullptr;

// Four boxes share one zeroed system. Controllers address bodies by their index in system.bodies,
// and every controller made is destroyed in TearDown.
class BodyControllers : public testing::Test
{
  protected:
    SimTestWorld t;
    std::map<SimulationBody*, int> wakes;
    SimulationSystem system{};
    SimulationBody* members[4] = {};
    std::vector<SimulationForceGenerator*> made;

    void SetUp() override
    {
        gControllerWakes = &wakes;
        // Waking counts and keeps the velocities the cases set.
        SimWorldHooks.bodyWake = [](SimulationBody* b) {
            ++(*gControllerWakes)[b];
            b->state &= ~uint32_t(BodyAsleep);
        };
        std::memset(static_cast<void*>(&system), 0, sizeof system);
        // Each body points back to the system and the system lists all four, so the index 1 in a
        // controller's body list means members[1].
        for (SimulationBody*& b : members)
        {
            b = Body();
            b->system = &system;
        }
        system.bodies = members;
        system.bodyCount = 4;
    }
    void TearDown() override
    {
        for (SimulationForceGenerator* k : made)
            qBodyControllerDestroy(k);
        gControllerWakes = nullptr;
    }

    // Makes a box at the origin with mass 2; the gravity test depends on that mass. The rotations
    // are set to identity so body-frame directions equal world directions.
    SimulationBody* Body()
    {
        SimulationBody* b = t.AddBox({0, 0, 0, 1}, {0.5f, 0.5f, 0.5f, 1}, 2.0f);
        b->rotation = b->rotationT = qmIdentityMatrix;
        return b;
    }

    // Creates an enabled controller with creation value 0, records it for TearDown, and attaches
    // it to the body.
    SimulationForceGenerator* Make(int32_t kind, const void* params, SimulationBody* body)
    {
        SimulationForceGenerator* k = qBodyControllerCreate(nullptr, kind, params, ControllerEnabled, 0);
        EXPECT_NE(k, nullptr);
        made.push_back(k);
        qBodyControllerAttach(k, body, nullptr, nullptr);
        return k;
    }
};

// Reads a float from a raw byte offset in the engine parameters. The engine test expects the value
// at offset 92 to be wheel spin × gear ratio × 60/(2π), i.e. revolutions per minute.
float Engine(const ControllerEngineParams& e, int32_t at)
{
    float v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(&e) + at, 4);
    return v;
}
} // namespace

TEST_F(BodyControllers, CreationLoadsTheKindsParameters)
{
    float block[44];
    for (int i = 0; i < 44; ++i)
        block[i] = float(i + 1);
    // Kind 0 loads its parameters from the block and keeps the owner (3) and creation value (9) as
    // given. It is created without being attached.
    SimulationForceGenerator* wing = qBodyControllerCreate(nullptr, 0, block, 3, 9);
    ASSERT_NE(wing, nullptr);
    EXPECT_EQ(wing->owner, 3);
    EXPECT_EQ(wing->creationValue, 9);
    EXPECT_EQ(reinterpret_cast<ForceGeneratorAeroParams*>(wing->parameters)->pressureFactor, 2.0f * 0.5f * 1.0f);
    EXPECT_EQ(wing->body, nullptr);
    // No curves of its own to free.
    wing->owner = ControllerEnabled;
    made.push_back(wing);
    // With null parameters, kind 4 starts from its own defaults, including engine flags 0x60.
    SimulationForceGenerator* engine = qBodyControllerCreate(nullptr, 4, nullptr, 1, 0);
    ASSERT_NE(engine, nullptr);
    made.push_back(engine);
    EXPECT_EQ(reinterpret_cast<ControllerEngineParams*>(engine->parameters)->engineFlags, 0x60u);
    // Kinds outside 0..10 are refused with null; 11 and -1 show both edges.
    EXPECT_EQ(qBodyControllerCreate(nullptr, 11, nullptr, 1, 0), nullptr);
    EXPECT_EQ(qBodyControllerCreate(nullptr, -1, nullptr, 1, 0), nullptr);
    // Kind 10 is made and does nothing.
    SimulationBody* b = members[0];
    // Kind 10 is created and attached, but its update returns 0 and adds neither force nor torque.
    SimulationForceGenerator* idle = Make(10, nullptr, b);
    EXPECT_EQ(qBodyControllerUpdate(idle, 0.1f), 0);
    EXPECT_EQ(b->force.x, 0.0f);
    EXPECT_EQ(b->torque.x, 0.0f);
}

TEST_F(BodyControllers, AttachingTwiceAddsOnceAndDetachingUnlinks)
{
    SimulationBody* b = members[0];
    SimulationForceGenerator* k = Make(3, nullptr, b);
    SimulationForceGenerator* other = Make(3, nullptr, b);
    // k was attached first, so other was at the head. Re-attaching k must not duplicate it; it
    // moves k to the head instead.
    qBodyControllerAttach(k, b, nullptr, nullptr);
    int listed = 0;
    for (SimulationForceGenerator* c = b->controllers; c; c = c->next)
        listed += c == k;
    EXPECT_EQ(listed, 1);
    EXPECT_EQ(b->controllers, k) << "re-attached at the head";
    // Detaching other clears its body pointer and leaves k alone in the list, with a null next.
    qBodyControllerDetach(other);
    EXPECT_EQ(other->body, nullptr);
    EXPECT_EQ(b->controllers, k);
    EXPECT_EQ(k->next, nullptr);
    // Moving it to another body leaves the first list empty.
    qBodyControllerAttach(k, members[1], nullptr, nullptr);
    EXPECT_EQ(b->controllers, nullptr);
    EXPECT_EQ(members[1]->controllers, k);
}

// The force is power / speed, where speed is measured in the direction the force pushes and never
// counts as less than 1. For example, 100 at speed 4 gives 25, and 100 at speed 0 or 0.5 gives the
// full 100. With -100 at +4 the body moves against the push, so the full -100 applies. Kind 1
// turns its direction by the body's rotation; kind 2 uses it as a world direction.
TEST_F(BodyControllers, ThrustersDeliverConstantPower)
{
    const struct
    {
        int32_t kind;
        float power;
        float speed; // along the direction
        float force;
    } cases[] = {{1, 100, 0, 100},  {1, 100, 1, 100},  {1, 100, 4, 25},   {1, -100, -4, -25},
                 {1, -100, 4, -100}, {2, 100, 4, 25},  {2, 100, 0.5f, 100}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " power " << c.power << " speed " << c.speed);
        SimulationBody* b = Body();
        // Turned a quarter about y: the body's x lies along the world's z.
        Quaternion q;
        qmQuatFromAxisAngle(q, {0, 1, 0, 1}, 1.5707964f);
        b->orientation = q;
        qmQuatToMatrix3x3AndTranspose(b->rotationT, b->rotation, q);
        Vec4 bodyX;
        qmMatRotateVector(bodyX, b->rotation, {1, 0, 0, 0});
        ASSERT_NEAR(std::fabs(bodyX.z), 1.0f, 1e-5f);
        const Vec4 worldDirection = c.kind == 1 ? bodyX : Vec4{1, 0, 0, 0};
        ControllerThrustParams p{{1, 0, 0}, c.power};
        b->linearVelocity = qSimScale3(worldDirection, c.speed);
        SimulationForceGenerator* k = Make(c.kind, &p, b);
        qBodyControllerUpdate(k, 1.0f / 120.0f);
        EXPECT_NEAR(qSimDot3(b->force, worldDirection), c.force, 1e-3f);
        // Matching the magnitude as well shows there is no force component off the direction.
        EXPECT_NEAR(std::sqrt(qSimDot3(b->force, b->force)), std::fabs(c.force), 1e-3f);
    }
}

TEST_F(BodyControllers, PowerWakesOnlyWhenItChanges)
{
    SimulationBody* b = members[0];
    ControllerThrustParams p{{0, 1, 0}, 5.0f};
    SimulationForceGenerator* k = Make(3, &p, b);
    wakes.clear();
    b->state |= BodyAsleep;
    // Setting the power it already has does not wake the body; a new value wakes it once and is
    // stored.
    qBodyControllerSetPower(k, 5.0f);
    EXPECT_EQ(wakes[b], 0);
    qBodyControllerSetPower(k, 6.0f);
    EXPECT_EQ(wakes[b], 1);
    EXPECT_EQ(reinterpret_cast<ControllerThrustParams*>(k->parameters)->power, 6.0f);
    // The torque falls off above one radian per second about its axis.
    b->angularVelocity = {0, 3, 0, 1};
    qBodyControllerUpdate(k, 0.1f);
    EXPECT_NEAR(b->torque.y, 2.0f, 1e-6f);
}

TEST_F(BodyControllers, ServoTargetsScaledInputAtItsRate)
{
    SimulationBody* b = members[0];
    ControllerServoParams p{};
    p.input = 0.5f;
    p.scale = 2.0f;
    p.offset = 0.1f;
    SimulationForceGenerator* k = Make(5, &p, b);
    auto* servo = reinterpret_cast<ControllerServoParams*>(k->parameters);
    // Without a rate limit, current jumps straight to input × scale + offset = 0.5 × 2 + 0.1 =
    // 1.1.
    qBodyControllerUpdate(k, 0.1f);
    EXPECT_FLOAT_EQ(servo->current, 1.1f);
    servo->current = 0.0f;
    // With servo flag 0x1 and maxRate 1, current moves 1 × 0.1 per 0.1 s step (0.1, 0.2, 0.3),
    // while the target stays 1.1.
    servo->servoFlags = 0x1;
    servo->maxRate = 1.0f;
    for (int step = 1; step <= 3; ++step)
    {
        qBodyControllerUpdate(k, 0.1f);
        EXPECT_NEAR(servo->current, 0.1f * float(step), 1e-6f);
        EXPECT_FLOAT_EQ(servo->target, 1.1f);
    }
    // A listed body lines its x axis up with the servo direction and keeps only the spin along it.
    servo->bodyCount = 1;
    servo->bodies[0] = 1;
    SimulationBody* arm = members[1];
    arm->angularVelocity = {1, 2, 3, 1};
    // After this fourth limited step, current is 0.4. The arm's rotation is rebuilt as a turn by
    // that angle, and its y spin is removed.
    qBodyControllerUpdate(k, 0.1f);
    const float a = servo->current;
    EXPECT_NEAR(arm->rotation.m[0][0], std::cos(a), 1e-5f);
    EXPECT_NEAR(arm->rotation.m[0][2], -std::sin(a), 1e-5f);
    EXPECT_NEAR(arm->angularVelocity.y, 0.0f, 1e-6f);
    // Settled and asleep: the bodies are left alone.
    servo->current = servo->target;
    b->state |= BodyAsleep;
    arm->angularVelocity = {1, 2, 3, 1};
    qBodyControllerUpdate(k, 0.1f);
    EXPECT_EQ(arm->angularVelocity.y, 2.0f);
}

TEST_F(BodyControllers, EngineShiftsWithinItsForwardGears)
{
    const struct
    {
        int32_t gear;
        float shiftUp;
        int32_t wantGear;
    } cases[] = {{2, 1000.0f, 4}, {2, 1500.0f, 3}, {2, 100.0f, 4}, {0, 100.0f, 0}, {4, 100.0f, 4}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "gear " << c.gear << " up at " << c.shiftUp);
        ControllerEngineParams e{};
        e.wheelAxis[0] = {1, 0, 0, 0};
        e.gearCount = 5;
        e.gear = c.gear;
        e.engineFlags = EngineAutomatic;
        e.finalDrive = 1.0f;
        e.shiftUpRpm = c.shiftUp;
        e.shiftDownRpm = 10.0f;
        const float ratios[5] = {3, 3, 2, 1.5f, 1};
        std::memcpy(e.gearRatio, ratios, sizeof ratios);
        e.wheelCount = 1;
        e.wheels[0] = 0;
        members[0]->angularVelocity = {c.gear == 0 ? -100.0f : 100.0f, 0, 0, 1};
        // The engine sits on members[1] and drives wheel index 0, which is members[0].
        SimulationForceGenerator* k = Make(4, &e, members[1]);
        qBodyControllerUpdate(k, 0.01f);
        const auto* now = reinterpret_cast<const ControllerEngineParams*>(k->parameters);
        EXPECT_EQ(now->gear, c.wantGear);
        EXPECT_NEAR(Engine(*now, 92), 100.0f * ratios[c.wantGear] * 9.549296f, 0.01f);
        // Destroyed and dropped from made here, so TearDown does not destroy it a second time.
        qBodyControllerDestroy(k);
        made.pop_back();
    }
}

TEST_F(BodyControllers, EngineSplitsTorqueAndKeepsItsGroundRules)
{
    // A flat curve means the engine torque is 10 at any rpm.
    static const SimCurvePoint points[2] = {{0, 10}, {100000, 10}};
    ResponseCurve curve;
    qResponseCurveCreate(&curve, 2, points, 1.0f);
    ControllerEngineParams e{};
    e.wheelAxis[0] = e.wheelAxis[1] = {1, 0, 0, 0};
    e.throttle = 1.0f;
    e.gearCount = 2;
    e.gear = 1;
    e.finalDrive = 1.0f;
    e.gearRatio[1] = 1.0f;
    e.differential = 2.0f;
    e.engineFlags = EngineDifferential;
    e.wheelCount = 2;
    e.wheels[0] = 0;
    e.wheels[1] = 1;
    e.torqueCurve = &curve;
    members[0]->angularVelocity = {10, 0, 0, 1};
    members[1]->angularVelocity = {20, 0, 0, 1};
    SimulationForceGenerator* k = Make(4, &e, members[2]);
    auto* engine = reinterpret_cast<ControllerEngineParams*>(k->parameters);
    qBodyControllerUpdate(k, 0.01f);
    // With differential 2, the wheel spinning at 10 rad/s gets 20 and the one at 20 rad/s gets 5,
    // so the slower wheel is favoured.
    EXPECT_FLOAT_EQ(members[0]->torque.x, 20.0f) << "the slower wheel";
    EXPECT_FLOAT_EQ(members[1]->torque.x, 5.0f) << "the faster wheel";

    // No ground: an awake wheel gets nothing, a sleeping one is woken and driven.
    members[0]->torque = members[1]->torque = {0, 0, 0, 1};
    // This drops the differential as well, so each driven wheel gets the plain 10.
    engine->engineFlags = EngineNeedsGround;
    members[1]->state |= BodyAsleep;
    qBodyControllerUpdate(k, 0.01f);
    EXPECT_EQ(members[0]->torque.x, 0.0f);
    EXPECT_FLOAT_EQ(members[1]->torque.x, 10.0f);
    SimulationContact ground{};
    // Any support contact counts as ground for the wheel.
    members[0]->supportContact = &ground;
    qBodyControllerUpdate(k, 0.01f);
    EXPECT_FLOAT_EQ(members[0]->torque.x, 10.0f);
    members[0]->supportContact = nullptr;

    // Throttle 0: the wheels are woken once, then left alone.
    engine->throttle = 0.0f;
    wakes.clear();
    qBodyControllerUpdate(k, 0.01f);
    qBodyControllerUpdate(k, 0.01f);
    EXPECT_EQ(wakes[members[0]], 1);
    EXPECT_EQ(wakes[members[1]], 1);
    EXPECT_TRUE(engine->engineFlags & EngineIdle);
}

TEST_F(BodyControllers, SpinBrakeInTorqueModeBrakesEachBodyByItsOwnSpin)
{
    ControllerBrakeParams p{};
    p.brakeAxis[0] = p.brakeAxis[1] = {0, 1, 0, 0};
    p.strength = 2.0f;
    p.bodyCount = 2;
    p.mode = 1;
    p.scale = 0.5f;
    p.bodies[0] = 0;
    p.bodies[1] = 1;
    p.referenceBody = -1;
    members[0]->angularVelocity = {0, 3, 0, 1};
    members[1]->angularVelocity = {0, -1, 0, 1};
    SimulationForceGenerator* k = Make(6, &p, members[2]);
    // In mode 1 the torque is -strength × scale × spin about the axis: -2 × 0.5 × 3 = -3, and -2 ×
    // 0.5 × -1 = 1. Each body uses its own spin because referenceBody is -1.
    qBodyControllerUpdate(k, 0.01f);
    EXPECT_FLOAT_EQ(members[0]->torque.y, -3.0f);
    EXPECT_FLOAT_EQ(members[1]->torque.y, 1.0f);
    // Mode 0 takes it off the spin, limited by maxBrake.
    auto* brake = reinterpret_cast<ControllerBrakeParams*>(k->parameters);
    brake->mode = 0;
    brake->maxBrake = 1.0f;
    // Mode 0 cuts the spin by at most maxBrake and does not reverse it: 3 drops to 2, and -1 stops
    // at 0.
    qBodyControllerUpdate(k, 0.01f);
    EXPECT_FLOAT_EQ(members[0]->angularVelocity.y, 2.0f);
    EXPECT_FLOAT_EQ(members[1]->angularVelocity.y, 0.0f);
}

TEST_F(BodyControllers, SeekSnapsWithinOneStepAndStops)
{
    const struct
    {
        uint32_t flags;
        float keptY;
    } cases[] = {{0x1, 0.0f}, {0x11, -3.0f}};
    for (const auto& c : cases)
    {
        SimulationBody* b = Body();
        b->position = {0, 0, 0, 1};
        b->linearVelocity = {1, -3, 1, 1};
        ControllerSeekParams p{{0.05f, 0.02f, 0.05f}, 10.0f, c.flags, 0.5f};
        SimulationForceGenerator* k = Make(8, &p, b);
        // The target is within 0.5 of the body, so the body snaps onto it in one step and its
        // velocity on the seeking axes becomes zero.
        qBodyControllerUpdate(k, 0.1f);
        EXPECT_FLOAT_EQ(b->position.x, 0.05f);
        EXPECT_FLOAT_EQ(b->position.z, 0.05f);
        EXPECT_FLOAT_EQ(b->position.y, c.flags & 0x10 ? 0.0f : 0.02f);
        EXPECT_EQ(b->linearVelocity.x, 0.0f);
        EXPECT_EQ(b->linearVelocity.z, 0.0f);
        EXPECT_EQ(b->linearVelocity.y, c.keptY);
    }
    // Far off: the velocity blends towards the target at the rate.
    SimulationBody* b = Body();
    ControllerSeekParams far{{10, 0, 0}, 2.0f, 0x1, 0.5f};
    SimulationForceGenerator* k = Make(8, &far, b);
    // The target is 10 away, well beyond the snap distance; with rate 2 and a 0.1 s step the x
    // velocity comes out at 1.0.
    qBodyControllerUpdate(k, 0.1f);
    EXPECT_FLOAT_EQ(b->linearVelocity.x, 1.0f);
}

TEST_F(BodyControllers, TheDefaultForcesRunControllersAfterGravity)
{
    t.world.gravity = {0, -10, 0, 1};
    SimulationBody* b = members[0];
    ControllerThrustParams up{{0, 1, 0}, 5.0f};
    Make(2, &up, b);
    ControllerThrustParams side{{1, 0, 0}, 3.0f};
    SimulationForceGenerator* off = Make(2, &side, b);
    off->owner = 0; // disabled
    // Gravity on mass 2 gives -20, and the enabled upward thrust adds 5. The thruster with owner 0
    // adds nothing, so force.x stays zero.
    qSimulationDefaultForces(&t.world, b, 0.01f);
    EXPECT_NEAR(b->force.y, -10.0f * 2.0f + 5.0f, 1e-4f);
    EXPECT_EQ(b->force.x, 0.0f);
}
