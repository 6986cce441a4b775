// Camera behaviours: the lens record, the camera context and viewports, and the security, follow and
// tracking cameras' motion.
#include <gtest/gtest.h>

#include <cmath>

#include "../support/StraightRail.h"
#include "../support/TokenWriter.h"
#include "app/ClassFactory.h"
#include "app/contexts/CFCamera.h"
#include "app/contexts/CFCameraContext.h"
#include "app/contexts/CFController.h"
#include "app/managers/DisplayManager.h"
#include "RecordingSimulation.h"
#include "behaviours/CFBehaviourDynamicEnvironmentMap.h"
#include "behaviours/CFBehaviourFollowCamera.h"
#include "behaviours/CFBehaviourSimulation.h"
#include "behaviours/CFBehaviourSecurityCamera.h"
#include "behaviours/CFBehaviourSpline.h"
#include "behaviours/CFBehaviourTrackingCamera.h"
#include "behaviours/SplinePathTransform.h"
#include "input/qiInput.h"
#include "kernel/qmQuaternion.h"
#include "world/SectorTestWorld.h"
#include "world/TokenStream.h"
#include "world/Transform.h"

namespace
{
// Sector world fixture for camera tests. It saves and restores FrameDeltaTime around each test and
// releases the committed transforms of nodes made by Placed.
class CameraWorld : public SectorWorld
{
  protected:
    void SetUp() override
    {
        SectorWorld::SetUp();
        savedFrame = FrameDeltaTime;
    }
    void TearDown() override
    {
        FrameDeltaTime = savedFrame;
        for (CFWorldNode* n : placed)
            if (Transform*& t = n->CommittedTransform())
            {
                // Released and cleared before the base TearDown, so the node no longer points at
                // the released transform.
                t->Release(0);
                t = nullptr;
            }
        SectorWorld::TearDown();
    }
    // A node in sector 1 with a committed transform at the position.
    CFWorldNode* Placed(const char* name, Vec4 position)
    {
        // Makes a named node with a new committed transform at the position, links it into sector
        // 1 and records it for TearDown.
        CFWorldNode* n = MakeNode(name);
        auto* t = new Transform();
        t->SetPosition(position);
        n->CommittedTransform() = t;
        n->LinkAsSibling(SectorAt(1), nullptr);
        placed.push_back(n);
        return n;
    }
    // The yaw in degrees of a transform's z axis.
    static float YawDegrees(const Transform& t)
    {
        // Takes the z-axis row of the rotation matrix and returns atan2(x, z) converted at
        // 57.29578 degrees per radian; a z axis of (1, 0, 0) gives 90.
        Matrix44 m;
        Transform::RotationMatrix(m, t.rotation);
        return std::atan2(m.m[2][0], m.m[2][2]) * 57.29578f;
    }
    float savedFrame = 0.0f;
    std::vector<CFWorldNode*> placed;
};
} // namespace

// The lens record is four tokens: an angle read as radians (1.0 comes back as 57.29578 degrees),
// near 25, far 9000 and an aspect flag. With the flag on a 1600×900 display, fovH is scaled by
// (1600/900)/(4/3) ≈ 1.3333, to about 76.39 degrees.
TEST_F(CameraWorld, LensRecordSetsDegreesNearFarAndTheAspectFlag)
{
    // A display manager is made only when none exists, and destroyed at the end only in that case.
    DisplayManager* display = GetDisplayManager() ? nullptr : CreateDisplayManager();
    ASSERT_NE(GetDisplayManager(), nullptr);
    GetDisplayManager()->width = 1600;
    GetDisplayManager()->height = 900;
    for (int32_t aspect : {0, 1})
    {
        CFBehaviourCamera lens(nullptr);
        TokenWriter w(TokenWriter::Binary);
        w.Float(1.0f).Float(25.0f).Float(9000.0f).Int(aspect);
        TokenStream s(nullptr, w.Bytes().data(), w.Size(), TOKEN_BINARY);
        lens.Load(&s);
        ASSERT_NE(lens.camera, nullptr);
        EXPECT_EQ(lens.camera->flags & 0x47u, 0x47u) << "created with flags 0x47";
        EXPECT_FLOAT_EQ(lens.camera->nearDistance, 25.0f);
        EXPECT_FLOAT_EQ(lens.camera->farDistance, 9000.0f);
        const float scale = aspect ? (1600.0f / 900.0f) / 1.3333334f : 1.0f;
        EXPECT_NEAR(lens.camera->fovH, 57.29578f * scale, 1e-3f) << aspect;
        if (aspect)
            EXPECT_NEAR(scale, 1.3333f, 1e-3f);
    }
    if (display)
        DestroyDisplayManager();
}

