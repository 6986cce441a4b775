// korvo draws a prop's mesh: a world of one prop whose actor is a red square before the camera, run in this process on the GL test display and read back once the world runs; and the same world
// run as its own process ends cleanly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "KorvoInProcess.h"
#include "KorvoWorldRun.h"
#include "display/qdScreenshot.h"
#include "kernel/qkMemory.h"
#include "kernel/qkNameHash.h"
#include "support/ColourQuadActor.h"
#include "support/DisplaySkip.h"
#include "support/WorldFileBuilder.h"

namespace
{
// A prop drawn in the solid pass (render flag 1) and lit by the world's ambient colour at its place (0x80).
void PpWritePropRecord(TokenWriter& w, const char* mesh)
{
    w.Int(1).Int(0).Int(3).Int(0).Int(0); // render flag, lightmaps off, variant, static mesh, no distance
    w.Int(1).Int(1).Float(0.0f).Float(0.0f);
    w.String(mesh).Float(0.0f).String("");
    w.Int(0);                                         // attachments
    w.String("<nomesh>").Int(1).Hex(0).Int(0).Int(0); // animation data, default animation
    w.String("<nomesh>").Int(1).String("<noanimtree>").Int(1);
    w.Int(0).Int(3).Int(0).Int(1).Int(0).Int(0);    // faces, rig index, rig, sampled ambient, transform, actor
    w.String("<nomesh>").Int(1).String("<nomesh>"); // collision meshes
    w.Int(0).Int(0);                                // named lists
}

bool PpWritePropWorld(KorvoWorldRun& run, const std::string& name, bool textured = true)
{
    WorldSectorDesc sector;
    sector.items22to29[0] = 1; // the sector runs and draws its nodes
    for (int32_t& c : sector.settings)
        c = 127; // a full-strength ambient colour
    WorldFileBuilder world;
    world.Header().Settings({}).SectorHead(sector);
    world.Int(1).Int(1);
    WorldNodeDataDesc node;
    node.drawable = 1;
    node.transformKind = 1;
    node.position[0] = node.position[1] = 0.0f;
    node.position[2] = 50.0f; // before the camera, beyond its near plane (20)
    node.behaviourData = [](TokenWriter& w) { PpWritePropRecord(w, "redsquare"); };
    world.TypedNode("prop", "square", node, 0);
    world.End();
    return run.AddToSector(qkNameHash("redsquare"), "ACTR", ColourQuadActorImage(0xFFFF0000u, 10.0f, 0.0f, textured))
        .Write(name, world.Binary());
}

// What the read-back showed, as 0xRRGGBB.
struct PpLook
{
    int framesRunning = 0;
    bool read = false;
    uint32_t centre = 0, corner = 0;
};

uint32_t PpPixel(const uint8_t* image, uint16_t w, uint16_t h, int x, int y)
{
    const uint8_t* p = image + (size_t(h - 1 - y) * w + size_t(x)) * 3; // BGR rows, bottom row first
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

bool PpWatch(KorvoInProcessRun* run, int frame, DisplayManager* display)
{
    auto* look = static_cast<PpLook*>(run->user);
    ModeStack* stack = GetApplicationModeStack();
    CFMode_World* world = stack ? FindWorldToClose(stack, nullptr, "proppixels") : nullptr;
    if (!world || world->loadState != 4)
        return frame > 2000;
    if (++look->framesRunning < 10) // the actor's package loads and binds meanwhile
        return false;
    ApplicationFrameStep(display);
    uint16_t w = 0, h = 0;
    if (uint8_t* image = qdCaptureScreenImage(&w, &h, QD_CAPTURE_COLOUR))
    {
        if (w > 8 && h > 8)
        {
            look->read = true;
            look->centre = PpPixel(image, w, h, w / 2, h / 2);
            look->corner = PpPixel(image, w, h, 2, 2);
        }
        qkFree(image);
    }
    return true;
}
} // namespace

TEST(KorvoWorldPropPixels, ThePropsMeshShowsBeforeTheCamera)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    // A mesh without a texture draws in its vertex colour as a textured one does.
    for (bool textured : {true, false})
    {
        SCOPED_TRACE(textured ? "textured" : "untextured");
        KorvoWorldRun files("korvo-proppixels");
        ASSERT_TRUE(files.Made());
        ASSERT_TRUE(PpWritePropWorld(files, "proppixels", textured));
        PpLook look;
        KorvoInProcessRun run;
        run.frame = PpWatch;
        run.user = &look;
        ASSERT_TRUE(RunKorvoInProcess(&run, {"world=proppixels"}, {files.Dir()})) << "no window";
        EXPECT_EQ(run.failure, "");
        ASSERT_TRUE(look.read) << "no read-back after " << look.framesRunning << " running frames";
        EXPECT_EQ(look.centre, 0xFF0000u) << std::hex << look.centre;
        EXPECT_NE(look.corner, 0xFF0000u) << std::hex << look.corner; // the clear colour beside the square
    }
}

TEST(KorvoWorldPropPixels, TheDrawnWorldRunsAsItsOwnProcess)
{
    KorvoWorldRun run("korvo-proppixels");
    ASSERT_TRUE(run.Made());
    ASSERT_TRUE(PpWritePropWorld(run, "proprun"));
    std::string output;
    const int status = run.Run("proprun", {"timeout=3"}, &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find(KorvoWorldRun::Running("proprun")), std::string::npos) << output;
    EXPECT_EQ(output.find("allocations live"), std::string::npos) << output;
}
