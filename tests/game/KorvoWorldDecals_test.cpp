// korvo runs a world with a decal system joined to its sector's package, where its texture, a plain green,
// lies, and a red prop in view. A screen decal laid over the prop shows the texture's green at its place and
// leaves the prop red beside it and the background untouched; run as its own process, the world with its
// decal system exits cleanly. No action or record field places decals or makes a system screen-space, so
// the run does both in code once the world runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "FlyCameraNode.h"
#include "KorvoScreenRead.h"
#include "KorvoWorldRun.h"
#include "behaviours/CFBehaviourDecalSystem.h"
#include "display/qdTexture.h"
#include "kernel/qkNameHash.h"
#include "support/ColourQuadActor.h"
#include "support/DisplaySkip.h"
#include "support/WorldFileBuilder.h"
#include "world/BehaviourKinds.h"
#include "world/NodeWalk.h"
#include "writers/TextureImage.h"

namespace
{
constexpr float kDcDepth = 300.0f;    // the prop's distance from the fly-around camera
constexpr float kDcPropHalf = 60.0f;  // about +-90 pixels of a 640 pixel wide screen at kDcDepth
constexpr float kDcDecalSize = 60.0f; // in the 640 x 480 screen the decals are placed for
constexpr float kDcDecalX = 320.0f;   // the screen's centre, over the prop
constexpr float kDcDecalY = 240.0f;

// 60 slots of 6, ten decals, the green texture through package mode 1 (the sector's package), recycling on.
void WriteDecalSystemRecord(TokenWriter& w)
{
    w.Int(60).Int(10).Int(0).Hex(qkNameHash("greenpaint")).Int(1).Hex(0).Int(0).Int(6).Int(5);
    w.Float(0.0f).Int(0).Int(30).Float(10.0f).Float(100.0f).Int(1);
}

bool WriteDecalWorld(KorvoWorldRun& run, const std::string& name)
{
    WorldSectorDesc sector;
    sector.items22to29[0] = 1; // the sector runs and draws its nodes
    for (int32_t& c : sector.settings)
        c = 127; // a full-strength ambient colour
    WorldFileBuilder world;
    world.Header().Settings({}).SectorHead(sector);
    world.Int(3).Int(3); // three nodes
    WorldNodeDataDesc splats;
    splats.drawable = 1;
    splats.position[0] = splats.position[1] = splats.position[2] = 0.0f;
    splats.behaviourData = WriteDecalSystemRecord;
    world.TypedNode("decalsystem", "splats", splats, 0);
    AddRedPropNode(world, kDcDepth);
    world.TypedNode("user", "flyer", FlyCameraNode(0.0f, 0.0f, 0.0f), 0);
    world.End();
    std::vector<uint8_t> green;
    for (int i = 0; i < 16; ++i)
        green.insert(green.end(), {0x00, 0xFF, 0x00, 0xFF}); // B G R A
    return run.AddToSector(qkNameHash("greenpaint"), "TEXR", TextureImageOfPixels(4, 4, green))
        .AddToSector(qkNameHash("redquad"), "ACTR", ColourQuadActorImage(0xFFFF0000u, kDcPropHalf, 0.0f, false))
        .Write(name, world.Binary());
}

// What the run saw of the decal system, beside the screen read-back.
struct DecalLook
{
    KorvoScreenLook screen;
    bool found = false;
    bool textureBound = false; // the package's texture, not the stock white one
    bool added = false;
    int framesAfterAdding = 0;
};

// Once the world runs, lays one white, never-expiring screen decal over the prop; a few frames later reads
// the screen.
bool WatchDecals(KorvoInProcessRun* run, int frame, DisplayManager* display)
{
    auto* look = static_cast<DecalLook*>(run->user);
    ModeStack* stack = GetApplicationModeStack();
    CFMode_World* world = stack ? FindWorldToClose(stack, nullptr, look->screen.world) : nullptr;
    if (!world || world->loadState != 4)
        return frame > 2000;
    if (++look->screen.framesRunning < 10) // the packages load and bind meanwhile
        return false;
    if (!look->added)
    {
        CFWorldNode* node = world->FindNodeByName("splats", 0);
        CFBehaviour* b = FindNodeBehaviour(node, [](CFBehaviour* x) { return x->kind == BK_DECAL_SYSTEM; });
        auto* decals = b && b->IsA(CFBehaviourDecalSystem::ClassNameHash())
                           ? static_cast<CFBehaviourDecalSystem*>(b)
                           : nullptr;
        look->found = decals != nullptr;
        look->added = true;
        if (!decals)
            return true;
        look->textureBound = decals->texture && decals->texture != qdGetWhiteTexture();
        decals->options |= DECAL_OPTION_SCREEN;
        const Vec4 at = {kDcDecalX, kDcDecalY, 0.0f, 1.0f};
        const Vec4 normal = {0.0f, 0.0f, 1.0f, 0.0f};
        if (!decals->AddQuad(at, normal, kDcDecalSize, 255, 255, 255, 255, kDecalForever, 1.0f, 0.0f, 0.0f,
                             1.0f, nullptr))
            run->Fail("the decal was not added");
        return false;
    }
    if (++look->framesAfterAdding < 3)
        return false;
    ApplicationFrameStep(display);
    CaptureKorvoScreen(&look->screen);
    return true;
}

bool IsGreen(uint32_t rgb)
{
    return (rgb >> 16 & 0xFF) <= 0x20 && (rgb >> 8 & 0xFF) >= 0xE0 && (rgb & 0xFF) <= 0x20;
}
} // namespace

