// Cameras and camera contexts: factory flags, lens eases, transitions, the fly camera's control law,
// sticks, shake and selection.
#include "app/contexts/CFCameraContext.h"

#include "app/ClassFactory.h"
#include "app/ConfigStore.h"
#include "app/managers/DisplayManager.h"
#include "app/support/Ease.h"
#include "display/qdDisplay.h"
#include "display/qdTransform.h"
#include "input/qiInput.h"
#include "kernel/qkNameHash.h"
#include "kernel/qmQuaternion.h"

#include <cmath>

class CameraTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Each Update advances half a second here, so a one-second ease reaches its midpoint after
        // one Update and is over after two.
        FrameDeltaTime = 0.5f;
        RealFrameSteps = 1.0f;
        // A 4:3 view, as an opened display would set; fields of view are refused without one.
        qdSetAspectSize(640.0f, 480.0f);
    }
    void TearDown() override
    {
        // Puts back the 1/60 s step for the tests that follow.
        FrameDeltaTime = 1.0f / 60.0f;
        RealFrameSteps = 1.0f;
    }
};

TEST_F(CameraTest, FactoryMakesEachClassWithItsFlags)
{
    // The factory table must exist before the classes are registered. DestroyFactoryTables at the
    // end removes it again.
    CreateRefCountedFactoryTable(16);
    RegisterCameraClasses();
    struct Case
    {
        const char* name;
        uint32_t flags;
        int32_t kind;
        const char* typeName;
    };
    // Expected flags leave out CAMERA_DIRTY. The free camera also has the 0x40 bit, which the
    // eye-offset test uses to decide whether a camera moves to its eye.
    const Case cases[] = {{"CFCamera", 0x7, 0, "Default Camera"},
                          {"CFFlyAroundCamera", 0x47, 1, "Free Camera"},
                          {"CFPivotCamera", 0x7, 2, "Pivot Camera"}};
    for (const Case& c : cases)
    {
        ClassFactoryEntry* entry = FindRefCountedFactory(qkNameHash(c.name));
        ASSERT_NE(entry, nullptr) << c.name;
        auto* camera = static_cast<CFCamera*>(entry->create(0, 0, nullptr, entry));
        EXPECT_EQ(camera->flags & ~CAMERA_DIRTY, c.flags) << c.name;
        EXPECT_EQ(camera->cameraKind, c.kind);
        char name[32];
        camera->GetTypeName(name, sizeof(name));
        EXPECT_STREQ(name, c.typeName);
        EXPECT_EQ(camera->fovH, 70.0f);
        EXPECT_EQ(camera->nearDistance, 50.0f);
        camera->Release();
    }
    ClassFactoryEntry* entry = FindRefCountedFactory(qkNameHash("CFController"));
    ASSERT_NE(entry, nullptr);
    auto* controller = static_cast<CFController*>(entry->create(0, 0, nullptr, entry));
    // A new controller is bound to no device, so its port is -1.
    EXPECT_EQ(controller->port, -1);
    controller->Release();
    DestroyFactoryTables();
}

TEST_F(CameraTest, LensEases)
{
    struct Case
    {
        int32_t curve;
        float duration;
        float afterOne, afterTwo;
        int32_t curveAfterOne;
    };
    // Each row starts from a field of view of 70 and asks for 90. With half-second steps the
    // linear row reads 70 + 20 × 0.5 = 80, then 90. An at-once, unknown or zero-length ease lands
    // on 90 at the first update and clears the curve to 0.
    const Case cases[] = {
        {EASE_NONE, 1.0f, 70.0f, 70.0f, 0}, // nothing starts
        {EASE_LINEAR, 1.0f, 80.0f, 90.0f, EASE_LINEAR},
        {EASE_AT_ONCE, 1.0f, 90.0f, 90.0f, 0},
        {9, 1.0f, 90.0f, 90.0f, 0},           // an unknown curve finishes on the first update
        {EASE_LINEAR, 0.0f, 90.0f, 90.0f, 0}, // a zero-length ease completes at once
    };
    for (const Case& c : cases)
    {
        CFCamera camera(7);
        camera.SetFieldOfView(90.0f, 50.0f, c.curve, c.duration);
        camera.Update();
        EXPECT_FLOAT_EQ(camera.lensFovH, c.afterOne) << c.curve << "/" << c.duration;
        EXPECT_EQ(camera.fovCurve, c.curveAfterOne) << c.curve;
        camera.Update();
        EXPECT_FLOAT_EQ(camera.lensFovH, c.afterTwo) << c.curve;
    }
}

