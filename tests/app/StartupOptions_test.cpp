// The option table and the kernel start-up settings.
#include "app/StartupOptions.h"

#include "app/ConfigStore.h"
#include "kernel/qkCommandLine.h"
#include "kernel/qkWindow.h"
#include "kernel/services/qkResourceTable.h"

#include <cstring>
#include <set>
#include <string>
#include <vector>
#include <strings.h>

TEST(StartupOptionTable, HasEveryOptionOnceWithItsDefault)
{
    std::set<std::string> longNames;
    // Long names are lowered before insertion, so the table must be unique regardless of case; 225
    // entries are expected.
    for (const StartupOption& option : g_StartupOptions)
    {
        ASSERT_NE(option.longName, nullptr);
        ASSERT_NE(option.shortName, nullptr);
        std::string lower = option.longName;
        for (char& c : lower)
            c = (char)tolower((unsigned char)c);
        EXPECT_TRUE(longNames.insert(lower).second) << option.longName;
    }
    EXPECT_EQ(longNames.size(), 225u);

    struct Case
    {
        const char* name;
        int32_t value;
    };
    // Look-ups accept short names: "y" and "nqi" read the defaults of yres and noofQuadIndices.
    const Case ints[] = {
        {"xres", 1280},
        {"y", 720},
        {"heapsize", 409600},
        {"initflags", 0x800},
        {"fps", 60},
        {"verboselevel", 5},
        {"maxthreads", 32},
        {"propertytasks", 512},
        {"noofQuadIndices", 500},
        {"nqi", 500},
        {"fullscreen", 1},
        {"enableDebugOutput", 1},
        {"allowMultipleApps", 1},
        {"enableDebugLog", 0},
        {"dispflags", 64},
        {"appglobals", 100},
        {"maxvidinstances", 2},
        {"dfthighestfreq", 1300},
        {"useexehomedir", 1},
        {"maxglyphs", 512},
        {"fixuptime", 85},
        {"behaviourfactories", 256},
        {"reflectionplaneclearmode", 16},
        {"noUserQuit", 0},
    };
    for (const Case& c : ints)
        EXPECT_EQ(StartupOptionInt(c.name), c.value) << c.name;
    EXPECT_FLOAT_EQ(StartupOptionFloat("farclip"), 50000.0f);
    EXPECT_FLOAT_EQ(StartupOptionFloat("dispscale"), 1.0f);
    EXPECT_FLOAT_EQ(StartupOptionFloat("animgraphdeltaepsilon"), 0.005f);
    EXPECT_STREQ(StartupOptionString("worldclass"), "CFMode_World");
    EXPECT_STREQ(StartupOptionString("dps"), "1.0f");
    EXPECT_STREQ(StartupOptionString("windowtitle"), "");
    EXPECT_EQ(StartupOptionString("world"), nullptr);
    EXPECT_EQ(FindStartupOption("nosuchoption"), nullptr);
    // Option look-up ignores case, so "MULTIAPP" finds the same entry as allowMultipleApps.
    EXPECT_EQ(FindStartupOption("MULTIAPP"), FindStartupOption("allowMultipleApps"));
}

TEST(StartupOptionTable, StoreOverridesByLongOrShortName)
{
    ConfigStore::Create();
    // Store items override defaults, and an item under either name is read by a look-up under
    // either name: "y=600" answers "yres".
    ConfigStore::AddItem("noofQuadIndices=9");
    ConfigStore::AddItem("y=600");
    EXPECT_EQ(StartupOptionInt("nqi"), 9);
    EXPECT_EQ(StartupOptionInt("yres"), 600);
    ConfigStore::Destroy();
}

