// korvo runs a world whose header carries lighting settings in the lit world mode. With lighting on and the
// forward pass, the world (which has no camera of its own) is drawn from the default view: the screen is
// cleared to the settings' colour and the red prop (a stock-format mesh) stands at the centre; the same
// world with lighting off draws as the plain mode, its red prop at the centre. With a post-processing chain
// in the sector's package, the screen shows the scene through the chain's tone map.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "KorvoScreenRead.h"
#include "KorvoWorldRun.h"
#include "display/qdScreenshot.h"
#include "effects/CFBehaviourHaloEffect.h"
#include "kernel/qkMemory.h"
#include "kernel/qkNameHash.h"
#include "registry/EntityClassRegistry.h"
#include "support/ColourQuadActor.h"
#include "support/DisplaySkip.h"
#include "support/LightingSettingsRecord.h"
#include "support/WorldFileBuilder.h"
#include "world/CFWorldNode.h"
#include "writers/MaterialImage.h"
#include "writers/ShaderImage.h"

namespace lit = tarsktech::lighting;

namespace
{
constexpr uint32_t kLwClear = 0x2040A0;
constexpr float kLwHaloX = -200.0f; // the halo's node, left of the particle system
constexpr float kLwBeamY = 200.0f;  // the beam's height above the system; the glow's below it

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

// Changes the world's settings before they are written.
using LwSettingsEdit = void (*)(lit::WorldLightingSettings& s);

bool LwWriteWorld(KorvoWorldRun& run, const std::string& name, uint8_t lightingOn, LwChild child = LwRedProp,
                  int children = 1, LwSettingsEdit edit = nullptr)
{
    lit::WorldLightingSettings s;
    s.lightingOn = lightingOn, s.forwardMain = 1, s.mainClearGiven = 1;
    if (edit)
        edit(s);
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
    return run
        .AddToSector(qkNameHash("redquad"), "ACTR", ColourQuadActorImage(0xFFFF0000u, 10.0f, 0.0f, true, 0))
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
    {
        w.EntityClassRecord("DefaultParticleSystem", 1, "tarsktech::lighting::LitParticleSystem", 0x16175228u,
                            0);
    };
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
    // Above the system a beam along the world's x axis; below it a glow whose shaft runs from its node
    // towards the view. The run gives them their modes and colours: the halo class's values have no stored
    // layout yet.
    WorldNodeDataDesc beam = halo;
    beam.position[0] = 150.0f, beam.position[1] = kLwBeamY;
    beam.rotation[0] = beam.rotation[1] = beam.rotation[2] = 0.0f, beam.rotation[3] = 1.0f;
    world.TypedNode("effect", "beam", beam, 0);
    WorldNodeDataDesc glow = halo;
    glow.position[0] = 0.0f, glow.position[1] = -kLwBeamY;
    glow.rotation[0] = glow.rotation[1] = glow.rotation[2] = 0.0f, glow.rotation[3] = 1.0f;
    world.TypedNode("effect", "glow", glow, 0);
}

// Looks at the column just above the screen's centre every frame for a few seconds of running.
struct LwColumnLook
{
    const char* world = "";
    int framesRunning = 0;
    bool read = false;
    bool blended = false; // a particle over the clear colour above the emitter, as its blend mode mixes them
    bool opaque = false;  // the particles' own grey there, the clear colour gone
    uint32_t corner = 0;
    int haloPixels = 0; // halo-coloured pixels along the row through the halo's node, left of the centre
    int otherSide = 0;  // the same on the mirrored half of the row
    bool haloModesSet = false;
    int beam[2] = {}; // the green beam's pixels in the upper and lower half of the screen
    int glow[2] = {}; // the red glow's pixels in the upper and lower half of the screen
};

// Gives the beam node's halo the line mode and green, and the glow node's the glow pass alone and red.
bool LwSetHaloModes(CFMode_World* world)
{
    struct Mode
    {
        const char* node;
        uint32_t flags;
        uint8_t colour[4];
    };
    const Mode modes[] = {{"beam", HALO_CLASS_PRIMARY | HALO_CLASS_LINE, {0, 255, 0, 255}},
                          {"glow", HALO_CLASS_GLOW, {255, 0, 0, 255}}};
    for (const Mode& m : modes)
    {
        CFWorldNode* node = world->FindNode(qkNameHash(m.node), nullptr, nullptr, 0);
        CFBehaviour* b =
            node ? node->FindBehaviourByClass(qkNameHash("DefaultHaloEffect"), 0, nullptr) : nullptr;
        if (!b)
            return false;
        auto* halo = static_cast<CFBehaviourHaloEffect*>(b);
        halo->params.flags = m.flags;
        std::memcpy(halo->params.primaryColour, m.colour, 4);
        halo->HaloApplyClass();
    }
    return true;
}

// Over the blue clear colour: green well above red and blue (the beam), or red well above both (the glow).
bool LwGreenest(uint32_t rgb)
{
    const int r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
    return g >= r + 0x30 && g >= b + 0x10;
}
bool LwReddest(uint32_t rgb)
{
    const int r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
    return r >= g + 0x30 && r >= b + 0x10;
}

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
    if (!look->haloModesSet)
        look->haloModesSet = LwSetHaloModes(world);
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
            // The system's white particles (at half range without a material) fade in, mixed with the blue
            // clear colour by their blend mode whatever was drawn before them: lighter in red and green,
            // the blue still showing through. Drawn unblended they would be grey.
            const int r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
            look->blended |=
                r >= int(kLwClear >> 16) + 8 && g >= int(kLwClear >> 8 & 0xFF) + 8 && b > r + 0x20;
            look->opaque |= r >= 0x70 && g >= 0x70 && b >= 0x70;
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
        for (int half = 0; half < 2; ++half)
        {
            look->beam[half] = look->glow[half] = 0;
            for (int y = half * h / 2 + 1; y < (half + 1) * h / 2; y += 2)
                for (int x = 1; x < w; x += 2)
                {
                    const uint32_t rgb = KorvoCapturedPixel(image, w, h, x, y);
                    look->beam[half] += LwGreenest(rgb) ? 1 : 0;
                    look->glow[half] += LwReddest(rgb) ? 1 : 0;
                }
        }
    }
    qkFree(image);
    const bool all = look->blended && look->haloPixels > 0 && look->beam[0] > 0 && look->glow[1] > 0;
    return all || look->framesRunning > 240;
}
} // namespace

