// korvo loads a world of an overlay set holding a texture panel, a texture, a texture box and a string
// (from a string table that is not there), runs it and exits cleanly without leaving heap blocks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "KorvoProcess.h"
#include "KorvoWorldPackages.h"
#include "support/WorldFileBuilder.h"

namespace
{
// The overlay base's data: layer 80, inherit all, speed 0, no render states, size, pivot 0.5, no clip,
// not anchored, screen space.
void OverlayBase(TokenWriter& w, float width, float height)
{
    w.Int(0).Int(0).Hex(0x7FF).Float(0.0f).String("<noentclass>");
    w.Float(width).Float(height).Float(0.5f).Float(0.5f).Int(0).Int(0).Int(0);
}
} // namespace

TEST(KorvoWorldOverlays, AnOverlaySetLoadsAndRuns)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "korvo-overlays-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::string dir = pattern;

    WorldFileBuilder world;
    world.Header().Settings({}).SectorHead({});
    world.Int(5).Int(1); // five nodes, one at the top level
    WorldNodeDataDesc set;
    set.drawable = 1;
    set.behaviourData = [](TokenWriter& w)
    { w.Float(640).Float(480).Float(0.5f).Float(0.5f).Int(1).Int(0).Int(0); };
    world.TypedNode("overlayset", "Menu", set, 1).Int(4); // children follow: four of them

    WorldNodeDataDesc texture;
    texture.drawable = 1;
    texture.behaviourData = [](TokenWriter& w)
    {
        OverlayBase(w, 200, 100);
        w.String("panel").Int(0).Hex(0).Int(0);
        w.Int(127).Int(127).Int(127).Int(127).Int(0).Float(0).Float(1).Float(0).Float(1);
    };
    world.TypedNode("textureoverlay", "Picture", texture, 0);

    WorldNodeDataDesc box;
    box.drawable = 1;
    box.behaviourData = [](TokenWriter& w)
    {
        OverlayBase(w, 300, 200);
        w.String("frame").Int(0).Int(128).Int(128).Int(128).Int(128).Int(0).Float(16).Float(0.25f);
    };
    world.TypedNode("textureboxoverlay", "Panel", box, 0);

    WorldNodeDataDesc text;
    text.drawable = 1;
    text.behaviourData = [](TokenWriter& w)
    {
        OverlayBase(w, 300, 60);
        w.Int(128).Int(128).Int(128).Int(128).Int(0).Int(1).Int(0);
        w.Int(1).Int(0).Int(1);
        w.Float(0).Int(0).Float(2).Float(1).Float(1).Float(0);
        w.String("menufont").Int(0).String("menutext").Int(0).String("TITLE");
        w.Int(0).Int(0).Int(0).Int(127).Int(0).Int(0).Int(0);
        w.Int(0).Int(0).Int(0).Int(0).Int(0).Int(0);
        w.Hex(7).Hex(0).Int(0);
    };
    world.TypedNode("stringoverlay", "Title", text, 0);

    WorldNodeDataDesc plain;
    plain.drawable = 1;
    plain.behaviourData = [](TokenWriter& w) { OverlayBase(w, 10, 10); };
    world.TypedNode("containeroverlay", "Group", plain, 0);
    world.End();
    ASSERT_NO_FATAL_FAILURE(WriteKorvoWorld(dir, "overlays", world.Binary()));

    std::string output;
    const std::string running = "world overlays enters load state 4 (running)";
    const int status =
        RunKorvoUntil({"addsearchpath=" + dir, "world=overlays"}, dir + "/out.txt", running, &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find(running), std::string::npos) << output;
    EXPECT_EQ(output.find("node could not be created"), std::string::npos) << output;
    EXPECT_EQ(output.find("exceeds the data left"), std::string::npos) << output;
    EXPECT_EQ(output.find("allocations live"), std::string::npos) << output;
    std::filesystem::remove_all(dir);
}