namespace
{
class ParseStartupTest : public ::testing::Test
{
  protected:
    // Settings and window state are process-wide, so they are reset both before and after each
    // test.
    void SetUp() override
    {
        ResetKernelStartupSettings();
        qkResetWindowState();
    }
    void TearDown() override
    {
        qkFreeCommandLine();
        qkSetCommandLineText(nullptr);
        ResetKernelStartupSettings();
        qkResetWindowState();
    }
    // Each call replaces the command line text, splits it into items, then applies the options.
    // The first item is the program name and is not an option.
    void Parse(const char* line)
    {
        qkFreeCommandLine();
        qkSetCommandLineText(line);
        qkParseCommandLine();
        ParseStartupOptions();
    }
};
} // namespace

TEST_F(ParseStartupTest, DefaultsGiveFlags0x900)
{
    Parse("korvo");
    const KernelStartupSettings& s = *GetKernelStartupSettings();
    // The parsed default 0x900 differs from the table's initflags default of 0x800, as the cases
    // below also show.
    EXPECT_EQ(s.initFlags, 0x900u);
    EXPECT_EQ(s.heapSizeKB, 409600);
    EXPECT_EQ(s.legacyAudio, 1);
    EXPECT_EQ(s.dftHighestFrequency, 1300);
    EXPECT_EQ(s.maxVidInstances, 2);
    EXPECT_EQ(s.useWorkingDirectory, 0);
    EXPECT_EQ(s.resourceStreamWindowSize, 65536);
    EXPECT_EQ(s.resourceStreamMaxSharedResources, 1024);
    EXPECT_EQ(s.resourceStreamWindowAlignment, 128);
    EXPECT_FALSE(s.hasDebugLogPath);
}

TEST_F(ParseStartupTest, FlagOptionsTable)
{
    struct Case
    {
        const char* line;
        uint32_t flags;
    };
    // Traces: "nex=1" adds 0x1 to 0x900, while "nex=yes" is not taken and leaves 0x900.
    // "exclusive=0" acts like "nonexclusive", and false/TRUE are read regardless of case. An
    // explicit "if" replaces the whole value ("if=4096" gives 0x1000), and later options still
    // change it ("if=16 dlog" gives 0x10).
    const Case cases[] = {
        {"korvo nonexclusive", 0x901},
        {"korvo nex=1", 0x901},
        {"korvo nex=yes", 0x900},
        {"korvo exclusive=0", 0x901},
        {"korvo ex", 0x900},
        {"korvo nodebugoutput", 0x908},
        {"korvo dOut=false", 0x908},
        {"korvo enableDebugLog=TRUE", 0x800},
        {"korvo dconsole", 0xB00},
        {"korvo multiApp=0", 0x100},
        {"korvo maxHeap=1", 0x904},
        {"korvo if=4096", 0x1000},
        {"korvo if=16 dlog", 0x10},
        {"korvo disk nodisk=1", 0x900},
        {"korvo nex\x95"
         "maxheap",
         0x905},
    };
    for (const Case& c : cases)
    {
        ResetKernelStartupSettings();
        Parse(c.line);
        EXPECT_EQ(GetKernelStartupSettings()->initFlags, c.flags) << c.line;
    }
}