// Two behaviours share one node; viewports 0 and 2 show lens and viewport 1 shows other. Stages 0
// and 2 tie lens's camera to the world's camera context. Removal clears only lens's viewports and
// the camera's owner, and ShutdownStage(0) then drops the camera.
TEST_F(CameraWorld, RemovingTheCameraOfTwoViewportsClearsBoth)
{
    CFWorldNode* n = Placed("eye", {0, 0, 0, 1});
    CFBehaviourCamera lens(n), other(n);
    lens.camera = lens.CreateCamera();
    world->cameraContext = new CFCameraContext();
    lens.InitialiseStage(world, 0);
    lens.InitialiseStage(world, 2);
    EXPECT_EQ(lens.camera->owner, world->cameraContext);
    world->viewports[0].camera = &lens;
    world->viewports[1].camera = &other;
    world->viewports[2].camera = &lens;
    lens.OnRemovedFromWorld(world);
    EXPECT_EQ(world->viewports[0].camera, nullptr);
    EXPECT_EQ(world->viewports[1].camera, &other) << "another behaviour's viewport is left alone";
    EXPECT_EQ(world->viewports[2].camera, nullptr);
    EXPECT_EQ(lens.camera->owner, nullptr);
    world->viewports[1].camera = nullptr;
    world->cameraContext->Release();
    world->cameraContext = nullptr;
    lens.ShutdownStage(0);
    EXPECT_EQ(lens.camera, nullptr);
}

// The sweep transform becomes the node's pending transform. Over its 8 s period it holds -45°
// through t < 1, passes 0 at 2.5 and holds 45° from 4 to 5. It then returns through 0 at 6.5 and
// is back at -45° at 8. ShareAt maps -45 to 0 and 45 to 1.
TEST_F(CameraWorld, SecurityCameraSweepsWithPauses)
{
    CFWorldNode* n = Placed("guard", {5, 0, 0, 1});
    CFBehaviourSecurityCamera guard(n);
    guard.InitialiseStage(world, 0);
    ASSERT_NE(guard.sweep, nullptr);
    EXPECT_EQ(n->PendingTransform(), guard.sweep);
    struct Case
    {
        float t;
        float degrees;
    };
    // Pause 1 s, sweep 3 s, 90 degrees: one period is 8 s.
    const Case cases[] = {{0.0f, -45}, {0.5f, -45}, {0.99f, -45}, {2.5f, 0},   {4.0f, 45}, {4.5f, 45},
                          {5.0f, 45},  {6.5f, 0},   {8.0f, -45},  {8.5f, -45}, {12.0f, 45}};
    for (const Case& c : cases)
    {
        guard.sweep->Evaluate(c.t);
        // Yaws compare as absolute values; the check after the loop shows that the two ends have
        // opposite signs.
        EXPECT_NEAR(std::fabs(YawDegrees(*guard.sweep)), std::fabs(c.degrees), 0.01f) << c.t;
        EXPECT_NEAR(guard.sweep->ShareAt(c.t), c.degrees / 90.0f + 0.5f, 1e-5f) << c.t;
        EXPECT_FLOAT_EQ(guard.sweep->position.x, 5.0f) << "turns in place";
    }
    guard.sweep->Evaluate(0.0f);
    const float start = YawDegrees(*guard.sweep);
    guard.sweep->Evaluate(4.0f);
    EXPECT_NEAR(YawDegrees(*guard.sweep), -start, 0.01f) << "the two ends are opposite";
    // Update advances the clock by the frame's seconds.
    FrameDeltaTime = 2.5f;
    guard.Update();
    guard.Update();
    EXPECT_FLOAT_EQ(guard.clock, 5.0f);
    EXPECT_FLOAT_EQ(guard.sweep->time, 5.0f);
    // The pending transform is released here because TearDown handles only committed transforms.
    n->PendingTransform()->Release(0);
    n->PendingTransform() = nullptr;
}

