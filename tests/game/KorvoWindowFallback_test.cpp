// korvo on an X server without a window manager, where full screen cannot be had: the game's display
// overrides ask for it all the same, and the window opened instead has the size asked for, capped to the
// desktop, and shows the whole picture - read back from the X server, not from the back buffer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "KorvoInProcess.h"
#include "KorvoScreenRead.h"
#include "KorvoXvfb.h"
#include "app/managers/DisplayManager.h"
#include "framework/menu/MenuPage.h"
#include "framework/menu/MenuSystem.h"
#include "framework/menu/MenuSystemRegistry.h"
#include "kernel/qkWindow.h"
#include "platform/plWindow.h"

using namespace tarsktech::framework::menu;

namespace
{
// Places of the front end's page 2 in fractions of the screen: just inside the right edge of its panel
// (640 of 1280 wide, centred), the backdrop right of it and near the picture's right side.
constexpr float kWfPlaces[][2] = {{0.74f, 0.5f}, {0.80f, 0.5f}, {0.98f, 0.9f}};
constexpr int kWfPlaceCount = 3;

struct WfLook
{
    int menuFrames = 0;
    bool read = false;
    uint16_t width = 0, height = 0;     // the display's size
    uint32_t drawn[kWfPlaceCount] = {}; // from the back buffer
    uint32_t shown[kWfPlaceCount] = {}; // from the screen
    bool onScreen[kWfPlaceCount] = {};
    char title[128] = {};
};

bool WfMainMenuUp()
{
    MenuSystemRegistry* registry = GetMenuSystemRegistry();
    for (uint32_t i = 0; registry && i < registry->count; ++i)
    {
        MenuSystem* menus = registry->entries[i].menu;
        if (!menus || std::strcmp(menus->name, "Main Menus") != 0)
            continue;
        MenuPage* top = menus->GetTopPage();
        return top && top->state == kPageActive && top->pageId == 2;
    }
    return false;
}

bool WfWatch(KorvoInProcessRun* run, int frame, DisplayManager* display)
{
    auto* look = static_cast<WfLook*>(run->user);
    if (!WfMainMenuUp())
        return frame > 3000;
    if (++look->menuFrames < 60) // the page's fade-in ends
        return false;
    ApplicationFrameStep(display);
    uint16_t w = 0, h = 0;
    uint8_t* image = qdCaptureScreenImage(&w, &h, QD_CAPTURE_COLOUR);
    if (!image)
        return true;
    look->width = w;
    look->height = h;
    int places[kWfPlaceCount][2];
    for (int i = 0; i < kWfPlaceCount; ++i)
    {
        places[i][0] = int(kWfPlaces[i][0] * float(w));
        places[i][1] = int(kWfPlaces[i][1] * float(h));
        look->drawn[i] = KorvoCapturedPixel(image, w, h, places[i][0], places[i][1]);
    }
    qkFree(image);
    // The captured frame and a few after it reach the screen; the page stands still meanwhile.
    for (int i = 0; i < 5; ++i)
        ApplicationRunFrame(display);
    const plWindowHandle window = qkGetWindowState()->window;
    for (int i = 0; i < kWfPlaceCount; ++i)
        look->onScreen[i] = plWindowReadShownPixel(window, places[i][0], places[i][1], &look->shown[i]);
    plWindowGetTitle(window, look->title, int(sizeof(look->title)));
    look->read = true;
    return true;
}

bool WfNear(uint32_t a, uint32_t b)
{
    for (int shift = 0; shift < 24; shift += 8)
    {
        const int d = int(a >> shift & 0xFF) - int(b >> shift & 0xFF);
        if (d > 12 || d < -12)
            return false;
    }
    return true;
}

struct WfCase
{
    const char* name;
    std::vector<std::string> window;
    uint16_t width, height; // the window expected
};
} // namespace

TEST(KorvoWindowFallback, WindowOfTheAskedSizeCappedToTheDesktopShowsTheWholePicture)
{
    KorvoXvfb server("1920x1080x24");
    if (server.Display().empty())
        GTEST_SKIP() << "no Xvfb here";
    ScopedEnv display("DISPLAY", server.Display().c_str());
    ScopedEnv driver("SDL_VIDEODRIVER", "x11");
    const WfCase cases[] = {
        {"desktop size", {"fullscreen=0"}, 1920, 1080},
        {"smaller than the desktop", {"fullscreen=0", "xres=1280", "yres=720"}, 1280, 720},
        {"larger than the desktop", {"fullscreen=0", "xres=2560", "yres=1440"}, 1920, 1080},
    };
    for (const WfCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        WfLook look;
        KorvoInProcessRun run;
        run.frame = WfWatch;
        run.user = &look;
        run.window = c.window;
        ASSERT_TRUE(RunKorvoInProcess(&run, {})) << "no window";
        EXPECT_EQ(run.failure, "");
        ASSERT_TRUE(look.read) << "the main menu never came up";
        EXPECT_EQ(look.width, c.width);
        EXPECT_EQ(look.height, c.height);
        for (int i = 0; i < kWfPlaceCount; ++i)
        {
            SCOPED_TRACE("place " + std::to_string(i));
            EXPECT_NE(look.drawn[i], 0u) << "the page was not drawn there";
            EXPECT_TRUE(look.onScreen[i]) << "not on the screen";
            if (!look.onScreen[i])
                continue;
            char text[64];
            std::snprintf(text, sizeof(text), "drawn %06X, shown %06X", look.drawn[i], look.shown[i]);
            EXPECT_TRUE(WfNear(look.drawn[i], look.shown[i])) << text;
        }
        // A title that names a size names the window's.
        if (const char* size = std::strstr(look.title, " : "))
        {
            int w = 0, h = 0;
            EXPECT_EQ(std::sscanf(size, " : %d x %d", &w, &h), 2) << look.title;
            EXPECT_EQ(w, c.width) << look.title;
            EXPECT_EQ(h, c.height) << look.title;
        }
    }
}
