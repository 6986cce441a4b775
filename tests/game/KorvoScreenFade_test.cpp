// korvo in this process on the built boot content: the transition from the boot screen to the front end
// darkens the screen through the screen fade's black overlay, so the screen is seen partly faded before
// it is black, instead of cut from the full picture to black.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "KorvoInProcess.h"
#include "KorvoProcess.h"
#include "KorvoScreenRead.h"
#include "KorvoWorldVariant.h"
#include "framework/boot/BootLoadState.h"
#include "framework/mode/FrameworkModes.h"
#include "framework/mode/StartupSequencer.h"
#include "framework/utils/CScreenFade.h"
#include "support/DisplaySkip.h"

namespace
{
// The brightness of each frame from the first that shows a picture until the first black one after it.
struct SfLook
{
    static constexpr int kMaxFrames = 600;
    int brightness[kMaxFrames] = {};
    int count = 0;
    int peak = 0;
    bool black = false; // the screen went black after the picture
    int fadeInSteps = 0; // frames the boot fade was part of the way in
};

// Frames between a quarter and three quarters of the picture's brightness: the overlay part of the way.
int SfPartlyFaded(const SfLook& look, std::string* seen)
{
    int partly = 0;
    for (int i = 0; i < look.count; ++i)
    {
        *seen += std::to_string(look.brightness[i]) + " ";
        if (look.brightness[i] * 4 > look.peak && look.brightness[i] * 4 < look.peak * 3)
            ++partly;
    }
    return partly;
}

// korvo's boot world with a static screen of its own sector, a bright panel shown for one second.
bool SfBuildBootScreen(const std::string& dir)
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

// The mean of the three channels over a grid of points of the back buffer, 0 to 255.
int SfScreenBrightness()
{
    uint16_t w = 0, h = 0;
    uint8_t* image = qdCaptureScreenImage(&w, &h, QD_CAPTURE_COLOUR);
    if (!image)
        return -1;
    int sum = 0, points = 0;
    for (int gy = 1; gy < 10; ++gy)
        for (int gx = 1; gx < 16; ++gx, ++points)
        {
            const uint32_t rgb = KorvoCapturedPixel(image, w, h, gx * w / 16, gy * h / 10);
            sum += int(rgb >> 16 & 0xFF) + int(rgb >> 8 & 0xFF) + int(rgb & 0xFF);
        }
    qkFree(image);
    return sum / (points * 3);
}

// Every frame a sixtieth of a second of game time, however long it takes on a loaded machine: the fades
// then take as many frames as they would at full speed.
void SfFixFrameTime(DisplayManager* display)
{
    display->fixedStep = 1;
    display->targetRate = 60.0f;
}

bool SfWatch(KorvoInProcessRun* run, int frame, DisplayManager* display)
{
    auto* look = static_cast<SfLook*>(run->user);
    SfFixFrameTime(display);
    ApplicationFrameStep(display); // read back before it is shown
    const int now = SfScreenBrightness();
    if (now < 0)
        return frame > 3000;
    if (look->count == 0 && now < 8)
        return frame > 3000; // nothing shown yet
    if (look->count < SfLook::kMaxFrames)
        look->brightness[look->count++] = now;
    if (now > look->peak)
        look->peak = now;
    look->black = now * 10 < look->peak;
    return look->black || look->count == SfLook::kMaxFrames;
}
// While the static boot screen is active: the frames its fade was part of the way in, then the brightness of
// each frame from the end of the way in until it is no longer active (it has faded out). The way in is
// followed by the fade's level, not the picture: the loading screen may cover the boot screen while the
// global world starts, as long as a loaded machine takes.
bool SfWatchBootScreen(KorvoInProcessRun* run, int frame, DisplayManager* display)
{
    auto* look = static_cast<SfLook*>(run->user);
    SfFixFrameTime(display);
    StartupSequencer* sequencer = GetStartupSequencer();
    tarsktech::framework::boot::BootLoadState_Static* screen = nullptr;
    for (uint32_t i = 0; sequencer && !screen && i < sequencer->bootStates.Count(); ++i)
        screen = dynamic_cast<tarsktech::framework::boot::BootLoadState_Static*>(sequencer->bootStates[i]);
    if (!screen || !screen->active)
        return look->count > 0 || frame > 3000; // ended, or never came
    ApplicationFrameStep(display);              // read back before it is shown
    CFBehaviour* fadeBehaviour = screen->screenFade;
    const auto* fade = fadeBehaviour && fadeBehaviour->IsA(CScreenFade::ClassNameHash())
                           ? static_cast<const CScreenFade*>(fadeBehaviour)
                           : nullptr;
    if ((screen->flags & 0x1) && fade && fade->IsRunning() && fade->level > 0.0f && fade->level < 1.0f)
        ++look->fadeInSteps;
    if (look->fadeInSteps == 0 || (screen->flags & 0x1))
        return frame > 3000; // not yet in
    const int now = SfScreenBrightness();
    if (now >= 0 && look->count < SfLook::kMaxFrames)
        look->brightness[look->count++] = now;
    if (now > look->peak)
        look->peak = now;
    return look->count == SfLook::kMaxFrames;
}

} // namespace

TEST(KorvoScreenFade, TheBootScreenDarkensThroughTheFadeBeforeTheFrontEnd)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    SfLook look;
    KorvoInProcessRun run;
    run.frame = SfWatch;
    run.user = &look;
    ASSERT_TRUE(RunKorvoInProcess(&run, {})) << "no window";
    EXPECT_EQ(run.failure, "");
    ASSERT_TRUE(look.black) << "the screen never went dark after the boot screen";
    ASSERT_GT(look.peak, 20) << "the boot screen was never seen";
    // At least two frames part of the way, not the picture cut to black.
    std::string seen;
    EXPECT_GE(SfPartlyFaded(look, &seen), 2) << "brightness by frame: " << seen;
}

// The boot world's own fade: a static boot screen comes up from black and goes back to black through it.
TEST(KorvoScreenFade, AStaticBootScreenFadesInAndOutThroughTheBootFade)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    KorvoTempFolder temp("korvo-bootfade");
    ASSERT_TRUE(temp.Made());
    ASSERT_TRUE(SfBuildBootScreen(temp.Path())) << ReadKorvoOutput(temp.Path() + "/contentc.txt");
    SfLook look;
    KorvoInProcessRun run;
    run.frame = SfWatchBootScreen;
    run.user = &look;
    ASSERT_TRUE(RunKorvoInProcess(&run, {}, {temp.Path()})) << "no window";
    EXPECT_EQ(run.failure, "");
    ASSERT_GT(look.count, 0) << "the boot screen never came up";
    // Part of the way on the way in and on the way out, not cut in and out.
    EXPECT_GE(look.fadeInSteps, 2);
    std::string seen;
    EXPECT_GE(SfPartlyFaded(look, &seen), 2) << "brightness by frame: " << seen;
}
