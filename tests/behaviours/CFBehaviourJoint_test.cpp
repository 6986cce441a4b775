// Joints and simulation worlds over the recording double: stored records, creation flags, the distance
// switch, unknown kinds and the world's record in file order.
#include <gtest/gtest.h>

#include "../support/TokenWriter.h"
#include "RecordingSimulation.h"
#include "behaviours/CFBehaviourJoint.h"
#include "behaviours/CFBehaviourSimulation.h"
#include "behaviours/CFSimulationObject.h"
#include "world/SectorTestWorld.h"
#include "world/TokenStream.h"
#include "world/Transform.h"

namespace
{
using Rows = std::vector<std::string>;

// Camera position that CameraAt hands out; tests move it before Update to put the camera inside or
// outside the joint's activation distance.
Vec4 gCamera;
// Installed as the joint's camera source in SetUp: it copies gCamera into out and always returns
// true.
bool CameraAt(CFMode_World*, Vec4* out)
{
    *out = gCamera;
    return true;
}

class JointTest : public SectorWorld
{
  protected:
    void SetUp() override
    {
        // The node gets a fresh Transform as its committed transform and is linked under sector 1
        // before the camera source is installed.
        SectorWorld::SetUp();
        node = MakeNode("Hinge");
        auto* t = new Transform();
        node->CommittedTransform() = t;
        node->LinkAsSibling(SectorAt(1), nullptr);
        CFBehaviourJoint::SetCameraSource(CameraAt);
    }
    void TearDown() override
    {
        // The static camera source is cleared before the transform is released and nulled, so no
        // later test reaches this fixture's callback.
        CFBehaviourJoint::SetCameraSource(nullptr);
        node->CommittedTransform()->Release(0);
        node->CommittedTransform() = nullptr;
        SectorWorld::TearDown();
    }
    // A stored joint record: kind, names, anchor, six flags, six values, break limit, activation
    // distance, three axes, four angles, six values, twist, three values.
    static void WriteJoint(TokenWriter& w, int32_t kind, std::initializer_list<int> flags, float distance,
                           float angles[4])
    {
        // Kind, then bodyA 0x11, bodyB 0x22 and two zero names; the test reads bodyA back as 0x11.
        w.Int(kind).Hex(0x11).Hex(0x22).Hex(0).Hex(0);
        w.Float(1).Float(2).Float(3);
        // The list must hold six values, or every later field is read one slot off.
        for (int f : flags)
            w.Int(f);
        for (int i = 0; i < 6; ++i)
            w.Float(1);
        // Break limit 50, then the activation distance that decides whether Update is switched on.
        w.Float(50).Float(distance);
        w.Int(0).Int(1).Int(2);
        // Angles are written in degrees; the loaded record holds radians, so 45 reads back as
        // 0.7853982.
        for (int i = 0; i < 4; ++i)
            w.Float(angles[i]);
        for (int i = 0; i < 6; ++i)
            w.Float(7);
        // Twist in degrees: 90 loads as 1.5707964 radians.
        w.Float(90);
        w.Float(1).Float(2).Float(3);
    }
    RecordingSimulation sim;
    CFWorldNode* node = nullptr;
};
} // namespace

TEST_F(JointTest, StoredRecordKeepsUnlimitedPairsAndSwitchesUpdateOn)
{
    // The first pair is 0,0 and loads as 3.4028235e38 on both sides, the unlimited value.
    float angles[4] = {0, 0, -45, 45};
    TokenWriter w(TokenWriter::Binary);
    // Flags {1,1,0,0,0,0} map to JOINT_ACTIVE | JOINT_USE_BREAK_LIMIT.
    WriteJoint(w, 1, {1, 1, 0, 0, 0, 0}, 500, angles);
    TokenStream s(nullptr, w.Bytes().data(), w.Size());
    CFBehaviourJoint j(node);
    j.Load(&s);
    ASSERT_FALSE(s.Failed());
    EXPECT_NE(s.loadState, 2);
    EXPECT_EQ(j.desc.kind, 1);
    EXPECT_EQ(j.desc.bodyA, 0x11u);
    EXPECT_EQ(j.desc.flags, JOINT_ACTIVE | JOINT_USE_BREAK_LIMIT);
    EXPECT_EQ(j.desc.angleLimits[0], 3.4028235e38f);
    EXPECT_EQ(j.desc.angleLimits[1], 3.4028235e38f);
    EXPECT_NEAR(j.desc.angleLimits[3], 0.7853982f, 1e-6f);
    EXPECT_NEAR(j.desc.twist, 1.5707964f, 1e-6f);
    EXPECT_EQ(j.desc.activationDistance, 500.0f);
    EXPECT_TRUE(j.phaseFlags & PHASE_UPDATE) << "a distance switches Update on";

    TokenWriter cut(TokenWriter::Binary);
    // Only the kind and one name are written, so the read runs out partway through the record.
    cut.Int(1).Hex(0x11);
    TokenStream c(nullptr, cut.Bytes().data(), cut.Size());
    CFBehaviourJoint broken(node);
    broken.Load(&c);
    EXPECT_EQ(c.loadState, 2) << "a short record stops the world";
}

