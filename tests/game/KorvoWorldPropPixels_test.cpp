// korvo draws a prop's mesh: a world of one prop whose actor is a red square before the camera, run in this
// process on the GL test display and read back once the world runs; and the same world run as its own process
// ends cleanly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "KorvoScreenRead.h"
#include "KorvoWorldRun.h"
#include "kernel/qkNameHash.h"
#include "support/ColourQuadActor.h"
#include "support/DisplaySkip.h"
#include "support/WorldFileBuilder.h"

namespace
{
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
    node.behaviourData = [](TokenWriter& w) { WriteLitPropRecord(w, "redsquare"); };
    world.TypedNode("prop", "square", node, 0);
    world.End();
    return run
        .AddToSector(qkNameHash("redsquare"), "ACTR",
                     ColourQuadActorImage(0xFFFF0000u, 10.0f, 0.0f, textured))
        .Write(name, world.Binary());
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
        KorvoScreenLook look;
        look.world = "proppixels";
        const int centre = look.Place(0.5f, 0.5f);
        const int corner = look.Place(2.0f / 640.0f, 2.0f / 480.0f);
        ASSERT_TRUE(ReadKorvoScreenChecked(&look, files.Dir()));
        EXPECT_EQ(look.colours[centre], 0xFF0000u) << std::hex << look.colours[centre];
        EXPECT_NE(look.colours[corner], 0xFF0000u)
            << std::hex << look.colours[corner]; // the clear colour beside the square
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
