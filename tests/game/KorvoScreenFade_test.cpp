// korvo in this process on the built boot content: the transition from the boot screen to the front end
// darkens the screen through the screen fade's black overlay, so the screen is seen partly faded before
// it is black, instead of cut from the full picture to black.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "KorvoInProcess.h"
#include "KorvoScreenRead.h"
#include "support/DisplaySkip.h"

namespace
{
// The brightness of each frame from the first that shows a picture until the first black one after it.
struct FadeLook
{
    static constexpr int kMaxFrames = 600;
    int brightness[kMaxFrames] = {};
    int count = 0;
    int peak = 0;
    bool black = false; // the screen went black after the picture
};

// The mean of the three channels over a grid of points of the back buffer, 0 to 255.
int ScreenBrightness()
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

bool Watch(KorvoInProcessRun* run, int frame, DisplayManager* display)
{
    auto* look = static_cast<FadeLook*>(run->user);
    ApplicationFrameStep(display); // read back before it is shown
    const int now = ScreenBrightness();
    if (now < 0)
        return frame > 3000;
    if (look->count == 0 && now < 8)
        return frame > 3000; // nothing shown yet
    if (look->count < FadeLook::kMaxFrames)
        look->brightness[look->count++] = now;
    if (now > look->peak)
        look->peak = now;
    look->black = now * 10 < look->peak;
    return look->black || look->count == FadeLook::kMaxFrames;
}
} // namespace

TEST(KorvoScreenFade, TheBootScreenDarkensThroughTheFadeBeforeTheFrontEnd)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    FadeLook look;
    KorvoInProcessRun run;
    run.frame = Watch;
    run.user = &look;
    ASSERT_TRUE(RunKorvoInProcess(&run, {})) << "no window";
    EXPECT_EQ(run.failure, "");
    ASSERT_TRUE(look.black) << "the screen never went dark after the boot screen";
    ASSERT_GT(look.peak, 20) << "the boot screen was never seen";
    // At least two frames between a quarter and three quarters of the picture's brightness: the overlay
    // was part of the way, not the picture cut to black.
    int partly = 0;
    std::string seen;
    for (int i = 0; i < look.count; ++i)
    {
        seen += std::to_string(look.brightness[i]) + " ";
        if (look.brightness[i] * 4 > look.peak && look.brightness[i] * 4 < look.peak * 3)
            ++partly;
    }
    EXPECT_GE(partly, 2) << "brightness by frame: " << seen;
}
