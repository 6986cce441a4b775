// Framework settings: debug switches from the command line, the game's hooks, and the project and
// default settings copied into the framework's globals.
#include <gtest/gtest.h>

#include "app/ConfigStore.h"
#include "framework/mode/DebugSettings.h"
#include "framework/mode/FrameworkGameHooks.h"
#include "framework/utils/FrameworkSettings.h"

namespace
{
// Tests settings the framework keeps in globals: debug switches merged from a game-supplied record
// and command-line items, game hooks stored by setters, project flags computed from setting rows,
// and default settings with their selector mapping. The debug fixture creates the ConfigStore and
// resets the global DebugSettings before and after each test, because ApplyDebugSettings writes
// into that global record. The other tests reset their globals themselves with
// ResetFrameworkGameHooks or ResetFrameworkSettings at their start and end.
class FrameworkDebugSettings : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ConfigStore::Create();
        *GetDebugSettings() = DebugSettings{};
    }
    void TearDown() override
    {
        ConfigStore::Destroy();
        *GetDebugSettings() = DebugSettings{};
    }
};
} // namespace

TEST_F(FrameworkDebugSettings, CommandLineSwitchesSetBitsOnly)
{
    struct Case
    {
        // Up to three command-line items, the flags the game's record brings, and the flags and
        // player count expected after merging.
        const char* items[3];
        uint16_t gameFlags;
        uint16_t flags;
        int32_t playerCount;
    };
    // Switch names match regardless of case, since skipboot sets kDebugSkipBoot; SkipPlayerCount
    // sets the count and no flag; the game's flags are kept beside the command-line ones, as the
    // last case shows.
    const Case cases[] = {
        {{"SkipFrontEnd", nullptr, nullptr}, 0, kDebugSkipFrontEnd, 1},
        {{"skipboot=0", nullptr, nullptr}, 0, kDebugSkipBoot, 1}, // the value is not read
        {{"SkipPlayerCount=3", nullptr, nullptr}, 0, 0, 3},
        {{nullptr, nullptr, nullptr}, kDebugDisableGameSave, kDebugDisableGameSave, 1},
        {{"DisableKick", "DisableAchievements", "ControlAllUsersFromOnePad"},
         kDebugSkipBoot,
         kDebugSkipBoot | kDebugDisableKick | kDebugDisableAchievements | kDebugControlAllUsersFromOnePad,
         1},
    };
    for (const Case& c : cases)
    {
        ConfigStore::Clear();
        for (const char* item : c.items)
            if (item)
                ConfigStore::AddItem(item);
        DebugSettings game;
        game.flags = c.gameFlags;
        // Copies the game's flags into the global record and adds a bit for each switch given; the
        // player count is 1 unless set, and the transition number comes out as 9 in every case.
        ApplyDebugSettings(&game);
        EXPECT_EQ(GetDebugSettings()->flags, c.flags) << (c.items[0] ? c.items[0] : "none");
        EXPECT_EQ(GetDebugSettings()->playerCount, c.playerCount);
        EXPECT_EQ(GetDebugSettings()->transitionNumber, 9);
        // Applying the global record again re-reads only the command line.
        ApplyDebugSettings(GetDebugSettings());
        // The second pass leaves the flags as they were, so merging the record into itself neither
        // doubles nor drops a bit.
        EXPECT_EQ(GetDebugSettings()->flags, c.flags);
    }
    // Names are looked up by bit index: 0 and 15 are named, 5 has no name, and 16 lies beyond the
    // sixteen flag bits, both giving null.
    EXPECT_STREQ(GetDebugOptionName(0), "SkipBoot");
    EXPECT_STREQ(GetDebugOptionName(15), "DisableAchievements");
    EXPECT_EQ(GetDebugOptionName(5), nullptr);
    EXPECT_EQ(GetDebugOptionName(16), nullptr);
}

TEST(FrameworkGameHooksStore, SettersStoreTheGamesValues)
{
    // Reset first so hook values from another test cannot show.
    ResetFrameworkGameHooks();
    static int marker;
    SetGameSaveFormat(6048, 2);
    SetAchievementCount(12);
    SetNetworkSettings(3000.0f, 5);
    // The fourth argument is what GetMenuCallback returns; the marker's address only identifies
    // it.
    SetStartupHooks(nullptr, nullptr, nullptr, &marker);
    const FrameworkGameHooks& h = GetFrameworkGameHooks();
    EXPECT_EQ(h.gameSaveDataSize, 6048);
    EXPECT_EQ(h.gameSaveFormat, 2);
    EXPECT_EQ(h.achievementCount, 12);
    EXPECT_EQ(h.networkTimeout, 3000.0f);
    EXPECT_EQ(h.networkRetries, 5);
    EXPECT_EQ(GetMenuCallback(), &marker);
    ResetFrameworkGameHooks();
    // Reset sets the callback back to null.
    EXPECT_EQ(GetMenuCallback(), nullptr);
}