TEST(KorvoWorldDecals, AScreenDecalShowsItsTextureAtItsPlaceOnly)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    KorvoWorldRun files("korvo-decalpixels");
    ASSERT_TRUE(files.Made());
    ASSERT_TRUE(WriteDecalWorld(files, "decalpixels"));
    DecalLook look;
    look.screen.world = "decalpixels";
    KorvoScreenLook& s = look.screen;
    // Fractions of the screen: the decal spans 30 of 320 pixels either side of the centre, the prop about 90.
    const int decal = s.Place(kDcDecalX / 640.0f, kDcDecalY / 480.0f);
    const int decalCorner = s.Place((kDcDecalX + 20.0f) / 640.0f, (kDcDecalY - 20.0f) / 480.0f);
    const int propBeside = s.Place((kDcDecalX + 55.0f) / 640.0f, kDcDecalY / 480.0f);
    const int propBelow = s.Place(kDcDecalX / 640.0f, (kDcDecalY + 55.0f) / 480.0f);
    const int background = s.Place(0.1f, 0.1f);
    KorvoInProcessRun run;
    run.frame = WatchDecals;
    run.user = &look;
    ASSERT_TRUE(RunKorvoInProcess(&run, {std::string("world=") + s.world}, {files.Dir()})) << "no window";
    EXPECT_EQ(run.failure, "");
    ASSERT_TRUE(look.found) << "no decal system on the node";
    EXPECT_TRUE(look.textureBound) << "the package's texture was not bound";
    ASSERT_TRUE(s.read) << "no read-back after " << s.framesRunning << " running frames";
    for (int at : {decal, decalCorner})
        EXPECT_TRUE(IsGreen(s.colours[at])) << at << ": " << std::hex << s.colours[at];
    for (int at : {propBeside, propBelow})
        EXPECT_TRUE(KorvoIsRed(s.colours[at])) << at << ": " << std::hex << s.colours[at];
    EXPECT_FALSE(IsGreen(s.colours[background])) << std::hex << s.colours[background];
    EXPECT_FALSE(KorvoIsRed(s.colours[background])) << std::hex << s.colours[background];
}

TEST(KorvoWorldDecals, AWorldWithADecalSystemRunsAndEnds)
{
    KorvoWorldRun run("korvo-decals");
    ASSERT_TRUE(run.Made());
    ASSERT_TRUE(WriteDecalWorld(run, "decals"));
    std::string output;
    const int status = run.Run("decals", {"timeout=3"}, &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find(KorvoWorldRun::Running("decals")), std::string::npos) << output;
    EXPECT_EQ(output.find("node could not be created"), std::string::npos) << output;
    EXPECT_EQ(output.find("decal record damaged"), std::string::npos) << output;
    EXPECT_EQ(output.find("allocations live"), std::string::npos) << output;
}
