// korvo runs a world whose header carries lighting settings in the lit world mode. With lighting on and the
// forward pass, the world (which has no camera of its own) is drawn from the default view: the screen is
// cleared to the settings' colour and the red prop (a stock-format mesh) stands at the centre; the same
// world with lighting off draws as the plain mode, its red prop at the centre.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "KorvoScreenRead.h"
#include "KorvoWorldRun.h"
#include "display/qdScreenshot.h"
#include "kernel/qkMemory.h"
#include "kernel/qkNameHash.h"
#include "registry/EntityClassRegistry.h"
#include "support/ColourQuadActor.h"
#include "support/DisplaySkip.h"
#include "support/LightingSettingsRecord.h"
#include "support/WorldFileBuilder.h"

namespace lit = tarsktech::lighting;

namespace
{
constexpr uint32_t kLwClear = 0x2040A0;
constexpr float kLwHaloX = -200.0f; // the halo's node, left of the particle system

// A room with no portals, zones or lists: the lit mode finds what it draws in its rooms' trees.
void LwWriteRoomRecord(TokenWriter& w)
{
    for (int i = 0; i < 8; ++i)
        w.Int(0); // environment bytes and switches
    w.Float(0).Float(0).Float(0).Int(0).Int(0);
    for (int i = 0; i < 4; ++i)
        w.Int(0);
    w.Int(2).Int(0).Hex(0).Int(0).Int(0); // portal slots, no zones, name, no sectors, no imports
    w.Int(0).Int(0);                      // no enter or exit list
    w.Hex(0).Int(0);                      // no sky box, no windows
}

// The room's one child: the red prop 50 ahead, or what the caller writes.
using LwChild = void (*)(WorldFileBuilder& world);

void LwRedProp(WorldFileBuilder& world)
{
    AddRedPropNode(world, 50.0f);
}

bool LwWriteWorld(KorvoWorldRun& run, const std::string& name, uint8_t lightingOn, LwChild child = LwRedProp,
                  int children = 1)
{
    lit::WorldLightingSettings s;
    s.lightingOn = lightingOn, s.forwardMain = 1, s.mainClearGiven = 1;
    s.mainClear[0] = kLwClear >> 16, s.mainClear[1] = (kLwClear >> 8) & 0xFF,
    s.mainClear[2] = kLwClear & 0xFF;
    WorldSectorDesc sector;
    sector.items22to29[0] = 1; // the sector runs and draws its nodes
    for (int32_t& c : sector.settings)
        c = 127; // a full-strength ambient colour
    WorldFileBuilder world;
    world.Header(221, 2, 64, -1, 800.0f, 600.0f, lighting_record::Record(s)).Settings({}).SectorHead(sector);
    world.Int(1 + children).Int(1);
    WorldNodeDataDesc room;
    room.drawable = 1; // room nodes carry draw data
    room.position[0] = room.position[1] = room.position[2] = 0;
    room.behaviourData = LwWriteRoomRecord;
    world.TypedNode("room", "hall", room, 1);
    world.Int(children);
    child(world);
    world.End();
    return run.AddToSector(qkNameHash("redquad"), "ACTR", ColourQuadActorImage(0xFFFF0000u, 10.0f, 0.0f, true, 0))
        .AddReference(RefDataHash(lit::kLightingSettingsClass, lit::kLightingSettingsLayout), "REFD",
                      RefDataImage(lit::kLightingSettingsClass, lighting_record::RefDataParams()))
        .Write(name, world.Binary());
}
} // namespace

TEST(KorvoLitWorldPixels, TheForwardPassDrawsThePropOverTheSettingsColourAndLightingOffDrawsPlain)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    for (uint8_t on : {1, 0})
    {
        SCOPED_TRACE(on ? "lighting on" : "lighting off");
        KorvoWorldRun files("korvo-litpixels");
        ASSERT_TRUE(files.Made());
        ASSERT_TRUE(LwWriteWorld(files, "litpixels", on));
        KorvoScreenLook look;
        look.world = "litpixels";
        const int centre = look.Place(0.5f, 0.5f);
        const int corner = look.Place(2.0f / 640.0f, 2.0f / 480.0f);
        KorvoInProcessRun run;
        run.frame = korvoscreenread::Watch;
        run.user = &look;
        ASSERT_TRUE(RunKorvoInProcess(
            &run, {"world=litpixels", "worldclass=tarsktech::lighting::LitWorldMode"}, {files.Dir()}));
        EXPECT_EQ(run.failure, "");
        ASSERT_TRUE(look.read);
        if (on)
        {
            EXPECT_EQ(look.colours[corner], kLwClear) << std::hex << look.colours[corner];
            EXPECT_TRUE(KorvoIsRed(look.colours[centre])) << std::hex << look.colours[centre];
        }
        else
        {
            EXPECT_TRUE(KorvoIsRed(look.colours[centre])) << std::hex << look.colours[centre];
            EXPECT_NE(look.colours[corner], kLwClear) << std::hex << look.colours[corner];
        }
    }
}

