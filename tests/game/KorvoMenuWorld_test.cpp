// korvo on a test menu world built beside its own boot, global, transition and front-end worlds: a page of
// three boxed items with labels, a highlight bar, the axis moving the selection and select setting a
// status line. A child run shows the page, logs it and quits cleanly when asked; a run in this process
// reads the screen back after each key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "KorvoInProcess.h"
#include "KorvoProcess.h"
#include "KorvoWorldVariant.h"
#include "display/qdScreenshot.h"
#include "framework/menu/MenuItem.h"
#include "framework/menu/MenuPage.h"
#include "framework/menu/MenuSystem.h"
#include "framework/transition/MainMenuModule.h"
#include "kernel/qkMemory.h"
#include "kernel/qkNameHash.h"
#include "platform/input/plInput.h"
#include "platform/plVirtualKey.h"
#include "render/lighting/LitWorldMode.h"
#include "support/DisplaySkip.h"
#include "world/CFWorldNode.h"

using namespace tarsktech::framework::menu;

namespace
{
// One item: a dark see-through box (the bar shows through it) with its label; up and down move the selection
// (wrapping), select sets the status.
std::string MwItem(const char* name, int y, const char* up, const char* down, const char* label)
{
    return std::string("        node plainnode ") + name +
           " class=Framework_MenuItem drawable=1 position=0," + std::to_string(y) + ",0 0xCEC54B41=" + up +
           " 0x46373685=" + down +
           " 0xA02B5599=1 0xD84F275C=1 0xE5839866=1 size=400,48\n"
           "          on 0x649D40F8: faFramework_MenuItem_MoveSelection 0\n"
           "          on 0xD3A0DA82: faFramework_MenuItem_MoveSelection 1\n"
           "          on 0x1D181F23: faFramework_SetStringOverlay Overlay=Status "
           "Text=Korvo_Framework_Strings:pause_exit\n"
           "          node textureoverlay " +
           name + "Box size=400,48 texture=black colour=0,0,0,40\n" + "          node stringoverlay " + name +
           "Text size=400,48 font=dejavu_sans_bold_32 text=Korvo_Framework_Strings:" + label + "\n";
}

// The menu world: its properties, and page 2 in a menu sector with the bar, the status line and the items
// at 120, 0 and -120 (1280 x 720 layout, y up from the centre).
std::string TestMenuWorld()
{
    return "sector World class=Framework_Menu_Mode\n"
           "  dummy root\n"
           "    node plainnode MenuProperties class=Framework_Menu_Properties 0xE8932615=pages\n"
           "sector TestPages class=Framework_Menu_Sector\n"
           "  dummy pages\n"
           "    node plainnode Marker class=Framework_Menu_HighLight drawable=1 0xCE2CB8D3=1 size=400,48 "
           "texture=bar\n"
           "      on 0x243E09DA: faFramework_Menu_MoveHighlight Duration=0.1\n"
           "    dummy Holder_002\n"
           "      node plainnode Page_002 class=Framework_MenuPage 0x3063374E=2 0x94ADBF34=First "
           "size=1280,720\n"
           "        node textureoverlay Panel layer=70 size=640,560 texture=panel colour=40,40,60,127\n"
           "        node stringoverlay Status position=0,250,0 size=800,80 font=dejavu_sans_bold_48 "
           "text=Korvo_Framework_Strings:fe_header\n" +
           MwItem("First", 120, "Third", "Second", "fe_play") + MwItem("Second", 0, "First", "Third", "fe_quit") +
           MwItem("Third", -120, "Second", "First", "fe_options");
}

// The world's lighting settings: lit, the forward pass clearing to black, the 2D overlay pass on every layer.
const char* const kMwLitSettings =
    "world class=ec_stock_World_Rendering_Options lightingOn=1 forwardMain=1 mainClearGiven=1 mainClear=0 "
    "passMask=0x130000 pass8slot0Buckets=0x5E0 pass8slot0Layers=0xFFFFFF pass8slot1Buckets=0xA60 "
    "pass8slot1Layers=0xFFFFFF pass10slot0Buckets=0xFE0 pass10slot0Layers=0xFFFFFF\n";

bool BuildMenuWorld(const std::string& dir, bool lit = false)
{
    const std::string settings = lit ? kMwLitSettings : "";
    return BuildKorvoWorldVariant(dir, "w_Menu", settings + TestMenuWorld());
}

// The page's highlighted item, once page 2 is active (0 otherwise).
uint32_t MwHighlighted()
{
    MainMenuModule* menus = GetMainMenuModule();
    MenuPage* top = menus && menus->menuSystem ? menus->menuSystem->GetTopPage() : nullptr;
    if (!top || top->state != kPageActive || top->pageId != 2)
        return 0;
    MenuItem* item = top->HighlightedItem();
    return item && item->node ? item->node->NameHash() : 0;
}

// What a read-back showed: the brightness left of each row's label (where only box or bar lies), and the
// near-white pixels of the status line.
struct MwLook
{
    int row[3] = {-1, -1, -1};
    int statusPixels = -1;
};

int MwBrightness(const uint8_t* image, uint16_t w, uint16_t h, int x, int y)
{
    const uint8_t* p = image + (size_t(h - 1 - y) * w + size_t(x)) * 3; // BGR rows, bottom row first
    return p[0] + p[1] + p[2];
}

// One more frame drawn and read back before it is shown.
MwLook MwReadBack(DisplayManager* display)
{
    ApplicationFrameStep(display);
    MwLook look;
    uint16_t w = 0, h = 0;
    uint8_t* image = qdCaptureScreenImage(&w, &h, QD_CAPTURE_COLOUR);
    if (!image)
        return look;
    if (w == 640 && h == 480)
    {
        // 1280 x 720 on 640 x 480 with its aspect kept: both ways halved, bars above and below; the bar
        // is 200 pixels wide about x 320.
        const int rows[3] = {120, 0, -120};
        for (int i = 0; i < 3; ++i)
            look.row[i] = MwBrightness(image, w, h, 240, 240 - rows[i] / 2);
        look.statusPixels = 0;
        const int statusY = 240 - 250 / 2;
        for (int y = statusY - 20; y < statusY + 20; ++y)
            for (int x = 120; x < 520; ++x)
                look.statusPixels += MwBrightness(image, w, h, x, y) > 600 ? 1 : 0;
    }
    qkFree(image);
    return look;
}

// Page 2 on "First"; Down moves to "Second"; Return sets the status. A read-back after each, once the
// fades have run.
struct MwScript
{
    int step = 0;
    int wait = 0;
    int key = 0; // frames the current key has been handled
    MwLook looks[3];
    uint32_t litModesSeen = 0; // the most lit world modes alive at once
};

bool MwDrive(KorvoInProcessRun* run, int, DisplayManager* display)
{
    auto* s = static_cast<MwScript*>(run->user);
    static const char* const kWaitFor[3] = {"First", "Second", "Second"};
    static const int kKeys[3] = {0, PL_VK_DOWN, PL_VK_RETURN};
    plInputInjectFocus(true); // the offscreen window is never given the focus keyboard reading waits for
    if (kKeys[s->step] && s->key < 8)
    {
        // Held for four frames, so that the input poll sees it, then let go.
        if (s->key == 0)
            plInputInjectKey(kKeys[s->step], true);
        else if (s->key == 4)
            plInputInjectKey(kKeys[s->step], false);
        ++s->key;
        return false;
    }
    if (MwHighlighted() != qkNameHash(kWaitFor[s->step]))
        return false;
    if (++s->wait < 60) // about a second: the page's and the status line's fades have run
        return false;
    s->looks[s->step] = MwReadBack(display);
    s->wait = 0;
    s->key = 0;
    return ++s->step == 3;
}
bool MwDriveCountingLit(KorvoInProcessRun* run, int frame, DisplayManager* display)
{
    auto* s = static_cast<MwScript*>(run->user);
    s->litModesSeen = std::max(s->litModesSeen, tarsktech::lighting::LitWorldMode::LiveCount());
    return MwDrive(run, frame, display);
}
} // namespace