// The same lit world with a particle system and three halos for its children: the particles show just above
// the emitter, blended over the settings' clear colour (their group draws first in its layer), the halo's
// core at its node, a beam above and a glow below.
TEST(KorvoLitWorldPixels, ALitParticleSystemShowsAboveItsEmitterAndAHaloAtItsNode)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    KorvoWorldRun files("korvo-litparticles");
    ASSERT_TRUE(files.Made());
    ASSERT_TRUE(LwWriteWorld(files, "litparticles", 1, LwParticlesAndHalo, 4));
    LwColumnLook look;
    look.world = "litparticles";
    KorvoInProcessRun run;
    run.frame = LwWatchColumn;
    run.user = &look;
    // The search path as a user types it: relative to the folder the run starts in.
    const std::string search =
        std::filesystem::relative(files.Dir(), std::filesystem::current_path()).string();
    ASSERT_TRUE(RunKorvoInProcess(
        &run, {"world=litparticles", "worldclass=tarsktech::lighting::LitWorldMode"}, {search}));
    EXPECT_EQ(run.failure, "");
    ASSERT_TRUE(look.read);
    EXPECT_EQ(look.corner, kLwClear) << std::hex << look.corner;
    EXPECT_TRUE(look.blended) << "no particle above the emitter";
    EXPECT_FALSE(look.opaque) << "the particles drawn without their blending";
    EXPECT_GT(look.haloPixels, 0) << "no halo at its node";
    EXPECT_EQ(look.otherSide, 0) << "a halo where no node stands";
    ASSERT_TRUE(look.haloModesSet);
    EXPECT_GT(look.beam[0], 0) << "no beam above the system";
    EXPECT_EQ(look.beam[1], 0) << "a beam below the system";
    EXPECT_GT(look.glow[1], 0) << "no glow below the system";
    EXPECT_EQ(look.glow[0], 0) << "a glow above the system";
}

