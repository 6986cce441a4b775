// korvo with a 3D text: a world of the root prop "empty_prop_at_origin", a camera and the shared glyph
// squares "A" (red) and "B" (blue), sized in layout units, run in this process on the GL test display.
// The frame hook shows "AB" at size 1: red where the view projects A's place and blue at B's, each a
// numbered copy; cleared, the copies go and the screen shows what lies behind. "AC" has no "C" mesh and
// shows A alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "FlyCameraNode.h"
#include "KorvoScreenRead.h"
#include "KorvoWorldRun.h"
#include "display/qdViewport.h"
#include "game/core/CurrentWorlds.h"
#include "game/play/GameScreen.h"
#include "game/play/ModelProp.h"
#include "game/play/PropContainer.h"
#include "game/play/SymbolText.h"
#include "kernel/qkNameHash.h"
#include "support/ColourQuadActor.h"
#include "support/DisplaySkip.h"
#include "support/PropRecordWriter.h"
#include "support/WorldFileBuilder.h"
#include "world/CFWorldNode.h"

namespace
{
constexpr const char* kStWorld = "symboltext";
constexpr float kStGlyphHalf = 3.0f; // layout units: A spans 3..9 units, B 16..22
constexpr float kStDepth = 1000.0f;  // how far the text stands before the camera
constexpr float kStCentre = 12.5f;   // layout units: the gap between the glyphs, where the camera looks

bool WriteSymbolTextWorld(KorvoWorldRun& run, float unit)
{
    WorldSectorDesc sector;
    sector.items22to29[0] = 1; // the sector runs and draws its nodes
    for (int32_t& c : sector.settings)
        c = 127;
    WorldFileBuilder world;
    world.Header().Settings({}).SectorHead(sector);
    world.Int(4).Int(4);
    // The shared models stand at the origin, so their copies' bases are the origin too.
    const struct
    {
        const char* node;
        const char* actor;
    } props[] = {{"empty_prop_at_origin", "stempty"}, {"A", "stred"}, {"B", "stblue"}};
    for (const auto& p : props)
    {
        WorldNodeDataDesc desc;
        desc.drawable = 1;
        desc.position[0] = desc.position[1] = desc.position[2] = 0.0f;
        const char* actor = p.actor;
        desc.behaviourData = [actor](TokenWriter& w) { WriteLitPropRecord(w, actor); };
        world.TypedNode("prop", p.node, desc, 0);
    }
    // The camera looks along +z at the gap between the glyphs.
    world.TypedNode("user", "flyer", FlyCameraNode(kStCentre * unit, 0.0f, -kStDepth), 0);
    world.End();
    return run
        .AddToSector(qkNameHash("stempty"), "ACTR", ColourQuadActorImage(0xFFFFFFFFu, 0.0f, 0.0f, false))
        .AddToSector(qkNameHash("stred"), "ACTR",
                     ColourQuadActorImage(0xFFFF0000u, kStGlyphHalf, 0.0f, false))
        .AddToSector(qkNameHash("stblue"), "ACTR",
                     ColourQuadActorImage(0xFF0000FFu, kStGlyphHalf, 0.0f, false))
        .Write(kStWorld, world.Binary());
}

bool StIsBlue(uint32_t rgb)
{
    return (rgb >> 16 & 0xFF) <= 0x20 && (rgb >> 8 & 0xFF) <= 0x20 && (rgb & 0xFF) >= 0xE0;
}

// What the hook saw. Made before the run: the hook keeps nothing of its own.
struct SymbolTextSeen
{
    KorvoScreenLook shown;   // A, B and the gap with "AB" shown
    KorvoScreenLook cleared; // A's place after clearing
    KorvoScreenLook partial; // A and C's places with "AC" shown
    SymbolText* text = nullptr;
    int stage = 0;
    int framesRunning = 0;
    int waited = 0;
    int32_t firstNumber = 0;
    char copyNames[2][32] = {};
    bool copiesMade[2] = {};
    bool copiesUnderRoot = false;
    bool copiesGone[2] = {};
    uint32_t glyphs = 0;
    bool missingHasNoNode = false;
    bool partialCopyMade = false;
};

void ReleaseSymbolText(SymbolTextSeen* seen)
{
    delete seen->text;
    seen->text = nullptr;
    DestroyGameScreen();
    SetCurrentWorld(nullptr);
}

// The place of a layout-unit x on the text's line as a fraction of the screen.
void PlaceAt(KorvoScreenLook* look, ScreenViewInterface* view, float x)
{
    Vec3 pixels;
    view->ProjectToPixels(&pixels, {x, 0.0f, 0.0f});
    uint16_t w = 0, h = 0;
    qdGetDisplayInfo(&w, &h, nullptr, nullptr);
    look->Place(pixels.x / float(w), pixels.y / float(h));
}

bool StWaited(SymbolTextSeen* seen)
{
    if (++seen->waited < 3) // drawn a few times
        return false;
    seen->waited = 0;
    return true;
}

bool SymbolTextFrame(KorvoInProcessRun* run, int frame, DisplayManager* display)
{
    auto* seen = static_cast<SymbolTextSeen*>(run->user);
    ModeStack* stack = GetApplicationModeStack();
    CFMode_World* world = stack ? FindWorldToClose(stack, nullptr, kStWorld) : nullptr;
    if (!world || world->loadState != 4)
        return frame > 2000;
    if (++seen->framesRunning < 10) // the actors' package loads and binds meanwhile
        return false;
    GameScreenInterface* screen = GetGameScreen();
    ScreenViewInterface* view = screen ? screen->GetView() : nullptr;
    if (seen->stage == 0)
    {
        SetCurrentWorld(world);
        if (!view)
        {
            run->Fail("no game screen view");
            return true;
        }
        const TextAlignment left = {kTextAlignLeft, 0};
        seen->text =
            CreateSymbolText(SymbolColour(kSymbolColourBlack), TextWrapBox{}, 1.0f, left, view, 0).release();
        seen->text->Show();
        seen->firstNumber = PeekPropCloneCounter();
        seen->text->SetText(u"AB");
        seen->glyphs = seen->text->GetGlyphCount();
        seen->copiesUnderRoot = true;
        for (uint32_t i = 0; i < 2 && i < seen->glyphs; ++i)
        {
            std::snprintf(seen->copyNames[i], sizeof seen->copyNames[i], "%c_%d", "AB"[i],
                          int(seen->firstNumber + int32_t(i)));
            CFWorldNode* copy = world->FindNodeByName(seen->copyNames[i], 0);
            seen->copiesMade[i] = copy && copy == seen->text->GetGlyph(i)->GetNode();
            seen->copiesUnderRoot = seen->copiesUnderRoot && copy &&
                                    CFWorldNode::IsDescendantOf(copy, seen->text->GetRoot()->GetNode());
        }
        const float u = seen->text->GetUnitSize();
        PlaceAt(&seen->shown, view, 6.0f * u);
        PlaceAt(&seen->shown, view, 19.0f * u);
        PlaceAt(&seen->shown, view, kStCentre * u);
        PlaceAt(&seen->cleared, view, 6.0f * u);
        PlaceAt(&seen->partial, view, 6.0f * u);
        PlaceAt(&seen->partial, view, 18.0f * u); // where C would stand after A
        seen->stage = 1;
        return false;
    }
    if (!StWaited(seen))
        return false;
    if (seen->stage == 1)
    {
        ApplicationFrameStep(display);
        CaptureKorvoScreen(&seen->shown);
        seen->text->ClearGlyphs();
        for (int i = 0; i < 2; ++i)
            seen->copiesGone[i] = world->FindNodeByName(seen->copyNames[i], 0) == nullptr;
        seen->stage = 2;
        return false;
    }
    if (seen->stage == 2)
    {
        ApplicationFrameStep(display);
        CaptureKorvoScreen(&seen->cleared);
        const int32_t next = PeekPropCloneCounter();
        seen->text->SetText(u"AC");
        seen->missingHasNoNode =
            seen->text->GetGlyphCount() == 2 && seen->text->GetGlyph(1)->GetNode() == nullptr;
        const std::string copy = "A_" + std::to_string(next);
        seen->partialCopyMade = world->FindNodeByName(copy.c_str(), 0) != nullptr;
        seen->stage = 3;
        return false;
    }
    ApplicationFrameStep(display);
    CaptureKorvoScreen(&seen->partial);
    ReleaseSymbolText(seen);
    seen->stage = 4;
    return true;
}
} // namespace