TEST_F(ParseStartupTest, ValuesAndTheirChecks)
{
    // exehome=0 gives useWorkingDirectory 1, and noquit also marks the window state's close as
    // disabled.
    Parse("korvo hs=20480 hsros=64 legaud=0 mdftfreq=80 dfthighf=900 mparts=3 mseqs=4 mvidinsts=1 "
          "exehome=0 dlpth=\"/tmp/logs\" noquit=1");
    const KernelStartupSettings& s = *GetKernelStartupSettings();
    EXPECT_EQ(s.heapSizeKB, 20480);
    EXPECT_EQ(s.heapSizeReserved, 64);
    EXPECT_EQ(s.legacyAudio, 0);
    EXPECT_EQ(s.minMicDftFrequency, 80);
    EXPECT_EQ(s.dftHighestFrequency, 900);
    EXPECT_EQ(s.maxParts, 3);
    EXPECT_EQ(s.maxSeqs, 4);
    EXPECT_EQ(s.maxVidInstances, 1);
    EXPECT_EQ(s.useWorkingDirectory, 1);
    EXPECT_STREQ(s.debugLogPath, "/tmp/logs");
    EXPECT_EQ(s.closeDisabled, 1);
    EXPECT_TRUE(qkGetWindowState()->closeDisabled);

    ResetKernelStartupSettings();
    std::string longPath = "korvo dlpth=" + std::string(300, 'p');
    // s is a reference to the global settings, so it shows this parse. Invalid values keep the
    // defaults: hs=-5 and heapsize=99999999 leave 409600, and mparts=-1 leaves 0. A 300-character
    // log path is refused, so no path is recorded.
    Parse(("korvo hs=-5 mparts=-1 heapsize=99999999 " + longPath).c_str());
    EXPECT_EQ(s.heapSizeKB, 409600);
    EXPECT_EQ(s.maxParts, 0);
    EXPECT_FALSE(s.hasDebugLogPath);
}

TEST_F(ParseStartupTest, ArgvItemsTable)
{
    struct Case
    {
        std::vector<const char*> argv;
        uint32_t flags;
        int32_t heapKB;
        int32_t maxParts;
    };
    const Case cases[] = {
        // The quote stays inside its item: "nex" after it still applies.
        {{"korvo", "windowtitle=x\" maxheap=1", "nex"}, 0x901, 409600, 0},
        {{"korvo", "dlpth=\"/a b", "maxheap", "mparts=2"}, 0x904, 409600, 2},
        // 0x95 inside UTF-8 text is text; a lone one and U+2022 separate.
        {{"korvo", "dlpth=/d/\xC3\x95\x95nex\xE2\x80\xA2maxheap"}, 0x905, 409600, 0},
        // Negative and too small counts keep the default; empty items and pieces are nothing.
        {{"korvo", "hs=-1", "mparts=-3", "", "\x95\x95"}, 0x900, 409600, 0},
        {{"korvo", "hs=16383"}, 0x900, 409600, 0},
        {{"korvo", "hs=16384"}, 0x900, 16384, 0},
    };
    for (const Case& c : cases)
    {
        ResetKernelStartupSettings();
        qkFreeCommandLine();
        // Each argv element is one item, so no quote or separator inside it reaches the next
        // element.
        qkSetCommandLineArgs((int)c.argv.size(), c.argv.data());
        qkParseCommandLine();
        ParseStartupOptions();
        const KernelStartupSettings& s = *GetKernelStartupSettings();
        EXPECT_EQ(s.initFlags, c.flags) << c.argv[1];
        EXPECT_EQ(s.heapSizeKB, c.heapKB) << c.argv[1];
        EXPECT_EQ(s.maxParts, c.maxParts) << c.argv[1];
    }
    // The last case gave no dlpth, so the path is still empty.
    EXPECT_STREQ(GetKernelStartupSettings()->debugLogPath, "");
    ResetKernelStartupSettings();
    // A UTF-8 path with multibyte characters is stored byte for byte.
    const char* utf8[] = {"korvo", "dlpth=/d/\xC3\x95/\xE7\x95\x8C"};
    qkFreeCommandLine();
    qkSetCommandLineArgs(2, utf8);
    qkParseCommandLine();
    ParseStartupOptions();
    EXPECT_STREQ(GetKernelStartupSettings()->debugLogPath, "/d/\xC3\x95/\xE7\x95\x8C");
}

