// Screen fades: level steps on a stepped frame time, the alpha they give the fade overlay, clamped
// targets, durations at or below 0, restarts, data defaults and the boot states' fade hooks.
#include "framework/overlays/FrameworkOverlayFixture.h"

#include <cmath>
#include <vector>

#include "app/managers/DisplayManager.h"
#include "framework/boot/BootLoadState.h"
#include "framework/utils/CScreenFade.h"

using tarsktech::framework::utils::CScreenFade_FullFade;
using tarsktech::overlay::BehaviourOverlay;

namespace
{
// Runs a full-fade behaviour on a node together with a plain overlay on the same node, which the
// fade finds and drives through its alpha.
class ScreenFades : public FrameworkOverlayFixture
{
  protected:
    void SetUp() override
    {
        FrameworkOverlayFixture::SetUp();
        // Stops here if the base fixture's setup already failed.
        if (HasFatalFailure())
            return;
        savedDelta = FrameDeltaTime;
        fadeNode = Node(nullptr);
        fade = Add<CScreenFade_FullFade>(fadeNode);
        overlay = Overlay<BehaviourOverlay>("tarsktech::overlay::BehaviourOverlay", fadeNode);
        fade->InitialiseStage(nullptr, 9);
    }
    void TearDown() override
    {
        FrameDeltaTime = savedDelta;
        FrameworkOverlayFixture::TearDown();
    }
    // Updates until the fade stops (at most 20): the alpha after each update.
    std::vector<int> Run(float dt)
    {
        FrameDeltaTime = dt;
        std::vector<int> alphas;
        for (int i = 0; i < 20 && fade->IsRunning(); ++i)
        {
            fade->Update();
            alphas.push_back(Alpha(overlay));
        }
        return alphas;
    }

