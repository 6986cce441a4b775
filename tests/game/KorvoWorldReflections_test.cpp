// korvo runs a world with a reflecting floor under a red prop: the floor's group takes its target each
// frame, renders the mirrored scene and lays it over the floor. Read back on the GL test display, the floor
// shows the prop's mirror image where it must be and nothing red elsewhere; with a sky box and an
// environment map added, the mirror image stays and the sky fills the screen above the prop; run as its
// own process, korvo exits cleanly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "FlyCameraNode.h"
#include "KorvoScreenRead.h"
#include "KorvoWorldRun.h"
#include "kernel/qkNameHash.h"
#include "support/ColourQuadActor.h"
#include "support/DisplaySkip.h"
#include "support/WorldFileBuilder.h"
#include "writers/TextureImage.h"

namespace
{
// The fly-around control's camera stands at the origin looking along +z with a horizontal field of view
// of 1.2 radians on a 4:3 screen: at depth d the screen spans d x tan 0.6 (0.6841) either side and
// d x 0.6841 x 3 / 4 above and below.
constexpr float kDepth = 300.0f;      // the prop's and the floor's centre
constexpr float kFloorY = -50.0f;     // the mirror image's centre lies at 2 x kFloorY
constexpr float kPropHalf = 20.0f;    // the red square spans +-20 (about +-30 pixels at kDepth)
constexpr float kTanHalfV = 0.51310f; // tan 0.6 x 3 / 4

// The screen row fraction (from the top) of height y at kDepth.
float RowAt(float y)
{
    return 0.5f - 0.5f * y / (kDepth * kTanHalfV);
}

constexpr uint32_t kSkyBlue = 0x0000FF; // every face of the sky

// A sky box record: fixed, no sun, glow nor flares, white vertices, the six faces named `face`.
void WriteSkyBoxRecord(TokenWriter& w, const char* face)
{
    w.Float(0.0f).Float(0.0f).Float(1.0f);        // rotation period, side texture top and bottom
    w.Int(255).Int(255).Int(255).Int(255);        // sky colour
    w.Int(0).Float(25.0f).Int(0);                 // sun sprite, its pixel size, heading follows the camera
    w.Float(0.0f).Float(45.0f);                   // heading, elevation
    w.Int(0).Int(127).Int(127).Int(127).Int(255); // glow and its colour and strength
    w.Int(0).Int(0);                              // flares, package mode
    for (int k = 0; k < 6; ++k)
        w.Hex(qkNameHash(face));
    w.Hex(0).Hex(0); // no sun nor flare texture
}

// A 600 x 600 reflecting floor (its normal up, towards the camera) under a red square facing the camera;
// with `sky`, also a blue sky box and an environment map beside the prop.
bool WriteMirrorWorld(KorvoWorldRun& run, const std::string& name, bool sky = false)
{
    WorldSectorDesc sector;
    sector.items22to29[0] = 1; // the sector runs and draws its nodes
    for (int32_t& c : sector.settings)
        c = 127; // a full-strength ambient colour
    WorldFileBuilder world;
    world.Header().Settings({}).SectorHead(sector);
    world.Int(3).Int(sky ? 5 : 3); // nodes
    WorldNodeDataDesc floor;
    floor.drawable = 1;
    floor.nodeClass = "CFBehaviourReflectionPlane";
    floor.position[0] = 0.0f;
    floor.position[1] = kFloorY;
    floor.position[2] = kDepth;
    floor.behaviourData = [](TokenWriter& w) { w.Float(600.0f).Float(600.0f).Int(0); }; // axis 0: normal +y
    world.TypedNode("trigger_plane", "floor", floor, 0);
    AddRedPropNode(world, kDepth);
    // A reflection is drawn only with an active camera.
    world.TypedNode("user", "flyer", FlyCameraNode(0.0f, 0.0f, 0.0f), 0);
    if (sky)
    {
        WorldNodeDataDesc box; // at the camera: the sky stands around it
        box.drawable = 1;
        box.draw.bytePresent[1] = 1; // its Render1 pass draws first: the sky leaves depth alone
        box.draw.byteValue[1] = 0x80;
        box.position[0] = box.position[1] = box.position[2] = 0.0f;
        box.behaviourData = [](TokenWriter& w) { WriteSkyBoxRecord(w, "skyface"); };
        world.TypedNode("skybox", "sky", box, 0);
        WorldNodeDataDesc map; // no record of its own: the default 128-pixel cube
        map.drawable = 1;      // its class makes the node drawable
        map.nodeClass = "CFBehaviourDynamicEnvironmentMap";
        map.position[0] = 100.0f;
        map.position[1] = 0.0f;
        map.position[2] = kDepth;
        world.TypedNode("user", "envmap", map, 0);
        const uint8_t b = kSkyBlue & 0xFF, g = kSkyBlue >> 8 & 0xFF, r = kSkyBlue >> 16 & 0xFF;
        std::vector<uint8_t> pixels;
        for (int i = 0; i < 16; ++i)
            pixels.insert(pixels.end(), {b, g, r, 0xFF});
        run.AddToSector(qkNameHash("skyface"), "TEXR",
                        TextureImageOfPixels(4, 4, pixels)); // loads after the sky
    }
    world.End();
    return run
        .AddToSector(qkNameHash("redquad"), "ACTR", ColourQuadActorImage(0xFFFF0000u, kPropHalf, 0.0f, false))
        .Write(name, world.Binary());
}
} // namespace

