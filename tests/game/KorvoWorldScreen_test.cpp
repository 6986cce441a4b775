// korvo runs a menu screen: one overlay set of a texture-box panel, a texture and a string whose font and
// string table are packaged beside the world, the string faded in by its node's action list; it runs, exits
// cleanly and leaves no heap block behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "KorvoProcess.h"
#include "kernel/qkNameHash.h"
#include "registry/ActionRegistry.h"
#include "support/PackageBuilder.h"
#include "support/StringTableImage.h"
#include "support/WorldFileBuilder.h"
#include "writers/FontImages.h"
#include "writers/TextureImage.h"

namespace
{
// Writes the fields that begin each of the three overlay records, so the panel, the picture and
// the title start alike: two ints, a hex value, a float and a class name, then the overlay's width
// and height, two 0.5 floats and three zero ints.
void ScreenOverlayBase(TokenWriter& w, float width, float height)
{
    w.Int(0).Int(0).Hex(0x7FF).Float(0.0f).String("<noentclass>");
    w.Float(width).Float(height).Float(0.5f).Float(0.5f).Int(0).Int(0).Int(0);
}
} // namespace

TEST(KorvoWorldScreen, APackagedScreenRuns)
{
    // mkdtemp fills in the trailing six X's in place, so the pattern must be a writable string
    // ending in them; on success it then holds the new folder's path.
    std::string pattern = (std::filesystem::temp_directory_path() / "korvo-screen-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::string dir = pattern;

    WorldFileBuilder world;
    world.Header().Settings({}).SectorHead({});
    // The same two counts the other world tests give as their node count; here they are the
    // overlay set and the three overlays written after it.
    world.Int(4).Int(1);
    WorldNodeDataDesc set;
    set.drawable = 1;
    // The set's record carries the same fields as the second half of ScreenOverlayBase, at the 640
    // x 480 size.
    set.behaviourData = [](TokenWriter& w)
    { w.Float(640).Float(480).Float(0.5f).Float(0.5f).Int(0).Int(0).Int(0); };
    // The 3 written after the set is followed by exactly three overlay nodes.
    world.TypedNode("overlayset", "Menu", set, 1).Int(3);

    WorldNodeDataDesc box;
    box.drawable = 1;
    box.behaviourData = [](TokenWriter& w)
    {
        ScreenOverlayBase(w, 300, 200);
        // "frame" must match the 16 x 16 texture packaged under its hash below, or the panel has
        // nothing to draw.
        w.String("frame").Int(0).Int(128).Int(128).Int(128).Int(128).Int(0).Float(16).Float(0.25f);
    };
    world.TypedNode("textureboxoverlay", "Panel", box, 0);

    WorldNodeDataDesc texture;
    texture.drawable = 1;
    texture.behaviourData = [](TokenWriter& w)
    {
        ScreenOverlayBase(w, 64, 64);
        // "picture" names the 8 x 8 texture in the same package.
        w.String("picture").Int(0).Hex(0).Int(0);
        w.Int(127).Int(127).Int(127).Int(127).Int(0).Float(0).Float(1).Float(0).Float(1);
    };
    world.TypedNode("textureoverlay", "Picture", texture, 0);

    WorldNodeDataDesc text;
    text.drawable = 1;
    // Without this flag the action list below is not written with the node.
    text.actions = 1;
    text.actionList = [](TokenWriter& w)
    {
        // faAlterAlpha on the string itself: overlay (name hash, search mode), alpha 0 to 127 over half a
        // second, offset, style, loop, not relative.
        w.Int(0).ActionRecord(qkNameHash("faAlterAlpha"), kStockActionGroup, -1, 0, 0, 0, 0, 1, 0, 10,
                              0x32368A95);
        // The target hash must match the node name "Title" given to TypedNode, so the fade finds
        // the string it belongs to.
        w.Hex(qkNameHash("Title")).Int(0).Int(0).Int(127).Float(0.5f).Float(0).Int(0).Int(0).Int(0);
    };
    text.behaviourData = [](TokenWriter& w)
    {
        ScreenOverlayBase(w, 300, 60);
        w.Int(128).Int(128).Int(128).Int(0).Int(0).Int(1).Int(0); // transparent until the fade
        w.Int(1).Int(0).Int(0);
        w.Float(0).Int(0).Float(2).Float(1).Float(1).Float(0);
        // The font and string table are looked up by these names in the package, and "TITLE" is
        // the key whose entry in the table is "HELLO".
        w.String("menufont").Int(0).String("menutext").Int(0).String("TITLE");
        w.Int(0).Int(0).Int(0).Int(127).Int(0).Int(0).Int(0);
        w.Int(0).Int(0).Int(0).Int(0).Int(0).Int(0);
        w.Hex(7).Hex(0).Int(0);
    };
    world.TypedNode("stringoverlay", "Title", text, 0);
    world.End();

    const std::string name = "screen";
    // Every entry is keyed by the hash of the same name its record uses, and the world file by the
    // hash of "screen.fetm".
    ASSERT_TRUE(PackageBuilder::WriteFile(
        dir + "/" + name + "_fetm.pc",
        PackageBuilder(16)
            .Add(qkNameHash((name + ".fetm").c_str()), "DATA", world.Binary())
            .Add(qkNameHash("frame"), "TEXR", TextureImage({.format = 1, .width = 16, .height = 16}))
            .Add(qkNameHash("picture"), "TEXR", TextureImage({.format = 1, .width = 8, .height = 8}))
            .Add(qkNameHash("menufont"), "FONT", TableFontImage())
            .Add(qkNameHash("menutext"), "STAB", StringTableImage({{qkNameHash("TITLE"), u"HELLO"}}))
            .Build()));
    ASSERT_TRUE(
        PackageBuilder::WriteFile(dir + "/" + name + "_refm.pc",
                                  PackageBuilder(16).Add(qkNameHash("refs"), "DATA", {1, 2, 3, 4}).Build()));

    std::string output;
    const std::string running = "world screen enters load state 4 (running)";
    // korvo is asked to quit once its output holds the running line; a status of 0 means it then
    // exited by itself.
    const int status =
        RunKorvoUntil({"addsearchpath=" + dir, "world=" + name}, dir + "/out.txt", running, &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find(running), std::string::npos) << output;
    // Each of these phrases in the output would mean a record was read past its data, the string
    // markup failed, the action list failed to read, or heap blocks were left.
    EXPECT_EQ(output.find("exceeds the data left"), std::string::npos) << output;
    EXPECT_EQ(output.find("markup"), std::string::npos) << output;
    EXPECT_EQ(output.find("ReadActionList"), std::string::npos) << output;
    EXPECT_EQ(output.find("allocations live"), std::string::npos) << output;
    std::filesystem::remove_all(dir);
}