TEST(FrameworkProjectSettings, FlagsFromRowsAndOnlyExactOnes)
{
    ResetFrameworkSettings();
    // Reading with null gives the default settings, applied here to produce the default flags.
    ProjectSettingsData defaults = ReadProjectSettings(nullptr);
    ApplyProjectSettings(defaults);
    // Defaults: rows 2, 3, 4, 7 and 16 true: bits 1, 2, 7, 5 and 8.
    EXPECT_EQ(GetProjectFlags(), (1u << 1) | (1u << 2) | (1u << 7) | (1u << 5) | (1u << 8));
    EXPECT_EQ(GetFrameworkSettings().projectValue, 0u);
    EXPECT_EQ(GetFrameworkSettings().projectBytes[0], 10);
    EXPECT_EQ(GetFrameworkSettings().projectBytes[1], 4);
    EXPECT_EQ(GetFrameworkSettings().projectBytes[2], 4);

    struct Case
    {
        int row;
        uint8_t value;
        uint16_t bit;
    };
    // Each case sets one row in an all-zero record; a row counts only when its value is exactly 1,
    // so row 1 set to 2 gives no bit.
    const Case cases[] = {{1, 1, 1u << 0}, {5, 1, 1u << 3}, {6, 1, 1u << 4}, {15, 1, 1u << 6}, {1, 2, 0}};
    for (const Case& c : cases)
    {
        ProjectSettingsData d;
        // Zeroed so the flags come from the one row alone.
        for (uint8_t& r : d.row)
            r = 0;
        d.row[c.row] = c.value;
        ApplyProjectSettings(d);
        EXPECT_EQ(GetProjectFlags(), c.bit) << "row " << c.row << " value " << int(c.value);
    }
    ProjectSettingsData d;
    d.row[16] = 0; // bit 9 from row 17 only when row 16 is false
    d.row[8] = 1;
    // projectValue is copied across unchanged and read back as 77.
    d.projectValue = 77;
    ApplyProjectSettings(d);
    EXPECT_TRUE(GetProjectFlags() & (1u << 9));
    // Bit 8 is clear because row 16 is 0; in the defaults row 16 gave bit 8.
    EXPECT_FALSE(GetProjectFlags() & (1u << 8));
    EXPECT_TRUE(GetProjectFlags() & (1u << 10));
    EXPECT_EQ(GetFrameworkSettings().projectValue, 77u);
    // Reset so later tests start from the default settings.
    ResetFrameworkSettings();
}

TEST(FrameworkDefaultSettings, LevelsCameraAndSelectors)
{
    ResetFrameworkSettings();
    DefaultSettingsData d = ReadDefaultSettings(nullptr);
    EXPECT_EQ(d.levels[0], 0.8f);
    EXPECT_EQ(d.levels[2], 0.6f);
    // Values 0 to 3 move one step round (0 to 1, 1 to 2, 2 to 3, 3 to 0); 4, 9 and -1 pass through
    // unchanged.
    const int32_t map[][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 4}, {9, 9}, {-1, -1}};
    for (const auto& m : map)
        EXPECT_EQ(MapSettingsSelector(m[0]), m[1]) << m[0];
    d.selectors[0] = 3;
    d.selectors[1] = 3;
    d.selectors[2] = 0;
    d.selectors[3] = 0;
    d.cameraEnabled = 0;
    d.levels[3] = 0.25f;
    ApplyDefaultSettings(d);
    const FrameworkSettingsGlobals& g = GetFrameworkSettings();
    // Selectors 0 and 2 are copied as given (3 stays 3, 0 stays 0), while 1 and 3 go through the
    // mapping (3 becomes 0, 0 becomes 1).
    EXPECT_EQ(g.selectors[0], 3);
    EXPECT_EQ(g.selectors[1], 0);
    EXPECT_EQ(g.selectors[2], 0);
    EXPECT_EQ(g.selectors[3], 1);
    EXPECT_EQ(g.cameraEnabled, 0);
    EXPECT_EQ(g.defaultLevels[3], 0.25f);
    ResetFrameworkSettings();
}
