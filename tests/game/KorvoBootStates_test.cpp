// korvo in this process with a boot world whose nodes hold a static boot screen in a sector of its own:
// the screen's package loads and it shows, it fades out after its duration, its package goes, and only
// then does the start-up finish on the front end's first page.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "KorvoInProcess.h"
#include "KorvoProcess.h"
#include "KorvoWorldVariant.h"
#include "framework/boot/BootLoadState.h"
#include "framework/menu/MenuPage.h"
#include "framework/menu/MenuSystem.h"
#include "framework/mode/FrameworkModes.h"
#include "framework/mode/StartupSequencer.h"
#include "framework/transition/MainMenuModule.h"
#include "support/DisplaySkip.h"
#include "world/Sector.h"

using tarsktech::framework::boot::BootLoadState_Static;
using tarsktech::framework::menu::kPageActive;
using tarsktech::framework::menu::MenuPage;

namespace
{
// korvo's boot world with a static screen (id 7, one second, starting the loading underneath) whose
// sector "SplashScreen" has a package of its own (so the main sector names its own too).
bool BuildBootWorld(const std::string& dir)
{
    std::string world = ReadKorvoWorldSource("w_BootLoad");
    if (!InsertAfter(&world, "sector World class=Framework_BootLoad_Mode", " package=w_BootLoad"))
        return false;
    const std::string splash =
        "    node plainnode Splash class=Framework_BootState_Static 0xFB7C9E24=1 0xF10C9F57=7 "
        "0xFD5A27EE=SplashScreen 0x6EBD31ED=1\n";
    world += "sector SplashScreen package=w_bootsplash bundle=panel\n"
             "  dummy splash\n"
             "    node textureoverlay SplashPanel size=1280,720 texture=panel colour=127,20,20,127\n";
    return InsertLinesAfter(&world, "class=Framework_DebugSettings", splash) &&
           BuildKorvoWorldVariant(dir, "w_BootLoad", world);
}

BootLoadState_Static* FindStaticScreen()
{
    StartupSequencer* sequencer = GetStartupSequencer();
    for (uint32_t i = 0; sequencer && i < sequencer->bootStates.Count(); ++i)
        if (auto* state = dynamic_cast<BootLoadState_Static*>(sequencer->bootStates[i]))
            return state;
    return nullptr;
}

// What the run saw, in frame numbers (-1: never).
struct Seen
{
    int found = -1;     // the boot state was made from the node
    int shown = -1;     // its sector's package had loaded while it was active
    int fadingOut = -1; // it began to fade out
    int finishing = -1; // its package had gone
    int ended = -1;     // it was no longer active
    int frontEnd = -1;  // the main menus showed page 2
    int32_t screenId = 0;
    float duration = 0.0f;
};

int FrontEndPage()
{
    MainMenuModule* menus = GetMainMenuModule();
    MenuPage* top = menus && menus->menuSystem ? menus->menuSystem->GetTopPage() : nullptr;
    return top && top->state == kPageActive ? top->pageId : -1;
}

void Note(int* at, bool now, int frame)
{
    if (now && *at < 0)
        *at = frame;
}

bool Watch(KorvoInProcessRun* run, int frame, DisplayManager*)
{
    auto* seen = static_cast<Seen*>(run->user);
    if (BootLoadState_Static* state = FindStaticScreen())
    {
        Note(&seen->found, true, frame);
        seen->screenId = state->screenId;
        seen->duration = state->duration;
        Note(&seen->shown, state->active && state->sector && state->sector->IsLoaded(), frame);
        Note(&seen->fadingOut, (state->flags & 0x2) != 0, frame);
        Note(&seen->finishing, (state->flags & 0x4) != 0, frame);
        Note(&seen->ended, seen->shown >= 0 && !state->active, frame);
    }
    Note(&seen->frontEnd, FrontEndPage() == 2, frame);
    return seen->frontEnd >= 0;
}
} // namespace

TEST(KorvoBootStates, AStaticScreenFromTheBootWorldShowsFadesAndGivesWayToTheFrontEnd)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    KorvoTempFolder temp("korvo-bootstate");
    ASSERT_TRUE(temp.Made());
    ASSERT_TRUE(BuildBootWorld(temp.Path())) << ReadKorvoOutput(temp.Path() + "/contentc.txt");
    Seen seen;
    KorvoInProcessRun run;
    run.nullDevice = true; // reads the game, not the screen
    run.frame = Watch;
    run.user = &seen;
    ASSERT_TRUE(RunKorvoInProcess(&run, {}, {temp.Path()})) << "no window";
    EXPECT_EQ(run.failure, "");
    ASSERT_GE(seen.found, 0) << "no static boot state was made from the node";
    EXPECT_EQ(seen.screenId, 7);
    EXPECT_FLOAT_EQ(seen.duration, 1.0f);
    ASSERT_GE(seen.shown, 0) << "the screen's package never loaded";
    EXPECT_GT(seen.fadingOut, seen.shown);
    EXPECT_GT(seen.finishing, seen.fadingOut);
    EXPECT_GE(seen.ended, seen.finishing);
    ASSERT_GE(seen.frontEnd, 0);
    EXPECT_GT(seen.frontEnd, seen.ended) << "the front end showed before the boot screen ended";
}
