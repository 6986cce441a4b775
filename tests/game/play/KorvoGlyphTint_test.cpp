// Glyph props drawn through the real renderer on the GL test display: two copies of one symbol made with
// CreateGlyphProp, one with the red parameter and one with the green, stand side by side before the camera;
// each shows its own colour and none the material's own white.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../KorvoProcess.h"
#include "../KorvoScreenRead.h"
#include "../KorvoWorldVariant.h"
#include "display/qdViewport.h"
#include "game/core/CurrentWorlds.h"
#include "game/play/GameScreen.h"
#include "game/play/GlyphProp.h"
#include "game/play/PropContainer.h"
#include "game/play/ScreenViewInterface.h"
#include "game/core/SymbolColour.h"
#include "support/DisplaySkip.h"

namespace
{
const char* const kGtWorld = "glyphtint";
constexpr char16_t kGtSymbol = 0x4000 + 72; // "M_Sym_73"
constexpr float kGtSpread = 90.0f;          // world units either side of the symbol's own place

std::string GtWorldSource()
{
    return "sector World bundle=Sector_64PixFont01\n"
           "  dummy root\n"
           "  node prop M_Sym_73 model=M_Sym_73 shared=1 position=0,0,400 scale=4\n";
}

// Everything the frame call keeps lives here, made before the run.
struct GtLook
{
    std::vector<uint8_t> image; // BGR rows, bottom row first; sized before the run
    uint16_t width = 0, height = 0;
    int framesRunning = 0;
    int stage = 0;
    std::unique_ptr<PropContainer> glyphs[2];
    float places[2][2] = {}; // the pixel each glyph's middle projects to
    bool made = false;
};

void GtRelease(GtLook* look)
{
    for (auto& g : look->glyphs)
        g.reset();
    DestroyGameScreen();
    SetCurrentWorld(nullptr);
}

bool GtFrame(KorvoInProcessRun* run, int frame, DisplayManager* display)
{
    auto* look = static_cast<GtLook*>(run->user);
    ModeStack* stack = GetApplicationModeStack();
    CFMode_World* world = stack ? FindWorldToClose(stack, nullptr, kGtWorld) : nullptr;
    if (!world || world->loadState != 4)
        return frame > 2000;
    if (++look->framesRunning < 10) // the actors' package loads and binds meanwhile
        return false;
    GameScreenInterface* screen = GetGameScreen();
    ScreenViewInterface* view = screen ? screen->GetView() : nullptr;
    if (look->stage == 0)
    {
        SetCurrentWorld(world);
        if (!view)
        {
            run->Fail("no game screen view");
            return true;
        }
        const int32_t parameters[2] = {kSymbolColourRed, kSymbolColourGreen};
        for (int i = 0; i < 2; ++i)
        {
            look->glyphs[i] = CreateGlyphProp(kGtSymbol, view, parameters[i], 0);
            look->glyphs[i]->SetScale(4.0f);
            look->glyphs[i]->SetPosition({i == 0 ? -kGtSpread : kGtSpread, 0.0f, 0.0f});
            look->glyphs[i]->Show();
        }
        look->made = look->glyphs[0]->GetNode() && look->glyphs[1]->GetNode();
        uint16_t w = 0, h = 0;
        qdGetDisplayInfo(&w, &h, nullptr, nullptr);
        for (int i = 0; i < 2; ++i)
        {
            Vec3 pixels;
            view->ProjectToPixels(&pixels, {i == 0 ? -kGtSpread : kGtSpread, 0.0f, 400.0f});
            look->places[i][0] = pixels.x;
            look->places[i][1] = pixels.y;
        }
        look->stage = 1;
        return false;
    }
    if (++look->stage < 5) // drawn a few times
        return false;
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
    GtRelease(look);
    return true;
}

// Counts of the pixels round a place that read as mostly red and as mostly green.
struct GtInk
{
    int red = 0, green = 0, white = 0;
};

GtInk GtInkAround(const GtLook& look, float px, float py, int half)
{
    GtInk ink;
    for (int y = int(py) - half; y <= int(py) + half; ++y)
        for (int x = int(px) - half; x <= int(px) + half; ++x)
        {
            if (x < 0 || y < 0 || x >= look.width || y >= look.height)
                continue;
            const uint32_t rgb = KorvoCapturedPixel(look.image.data(), look.width, look.height, x, y);
            const int r = int(rgb >> 16 & 0xFF), g = int(rgb >> 8 & 0xFF), b = int(rgb & 0xFF);
            ink.red += r > 0x80 && g < 0x40 && b < 0x40 ? 1 : 0;
            ink.green += g > 0x80 && r < 0x40 && b < 0x40 ? 1 : 0;
            ink.white += r > 0xC0 && g > 0xC0 && b > 0xC0 ? 1 : 0;
        }
    return ink;
}
} // namespace

TEST(KorvoGlyphTint, EachSymbolPropShowsTheColourItWasMadeWith)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    KorvoTempFolder temp("korvo-glyphtint");
    ASSERT_TRUE(temp.Made());
    std::string built = temp.Path();
    built.append("/contentc.txt");
    ASSERT_TRUE(BuildKorvoWorldVariant(temp.Path(), kGtWorld, GtWorldSource())) << ReadKorvoOutput(built);

    GtLook look;
    look.image.resize(size_t(640) * 480 * 3);
    KorvoInProcessRun run;
    run.frame = GtFrame;
    run.beforeQuit = [](KorvoInProcessRun* r) { GtRelease(static_cast<GtLook*>(r->user)); };
    run.user = &look;
    std::string world = "world=", packages = temp.Path();
    world.append(kGtWorld);
    packages.append("/packages");
    ASSERT_TRUE(RunKorvoInProcess(&run, {world}, {packages})) << "no window";
    ASSERT_TRUE(run.failure.empty()) << run.failure;
    ASSERT_TRUE(look.made) << "no copies of the symbol";
    ASSERT_EQ(look.width, 640);
    ASSERT_EQ(look.height, 480);
    const GtInk left = GtInkAround(look, look.places[0][0], look.places[0][1], 25);
    const GtInk right = GtInkAround(look, look.places[1][0], look.places[1][1], 25);
    EXPECT_GT(left.red, 50) << "red " << left.red << ", green " << left.green << ", white " << left.white;
    EXPECT_EQ(left.green, 0);
    EXPECT_EQ(left.white, 0) << "the symbol's own white shows";
    EXPECT_GT(right.green, 50) << "red " << right.red << ", green " << right.green << ", white " << right.white;
    EXPECT_EQ(right.red, 0);
    EXPECT_EQ(right.white, 0) << "the symbol's own white shows";
}