TEST(KorvoWorldSymbolText, ATextOfTwoGlyphsShowsTheirCopiesWhereTheLayoutPutsThem)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    KorvoWorldRun files("korvo-symboltext");
    ASSERT_TRUE(files.Made());
    ASSERT_TRUE(WriteSymbolTextWorld(files, 5.0f * 4.513850212097168f));
    SymbolTextSeen seen;
    KorvoInProcessRun run;
    run.frame = SymbolTextFrame;
    run.beforeQuit = [](KorvoInProcessRun* r) { ReleaseSymbolText(static_cast<SymbolTextSeen*>(r->user)); };
    run.user = &seen;
    ASSERT_TRUE(RunKorvoInProcess(&run, {std::string("world=") + kStWorld}, {files.Dir()})) << "no window";
    ASSERT_TRUE(run.failure.empty()) << run.failure;
    ASSERT_EQ(seen.stage, 4) << "the world ran " << seen.framesRunning << " frames";
    EXPECT_GE(seen.firstNumber, 400);
    EXPECT_EQ(seen.glyphs, 2u);
    EXPECT_TRUE(seen.copiesMade[0]) << seen.copyNames[0];
    EXPECT_TRUE(seen.copiesMade[1]) << seen.copyNames[1];
    EXPECT_TRUE(seen.copiesUnderRoot);
    ASSERT_TRUE(seen.shown.read);
    EXPECT_TRUE(KorvoIsRed(seen.shown.colours[0])) << std::hex << seen.shown.colours[0];
    EXPECT_TRUE(StIsBlue(seen.shown.colours[1])) << std::hex << seen.shown.colours[1];
    const uint32_t behind = seen.shown.colours[2];
    EXPECT_FALSE(KorvoIsRed(behind) || StIsBlue(behind)) << std::hex << behind;
    EXPECT_TRUE(seen.copiesGone[0]);
    EXPECT_TRUE(seen.copiesGone[1]);
    ASSERT_TRUE(seen.cleared.read);
    EXPECT_EQ(seen.cleared.colours[0], behind) << std::hex << seen.cleared.colours[0];
    EXPECT_TRUE(seen.missingHasNoNode);
    EXPECT_TRUE(seen.partialCopyMade);
    ASSERT_TRUE(seen.partial.read);
    EXPECT_TRUE(KorvoIsRed(seen.partial.colours[0])) << std::hex << seen.partial.colours[0];
    EXPECT_EQ(seen.partial.colours[1], behind) << std::hex << seen.partial.colours[1];
}