TEST_F(JointTest, CreationFlagsFollowTheRecordFlags)
{
    // Each record flag bit sets its own creation bit: 0x10 adds 0x20000000, 0x08 adds 0x80, 0x04
    // adds 0x02 and 0x20 adds 0x01, while 0x01 drops the default 0x8000. For 0x3D =
    // 0x20|0x10|0x08|0x04|0x01 this gives 0x20000000|0x80|0x02|0x01 = 0x20000083, with no 0x8000.
    const struct
    {
        uint32_t flags;
        uint32_t expected;
    } cases[] = {{0x00, 0x8000},     {0x01, 0},    {0x10, 0x20008000}, {0x08, 0x8080},
                 {0x04, 0x8002},     {0x20, 0x8001}, {0x3D, 0x20000083}};
    for (const auto& c : cases)
        EXPECT_EQ(CFBehaviourJoint::CreationFlags(c.flags), c.expected) << std::hex << c.flags;
}

TEST_F(JointTest, JointIsMadeOnceWithTheMinimumRestoredAndSwitchedByDistance)
{
    FakeWorld* w = sim.NewWorld();
    CFSimulationObject a(node);
    a.body = RecordingSimulation::B(sim.NewBody(w));
    CFBehaviourJoint j(node);
    j.desc.kind = 1;
    j.desc.flags = JOINT_ACTIVE | JOINT_USE_BREAK_LIMIT | JOINT_FLAG_20;
    j.desc.breakLimit = 50;
    // solverScale becomes the global minimum while the joint is made, and the minimum returns to
    // 0.25 afterwards.
    j.desc.solverScale = 2.5f;
    j.desc.activationDistance = 500;
    j.simObjectA = &a;
    j.CreateJoint(nullptr);
    ASSERT_NE(j.joint, nullptr);
    // The recording double logs the creation row and then a separate break-limit row, because
    // JOINT_USE_BREAK_LIMIT is set.
    EXPECT_EQ(sim.Take(), (Rows{"joint kind 1 flags 1 values 10", "break limit 50"}));
    EXPECT_EQ(sim.joints[0]->minimumAtCreation, 2.5f);
    EXPECT_EQ(sim.minimum, 0.25f) << "the global minimum is restored";
    EXPECT_TRUE(j.desc.flags & JOINT_FRAMES_DONE);
    j.CreateJoint(nullptr);
    EXPECT_EQ(sim.joints.size(), 1u) << "an existing joint is kept";

    // The camera is 600 away against an activation distance of 500, so Update switches the joint
    // off. At 400 it is switched back on.
    gCamera = {600, 0, 0, 1};
    j.Update();
    EXPECT_EQ(sim.JointFlags(j.joint) & SIM_JOINT_OFF, SIM_JOINT_OFF);
    gCamera = {400, 0, 0, 1};
    j.Update();
    EXPECT_EQ(sim.JointFlags(j.joint) & SIM_JOINT_OFF, 0u);
    j.DestroyJoint();
    EXPECT_EQ(j.joint, nullptr);
    // The body is detached from the sim object before the test ends.
    a.body = nullptr;
}

TEST_F(JointTest, UnreadyBodiesWaitAndUnknownKindsMakeNothing)
{
    CFSimulationObject a(node);
    CFBehaviourJoint j(node);
    // Kind 0 with no body on simObjectA makes nothing; the joint waits until a body exists.
    j.desc.kind = 0;
    j.simObjectA = &a;
    j.CreateJoint(nullptr);
    EXPECT_EQ(j.joint, nullptr) << "no body yet";
    a.body = RecordingSimulation::B(sim.NewBody(sim.NewWorld()));
    // Kinds outside the known set make no joint, and they leave the global minimum at 0.25.
    for (int32_t kind : {2, 3, 99, -1})
    {
        j.desc.kind = kind;
        j.CreateJoint(nullptr);
        EXPECT_EQ(j.joint, nullptr) << kind;
    }
    EXPECT_EQ(sim.minimum, 0.25f);
    j.desc.kind = 0;
    j.CreateJoint(nullptr);
    EXPECT_NE(j.joint, nullptr);
    a.body = nullptr;
}

