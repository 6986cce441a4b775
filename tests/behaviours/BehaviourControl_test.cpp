// The fly-around and pivot controls: their channels, the look limits, the speed modifiers, the input
// toggle, and the pivot's distance bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/ConfigStore.h"
#include "app/managers/DisplayManager.h"
#include "behaviours/BehaviourControl.h"
#include "input/qiInput.h"
#include "kernel/services/qkLog.h"
#include "support/LogCapture.h"
#include "world/SectorTestWorld.h"
#include "world/Transform.h"

using tarsktech::engine::BehaviourFlyAroundControl;
using tarsktech::engine::BehaviourPivotControl;

namespace
{
// The fixture fixes RealFrameTime at 1/60 and restores it afterwards. It gives the "eye" node a
// fresh committed Transform, which TearDown releases and nulls.
class ControlWorld : public SectorWorld
{
  protected:
    void SetUp() override
    {
        SectorWorld::SetUp();
        savedFrame = RealFrameTime;
        RealFrameTime = 1.0f / 60.0f;
        node = MakeNode("eye");
        node->CommittedTransform() = new Transform();
    }
    void TearDown() override
    {
        RealFrameTime = savedFrame;
        node->CommittedTransform()->Release(0);
        node->CommittedTransform() = nullptr;
        SectorWorld::TearDown();
    }
    Transform& T() { return *node->CommittedTransform(); }
    // Writes a raw channel value; the channels built here have a range of 32760.
    static void Set(BehaviourControl& c, int32_t channel, int32_t value)
    {
        c.controller.ChannelAt(channel)->value = value;
    }
    static float Length(const Vec4& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

    CFWorldNode* node = nullptr;
    float savedFrame = 0.0f;
};

} // namespace

TEST_F(ControlWorld, BothControlsMakeTheNineChannelsWithTheirBindings)
{
    const char* names[9] = {"LeftRight", "RotateUpDown", "MoveUpDown", "ForwardBack", "Strafe",
                            "Turbo",     "Slow",         "ToggleInput", "AllowMouse"};
    const int32_t flyBindings[9] = {2, 2, 2, 2, 2, 2, 2, 2, 0};
    // The two controls differ only in binding counts: the pivot gives ForwardBack 3 bindings
    // instead of 2, and AllowMouse 1 instead of 0.
    const int32_t pivotBindings[9] = {2, 2, 2, 3, 2, 2, 2, 2, 1};
    BehaviourFlyAroundControl fly(node);
    BehaviourPivotControl pivot(node);
    for (int32_t i = 0; i < 9; ++i)
    {
        EXPECT_STREQ(fly.controller.ChannelAt(i)->name, names[i]);
        EXPECT_EQ(fly.controller.ChannelAt(i)->flags & 4u, 4u);
        EXPECT_EQ(fly.controller.ChannelAt(i)->range, 32760);
        EXPECT_EQ(fly.controller.ChannelAt(i)->bindingCount, flyBindings[i]) << names[i];
        EXPECT_EQ(pivot.controller.ChannelAt(i)->bindingCount, pivotBindings[i]) << names[i];
    }
    EXPECT_EQ(fly.controller.enabled, 0) << "input waits for InputEnabled";

    // The option is read when a control is constructed, so it is set before bare is made and
    // restored afterwards, because ConfigStore values carry over into later tests.
    ConfigStore::Set("debugcampcinput", "0", true);
    BehaviourFlyAroundControl bare(node);
    EXPECT_EQ(bare.controller.map, nullptr);
    bare.Update();
    EXPECT_EQ(T().position.z, 0.0f) << "no channel map, no movement";
    ConfigStore::Set("debugcampcinput", "1", true);
}

TEST_F(ControlWorld, FlyAroundReadsBackTheNodesRotation)
{
    BehaviourFlyAroundControl fly(node);
    T().SetRotationEulerYXZ(0.3f, 1.0f, 0.2f);
    // Update reads the current Euler angles back from the node's rotation into pitch, yaw and
    // roll.
    fly.Update();
    EXPECT_NEAR(fly.pitch, 0.3f, 1e-4f);
    EXPECT_NEAR(fly.yaw, 1.0f, 1e-4f);
    EXPECT_NEAR(fly.roll, 0.2f, 1e-4f);
}

TEST_F(ControlWorld, FlyAroundPitchStopsShortOfStraightUp)
{
    BehaviourFlyAroundControl fly(node);
    // A negative RotateUpDown raises pitch. 400 and 800 frames are enough to reach each clamp,
    // which is π/2 − 0.01 (1.5607964) either way.
    Set(fly, 1, -32760);
    for (int i = 0; i < 400; ++i)
        fly.Update();
    EXPECT_FLOAT_EQ(fly.pitch, 1.5607964f);
    Set(fly, 1, 32760);
    for (int i = 0; i < 800; ++i)
        fly.Update();
    EXPECT_FLOAT_EQ(fly.pitch, -1.5607964f);
}

TEST_F(ControlWorld, FlyAroundSpeedFollowsTheModifiers)
{
    struct Case
    {
        bool turbo, slow;
        float turboSeconds;
        float step; // units moved forward in one frame at full deflection
    } cases[] = {{false, false, 0, 25.0f}, {false, true, 0, 2.5f}, {true, false, 0, 125.0f},
                 {true, false, 0.5f, 200.0f}, {true, true, 0, 125.0f}};
    for (const Case& c : cases)
    {
        BehaviourFlyAroundControl fly(node);
        T().position = {0, 0, 0, 1};
        T().rotation = {0, 0, 0, 1};
        Set(fly, 3, 32760);
        Set(fly, 5, c.turbo ? 1 : 0);
        Set(fly, 6, c.slow ? 1 : 0);
        fly.controller.ChannelAt(5)->heldTime = c.turboSeconds;
        fly.Update();
        EXPECT_NEAR(Length(T().position), c.step, 1e-3f) << c.turbo << c.slow << c.turboSeconds;
        EXPECT_LT(T().position.z, 0.0f) << "a positive ForwardBack moves along -z";
    }
}

TEST_F(ControlWorld, ToggleInputTwiceRestoresControl)
{
    BehaviourFlyAroundControl fly(node);
    InputChannel* toggle = fly.controller.ChannelAt(7);
    // Both value and edge are set; the toggle is expected to flip active on the edge, and keeping
    // edge at 0 on the next frame leaves it off.
    toggle->value = 1;
    toggle->edge = 1;
    fly.Update();
    EXPECT_EQ(fly.active, 0);
    toggle->edge = 0;
    Set(fly, 3, 32760);
    Set(fly, 5, 1);
    Set(fly, 1, 32760);
    fly.Update();
    EXPECT_EQ(Length(T().position), 0.0f) << "inactive: no channel moves the node";
    EXPECT_EQ(fly.pitch, 0.0f);
    // A second edge turns the control back on, and the channels set while it was inactive take
    // effect in that same Update.
    toggle->edge = 1;
    fly.Update();
    EXPECT_EQ(fly.active, 1);
    EXPECT_GT(Length(T().position), 0.0f);
}

TEST_F(ControlWorld, PivotDistanceIsHeldInsideItsBoundsAroundAFixedPivot)
{
    // The pivot starts 50 from the centre. The first case pulls in until the distance clamps at
    // the minimum of 1, the second pushes out to the maximum of 100000, and with no input the
    // distance stays at the maximum.
    BehaviourPivotControl pivot(node, 0.4f, 0.7f, 0.0f);
    const Vec4 centre = {10, 20, 30, 1};
    pivot.SetDistance(50.0f, centre);
    struct Case
    {
        int32_t forward;
        int32_t frames;
        float distance;
    } cases[] = {{-32760, 10, 1.0f}, {32760, 20000, 100000.0f}, {0, 1, 100000.0f}};
    for (const Case& c : cases)
    {
        Set(pivot, 3, c.forward);
        for (int i = 0; i < c.frames; ++i)
            pivot.Update();
        EXPECT_FLOAT_EQ(pivot.distance, c.distance);
        const Vec4 p = T().position;
        const Vec4 toPivot = {centre.x - p.x, centre.y - p.y, centre.z - p.z, 0};
        EXPECT_NEAR(Length(toPivot), c.distance, c.distance * 1e-4f) << "the pivot stays put";
        // The node faces the pivot: its rotation turns +z, the way a camera looks, towards it.
        Matrix44 m;
        Transform::RotationMatrix(m, T().rotation);
        // Column 2 of the rotation matrix is the rotated +z axis. Its dot product with toPivot,
        // divided by the length, is the cosine of the angle between them, expected to be 1.
        const float along = (m.m[0][2] * toPivot.x + m.m[1][2] * toPivot.y + m.m[2][2] * toPivot.z);
        EXPECT_NEAR(along / Length(toPivot), 1.0f, 1e-3f);
    }
}

TEST_F(ControlWorld, SwappedSticksTurnThePivotByTheSmallRate)
{
    // Stick swapping is read at construction, so resetting the option right after does not change
    // this pivot.
    ConfigStore::Set("debugswapsticks", "1", true);
    BehaviourPivotControl pivot(node);
    ConfigStore::Set("debugswapsticks", "0", true);
    pivot.SetDistance(10.0f, {0, 0, 0, 1});
    // With sticks swapped, Strafe turns yaw and a negative ForwardBack raises pitch, each by 0.05
    // in one full-deflection frame.
    Set(pivot, 4, 32760);
    pivot.Update();
    EXPECT_NEAR(pivot.yaw, 0.05f, 1e-6f);
    Set(pivot, 4, 0);
    Set(pivot, 3, -32760);
    pivot.Update();
    EXPECT_NEAR(pivot.pitch, 0.05f, 1e-6f);
}

TEST_F(ControlWorld, ConstructionConstantsAndDebugOptionDefaults)
{
    BehaviourFlyAroundControl fly(node);
    // The fly control's moveSpeed is 5/32760, so full deflection gives 5.0 before scaling, and
    // lookSpeed is 0.3/32760. The pivot's are 10/32760 and 1/32760.
    EXPECT_FLOAT_EQ(fly.moveSpeed, 0.00015262516f);
    EXPECT_FLOAT_EQ(fly.lookSpeed, 0.0000091575102f);
    BehaviourPivotControl pivot(node, 0.1f, 0.2f, 0.3f);
    EXPECT_FLOAT_EQ(pivot.moveSpeed, 0.00030525032f);
    EXPECT_FLOAT_EQ(pivot.lookSpeed, 0.000030525032f);
    EXPECT_EQ(pivot.distance, 500.0f);
    EXPECT_EQ(pivot.minDistance, 1.0f);
    EXPECT_EQ(pivot.maxDistance, 100000.0f);
    EXPECT_EQ(pivot.pitch, 0.1f);
    EXPECT_EQ(pivot.roll, 0.3f);
    EXPECT_EQ(fly.invertY, 0) << "\"debuginvertyaxis\" defaults to 0";
    EXPECT_EQ(fly.swapSticks, 0) << "\"debugswapsticks\" defaults to 0";
    EXPECT_EQ(pivot.invertX, 0) << "\"debuginvertxaxis\" defaults to 0";
    // "dciy" is a short alias for "debuginvertyaxis"; it is reset so later tests see the default.
    ConfigStore::Set("dciy", "1", true);
    BehaviourFlyAroundControl inverted(node);
    EXPECT_EQ(inverted.invertY, 1) << "the short name sets it too";
    ConfigStore::Set("dciy", "0", true);
}

// Each steering frame traces the rotation's x as it stood before the new angles are set, as a plain
// line on the engine channel; another channel mask or an inactive control writes nothing.
TEST_F(ControlWorld, FlyAroundTracesTheRotationItTurnsFrom)
{
    LogCapture capture;
    BehaviourFlyAroundControl fly(node);
    T().SetRotationEulerYXZ(0.3f, 1.0f, 0.2f);
    char expected[64];
    // The expected text is built before Update, from the rotation x the control turns from.
    std::snprintf(expected, sizeof expected, "Transform: %f\n", double(T().rotation.x));
    Set(fly, 0, 16000);
    fly.Update();
    EXPECT_EQ(LogCapture::Text(), expected);
    EXPECT_NE(T().rotation.x, 0.0f);

    LogCapture::Text().clear();
    std::snprintf(expected, sizeof expected, "Transform: %f\n", double(T().rotation.x));
    EXPECT_STRNE(expected, "Transform: 0.000000\n");
    // A mask without bit 0x80000 suppresses the line, while a mask of that bit alone lets it
    // through.
    qkSetVerboseLevel(5, ~0x80000u, 0);
    fly.Update();
    EXPECT_EQ(LogCapture::Text(), "") << "the line is on the engine channel only";
    qkSetVerboseLevel(5, 0x80000u, 0);
    fly.Update();
    EXPECT_EQ(LogCapture::Text().rfind("Transform: ", 0), 0u);

    LogCapture::Text().clear();
    qkSetVerboseLevel(0, 0xFFFFFFFF, 0);
    fly.Update();
    EXPECT_EQ(LogCapture::Text().rfind("Transform: ", 0), 0u) << "a plain line passes at every level";

    LogCapture::Text().clear();
    // Clearing active directly has the same effect as the input toggle.
    fly.active = 0;
    fly.Update();
    EXPECT_EQ(LogCapture::Text(), "") << "an inactive control does not steer or trace";
}