TEST(KorvoWorldReflections, TheFloorShowsThePropsMirrorImage)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    KorvoWorldRun files("korvo-mirrorpixels");
    ASSERT_TRUE(files.Made());
    ASSERT_TRUE(WriteMirrorWorld(files, "mirrorpixels"));
    KorvoScreenLook look;
    look.world = "mirrorpixels";
    const int prop = look.Place(0.5f, 0.5f);
    const int image = look.Place(0.5f, RowAt(2.0f * kFloorY));
    const int beside = look.Place(0.8125f, RowAt(2.0f * kFloorY)); // the same floor row, 200 pixels right
    const int nearer = look.Place(0.5f, 0.625f); // the floor between the horizon and the image
    ASSERT_TRUE(ReadKorvoScreenChecked(&look, files.Dir()));
    EXPECT_TRUE(KorvoIsRed(look.colours[prop])) << std::hex << look.colours[prop];
    EXPECT_TRUE(KorvoIsRed(look.colours[image])) << std::hex << look.colours[image];
    EXPECT_FALSE(KorvoIsRed(look.colours[beside])) << std::hex << look.colours[beside];
    EXPECT_FALSE(KorvoIsRed(look.colours[nearer])) << std::hex << look.colours[nearer];
}

TEST(KorvoWorldReflections, UnderASkyBoxTheMirrorImageStaysAndTheSkyFillsTheTopRows)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    KorvoWorldRun files("korvo-skypixels");
    ASSERT_TRUE(files.Made());
    ASSERT_TRUE(WriteMirrorWorld(files, "skypixels", true));
    KorvoScreenLook look;
    look.world = "skypixels";
    const int prop = look.Place(0.5f, 0.5f);
    const int image = look.Place(0.5f, RowAt(2.0f * kFloorY));
    const int top[] = {look.Place(0.02f, 0.0f), look.Place(0.5f, 0.01f), look.Place(0.98f, 0.03f)};
    ASSERT_TRUE(ReadKorvoScreenChecked(&look, files.Dir()));
    EXPECT_TRUE(KorvoIsRed(look.colours[prop])) << std::hex << look.colours[prop];
    EXPECT_TRUE(KorvoIsRed(look.colours[image])) << std::hex << look.colours[image];
    for (int place : top)
        EXPECT_EQ(look.colours[place], kSkyBlue) << place << ": " << std::hex << look.colours[place];
}

TEST(KorvoWorldReflections, AReflectingFloorUnderARedPropRunsAndEnds)
{
    for (bool sky : {false, true})
    {
        KorvoWorldRun run("korvo-reflections");
        ASSERT_TRUE(run.Made());
        ASSERT_TRUE(WriteMirrorWorld(run, "mirror", sky));
        std::string output;
        const int status = run.Run("mirror", {"timeout=3"}, &output);
        EXPECT_EQ(status, 0) << sky << output;
        EXPECT_NE(output.find(KorvoWorldRun::Running("mirror")), std::string::npos) << sky << output;
        for (const char* line : {"node could not be created", "no free reflection record",
                                 "sky box record damaged", "allocations live"})
            EXPECT_EQ(output.find(line), std::string::npos) << sky << ": " << line << "\n" << output;
    }
}