TEST(KorvoMenuWorld, TheTestMenuWorldShowsItsPageAndTheRunEndsCleanly)
{
    KorvoTempFolder temp("korvo-menuworld");
    ASSERT_TRUE(temp.Made());
    ASSERT_TRUE(BuildMenuWorld(temp.Path())) << ReadKorvoOutput(temp.Path() + "/contentc.txt");
    std::string output;
    const std::string shown = "MenuSystem Main Menus: page 2 entered";
    const int status =
        RunKorvoUntil({"addsearchpath=" + temp.Path(), std::string("addsearchpath=") + KORVO_CONTENT_DIR},
                      temp.Path() + "/out.txt", shown, &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find(shown), std::string::npos) << output;
    EXPECT_EQ(output.find("allocations live"), std::string::npos) << output;
}

TEST(KorvoMenuWorld, DownMovesTheBarAndSelectWritesTheStatusLine)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    KorvoTempFolder temp("korvo-menuworld");
    ASSERT_TRUE(temp.Made());
    ASSERT_TRUE(BuildMenuWorld(temp.Path())) << ReadKorvoOutput(temp.Path() + "/contentc.txt");
    MwScript script;
    KorvoInProcessRun run;
    run.frame = MwDrive;
    run.user = &script;
    ASSERT_TRUE(RunKorvoInProcess(&run, {}, {temp.Path()})) << "no window";
    EXPECT_EQ(run.failure, "");
    ASSERT_EQ(script.step, 3);
    const MwLook& first = script.looks[0];
    const MwLook& second = script.looks[1];
    const MwLook& selected = script.looks[2];
    ASSERT_GE(first.row[0], 0) << "no read-back";
    // The bar lies on the first row, then on the second; the boxes of the others stay dark.
    EXPECT_GT(first.row[0], first.row[1] + 30);
    EXPECT_GT(first.row[0], first.row[2] + 30);
    EXPECT_GT(second.row[1], second.row[0] + 30);
    EXPECT_GT(second.row[1], second.row[2] + 30);
    // "korvo" gave way to the longer "Leave Game" once the status line had faded back in.
    EXPECT_GT(first.statusPixels, 20);
    EXPECT_GT(selected.statusPixels, first.statusPixels + 20);
}