TEST_F(CameraTest, AtOnceLensDuringATransitionWaitsForItsEnd)
{
    // The source sits at x = 10 and the target at the origin, so the blended x is the source's
    // share of 10.
    CFCamera from(7), to(7);
    from.transform->position = Vec4{10.0f, 0.0f, 0.0f, 1.0f};
    // The transition holds a reference on its source until it ends, which gives the count of 2.
    to.StartTransition(&from, EASE_LINEAR, 1.0f);
    EXPECT_EQ(from.RefCount(), 2);
    // While a transition runs, an at-once lens sets only lensFovH. fovH keeps 70, and Recompute
    // blends it toward 40.
    to.SetFieldOfView(40.0f, 30.0f, EASE_AT_ONCE, 0.0f);
    EXPECT_EQ(to.lensFovH, 40.0f);
    EXPECT_EQ(to.fovH, 70.0f);
    to.Recompute(nullptr);
    EXPECT_FLOAT_EQ(to.position.x, 10.0f); // t = 0: all source
    EXPECT_FLOAT_EQ(to.fovH, 70.0f);
    to.Update(); // 0.5 s
    to.Recompute(nullptr);
    // Halfway through the one-second ease, x = 10 × 0.5 = 5 and fov = 70 + (40 − 70) × 0.5 = 55.
    EXPECT_FLOAT_EQ(to.position.x, 5.0f);
    EXPECT_FLOAT_EQ(to.fovH, 55.0f);
    to.Update();
    // At 1.5 s the transition is over: the curve is cleared and the reference on the source is
    // given back.
    to.Update(); // past the duration: ends
    EXPECT_EQ(to.transitionCurve, 0);
    EXPECT_EQ(from.RefCount(), 1);
    to.Recompute(nullptr);
    EXPECT_EQ(to.fovH, 40.0f);
    EXPECT_EQ(to.position.x, 0.0f);
}

TEST_F(CameraTest, ZeroDurationTransitionBlendsFullyThenEnds)
{
    CFCamera from(7), to(7);
    from.transform->position = Vec4{10.0f, 0.0f, 0.0f, 1.0f};
    to.transform->position = Vec4{2.0f, 0.0f, 0.0f, 1.0f};
    // A zero-length transition gives the target's own position at once. The curve stays set until
    // the next Update ends it and lets go of the source.
    to.StartTransition(&from, EASE_IN, 0.0f);
    to.Recompute(nullptr);
    EXPECT_EQ(to.position.x, 2.0f);
    EXPECT_EQ(to.transitionCurve, EASE_IN);
    to.Update();
    EXPECT_EQ(to.transitionCurve, 0);
    EXPECT_EQ(to.transitionSource, nullptr);
}

TEST_F(CameraTest, FlyCameraPitchClampedYawWrapped)
{
    CFFlyAroundCamera camera(0);
    ASSERT_NE(camera.controller.map, nullptr);
    camera.Activate(1);
    InputChannel* lookUp = camera.controller.ChannelAt(DEBUG_CAM_ROTATE_UP_DOWN);
    InputChannel* turn = camera.controller.ChannelAt(DEBUG_CAM_LEFT_RIGHT);
    ASSERT_NE(lookUp, nullptr);
    ASSERT_NE(turn, nullptr);
    struct Script
    {
        int32_t pitchValue, turnValue;
    };
    // Full-scale pitch and turn inputs are held for five frames each, in both directions. This
    // drives pitch into its clamp and yaw across the wrap at 0 and 2π.
    const Script frames[] = {{-32760, 0},    {-32760, 0}, {32760, 32760},
                             {32760, 32760}, {0, -32760}, {0, -32760}};
    for (const Script& f : frames)
    {
        for (int repeat = 0; repeat < 5; ++repeat)
        {
            lookUp->value = f.pitchValue;
            turn->value = f.turnValue;
            camera.UpdateControl(0.0f);
            // After every frame, pitch must stay inside the clamp and yaw inside [0, 2π].
            EXPECT_LE(std::fabs(camera.pitch), 1.5607964f);
            EXPECT_GE(camera.yaw, 0.0f);
            EXPECT_LE(camera.yaw, 6.2831855f);
        }
    }
    // Forward motion moves along -z of the unrotated camera.
    CFFlyAroundCamera still(0);
    still.controller.ChannelAt(DEBUG_CAM_FORWARD_BACK)->value = 1000;
    still.UpdateControl(0.0f);
    // With no rotation, a forward value of 1000 moves the camera along −z by 1000 × moveSpeed × 5.
    EXPECT_FLOAT_EQ(still.transform->position.z, -1000.0f * still.moveSpeed * 5.0f);
    EXPECT_NEAR(still.transform->position.x, 0.0f, 1e-6f);
}

