// The static boot screen on a stepped clock with scripted package events and a fake any-button: when
// it fades out, when it ends, the loading underneath holding it, and skipping.
#include <gtest/gtest.h>

#include <vector>

#include "framework/boot/BootLoadState.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "kernel/qkTimer.h"
#include "world/Sector.h"

using namespace tarsktech::framework::boot;

namespace
{
uint64_t g_bsTicks = 1000;
uint64_t BsFakeTicks()
{
    return g_bsTicks;
}
void BsAdvanceSeconds(float seconds)
{
    const double msPerTick = double(qkTicksToMilliseconds(1000000)) / 1000000.0;
    g_bsTicks += uint64_t(double(seconds) * 1000.0 / msPerTick + 0.5);
}

bool g_bsButton = false;
int32_t g_bsFadeFrames = 0; // a fade runs for this many queries
std::vector<int32_t> g_bsFades;
void BsStartFade(CFBehaviour*, int32_t direction)
{
    g_bsFades.push_back(direction);
    g_bsFadeFrames = 3;
}
bool BsFadeRunning(CFBehaviour*)
{
    return g_bsFadeFrames > 0 && g_bsFadeFrames--;
}
bool BsAnyButton(CFBehaviour*)
{
    return g_bsButton;
}

std::vector<int32_t> g_bsShown;
void BsOnShown(const FrameworkEvent* e, void*)
{
    g_bsShown.push_back(static_cast<const BootScreenShown*>(e)->screenId);
}

class StaticBootScreen : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        CreateFrameworkEventChannels();
        listener = CreateEventListener(2, 2);
        listener->Subscribe<BootScreenShown>(BsOnShown, nullptr);
        BootChannel->AddListener(listener, 0);
        SetBootStateTickSource(BsFakeTicks);
        BootStateHooks hooks;
        hooks.startFade = BsStartFade;
        hooks.fadeRunning = BsFadeRunning;
        hooks.anyButton = BsAnyButton;
        SetBootStateHooks(hooks);
        g_bsButton = false;
        g_bsFades.clear();
        g_bsShown.clear();
        g_bsFadeFrames = 0;
        sector = new Sector("screen", nullptr, nullptr);
        sector->package = reinterpret_cast<PackageEntry*>(&packageStandIn);
        state = new BootLoadState_Static(nullptr);
        state->sector = sector;
        state->controller = reinterpret_cast<CFBehaviour*>(&packageStandIn); // any non-null controller
    }
    void TearDown() override
    {
        delete state;
        sector->package = nullptr;
        delete sector;
        SetBootStateHooks(BootStateHooks{});
        SetBootStateTickSource(nullptr);
        DestroyFrameworkEventChannels();
        DestroyEventListener(listener);
    }
    void Package(int32_t code)
    {
        PackageEventBlock block{};
        block.entry = sector->package;
        state->OnPackageEvent(code, block);
    }
    void Frame(float seconds = 0.1f)
    {
        state->Update();
        BsAdvanceSeconds(seconds);
        now += seconds;
    }
    // Frames until the screen starts to fade out; the time since the screen appeared.
    float UntilFadeOut(float limit = 30.0f)
    {
        const float start = now;
        while (g_bsFades.size() < 2 && now - start < limit)
        {
            Frame();
            if (state->flags & 0x1)
                continue;
        }
        return now - start;
    }
    void Enter(uint8_t sequenceFlags)
    {
        state->bootFlags = sequenceFlags;
        state->Start();
    }
    int packageStandIn = 0;
    Sector* sector = nullptr;
    BootLoadState_Static* state = nullptr;
    EventListener* listener = nullptr;
    float now = 0.0f;
};
} // namespace

TEST_F(StaticBootScreen, FadesOutAfterItsDurationFromAppearingAndEndsAfterTheUnload)
{
    Enter(0x1);
    EXPECT_EQ(state->active, 1u);
    EXPECT_NE(sector->flags & SECTOR_PACKAGE_WANTED, 0u);
    EXPECT_EQ(sector->flags & SECTOR_SHOWN, 0u);
    for (int32_t i = 0; i < 20; ++i) // the package takes 2 s: not counted
        Frame();
    Package(1);
    EXPECT_EQ(g_bsShown, std::vector<int32_t>{1});
    EXPECT_NE(sector->flags & SECTOR_SHOWN, 0u);
    const float shownFor = UntilFadeOut();
    EXPECT_NEAR(shownFor, 3.0f + 0.4f, 0.25f); // three fade frames and the timer restart
    EXPECT_EQ(g_bsFades, (std::vector<int32_t>{0, 1}));
    for (int32_t i = 0; i < 5; ++i)
        Frame();
    EXPECT_EQ(sector->flags & SECTOR_PACKAGE_WANTED, 0u);
    Package(11);
    Frame(0.1f);
    EXPECT_EQ(state->active, 1u);
    Frame(0.15f);
    Frame(0.0f);
    EXPECT_EQ(state->active, 0u);
}

TEST_F(StaticBootScreen, TheLoadingUnderneathHoldsItUntilItsEnd)
{
    Enter(0x1 | 0x4);
    Package(9);
    for (int32_t i = 0; i < 60; ++i)
        Frame();
    EXPECT_EQ(g_bsFades.size(), 1u); // past its duration, still up
    state->bootFlags |= 0x2;
    state->StepsDone();
    Frame();
    EXPECT_EQ(g_bsFades.size(), 2u); // the duration had passed: at once
}

TEST_F(StaticBootScreen, AButtonSkipsOnlyASkippableScreen)
{
    struct Case
    {
        bool skippable;
        size_t fadesAfterOneSecond;
    };
    for (const Case& c : {Case{true, 2u}, Case{false, 1u}})
    {
        g_bsFades.clear();
        state->active = 0;
        state->flags = 0;
        state->skippable = c.skippable;
        Enter(0x1);
        Package(1);
        g_bsButton = true;
        for (int32_t i = 0; i < 10; ++i)
            Frame();
        g_bsButton = false;
        EXPECT_EQ(g_bsFades.size(), c.fadesAfterOneSecond) << c.skippable;
    }
}

TEST_F(StaticBootScreen, WithoutASectorItNeverStarts)
{
    state->sector = nullptr;
    Enter(0x1);
    EXPECT_EQ(state->active, 0u);
    EXPECT_FALSE(state->IsRunning());
}