    float savedDelta = 0.0f;
    CFWorldNode* fadeNode = nullptr;
    CScreenFade_FullFade* fade = nullptr;
    BehaviourOverlay* overlay = nullptr;
};

struct FadeCase
{
    const char* name;
    float startLevel;
    int32_t direction;
    float duration;
    float target;
    bool keepLevel;
    float dt;
    std::vector<int> alphas; // after each update; the fade stops after the last
    float endLevel;
};

TEST_F(ScreenFades, StepsOnAFixedFrameTime)
{
    // Traced at speed 1/0.5 = 2 per second with 0.125 s frames: an out fade without keepLevel
    // restarts at 1 and goes 0.75, 0.5, 0.25, 0, which is alpha 95, 63, 31, 0. Targets are clamped
    // to 0..1. A negative target overshoots to 0 and stops on the first update. A duration that is
    // 0, negative or NaN reaches its goal on the next update.
    const FadeCase cases[] = {
        {"out from 1 over 0.5 s ends at 0 in the frame it gets there", 0.3f, 0, 0.5f, 1.0f, false, 0.125f,
         {95, 63, 31, 0}, 0.0f},
        {"in to 0.5 stops at 63", 0.9f, 1, 0.5f, 0.5f, false, 0.125f, {31, 63}, 0.5f},
        {"a target above 1 is 1", 0.0f, 1, 0.5f, 2.0f, false, 0.125f, {31, 63, 95, 127}, 1.0f},
        {"a negative target is 0", 0.0f, 1, 0.5f, -1.0f, false, 0.125f, {0}, 0.0f},
        {"in with keepLevel above the target ends on the first update", 0.8f, 1, 0.5f, 0.5f, true, 0.125f,
         {63}, 0.5f},
        {"out with keepLevel goes on from the level", 0.5f, 0, 0.5f, 1.0f, true, 0.125f, {31, 0}, 0.0f},
        {"duration 0 takes the goal on the next update", 0.0f, 1, 0.0f, 1.0f, false, 0.0f, {127}, 1.0f},
        {"duration 0 with a frame time", 0.0f, 0, 0.0f, 1.0f, false, 0.125f, {0}, 0.0f},
        {"a negative duration ends at its goal", 0.2f, 1, -0.5f, 0.5f, true, 0.125f, {63}, 0.5f},
        {"a NaN duration ends at its goal", 0.2f, 0, std::nanf(""), 1.0f, true, 0.125f, {0}, 0.0f},
    };
    for (const FadeCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The level is set before Start so that the keepLevel cases begin from it.
        fade->level = c.startLevel;
        fade->Start(c.direction, c.duration, c.target, c.keepLevel);
        EXPECT_TRUE(fade->IsRunning());
        EXPECT_EQ(Run(c.dt), c.alphas);
        EXPECT_FALSE(fade->IsRunning());
        // Equality is exact because a fade stops by landing on its goal.
        EXPECT_EQ(fade->level, c.endLevel);
    }
}

TEST_F(ScreenFades, ANewStartWhileRunningReplacesDirectionSpeedAndTarget)
{
    FrameDeltaTime = 0.125f;
    fade->Start(1, 0.5f, 1.0f, false);
    fade->Update();
    // Speed 2 per second times 0.125 s gives 0.25.
    EXPECT_EQ(fade->level, 0.25f);
    fade->Start(0, 1.0f, 0.75f, true); // back out at half the speed, from where it is
    EXPECT_EQ(fade->direction, 0);
    EXPECT_EQ(fade->speed, 1.0f);
    EXPECT_EQ(fade->target, 0.75f);
    // From 0.25 at speed 1: 0.125 gives alpha 15 (15.875 truncated), then 0.
    EXPECT_EQ(Run(0.125f), (std::vector<int>{15, 0}));
}

TEST_F(ScreenFades, AStoppedFadeLeavesTheOverlayAlone)
{
    fade->Start(1, 0.5f, 0.5f, false);
    Run(0.125f);
    // Once the fade has stopped, an alpha set directly on the overlay survives another fade
    // Update.
    overlay->AlterAlphaTo(100.0f, 0.0f, 4, false);
    fade->Update();
    EXPECT_EQ(Alpha(overlay), 100);
}

TEST_F(ScreenFades, StartFromDataReadsDurationAndTargetWithTheirDefaults)
{
    fade->StartFromData(1, false); // no data: 0.5 s to 1.0
    // Speed is 1 / duration: 1 / 0.5 = 2.
    EXPECT_EQ(fade->speed, 2.0f);
    EXPECT_EQ(fade->target, 1.0f);
    CFEntityClass* data = MakeData("Framework_ScreenFade_FullFade");
    ASSERT_NE(data, nullptr);
    // The class data holds defaults of 0.5 and 1.0 under two hashed keys. Setting the first to
    // 0.25 gives speed 4, so the first key is the duration and the second is the target.
    EXPECT_EQ(FrameworkDataValue<float>(data, 0xFCDA9DE6u, 0.0f), 0.5f);
    EXPECT_EQ(FrameworkDataValue<float>(data, 0x2138CDF2u, 0.0f), 1.0f);
    Set<float>(data, 0xFCDA9DE6u, 0.25f);
    Set<float>(data, 0x2138CDF2u, 0.5f);
    GiveData(fadeNode, data);
    fade->StartFromData(0, false);
    EXPECT_EQ(fade->speed, 4.0f);
    EXPECT_EQ(fade->target, 0.5f);
    // An out fade without keepLevel starts at the target, 0.5; one 0.125 s update at speed 4 takes
    // it to 0.
    EXPECT_EQ(fade->level, 0.5f);
    EXPECT_EQ(Run(0.125f), (std::vector<int>{0}));
}

TEST_F(ScreenFades, TypeTestsAnswerBothNames)
{
    // The fade answers to its full name, its short name and its base set class, but not to the
    // plain overlay class.
    EXPECT_TRUE(fade->IsA(qkNameHash("tarsktech::framework::utils::CScreenFade_FullFade")));
    EXPECT_TRUE(fade->IsA(qkNameHash("CScreenFade")));
    EXPECT_TRUE(fade->IsA(qkNameHash("tarsktech::overlay::BehaviourOverlaySet")));
    EXPECT_FALSE(fade->IsA(qkNameHash("tarsktech::overlay::BehaviourOverlay")));
    EXPECT_EQ(fade->fadeOverlay, overlay);
}

// The boot states fade through the registered hooks: 0 reveals from the target, 1 covers from 0; a
// behaviour that is not a fade counts as done.
TEST_F(ScreenFades, BootStateHooksStartFromDataAndReadTheRunningFlag)
{
    // Registering the fade classes replaces the global boot hooks, so they are saved here and
    // restored at the end.
    const BootStateHooks saved = GetBootStateHooks();
    RegisterScreenFadeClasses();
    const BootStateHooks& hooks = GetBootStateHooks();
    ASSERT_NE(hooks.startFade, nullptr);
    ASSERT_NE(hooks.fadeRunning, nullptr);
    // Hook kind 0 starts at the default target of 1. At 0.25 s per frame and speed 2, the level
    // goes to 0.5 (alpha 63) and then 0.
    hooks.startFade(fade, 0);
    EXPECT_EQ(fade->level, 1.0f);
    EXPECT_TRUE(hooks.fadeRunning(fade));
    EXPECT_EQ(Run(0.25f), (std::vector<int>{63, 0}));
    EXPECT_FALSE(hooks.fadeRunning(fade));
    hooks.startFade(fade, 1);
    EXPECT_EQ(fade->level, 0.0f);
    EXPECT_TRUE(hooks.fadeRunning(fade));
    // A behaviour that is not a fade is not started, and it, like null, reads as not running.
    hooks.startFade(overlay, 1);
    EXPECT_FALSE(hooks.fadeRunning(overlay));
    EXPECT_FALSE(hooks.fadeRunning(nullptr));
    SetBootStateHooks(saved);
}
} // namespace