TEST_F(CameraTest, PivotCameraOrbitsItsPoint)
{
    // Each row: channel values, then where the pivot point and the distance end up. Rows with no
    // turn keep the camera looking along +z, so the pivot is position.z + distance.
    struct Case
    {
        const char* what;
        int32_t channels[DEBUG_CAM_CHANNELS];
        int32_t swap;
        float distance;
        float pivotX, pivotY, pivotZ;
        float start = 500.0f;
    };
    const float s = 3.0525032e-4f; // moveSpeed x one frame step
    // Channels are given by index. The fourth zooms, the third moves up, the fifth moves sideways,
    // and the sixth and seventh scale the move by 5 and 0.2. The eighth holds the mouse, which
    // lets the second zoom at 0.1 per unit (100 → +10). With swapSticks the first two channels
    // take the sideways and zoom roles. Distance is clamped to 1..100000, so rows that start at 20
    // or 99990 keep the pivot where it was.
    const Case cases[] = {
        {"idle", {}, 0, 500.0f, 0.0f, 0.0f, 500.0f},
        {"zoom out", {0, 0, 0, 1000}, 0, 500.0f + 1000.0f * s, 0.0f, 0.0f, 500.0f},
        {"zoom out fast", {0, 0, 0, 1000, 0, 1}, 0, 500.0f + 5000.0f * s, 0.0f, 0.0f, 500.0f},
        {"zoom out slow", {0, 0, 0, 1000, 0, 0, 1}, 0, 500.0f + 200.0f * s, 0.0f, 0.0f, 500.0f},
        {"zoom in past the minimum", {0, 0, 0, -32760, 0, 1}, 0, 1.0f, 0.0f, 0.0f, 20.0f, 20.0f},
        {"zoom out past the maximum", {0, 0, 0, 32760, 0, 1}, 0, 100000.0f, 0.0f, 0.0f, 99990.0f, 99990.0f},
        {"mouse zoom while held", {0, 100, 0, 0, 0, 0, 0, 1}, 0, 510.0f, 0.0f, 0.0f, 500.0f},
        {"up", {0, 0, 1000}, 0, 500.0f, 0.0f, 1000.0f * s, 500.0f},
        {"sideways", {0, 0, 0, 0, 1000}, 0, 500.0f, 1000.0f * s, 0.0f, 500.0f},
        {"sideways, swapped", {1000}, 1, 500.0f, 1000.0f * s, 0.0f, 500.0f},
        {"zoom, swapped", {0, 1000}, 1, 500.0f + 1000.0f * s, 0.0f, 0.0f, 500.0f},
    };
    for (const Case& c : cases)
    {
        CFPivotCamera camera(0);
        camera.swapSticks = c.swap;
        camera.distance = c.start;
        for (int i = 0; i < DEBUG_CAM_CHANNELS; ++i)
            camera.controller.ChannelAt(i)->value = c.channels[i];
        camera.UpdateControl(0.0f);
        EXPECT_NEAR(camera.distance, c.distance, 1e-3f) << c.what;
        const Vec4& p = camera.transform->position;
        EXPECT_NEAR(p.x, c.pivotX, 1e-3f) << c.what;
        EXPECT_NEAR(p.y, c.pivotY, 1e-3f) << c.what;
        // Zooming moves the camera and leaves the pivot alone, so position.z + distance stays at
        // the pivot's z.
        EXPECT_NEAR(p.z + camera.distance, c.pivotZ, 1e-3f) << c.what;
        EXPECT_TRUE(camera.transform->flags & 0x800) << c.what;
    }

    // Turning with the mouse held swings the camera round the point and wraps the angles.
    CFPivotCamera camera(0);
    // The mouse-held channel allows turning. A half-scale turn value each frame swings the camera
    // round the pivot at z = 500.
    camera.controller.ChannelAt(DEBUG_CAM_ALLOW_MOUSE)->value = 1;
    camera.controller.ChannelAt(DEBUG_CAM_LEFT_RIGHT)->value = 16380;
    for (int frame = 0; frame < 20; ++frame)
    {
        camera.UpdateControl(0.0f);
        EXPECT_GE(camera.yaw, 0.0f);
        EXPECT_LE(camera.yaw, 6.2831855f);
        Vec4 forward;
        qmQuatGetZAxis(forward, camera.transform->rotation);
        const Vec4& p = camera.transform->position;
        // position + forward × distance must stay on the pivot every frame, even as yaw wraps.
        EXPECT_NEAR(p.x + forward.x * camera.distance, 0.0f, 1e-2f) << frame;
        EXPECT_NEAR(p.z + forward.z * camera.distance, 500.0f, 1e-2f) << frame;
    }
    // Without the mouse held the same input turns nothing; with input off nothing moves at all.
    CFPivotCamera still(0);
    still.controller.ChannelAt(DEBUG_CAM_LEFT_RIGHT)->value = 16380;
    still.UpdateControl(0.0f);
    EXPECT_EQ(still.yaw, 0.0f);
    // With inputActive at 0 the channels are not read, so the up move leaves y at 0.
    still.inputActive = 0;
    still.controller.ChannelAt(DEBUG_CAM_MOVE_UP_DOWN)->value = 1000;
    still.UpdateControl(0.0f);
    EXPECT_NEAR(still.transform->position.y, 0.0f, 1e-6f);
}

