// 500 string overlays of 30 glyphs in one overlay set, drawn on GL by the set, against the display's
// direct text drawing (qdPrintText) of the same strings in the same font.
#include "behaviours/ActionList.h"
#include "behaviours/overlay/BehaviourOverlaySet.h"
#include "behaviours/overlay/BehaviourStringOverlay.h"
#include "behaviours/overlay/OverlayClasses.h"
#include "display/qdDisplay.h"
#include "display/qdFont.h"
#include "display/qdFrame.h"
#include "display/qdTexture.h"
#include "display/qdTransform.h"
#include "kernel/qkNameHash.h"
#include "platform/gfx/plGfxDevice.h"
#include "registry/WorldSystem.h"
#include "runtime/resourcesystem/CFFontResource.h"
#include "world/CFWorldNode.h"
#include "world/WorldNodePools.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace tarsktech::overlay;

namespace
{
constexpr uint32_t kStrings = 500, kGlyphs = 30;

struct OverlayScene
{
    Font font;
    CFFontResource* fontResource = nullptr;
    BehaviourOverlaySet* set = nullptr;
    std::vector<std::u16string> strings;
    bool open = false;
    bool tried = false;
};

// Built once on the first call and kept. tried is set before any setup step, so a failed setup is
// not retried and leaves open false for both benchmarks.
OverlayScene& Scene()
{
    static OverlayScene scene;
    if (scene.tried)
        return scene;
    scene.tried = true;
    // The final 0 keeps any SDL_VIDEODRIVER already set in the environment.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    qdSetDisplayBackend(plGfxBackend::OpenGL);
    qdInitDisplay();
    if (!qdOpenDisplay(640, 480, 32, 24, QD_DISPLAY_WINDOWED | QD_DISPLAY_IMMEDIATE))
        return scene;
    WorldNodePoolsInit(8, 128, 0, 0, 0);
    CreateBehaviourFactoryTable(32);
    if (!RegisterOverlayBehaviourClasses())
        return scene;
    SetActionListFrameStep(0.0f);
    // A glyph-list font of 8 x 10 glyphs on a 64 x 64 texture.
    scene.font.fontType = 1;
    scene.font.height = 10.0f;
    scene.font.texture = qdCreateTexture(nullptr, 64, 64, 1, 1, 0, 1, nullptr);
    // The 26 letters take 8 x 10 cells, eight to a row, so letter index n sits at x = n % 8 * 8, y
    // = n / 8 * 10. 'K' is at (16, 10), and the four rows end at y = 40, inside the texture.
    for (uint16_t c = u'A'; c <= u'Z'; ++c)
        scene.font.glyphs.push_back({c, uint16_t((c - u'A') % 8 * 8), uint16_t((c - u'A') / 8 * 10), 8, 10});
    scene.fontResource = new CFFontResource(0, qkNameHash("benchfont"));
    scene.fontResource->SetFont(&scene.font);
    CFWorldNode* setNode = CFWorldNode::Create(false);
    scene.set = new BehaviourOverlaySet(setNode);
    setNode->AddBehaviour(scene.set);
    // String s starts at letter s % 26 and runs on through the alphabet, so string 27 begins
    // "BCD". Its overlay sits at x = -300 and y = 230 - (s % 46) * 10. That gives 46 rows, from
    // 230 down to -220, which later strings reuse.
    for (uint32_t s = 0; s < kStrings; ++s)
    {
        std::u16string text;
        for (uint32_t g = 0; g < kGlyphs; ++g)
            text.push_back(static_cast<char16_t>(u'A' + (s + g) % 26));
        scene.strings.push_back(text);
        CFWorldNode* n = CFWorldNode::Create(false);
        // A failed node creation returns with open still false, so both benchmarks skip.
        if (!n)
            return scene;
        n->StateFlags() |= NODE_STATE_VISIBLE | NODE_STATE_ENABLED;
        n->LinkAsChild(nullptr, setNode);
        auto* o = new BehaviourStringOverlay(n);
        n->AddBehaviour(o);
        o->AttachToOverlaySet(setNode, 0);
        o->ResetValuesFromNode();
        o->values[OVERLAY_POSITION_X].value = -300.0f;
        o->values[OVERLAY_POSITION_Y].value = 230.0f - float(s % 46) * 10.0f;
        o->width = 600.0f, o->height = 10.0f;
        o->flags &= ~STRING_WRAP;
        o->SetFont(scene.fontResource);
        o->SetText(text.c_str());
    }
    scene.set->PostUpdate();
    // Once every string is added, open depends only on whether the font texture was created.
    scene.open = scene.font.texture != nullptr;
    return scene;
}

void Finish()
{
    uint32_t pixel;
    qdGetDevice()->ReadBackBuffer(0, 0, 1, 1, &pixel); // waits for the frame's draws
    benchmark::DoNotOptimize(pixel);
}

void BM_OverlaySetStrings(benchmark::State& state)
{
    OverlayScene& s = Scene();
    if (!s.open)
    {
        state.SkipWithError("the overlay scene did not set up");
        return;
    }
    for (auto _ : state)
    {
        qdBeginFrame();
        s.set->DrawMembers();
        qdEndScene();
        Finish();
    }
    state.SetItemsProcessed(state.iterations() * kStrings);
}

void BM_DirectText(benchmark::State& state)
{
    OverlayScene& s = Scene();
    if (!s.open)
    {
        state.SkipWithError("the overlay scene did not set up");
        return;
    }
    // Set before timing; each frame prints 500 strings of 30 glyphs, 15,000 glyphs in all.
    qdSetFontBufferSize(4096);
    for (auto _ : state)
    {
        qdBeginFrame();
        qdSetProjectionMode(QD_PROJ_SCREEN_2D, 1);
        for (uint32_t i = 0; i < kStrings; ++i)
        {
            // Same position and size as string i's overlay, so both benchmarks draw identical text
            // in identical places.
            qdTextBox box = {-300.0f, 230.0f - float(i % 46) * 10.0f, 600, 10, 0, 1, 0, 0};
            qdPrintText(box, kGlyphs, &s.font, s.strings[i].data(), 127, 127, 127, 127, nullptr, nullptr);
        }
        qdEndScene();
        Finish();
    }
    state.SetItemsProcessed(state.iterations() * kStrings);
}
} // namespace

// Each frame ends with Finish, so the measured time includes the wait for the frame's draws.
BENCHMARK(BM_OverlaySetStrings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectText)->Unit(benchmark::kMillisecond);
