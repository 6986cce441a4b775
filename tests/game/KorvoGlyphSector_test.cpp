// korvo runs the glyph sector's world, and draws glyph props: a world holding prop nodes of the glyph
// actors before the camera and a line of the 22-pixel menu font, run in this process on the GL test display
// at 640 x 480 and read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "KorvoProcess.h"
#include "KorvoScreenRead.h"
#include "KorvoWorldVariant.h"
#include "behaviours/CFBehaviourProp.h"
#include "runtime/resourcesystem/CFActorResource.h"
#include "display/qdMaterial.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkResourceTable.h"
#include "support/DisplaySkip.h"
#include "world/BehaviourBlock.h"
#include "world/BehaviourKinds.h"
#include "world/CFWorldNode.h"

namespace
{
const char* const kGsWorld = "glyphpixels";
// The world length of a layout unit at text size 0.075, the least the game's texts use.
constexpr float kGsSmallUnit = 0.075f * 5.0f * 4.513850212097168f;

// Large glyphs across the upper half, a small "7" and the menu font's "Play" in the lower half. At depth 400
// the default camera (70 degrees across) sees about 420 units high, near the game's framing of its stage.
std::string GsWorldSource()
{
    return "sector World bundle=Sector_64PixFont01,dejavu_sans_bold_22,Korvo_Framework_Strings\n"
           "  dummy root\n"
           "  node prop Num_7 model=Num_7 shared=1 position=-150,70,400 scale=4\n"
           "  node prop Outline_A model=Outline_A shared=1 position=0,70,400 scale=4\n"
           "  node prop M_Sym_73 model=M_Sym_73 shared=1 position=150,70,400 scale=4\n"
           "  node prop Num_7_Small model=Num_7 shared=1 position=-150,-90,400 scale=" +
           std::to_string(kGsSmallUnit) +
           "\n"
           "  node overlayset Screen drawable=1 size=1280,720\n"
           "    node stringoverlay Play position=320,-220,0 size=400,80 font=dejavu_sans_bold_22 "
           "text=Korvo_Framework_Strings:fe_play\n";
}

// The screen once the world has run, with the symbols' "Colour" made red.
struct GsLook
{
    std::vector<uint8_t> image; // BGR rows, bottom row first; sized before the run
    uint16_t width = 0, height = 0;
    int framesRunning = 0;
    bool tinted = false;
    bool lettersBlack = false; // the letters' own ink colour, before the run makes it white to be read
    int sharedProps = 0; // glyph nodes that are shared models with a loaded prop behaviour
};

// Whether the node is a shared model (0x40000) with a prop behaviour (kind 28) whose actor has loaded.
bool GsSharedProp(CFMode_World* world, const char* name)
{
    CFWorldNode* n = world->FindNodeByName(name, 0);
    if (!n || !n->IsValid() || !(n->FeatureFlags() & NODE_HAS_PROP))
        return false;
    CFBehaviour* b = BehaviourBlock::GetByKind(n, BK_PROP);
    const auto* prop =
        b && b->IsA(CFBehaviourProp::ClassNameHash()) ? static_cast<CFBehaviourProp*>(b) : nullptr;
    return prop && prop->actor && prop->actor->Loaded();
}

bool GsFrame(KorvoInProcessRun* run, int frame, DisplayManager* display)
{
    auto* look = static_cast<GsLook*>(run->user);
    ModeStack* stack = GetApplicationModeStack();
    CFMode_World* world = stack ? FindWorldToClose(stack, nullptr, kGsWorld) : nullptr;
    if (!world || world->loadState != 4)
        return frame > 2000;
    // The actors' packages load and bind meanwhile, in as many frames as the file thread takes.
    ++look->framesRunning;
    look->sharedProps = 0;
    for (const char* name : {"Num_7", "Outline_A", "M_Sym_73", "Num_7_Small"})
        look->sharedProps += GsSharedProp(world, name) ? 1 : 0;
    const bool bound = look->sharedProps == 4 &&
                       qkFindResource(qkNameHash("mat_divezedavorez"), QD_RES_MATERIAL, 0) &&
                       qkFindResource(qkNameHash("mat_Sector_64PixFont01_letters"), QD_RES_MATERIAL, 0);
    if (look->framesRunning < 10 || (!bound && look->framesRunning < 1200))
        return false;
    if (auto* mesh = static_cast<Mesh*>(qkFindResource(qkNameHash("mat_divezedavorez"), QD_RES_MATERIAL, 0)))
        if (const ParameterBinding* colour = qdMeshFindMaterialParameter(mesh, 0, 0, qkNameHash("Colour")))
        {
            const float red[4] = {1, 0, 0, 1};
            qdMaterialSetVector(mesh, 0, colour, red, 1);
            look->tinted = true;
        }
    // Letters keep their material's colour, black to stand on the game's light faces; white here, to be read
    // against the clear black.
    if (auto* mesh =
            static_cast<Mesh*>(qkFindResource(qkNameHash("mat_Sector_64PixFont01_letters"), QD_RES_MATERIAL, 0)))
        if (const ParameterBinding* colour = qdMeshFindMaterialParameter(mesh, 0, 0, qkNameHash("Colour")))
        {
            float ink[4] = {};
            qdMaterialGetValue(mesh, 0, colour, ink);
            look->lettersBlack = look->lettersBlack || (ink[0] == 0 && ink[1] == 0 && ink[2] == 0 && ink[3] == 1);
            const float white[4] = {1, 1, 1, 1};
            qdMaterialSetVector(mesh, 0, colour, white, 1);
        }
    ApplicationFrameStep(display);
    uint16_t w = 0, h = 0;
    if (uint8_t* image = qdCaptureScreenImage(&w, &h, QD_CAPTURE_COLOUR))
    {
        if (size_t(w) * h * 3 <= look->image.size())
        {
            std::memcpy(look->image.data(), image, size_t(w) * h * 3);
            look->width = w;
            look->height = h;
        }
        qkFree(image);
    }
    return true;
}

// The box of the pixels brighter than the clear black within a region of the screen (fractions, from the
// top left), and whether any lay on the region's edge.
struct GsInk
{
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    int pixels = 0;
    bool onEdge = false;
    int Height() const { return pixels ? bottom - top + 1 : 0; }
    int Area() const { return pixels ? (right - left + 1) * Height() : 0; }
};

GsInk GsInkIn(const GsLook& look, float x0, float y0, float x1, float y1)
{
    GsInk ink;
    const int l = int(x0 * look.width), t = int(y0 * look.height);
    const int r = int(x1 * look.width) - 1, b = int(y1 * look.height) - 1;
    for (int y = t; y <= b; ++y)
        for (int x = l; x <= r; ++x)
        {
            const uint32_t rgb = KorvoCapturedPixel(look.image.data(), look.width, look.height, x, y);
            if (std::max({rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF}) < 0x40)
                continue;
            ++ink.pixels;
            ink.left = std::min(ink.left, x);
            ink.right = std::max(ink.right, x);
            ink.top = std::min(ink.top, y);
            ink.bottom = std::max(ink.bottom, y);
            ink.onEdge = ink.onEdge || x == l || x == r || y == t || y == b;
        }
    return ink;
}
} // namespace