TEST_F(CameraWorld, FollowCameraResetStandsBehindTheTargetAtTheRestPlace)
{
    // The factory table is made only when it has no capacity, and destroyed only in that case. The
    // controller gets two channels with two bindings each, checked by their masked codes.
    const bool madeTable = GetRefCountedFactoryTable()->capacity == 0;
    if (madeTable)
        CreateRefCountedFactoryTable(16);
    RegisterCameraClasses();
    Placed("hero", {100, 10, -50, 1});
    CFWorldNode* n = Placed("follower", {0, 0, 0, 1});
    CFBehaviourFollowCamera follow(n);
    follow.params.targetNode = H("hero");
    follow.params.minDistance = 200.0f;
    follow.params.maxDistance = 400.0f;
    follow.params.cameraHeight = 50.0f;
    follow.params.lookHeight = 20.0f;
    follow.params.lookSmoothing = 0.01f;
    follow.params.followSmoothing = 0.01f;
    follow.params.yawSmoothing = 0.01f;
    world->BuildNodeTree();
    follow.InitialiseStage(world, 0);
    ASSERT_NE(follow.targetTransform, nullptr);
    ASSERT_NE(follow.controller, nullptr);
    const InputChannel* lr = follow.controller->ChannelAt(0);
    const InputChannel* io = follow.controller->ChannelAt(1);
    ASSERT_TRUE(lr && io);
    EXPECT_STREQ(lr->name, "LeftRight");
    EXPECT_STREQ(io->name, "MoveInOut");
    ASSERT_EQ(lr->bindingCount, 2);
    EXPECT_EQ(lr->bindings[0].entries[0].code & QI_CODE_MASK, 0x9Bu);
    EXPECT_EQ(lr->bindings[0].entries[1].code & QI_CODE_MASK, 0x99u);
    EXPECT_EQ(lr->bindings[1].entries[0].code & QI_CODE_MASK, 0xCAu);
    ASSERT_EQ(io->bindingCount, 2);
    EXPECT_EQ(io->bindings[0].entries[0].code & QI_CODE_MASK, 0x97u);
    EXPECT_EQ(io->bindings[0].entries[1].code & QI_CODE_MASK, 0x9Du);
    EXPECT_EQ(io->bindings[1].entries[0].code & QI_CODE_MASK, 0xCBu);

    FrameDeltaTime = 1.0f / 60.0f;
    // Worked Reset: the look point is the hero (100, 10, -50) raised by lookHeight 20, so y is 30.
    // The mean distance (200 + 400) / 2 = 300 along +z gives z = 250, and the height 30 + 50 gives
    // y = 80.
    follow.Reset();
    const Vec4& p = n->CommittedTransform()->position;
    // Look point (100, 30, -50); mean distance 300 along +z at yaw 0, height 30 + 50.
    EXPECT_NEAR(p.x, 100.0f, 1e-3f);
    EXPECT_NEAR(p.y, 80.0f, 1e-3f);
    EXPECT_NEAR(p.z, 250.0f, 1e-3f);
    EXPECT_FLOAT_EQ(follow.params.minDistance, 200.0f) << "parameters restored";
    EXPECT_FLOAT_EQ(follow.params.lookSmoothing, 0.01f);
    if (madeTable)
        DestroyFactoryTables();
}