TEST_F(CameraTest, DebugCameraWithoutPcInputHasNoMap)
{
    ConfigStore::Create();
    // With this setting off the fly camera gets no input map. The store is destroyed only after
    // the camera has left scope.
    ConfigStore::SetInt("debugcampcinput", 0, true);
    {
        CFFlyAroundCamera camera(0);
        EXPECT_EQ(camera.controller.map, nullptr);
        // With no map, every channel reads as 0.
        EXPECT_EQ(camera.Channel(DEBUG_CAM_FORWARD_BACK), 0);
        camera.UpdateControl(0.0f); // reads nothing
        EXPECT_EQ(camera.transform->position.z, 0.0f);
    }
    ConfigStore::Destroy();
}

namespace
{
// Counts Feed calls so the test can check when the stick's receiver is fed.
struct CountingStickReceiver : StickReceiver
{
    int* feeds;
    explicit CountingStickReceiver(int* counter) : feeds(counter) {}
    void Feed(float, float, int32_t) override { ++*feeds; }
};
} // namespace

TEST_F(CameraTest, SticksWithDeadZoneAndRisingPress)
{
    CFController c;
    const ControllerChannelDesc channels[2] = {{"X", "", 4, 0, 0, 0, 8}, {"Y", "", 4, 0, 0, 0, 8}};
    const ControllerBinding none[] = {{-1, 0, 0, 0}};
    c.CreateInputMap(0, 2, channels, none);
    ASSERT_EQ(c.channelCount, 2);
    // Stick 0 takes channels 0 and 1 as its two axes.
    c.SetStick(0, 0, 1, 1.0f);
    c.stick[0].deadZone = 0.2f;
    c.stick[0].pressThreshold = 0.5f;
    int feeds = 0;
    c.SetStickReceiver(0, new CountingStickReceiver(&feeds));
    struct Step
    {
        int32_t x, y;
        float magnitude;
        int pressed;
    };
    // Values are scaled by 32760. 3276 is 0.1, inside the 0.2 dead zone, so it gives 0. 16380 is
    // 0.5, rescaled past the dead zone to (0.5 − 0.2) / 0.8 = 0.375. pressed is 1 only on the
    // frame the magnitude rises past 0.5.
    const Step steps[] = {
        {3276, 0, 0.0f, 0},    // 0.1: inside the dead zone
        {0, 32760, 1.0f, 1},   // rising past the threshold
        {0, 32760, 1.0f, 0},   // held: no new press
        {16380, 0, 0.375f, 0}, // 0.5 -> (0.5 - 0.2) / 0.8
        {0, 0, 0.0f, 0},
    };
    for (const Step& s : steps)
    {
        c.ChannelAt(0)->value = s.x;
        c.ChannelAt(1)->value = s.y;
        c.Update();
        EXPECT_NEAR(c.stick[0].magnitude, s.magnitude, 1e-5f) << s.x << "," << s.y;
        EXPECT_EQ(c.stick[0].pressed, s.pressed) << s.x << "," << s.y;
    }
    // The receiver is fed on every update, zero magnitude included: five steps, five feeds.
    EXPECT_EQ(feeds, 5);
    // A stick without both channels is skipped: its receiver is not fed.
    int otherFeeds = 0;
    c.SetStickReceiver(1, new CountingStickReceiver(&otherFeeds));
    // Channel 255 lies beyond the two channels, so stick 1 lacks an axis and its receiver is never
    // fed.
    c.SetStick(1, 0, 255, 1.0f);
    c.Update();
    EXPECT_EQ(otherFeeds, 0);
}

