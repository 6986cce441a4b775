// A world source takes a sector of another world source whole: the theatre holds the glyph and symbol
// sectors their own worlds define, and bad include lines stop with their line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "OutputFile.h"
#include "WorldSource.h"

namespace
{
// mkdtemp replaces the XXXXXX in place inside root's buffer, so the returned string is the folder
// actually made; an empty string means it failed.
std::string MakeFolder()
{
    std::string root = (std::filesystem::temp_directory_path() / "contentc-include-XXXXXX").string();
    return mkdtemp(root.data()) ? root : std::string();
}
} // namespace

TEST(ContentcWorldInclude, ASectorOfAnotherWorldJoinsWholeAndBadLinesAreRefused)
{
    const std::string root = MakeFolder();
    ASSERT_FALSE(root.empty());
    // The Glyphs sector has two top-level nodes, a and c, and a has one child, b.
    std::ofstream(root + "/glyphs.world") << "sector World\n  dummy root\n"
                                            "sector Glyphs package=Glyphs\n  dummy a\n    dummy b\n  dummy c\n";
    // nested.world itself has an include line, for the case that refuses to take a sector from a
    // world that includes another.
    std::ofstream(root + "/nested.world") << "sector World\n  dummy root\ninclude glyphs.world sector=Glyphs\n";

    WorldSource world;
    SourceError error;
    // The source text is given directly, but its path puts it in root, and glyphs.world is found
    // there.
    ASSERT_TRUE(ReadWorldSource(root + "/stage.world",
                                "sector World\n  dummy root\ninclude glyphs.world sector=Glyphs\nsector After\n"
                                "  dummy d\n",
                                &world, &error))
        << error.Text();
    // Only the named sector comes across: World from the stage, Glyphs from glyphs.world, then
    // After. The World sector of glyphs.world is not added.
    ASSERT_EQ(world.sectors.size(), 3u);
    EXPECT_EQ(world.sectors[1].name, "Glyphs");
    EXPECT_EQ(world.sectors[1].packagePath, "Glyphs");
    EXPECT_EQ(world.sectors[1].line, 3) << "the include line stands for the sector in later faults";
    ASSERT_EQ(world.sectors[1].nodes.size(), 2u);
    EXPECT_EQ(world.sectors[1].nodes[0]->children.size(), 1u);
    EXPECT_EQ(world.sectors[2].name, "After");

    struct Case
    {
        std::string source;
        std::string message;
    };
    // Each message must match exactly after the path and a colon, and begins with the source line
    // number of the fault.
    const Case cases[] = {
        {"sector World\ninclude glyphs.world sector=Missing\n", "2: 'glyphs.world' has no sector 'Missing'"},
        {"sector Glyphs\ninclude glyphs.world sector=Glyphs\n", "2: sector 'Glyphs' is already in this world"},
        {"sector World\ninclude nested.world sector=World\n", "2: 'nested.world' includes another world"},
        {"sector World\ninclude absent.world sector=World\n", "2: cannot read 'absent.world'"},
        {"sector World\ninclude glyphs.world\n", "2: include wants a file and sector=<name>"},
        {"sector World\n  include glyphs.world sector=Glyphs\n", "2: include line indented"},
        {"sector World\ninclude glyphs.world sector=Glyphs\n  dummy e\n", "3: indent under the sector line"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.source);
        WorldSource bad;
        EXPECT_FALSE(ReadWorldSource(root + "/stage.world", c.source, &bad, &error));
        EXPECT_EQ(error.Text(), root + "/stage.world:" + c.message);
    }
    std::filesystem::remove_all(root);
}

// The theatre world is read from the content source folder compiled into the test.
TEST(ContentcWorldInclude, TheTheatreHoldsTheGlyphAndSymbolSectors)
{
    std::string path = CONTENT_SOURCE_DIR;
    path += "/worlds/W_Theatre.world";
    std::string text;
    ASSERT_TRUE(ReadSourceFile(path, &text));
    WorldSource world;
    SourceError error;
    ASSERT_TRUE(ReadWorldSource(path, text, &world, &error)) << error.Text();
    const WorldSourceSector* glyphs = nullptr;
    const WorldSourceSector* symbols = nullptr;
    for (const WorldSourceSector& sector : world.sectors)
    {
        if (sector.name == "Sector_64PixFont01")
            glyphs = &sector;
        if (sector.name == "Sector_Divezedavorez")
            symbols = &sector;
    }
    ASSERT_NE(glyphs, nullptr);
    ASSERT_NE(symbols, nullptr);
    EXPECT_EQ(glyphs->packagePath, "Sector_64PixFont01") << "the glyphs load from their own package";
    // There are 189 glyphs, each with an outline twin, so 378 nodes.
    EXPECT_EQ(glyphs->nodes.size(), 2u * 189) << "every glyph and its outline twin";
    // Both included sectors start inactive.
    EXPECT_FALSE(glyphs->active);
    EXPECT_FALSE(symbols->active);
}