TEST_F(CameraWorld, FollowCameraKeepsABandDistanceAndStopsInFrontOfWalls)
{
    // A camera 50 from the hero, inside the 40–60 band, stays put. A recording simulation then
    // reports a hit at z 10 on the ray to the wanted place at z 50, and the camera stops at z 30.
    RecordingSimulation sim;
    Placed("hero", {0, 0, 0, 1});
    CFWorldNode* n = Placed("follower", {0, 0, 50, 1});
    CFBehaviourFollowCamera follow(n);
    follow.params.targetNode = H("hero");
    follow.params.minDistance = 40.0f;
    follow.params.maxDistance = 60.0f;
    follow.params.heightTolerance = 1000.0f;
    follow.params.lookSmoothing = 1.0f;
    world->BuildNodeTree();
    follow.InitialiseStage(world, 0);
    FrameDeltaTime = 1.0f / 60.0f;
    follow.Update();
    const Vec4& p = n->CommittedTransform()->position;
    EXPECT_NEAR(p.z, 50.0f, 1e-4f) << "a distance inside the band is left alone";
    EXPECT_NEAR(p.x, 0.0f, 1e-4f);

    // A wall 10 from the look point on a ray of 50: the camera stops 30 away, not at the wall.
    CFBehaviourSimulation simulation(n);
    simulation.world = RecordingSimulation::W(sim.NewWorld());
    // The simulation behaviour is put on the main sector's kind list, and the ray the follow
    // camera then casts is the one recorded in sim.lastRay.
    world->mainSector->AddToKindList(&simulation);
    sim.rayHits = true;
    sim.rayHit.point = {0, 0, 10, 1};
    follow.Update();
    EXPECT_NEAR(p.z, 30.0f, 1e-3f);
    EXPECT_NEAR(sim.lastRay.z, 50.0f, 1e-3f) << "the ray runs from the look point to the wanted place";
    world->mainSector->RemoveFromKindList(&simulation);
    simulation.world = nullptr;
}

TEST_F(CameraWorld, FollowCameraOrbitsFreelyAroundAnUpsideDownTarget)
{
    // The camera stands 50 to the side with a 10° yaw limit. Behind an upright target it is pulled
    // round, so x drops below 10. Behind a target turned 180° about z it keeps x at 50.
    const struct
    {
        Quaternion targetRotation;
        bool limited;
    } cases[] = {
        {{0, 0, 0, 1}, true},  // upright: pulled back inside the angle limit
        {{0, 0, 1, 0}, false}, // upside down (up component -1): no limit
    };
    // Each case uses its own node names, because the nodes from the first case stay in the world.
    const char* names[2][2] = {{"upright", "upright camera"}, {"upside down", "upside down camera"}};
    for (int i = 0; i < 2; ++i)
    {
        const auto& c = cases[i];
        CFWorldNode* target = Placed(names[i][0], {0, 0, 0, 1});
        target->CommittedTransform()->SetRotation(c.targetRotation);
        CFWorldNode* n = Placed(names[i][1], {50, 0, 0, 1});
        CFBehaviourFollowCamera follow(n);
        follow.params.targetNode = H(names[i][0]);
        follow.params.minDistance = 40.0f;
        follow.params.maxDistance = 60.0f;
        follow.params.heightTolerance = 1000.0f;
        follow.params.lookSmoothing = 1.0f;
        follow.params.yawLimit = 10.0f;
        follow.params.yawSmoothing = 1.0f;
        world->BuildNodeTree();
        follow.InitialiseStage(world, 0);
        FrameDeltaTime = 1.0f / 60.0f;
        follow.Update();
        const Vec4& p = n->CommittedTransform()->position;
        if (c.limited)
            EXPECT_LT(p.x, 10.0f);
        else
            EXPECT_NEAR(p.x, 50.0f, 1e-3f);
    }
}

// Six face cameras of 90° by 90°. Each face's forward and up vectors from EnvironmentMapFacePair
// are compared in part. Each camera's z axis is parallel to its forward (|dot| = 1), and its pose
// is flagged as changed.
TEST(DynamicEnvironmentMap, SixFaceCamerasSeeNinetyByNinety)
{
    CFBehaviourDynamicEnvironmentMap map(nullptr);
    EXPECT_EQ(map.kind, BK_DYNAMIC_ENVIRONMENT_MAP);
    EXPECT_EQ(map.phaseFlags & PhaseOfNodeFlags(0x28), PhaseOfNodeFlags(0x28));
    const float expected[6][2][3] = {
        {{-1, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 0}},  {{0, -1, 0}, {0, 0, -1}},
        {{0, 1, 0}, {0, 0, 1}},  {{0, 0, -1}, {0, 1, 0}}, {{0, 0, 1}, {0, 1, 0}},
    };
    for (int i = 0; i < 6; ++i)
    {
        ASSERT_NE(map.cameras[i], nullptr);
        EXPECT_EQ(map.cameras[i]->fovH, 90.0f);
        EXPECT_EQ(map.cameras[i]->fovV, 90.0f);
        Vec4 f, u;
        EnvironmentMapFacePair(uint32_t(i), f, u);
        EXPECT_EQ(f.x, expected[i][0][0]);
        EXPECT_EQ(f.y, expected[i][0][1]);
        EXPECT_EQ(u.z, expected[i][1][2]);
        // The camera looks along its face: the transform's z axis is the forward direction.
        Transform t;
        t.SetRotation(map.cameras[i]->ownPose.rotation);
        Matrix44 m;
        Transform::RotationMatrix(m, t.rotation);
        EXPECT_NEAR(std::fabs(m.m[2][0] * f.x + m.m[2][1] * f.y + m.m[2][2] * f.z), 1.0f, 1e-4f) << i;
        EXPECT_TRUE(map.cameras[i]->ownPose.flags & TRANSFORM_CHANGED);
    }
}