namespace
{
const uint32_t kLwChain = qkNameHash("lw tonemap chain");
const uint32_t kLwEntry = qkNameHash("lw scene target");
const uint32_t kLwToneMap = qkNameHash("lw tonemap");
const uint32_t kLwToneMapPs = qkNameHash("lw tonemap ps");

// The tone map lifts each channel a quarter of the way to white.
uint32_t LwToneMapped(uint32_t rgb)
{
    uint32_t out = 0;
    for (uint32_t shift = 0; shift < 24; shift += 8)
    {
        const uint32_t c = rgb >> shift & 0xFF;
        out |= (c + (255 - c) / 4) << shift;
    }
    return out;
}

// A render-target image: display-sized (a relative size of 1 x 1), 32-bit colour and a depth buffer.
std::vector<uint8_t> LwTargetImage()
{
    std::vector<uint8_t> b(84, 0);
    const uint32_t imageFlags = 0x01 | 0x08;
    std::memcpy(&b[56], &imageFlags, 4);
    b[64] = 1, b[66] = 1, b[68] = 32, b[69] = 24, b[75] = 1;
    return b;
}

// A pipeline of one pass: the scene target's first surface through the tone-map material onto the display;
// the scene target is the pipeline's first render-target entry, which the main passes draw into.
std::vector<uint8_t> LwPipeImage()
{
    std::vector<uint8_t> b(84 + 44 + 20 + 24, 0);
    auto put = [&b](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
    put(52, 1), put(56, 84);   // passes
    put(76, 1), put(80, 148);  // entries
    put(84 + 4, kLwToneMap);   // material; target 0: the display
    put(84 + 16, 0xFFFFFFFFu); // no loop
    put(84 + 20, 0xFFFFFFFFu); // no repeat
    put(84 + 28, 1), put(84 + 32, 128);
    put(84 + 40, qkNameHash("faHDRLightingTonemap"));
    put(128 + 8, kLwEntry); // input: the target's surface 0
    put(148 + 8, kLwEntry); // entry 0
    return b;
}

void LwPostOn(lit::WorldLightingSettings& s)
{
    s.postProcessingOn = 1, s.postChainHash = kLwChain;
}
void LwPostOff(lit::WorldLightingSettings& s)
{
    s.postProcessingOn = 0, s.postChainHash = kLwChain;
}
} // namespace

// The forward world with a post-processing chain: with post-processing on the screen shows the tone-mapped
// clear colour and prop, with it off (the same files) their own colours.
TEST(KorvoLitWorldPixels, TheChainShowsTheToneMappedSceneAndPostProcessingOffThePlainOne)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    const char* const toneMap = "uniform sampler2D s0;\nvoid main()\n{\n"
                                "    vec4 c = texture(s0, gl_FragCoord.xy / vec2(textureSize(s0, 0)));\n"
                                "    oColour = vec4(c.rgb + (1.0 - c.rgb) * 0.25, 1.0);\n}\n";
    MaterialDesc pass;
    pass.pixelShader = kLwToneMapPs;
    for (bool on : {true, false})
    {
        SCOPED_TRACE(on ? "post-processing on" : "post-processing off");
        KorvoWorldRun files("korvo-litchain");
        ASSERT_TRUE(files.Made());
        // In the sector's package, which loads after the passes are built: they take the chain up then.
        files.AddToSector(kLwEntry, "RNDT", LwTargetImage())
            .AddToSector(kLwToneMapPs, "PSHR", ShaderImage(toneMap, {}))
            .AddToSector(kLwToneMap, "MTRL", MaterialImage({{0, {pass}}}))
            .AddToSector(kLwChain, "POST", LwPipeImage());
        ASSERT_TRUE(LwWriteWorld(files, "litchain", 1, LwRedProp, 1, on ? LwPostOn : LwPostOff));
        KorvoScreenLook look;
        look.world = "litchain";
        const int centre = look.Place(0.5f, 0.5f);
        const int corner = look.Place(2.0f / 640.0f, 2.0f / 480.0f);
        KorvoInProcessRun run;
        run.frame = korvoscreenread::Watch;
        run.user = &look;
        ASSERT_TRUE(RunKorvoInProcess(
            &run, {"world=litchain", "worldclass=tarsktech::lighting::LitWorldMode"}, {files.Dir()}));
        EXPECT_EQ(run.failure, "");
        ASSERT_TRUE(look.read);
        const uint32_t clear = on ? LwToneMapped(kLwClear) : kLwClear;
        const uint32_t red = on ? LwToneMapped(0xFF0000) : 0xFF0000;
        for (const auto& [place, want] : {std::pair{corner, clear}, std::pair{centre, red}})
            for (uint32_t shift = 0; shift < 24; shift += 8)
                EXPECT_NEAR(int(look.colours[place] >> shift & 0xFF), int(want >> shift & 0xFF), 3)
                    << std::hex << look.colours[place] << " for " << want;
    }
}
