// korvo in this process on the built boot content at three window sizes: the front end's page 2, laid out on
// a 1280 x 720 screen, is drawn whole at each, scaled with its aspect kept (bars where the window's differs).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "KorvoInProcess.h"
#include "KorvoScreenRead.h"
#include "KorvoXvfb.h"
#include "app/Application.h"
#include "display/qdScreenshot.h"
#include "framework/events/EventChannel.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/menu/MenuItem.h"
#include "framework/menu/MenuPage.h"
#include "framework/menu/MenuSystem.h"
#include "framework/menu/MenuSystemRegistry.h"
#include "kernel/qkMemory.h"
#include "support/ScopedEnv.h"

using namespace tarsktech::framework::menu;

namespace
{
// An authored box: centre and size on the 1280 x 720 screen (y up from the centre).
struct Box
{
    const char* name;
    float x, y, w, h;
};

// The texts of page 2: the header and the five items.
const Box kTexts[] = {{"header", 0, 250, 800, 80},  {"Play", 0, 40, 400, 48},    {"Quit", 0, -40, 400, 48},
                      {"Options", 0, -120, 400, 48}, {"Online", 0, -200, 400, 48}, {"Video", 0, -280, 400, 48}};
constexpr int kTextCount = sizeof kTexts / sizeof kTexts[0];

struct ScaleLook
{
    int shown = 0;                   // frames with page 2 active
    bool read = false;
    uint16_t w = 0, h = 0;
    int whiteIn[kTextCount] = {};    // near-white pixels inside each text's scaled box
    int whiteOutside = 0;            // near-white pixels outside every box and the highlight (none expected)
    int barBrightness = -1;          // brightest pixel of the bars, -1 with no bars
};

bool Page2Shown()
{
    MenuSystemRegistry* registry = GetMenuSystemRegistry();
    for (uint32_t i = 0; registry && i < registry->count; ++i)
        if (MenuSystem* menus = registry->entries[i].menu; menus && std::strcmp(menus->name, "Main Menus") == 0)
        {
            MenuPage* top = menus->GetTopPage();
            return top && top->state == kPageActive && top->pageId == 2;
        }
    return false;
}

void ReadPage(ScaleLook* look)
{
    uint16_t w = 0, h = 0;
    uint8_t* image = qdCaptureScreenImage(&w, &h, QD_CAPTURE_COLOUR);
    if (!image)
        return;
    look->read = true;
    look->w = w, look->h = h;
    // The largest 16:9 rectangle centred on the window.
    const float s = std::min(w / 1280.0f, h / 720.0f);
    const float left = (w - 1280.0f * s) / 2.0f, top = (h - 720.0f * s) / 2.0f;
    auto inBox = [&](const Box& b, int x, int y)
    {
        const float x0 = left + (640.0f + b.x - b.w / 2) * s, x1 = x0 + b.w * s;
        const float y0 = top + (360.0f - b.y - b.h / 2) * s, y1 = y0 + b.h * s;
        return x >= x0 && x < x1 && y >= y0 && y < y1;
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const int b = KorvoCapturedBrightness(image, w, h, x, y);
            const bool bar = x < int(left) || x >= w - int(left) || y < int(top) || y >= h - int(top);
            if (bar)
                look->barBrightness = std::max(look->barBrightness, b);
            if (b < 600)
                continue;
            bool inside = false;
            for (int i = 0; i < kTextCount; ++i)
                if (inBox(kTexts[i], x, y))
                    ++look->whiteIn[i], inside = true;
            look->whiteOutside += inside ? 0 : 1;
        }
    qkFree(image);
}

bool ScaleFrame(KorvoInProcessRun* run, int frame, DisplayManager* display)
{
    auto* look = static_cast<ScaleLook*>(run->user);
    if (!Page2Shown())
        return frame > 3000;
    // The mouse pointer is drawn wherever the X server's pointer lies: it is put away, so that only the
    // page is measured.
    if (look->shown == 0)
    {
        CursorShowRequest hide;
        hide.show = 0;
        PostIfChannel(CursorChannel, hide);
    }
    // The page's and the header's fades end first.
    if (++look->shown < 60)
        return false;
    ApplicationFrameStep(display);
    ReadPage(look);
    return true;
}
} // namespace

TEST(KorvoMenuScale, PageTwoIsWholeAndKeepsItsAspectAtEachWindowSize)
{
    // A real X server, so that each window gets the size asked for.
    KorvoXvfb server("1920x1080x24");
    if (server.Display().empty())
        GTEST_SKIP() << "no Xvfb here";
    ScopedEnv display("DISPLAY", server.Display().c_str());
    ScopedEnv driver("SDL_VIDEODRIVER", "x11");
    struct Size
    {
        int w, h;
        bool bars;
    };
    const Size sizes[] = {{640, 480, true}, {1280, 720, false}, {1920, 1080, false}};
    for (const Size& size : sizes)
    {
        SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
        ScaleLook look;
        KorvoInProcessRun run;
        run.frame = ScaleFrame;
        run.user = &look;
        run.window = {"fullscreen=0", "xres=" + std::to_string(size.w), "yres=" + std::to_string(size.h)};
        ASSERT_TRUE(RunKorvoInProcess(&run, {})) << "no window";
        EXPECT_EQ(run.failure, "");
        ASSERT_TRUE(look.read);
        EXPECT_EQ(look.w, size.w);
        EXPECT_EQ(look.h, size.h);
        // Each text is written inside its box scaled by the same factor both ways, and nothing white lies
        // elsewhere (a text stretched or cut off spills out or goes missing).
        const int area = size.w * size.h;
        for (int i = 0; i < kTextCount; ++i)
            EXPECT_GT(look.whiteIn[i], area / 4000) << kTexts[i].name;
        EXPECT_LT(look.whiteOutside, area / 20000 + 1);
        // Where the window is taller than 16:9 the bars above and below are black.
        if (size.bars)
            EXPECT_LT(look.barBrightness, 30);
    }
}