// The same page in a lit menu world, whose pages live in a sector of their own: the "2D Overlays" layer
// draws the panel and the set draws the rest after the layers, so the highlight bar on each selected row,
// the boxes over the panel and the status line show as in the plain world.
TEST(KorvoMenuWorld, ALitMenuWorldShowsThePageOfThePlainOne)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    MwScript scripts[2];
    for (int lit = 0; lit < 2; ++lit)
    {
        SCOPED_TRACE(lit ? "lit" : "plain");
        KorvoTempFolder temp("korvo-menuworld");
        ASSERT_TRUE(temp.Made());
        ASSERT_TRUE(BuildMenuWorld(temp.Path(), lit != 0)) << ReadKorvoOutput(temp.Path() + "/contentc.txt");
        KorvoInProcessRun run;
        run.frame = MwDriveCountingLit;
        run.user = &scripts[lit];
        // The search path as a user types it: relative to the folder the run starts in.
        const std::string search =
            std::filesystem::relative(temp.Path(), std::filesystem::current_path()).string();
        ASSERT_TRUE(RunKorvoInProcess(&run, {}, {search})) << "no window";
        EXPECT_EQ(run.failure, "");
        ASSERT_EQ(scripts[lit].step, 3);
        EXPECT_EQ(scripts[lit].litModesSeen != 0, lit != 0);
    }
    const int barRow[3] = {0, 1, 1}; // the row the bar lies on in each look
    for (int i = 0; i < 3; ++i)
    {
        const MwLook& plain = scripts[0].looks[i];
        const MwLook& lit = scripts[1].looks[i];
        ASSERT_GE(plain.row[0], 0) << "no read-back";
        for (int r = 0; r < 3; ++r)
        {
            // The bar matches; a box row shows the panel (drawn by the layer) under its box (drawn by the
            // set) within a small margin of the plain world's.
            const int margin = r == barRow[i] ? 6 : 20;
            EXPECT_NEAR(lit.row[r], plain.row[r], margin) << "look " << i << " row " << r;
        }
        EXPECT_NEAR(lit.statusPixels, plain.statusPixels, 2 + plain.statusPixels / 20) << "look " << i;
    }
}