TEST(KorvoGlyphSector, TheGlyphSectorsWorldRunsAndEndsCleanly)
{
    // Run from the built content's folder, so that korvo is handed a relative search path.
    KorvoTempFolder temp("korvo-glyphsector");
    ASSERT_TRUE(temp.Made());
    const std::string output = temp.Path() + "/out.txt";
    const pid_t pid =
        StartKorvo({"addsearchpath=content/packages", "world=Sector_64PixFont01", "timeout=2"}, output, "",
                   "offscreen", std::filesystem::path(KORVO_CONTENT_DIR).parent_path().string());
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_TRUE(WaitForKorvoExit(pid, &status));
    const std::string text = ReadKorvoOutput(output);
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(WEXITSTATUS(status), 0) << text;
    EXPECT_NE(text.find("world sector_64pixfont01 enters load state 4 (running)"), std::string::npos) << text;
    EXPECT_EQ(text.find("ERROR"), std::string::npos) << text;
    EXPECT_EQ(text.find("allocations live"), std::string::npos) << text;
}

TEST(KorvoGlyphSector, GlyphPropsShowTheirInkTheirTintAndReadableSizes)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    KorvoTempFolder temp("korvo-glyphpixels");
    ASSERT_TRUE(temp.Made());
    ASSERT_TRUE(BuildKorvoWorldVariant(temp.Path(), kGsWorld, GsWorldSource()))
        << ReadKorvoOutput(temp.Path() + "/contentc.txt");

    GsLook look;
    look.image.resize(size_t(640) * 480 * 3);
    KorvoInProcessRun run;
    run.frame = GsFrame;
    run.user = &look;
    const std::vector<std::string> extra = {std::string("world=") + kGsWorld};
    const std::vector<std::string> searched = {temp.Path() + "/packages"};
    ASSERT_TRUE(RunKorvoInProcess(&run, extra, searched)) << "no window";
    ASSERT_TRUE(run.failure.empty()) << run.failure;
    ASSERT_EQ(look.width, 640);
    ASSERT_EQ(look.height, 480);
    EXPECT_TRUE(look.tinted);
    EXPECT_TRUE(look.lettersBlack);
    EXPECT_EQ(look.sharedProps, 4);

    // The large glyphs: ink, wholly inside a clear surround, and clear between its strokes (a quad drawn
    // without its picture's alpha fills its box).
    const struct
    {
        const char* name;
        float x0, x1;
    } large[] = {{"Num_7", 0.0f, 0.33f}, {"Outline_A", 0.34f, 0.66f}, {"M_Sym_73", 0.67f, 1.0f}};
    for (const auto& g : large)
    {
        SCOPED_TRACE(g.name);
        const GsInk ink = GsInkIn(look, g.x0, 0.0f, g.x1, 0.5f);
        EXPECT_GT(ink.pixels, 100);
        EXPECT_LT(ink.pixels, ink.Area() * 7 / 10);
        EXPECT_FALSE(ink.onEdge);
    }
    // The symbol takes its material's colour: red at the middle of its ink.
    const GsInk symbol = GsInkIn(look, 0.67f, 0.0f, 1.0f, 0.5f);
    ASSERT_GT(symbol.pixels, 0);
    const uint32_t middle =
        KorvoCapturedPixel(look.image.data(), look.width, look.height, (symbol.left + symbol.right) / 2,
                           (symbol.top + symbol.bottom) / 2);
    EXPECT_TRUE(KorvoIsRed(middle)) << std::hex << middle;

    // At the least size the texts use, a digit is still at least 10 pixels tall; so is the menu font's line.
    const GsInk small = GsInkIn(look, 0.0f, 0.5f, 0.5f, 1.0f);
    EXPECT_GE(small.Height(), 10);
    EXPECT_FALSE(small.onEdge);
    const GsInk menu = GsInkIn(look, 0.5f, 0.5f, 1.0f, 1.0f);
    EXPECT_GE(menu.Height(), 10);
}