namespace
{
// A particle system 600 ahead of the default view and a halo to its left facing the view, drawn by the lit
// mode's passes.
void LwParticlesAndHalo(WorldFileBuilder& world)
{
    WorldNodeDataDesc node;
    node.drawable = 1;
    node.transformKind = 1;
    node.position[0] = node.position[1] = 0.0f;
    node.position[2] = 600.0f;
    node.entityClass = [](TokenWriter& w)
    { w.EntityClassRecord("DefaultParticleSystem", 1, "tarsktech::lighting::LitParticleSystem", 0x16175228u, 0); };
    world.TypedNode("effect", "fx", node, 0);
    WorldNodeDataDesc halo;
    halo.drawable = 1;
    halo.position[0] = kLwHaloX;
    halo.position[1] = 0.0f;
    halo.position[2] = 600.0f;
    halo.rotation[0] = halo.rotation[2] = halo.rotation[3] = 0.0f, halo.rotation[1] = 1.0f; // half a turn
    halo.entityClass = [](TokenWriter& w)
    { w.EntityClassRecord("DefaultHaloEffect", 1, "tarsktech::lighting::LitHalo", 0xc69a8703u, 0); };
    world.TypedNode("effect", "lamp", halo, 0);
}

// Looks at the column just above the screen's centre every frame for a few seconds of running.
struct LwColumnLook
{
    const char* world = "";
    int framesRunning = 0;
    bool read = false;
    bool bright = false;
    uint32_t corner = 0;
    int haloPixels = 0; // halo-coloured pixels along the row through the halo's node, left of the centre
    int otherSide = 0;  // the same on the mirrored half of the row
};

// The halo's white core at half range, as the particles are drawn without a material: grey, never blue.
bool LwHaloColoured(uint32_t rgb)
{
    const int r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
    return r >= 0x70 && g >= 0x70 && b >= 0x70 && std::max({r, g, b}) - std::min({r, g, b}) <= 0x20;
}

bool LwWatchColumn(KorvoInProcessRun* run, int frame, DisplayManager* display)
{
    auto* look = static_cast<LwColumnLook*>(run->user);
    ModeStack* stack = GetApplicationModeStack();
    CFMode_World* world = stack ? FindWorldToClose(stack, nullptr, look->world) : nullptr;
    if (!world || world->loadState != 4)
        return frame > 2000;
    if (++look->framesRunning < 10)
        return false;
    ApplicationFrameStep(display);
    uint16_t w = 0, h = 0;
    uint8_t* image = qdCaptureScreenImage(&w, &h, QD_CAPTURE_COLOUR);
    if (image && w > 16 && h > 40)
    {
        look->read = true;
        look->corner = KorvoCapturedPixel(image, w, h, 2, 2);
        for (int dy = 2; dy <= 16; dy += 2)
        {
            const uint32_t rgb = KorvoCapturedPixel(image, w, h, w / 2, h / 2 - dy);
            // Grey or brighter in every channel: the system's white particles (at half range without a
            // material), never the blue clear colour.
            look->bright |= (rgb >> 16 & 0xFF) >= 0x70 && (rgb >> 8 & 0xFF) >= 0x70 && (rgb & 0xFF) >= 0x70;
        }
        // The halo stands level with the view, left of the system: its core crosses the screen's middle
        // row well left of the centre. Its draws need their own streams and a winding that faces the view.
        look->haloPixels = 0;
        look->otherSide = 0;
        for (int x = 2; x < w / 2 - w / 8; ++x)
        {
            look->haloPixels += LwHaloColoured(KorvoCapturedPixel(image, w, h, x, h / 2)) ? 1 : 0;
            look->otherSide += LwHaloColoured(KorvoCapturedPixel(image, w, h, w - 1 - x, h / 2)) ? 1 : 0;
        }
    }
    qkFree(image);
    return (look->bright && look->haloPixels > 0) || look->framesRunning > 240;
}
} // namespace

// The same lit world with a particle system and a halo for its children: the particles show just above the
// emitter and the halo's core at its node, over the settings' clear colour.
TEST(KorvoLitWorldPixels, ALitParticleSystemShowsAboveItsEmitterAndAHaloAtItsNode)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    KorvoWorldRun files("korvo-litparticles");
    ASSERT_TRUE(files.Made());
    ASSERT_TRUE(LwWriteWorld(files, "litparticles", 1, LwParticlesAndHalo, 2));
    LwColumnLook look;
    look.world = "litparticles";
    KorvoInProcessRun run;
    run.frame = LwWatchColumn;
    run.user = &look;
    // The search path as a user types it: relative to the folder the run starts in.
    const std::string search = std::filesystem::relative(files.Dir(), std::filesystem::current_path()).string();
    ASSERT_TRUE(RunKorvoInProcess(&run, {"world=litparticles", "worldclass=tarsktech::lighting::LitWorldMode"},
                                  {search}));
    EXPECT_EQ(run.failure, "");
    ASSERT_TRUE(look.read);
    EXPECT_EQ(look.corner, kLwClear) << std::hex << look.corner;
    EXPECT_TRUE(look.bright) << "no particle above the emitter";
    EXPECT_GT(look.haloPixels, 0) << "no halo at its node";
    EXPECT_EQ(look.otherSide, 0) << "a halo where no node stands";
}
