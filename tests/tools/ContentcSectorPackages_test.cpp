// contentc: a world loads each sector's package on its own only when every sector names its package.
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