TEST_F(CameraTest, ContextSelectionRemovalAndShake)
{
    CFCameraContext* context = new CFCameraContext();
    CFCamera* a = new CFCamera(7);
    // This camera has no lens flags, so when it is made active the display falls back to the
    // default view.
    CFCamera* noLens = new CFCamera(CAMERA_SETS_NEAR_FAR | CAMERA_UPDATE_WHEN_ACTIVE);
    context->AddCamera(a);
    context->AddCamera(noLens);
    // The context keeps its own reference on each camera added to it.
    EXPECT_EQ(a->RefCount(), 2);
    context->SetActiveCamera(a, 0, 0.0f);
    EXPECT_EQ(a->activeCount, 1);
    // Sets a non-default view so the next check shows that switching cameras put the default back.
    qdSetFieldOfView(0.5f, 0.4f);
    context->SetActiveCamera(noLens, EASE_LINEAR, 1.0f);
    EXPECT_EQ(a->activeCount, 0);
    EXPECT_EQ(noLens->transitionSource, a);
    // 1.2217305 is 70 degrees in radians, the cameras' default field of view.
    EXPECT_NEAR(qdDisplay.transforms.fovH, 1.2217305f, 1e-6f); // the default view for a lens-less camera
    qdSetFieldOfView(0.5f, 0.4f);
    // Removing the active camera leaves the context with none and resets the view again.
    context->RemoveCamera(noLens); // was active
    EXPECT_EQ(context->activeCamera, nullptr);
    EXPECT_NEAR(qdDisplay.transforms.fovH, 1.2217305f, 1e-6f);

    // The negative amplitude is kept as its magnitude, 2. With zero duration it never decays.
    context->StartShake(-2.0f, 0.0f, 1, 0.25f);
    for (int i = 0; i < 4; ++i)
        context->Update(30.0f);
    EXPECT_EQ(context->shakeAmplitude, 2.0f); // no duration: no decay
    EXPECT_NEAR(context->shakeOffset.x, 2.0f * std::sin(0.25f * 2.0f * 6.2831855f), 1e-5f);
    // A shake with a duration runs out within these three updates, and its kind and amplitude are
    // cleared.
    context->StartShake(1.0f, 1.0f, 3, 0.0f);
    for (int i = 0; i < 3; ++i)
        context->Update(30.0f);
    EXPECT_EQ(context->shakeKind, 0);
    EXPECT_EQ(context->shakeAmplitude, 0.0f);
    noLens->Release();
    a->Release();
    context->Release();
}

TEST_F(CameraTest, EyeCameraTakesTheEyesOffsets)
{
    DisplayManager* manager = CreateDisplayManager();
    Stereoscopy& stereo = manager->stereoscopy;
    // Preset 2 is used with stereoscopy active. SetEye then chooses which eye's offsets the camera
    // takes.
    stereo.SetPreset(2);
    stereo.active = 1;
    struct Case
    {
        uint32_t cameraFlags;
        int32_t eye;
        bool shifted;
    };
    // Only a camera with the 0x40 bit (0x47) moves to the eye: its x gains cameraOffsetX and the
    // eye's projection offsets are set. A 0x07 camera keeps its position and zero offsets.
    const Case cases[] = {
        {0x47, STEREO_EYE_LEFT, true},
        {0x47, STEREO_EYE_RIGHT, true},
        {0x07, STEREO_EYE_RIGHT, false}, // a camera without the eye flag stays centred
    };
    for (const Case& c : cases)
    {
        CFCamera camera(c.cameraFlags);
        camera.transform->position = Vec4{5.0f, 1.0f, 2.0f, 1.0f};
        stereo.SetEye(c.eye, &camera, 640, 480);
        ASSERT_NE(stereo.eye, nullptr);
        ASSERT_NE(stereo.eye->cameraOffsetX, 0.0f);
        camera.Apply(nullptr);
        const TransformState& t = qdDisplay.transforms;
        const float offset = c.shifted ? stereo.eye->cameraOffsetX : 0.0f;
        EXPECT_FLOAT_EQ(t.cameraPosition.x, 5.0f + offset) << c.eye;
        EXPECT_FLOAT_EQ(t.cameraPosition.y, 1.0f);
        EXPECT_FLOAT_EQ(t.eyeOffsetX, c.shifted ? stereo.eye->projectionX : 0.0f) << c.eye;
        EXPECT_FLOAT_EQ(t.eyeOffsetY, c.shifted ? stereo.eye->projectionY : 0.0f) << c.eye;
    }
    // Outside the eyes' frame the offsets return to the centre.
    stereo.active = 0;
    CFCamera camera(0x47);
    // With stereoscopy inactive, Apply puts the projection offsets back to zero.
    camera.Apply(nullptr);
    EXPECT_EQ(qdDisplay.transforms.eyeOffsetX, 0.0f);
    DestroyDisplayManager();
}