// ApproachFactor cases: (1, 0) → 1, (0.5, 1) → 0.5 and (0.5, 2) → 0.75. PullInFromObstacle stops
// at the hit, except that it stays 30 from the look point when the hit is nearer than that and the
// wanted place is farther.
TEST(FollowCameraRules, ApproachAndPullIn)
{
    EXPECT_FLOAT_EQ(ApproachFactor(1.0f, 0.0f), 1.0f);
    EXPECT_NEAR(ApproachFactor(0.5f, 1.0f), 0.5f, 1e-6f);
    EXPECT_NEAR(ApproachFactor(0.5f, 2.0f), 0.75f, 1e-6f);
    const Vec4 look = {0, 0, 0, 1};
    struct Case
    {
        Vec4 wanted, hit;
        float z;
    };
    const Case cases[] = {
        {{0, 0, 100, 1}, {0, 0, 60, 1}, 60.0f}, // a far hit: at the hit
        {{0, 0, 100, 1}, {0, 0, 10, 1}, 30.0f}, // a near hit: no nearer than 30
        {{0, 0, 20, 1}, {0, 0, 10, 1}, 10.0f},  // wanted within 30: at the hit
    };
    for (const Case& c : cases)
        EXPECT_NEAR(PullInFromObstacle(look, c.wanted, c.hit).z, c.z, 1e-4f);
}

// The rail node carries a straight spline, and placed[1] is the subject at (50, 0, 100). Without
// parameters the two tracking ends coincide. With a path end at speed 100 in parameter mode, 5 s
// carries the camera to x 50, straight in front of the subject along +z, so its yaw is 0.
TEST_F(CameraWorld, TrackingCameraStandsOnTheFromPathFacingTheTarget)
{
    CFWorldNode* rail = Placed("rail", {0, 0, 0, 1});
    CFBehaviourSpline* spline = MakeStraightRail(rail);
    ASSERT_NE(spline, nullptr);
    rail->AddBehaviour(spline);
    Placed("subject", {50, 0, 100, 1});
    CFWorldNode* n = Placed("tracker", {0, 0, 0, 1});
    CFBehaviourTrackingCamera tracker(n);
    world->BuildNodeTree();
    // Without parameters: no ends, the camera stays at its node facing nothing new.
    tracker.InitialiseStage(world, 0);
    ASSERT_NE(tracker.tracking, nullptr);
    EXPECT_EQ(tracker.tracking->from, tracker.tracking->to);
    EXPECT_EQ(n->PendingTransform(), tracker.tracking);
    // A path end moves along the spline as the clock runs.
    auto* path = new SplinePathTransform();
    path->spline = spline;
    path->evaluationMode = 1;
    path->loopMode = SPLINE_LOOP_CLAMP;
    path->speed = 100.0f; // parameter mode: x / 1000 is the segment and fraction
    tracker.fromPath = path;
    tracker.tracking->SetEnds(path, placed[1]->CommittedTransform());
    FrameDeltaTime = 5.0f;
    tracker.Update();
    EXPECT_NEAR(tracker.tracking->position.x, 50.0f, 1e-3f) << "5 s at 10 units a second";
    EXPECT_NEAR(std::fabs(YawDegrees(*tracker.tracking)), 0.0f, 0.01f) << "facing the subject along +z";
    n->PendingTransform()->Release(0);
    n->PendingTransform() = nullptr;
    // The spline is removed from the rail's behaviours before it is deleted.
    rail->Behaviours().RemoveBehaviour(spline);
    delete spline;
}