TEST_F(JointTest, SimulationRecordInFileOrder)
{
    struct Case
    {
        // rows is the expected row count: rowCount when it is nonzero (the 40 case), otherwise the
        // value the table gives for each rowBase, jointCount and no-rotation switch.
        int32_t rowBase, rowCount, jointCount, withNoRotation;
        int32_t rows;
    } cases[] = {
        {0, 0, 3, 0, 18}, {2, 0, 3, 0, 12}, {0, 0, 1, 0, 10}, {0, 0, 1, 1, 6}, {0, 40, 3, 0, 40},
    };
    for (const Case& c : cases)
    {
        TokenWriter w(TokenWriter::Binary);
        w.Float(0).Float(-9.8f).Float(0); // gravity
        // Value 4 gives inverseFixed 0.25, and rate 50 gives step 0.02, as the logged scale row
        // shows.
        w.Float(1).Float(50).Float(4);    // scale value, rate, value
        w.Int(7).Int(2).Int(100);         // option, preset, bodies
        // The no-rotation switch adds 0x10 to the created world's flags, 0x40C becoming 0x41C.
        w.Int(1).Int(c.withNoRotation).Int(0).Int(0); // mode, 0x410, 0x20, option bit
        w.Int(3).Int(c.jointCount).Int(64);           // thread, joints, contacts
        w.Float(0).Float(2).Float(3).Float(0).Float(1); // unused, distance, world value, 0x200, factor
        for (int i = 0; i < 4; ++i)
            w.Float(0.5f);
        w.Int(0).Int(1);                  // world flags 0x100000, 0x200000
        w.Float(0).Float(0.1f).Float(0.2f);
        w.Int(0).Int(0);
        w.Int(c.rowBase).Int(c.rowCount);
        w.Int(1).Int(1);                  // priority 2
        TokenStream s(nullptr, w.Bytes().data(), w.Size());
        CFBehaviourSimulation sb(node);
        // The rows from earlier iterations are drained so the final Take holds only this load's
        // rows.
        sim.Take();
        sb.Load(&s);
        ASSERT_FALSE(s.Failed());
        ASSERT_NE(sb.world, nullptr);
        const SimWorldSetup& made = sim.created.back();
        EXPECT_EQ(made.rows, c.rows) << c.rowBase << " " << c.rowCount << " " << c.jointCount;
        EXPECT_EQ(made.bodies, 100);
        EXPECT_EQ(made.flags, c.withNoRotation ? 0x41Cu : 0x40Cu);
        EXPECT_EQ(made.contacts, 64);
        EXPECT_EQ(made.threadOption, 3);
        EXPECT_EQ(sb.inverseFixed, 0.25f);
        EXPECT_EQ(sb.optionWord, 7);
        EXPECT_EQ(sim.Take(), (Rows{"scale preset 2 length 1 value 1 inverse 0.25 step 0.02", "gravity 0 -9.8 0",
                                    "world flags 200280 200280", "priority 2"}));
    }
}

TEST_F(JointTest, BadSimulationRecordsStopTheWorld)
{
    // A negative count or one of 1 << 30 fails the load. The record stops right after the body
    // count.
    for (int32_t bodies : {-1, 1 << 30})
    {
        TokenWriter w(TokenWriter::Binary);
        w.Float(0).Float(0).Float(0).Float(1).Float(60).Float(0);
        w.Int(0).Int(1).Int(bodies);
        TokenStream s(nullptr, w.Bytes().data(), w.Size());
        CFBehaviourSimulation sb(node);
        sb.Load(&s);
        EXPECT_EQ(s.loadState, 2) << bodies;
        EXPECT_EQ(sb.world, nullptr);
    }
}

TEST_F(JointTest, CreationRecordMakesTheStandardWorld)
{
    CFBehaviourSimulation sb(node);
    EXPECT_EQ(SimulationWorldOfBehaviour(&sb), nullptr);
    sb.record.bodyCount = 10;
    sb.record.jointCount = 2;
    sb.record.rate = 60;
    // With no class, ApplyParameters creates nothing, whereas CreateWorld builds the world from
    // the record fields set above.
    sb.ApplyParameters(nullptr, nullptr); // no class: nothing
    EXPECT_TRUE(sim.created.empty());
    sb.CreateWorld();
    ASSERT_EQ(sim.created.size(), 1u);
    EXPECT_EQ(SimulationWorldOfBehaviour(&sb), sb.world);
    // A plain CFBehaviour of the simulation kind carries no world, so the lookup gives null.
    CFBehaviour other(node, BK_SIMULATION);
    EXPECT_EQ(SimulationWorldOfBehaviour(&other), nullptr);
}