TEST_F(ParseStartupTest, ResourceStreamOptionsReachTheWindowSettings)
{
    // rsws sets the kernel's default window size. rsmsr=-4 and rswa=100 are not taken, so 1024 and
    // 128 stay.
    Parse("korvo rsws=131072 rsmsr=-4 rswa=100");
    const KernelStartupSettings& s = *GetKernelStartupSettings();
    EXPECT_EQ(s.resourceStreamWindowSize, 131072);
    EXPECT_EQ(s.resourceStreamMaxSharedResources, 1024);
    EXPECT_EQ(s.resourceStreamWindowAlignment, 128);
    EXPECT_EQ(qkDefaultWindowSize(), 131072u);
    EXPECT_EQ(qkGlobalAlignment(), 128u);
    ResetKernelStartupSettings();
    // rsws=1 is not taken either, so the default window size stays 65536.
    Parse("korvo rsws=1");
    EXPECT_EQ(qkDefaultWindowSize(), 65536u);
}

TEST_F(ParseStartupTest, CountOptionsOutsideTheirRangeKeepTheDefault)
{
    ConfigStore::Create();
    struct Case
    {
        const char* item;
        const char* option;
        int32_t value;
    };
    // Out-of-range values keep the default: negatives, 99999 for xres, and 4000000000, which does
    // not fit in int32. mofa=0 is within range and is taken.
    const Case cases[] = {
        {"maxtasks=-1", "maxtasks", 256},
        {"mt=100", "maxtasks", 100},
        {"rcfa=-5", "refcountedfactories", 256},
        {"edfa=4000000000", "entitydatafactories", 64},
        {"mofa=0", "modefactories", 0},
        {"mtp=2", "maxtaskpools", 7},
        {"xres=99999", "xres", 1280},
        {"pt=-1", "propertytasks", 512},
        {"appglobals=", "applicationglobals", 0},
    };
    for (const Case& c : cases)
    {
        ConfigStore::Clear();
        ConfigStore::AddItem(c.item);
        EXPECT_EQ(StartupOptionInt(c.option), c.value) << c.item;
    }
    ConfigStore::Destroy();
}

TEST_F(ParseStartupTest, OverlongItemIsRefusedAndTheRestStillApply)
{
    // The item is longer than an item may be and is refused; the following "nex" still adds 0x1.
    std::string line = "korvo if=" + std::string(600, '7') + " nex";
    Parse(line.c_str());
    EXPECT_EQ(GetKernelStartupSettings()->initFlags, 0x901u);
}

TEST(SearchPaths, The32ndIsStoredThe33rdIgnored)
{
    ConfigStore::Create();
    // 33 items are added. ReadSearchPaths returns 32 and fills the table in the order the items
    // were added.
    for (int i = 0; i < 33; ++i)
        ConfigStore::AddItem(("addsearchpath=p" + std::to_string(i)).c_str());
    const char* table[SEARCH_PATH_COUNT] = {};
    EXPECT_EQ(ReadSearchPaths(table), 32);
    EXPECT_STREQ(table[0], "p0");
    EXPECT_STREQ(table[31], "p31");
    ConfigStore::Destroy();
}

TEST_F(ParseStartupTest, HeapSizesBelowTheStartUpLeastStopTheStart)
{
    struct Case
    {
        const char* line;
        bool tooSmall;
        int32_t heapSizeKB;
    };
    // Values under 16384, including 0 and negatives, set heapSizeTooSmall and keep the default.
    // When hs is given twice, the last one is used.
    const Case cases[] = {
        {"korvo heapsize=16383", true, 409600},
        {"korvo hs=0", true, 409600},
        {"korvo hs=-5", true, 409600},
        {"korvo heapsize=16384", false, 16384},
        {"korvo hs=1024 hs=20480", false, 20480},   // the last value counts
        {"korvo heapsize=99999999", false, 409600}, // too large to count in bytes: refused, the default kept
    };
    for (const Case& c : cases)
    {
        ResetKernelStartupSettings();
        Parse(c.line);
        EXPECT_EQ(GetKernelStartupSettings()->heapSizeTooSmall, c.tooSmall) << c.line;
        EXPECT_EQ(GetKernelStartupSettings()->heapSizeKB, c.heapSizeKB) << c.line;
    }
}
