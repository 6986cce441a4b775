// contentc: a world loads each sector's package on its own only when every sector names its package; a
// sector marked "loaded=1" has its package wanted from the start.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "SourceError.h"
#include "WorldCompiler.h"
#include "WorldSource.h"

namespace
{
// The world record's third value (sector packages) in the text form of the compiled world; -1 if absent.
int SectorPackagesOf(const std::string& source)
{
    WorldSource world;
    SourceError error;
    if (!ReadWorldSource("w.world", source, &world, &error))
        return -1;
    const std::vector<uint8_t> bytes = WorldFileBytes(world, true);
    const std::string text(bytes.begin(), bytes.end());
    const size_t at = text.find("\"world\" ");
    if (at == std::string::npos)
        return -1;
    std::istringstream values(text.substr(at + 8));
    int region = 0, flag800 = 0, sectorPackages = -1;
    values >> region >> flag800 >> sectorPackages;
    return sectorPackages;
}

// The forced-loaded word of the named sector's record in the text form (the fourth of its eight flag
// words after the name, the class, the path, the settings and the colours); -1 if absent.
int ForcedOf(const std::string& source, const std::string& sector)
{
    WorldSource world;
    SourceError error;
    if (!ReadWorldSource("w.world", source, &world, &error))
        return -1;
    const std::vector<uint8_t> bytes = WorldFileBytes(world, true);
    const std::string text(bytes.begin(), bytes.end());
    const std::string head = "\"sector\" \"" + sector + "\" ";
    const size_t at = text.find(head);
    if (at == std::string::npos)
        return -1;
    std::istringstream values(text.substr(at + head.size()));
    std::string word;
    for (int i = 0; i < 23 && values >> word; ++i)
    {
    }
    int forced = -1;
    values >> forced;
    return forced;
}
} // namespace

TEST(ContentcSectorPackages, OnlyAWorldWhoseEverySectorNamesItsPackageLoadsThemOnTheirOwn)
{
    struct Case
    {
        const char* source;
        int sectorPackages;
    };
    const Case cases[] = {
        {"sector A package=a\n  dummy d\nsector B package=b\n  dummy e\n", 1},
        {"sector A package=a\n  dummy d\n", 1},
        {"sector A package=a\n  dummy d\nsector B\n  dummy e\n", 0}, // B would look for a package of its own
        {"sector A\n  dummy d\nsector B\n  dummy e\n", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(SectorPackagesOf(c.source), c.sectorPackages);
    }
}

TEST(ContentcSectorPackages, ALoadedSectorIsForcedLoaded)
{
    const std::string source = "sector A package=a\n  dummy d\nsector B package=b loaded=1\n  dummy e\n"
                               "sector C package=c loaded=0\n  dummy f\n";
    EXPECT_EQ(ForcedOf(source, "A"), 0);
    EXPECT_EQ(ForcedOf(source, "B"), 1);
    EXPECT_EQ(ForcedOf(source, "C"), 0);
    WorldSource world;
    SourceError error;
    EXPECT_FALSE(ReadWorldSource("w.world", "sector A package=a loaded=yes\n  dummy d\n", &world, &error));
    EXPECT_EQ(error.Text(), "w.world:1: loaded must be 0 or 1");
}
