// The command line's start in one game: "startgame" chooses the game and skips the front end, an id
// outside the games is refused and leaves the run as it was; "seed" seeds both generators, the same seed
// the same draws.
#include <gtest/gtest.h>

#include <string>

#include "../SeededGameTest.h"
#include "app/ConfigStore.h"
#include "game/app/StartOptions.h"
#include "game/core/PlayModes.h"
#include "game/flow/StartGameChoice.h"
#include "kernel/services/qkLibraryRandom.h"
#include "kernel/services/qkSharedRandom.h"

namespace
{
class StartOptionsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ConfigStore::Create();
        ConfigStore::Clear();
        ClearStartGameChoice();
    }
    void TearDown() override
    {
        ConfigStore::Clear();
        ClearStartGameChoice();
    }
    static bool Has(const char* key)
    {
        int32_t position = 0;
        return ConfigStore::FindEntry(key, &position) != nullptr;
    }

    RandomStateGuard m_random;
};
} // namespace

TEST_F(StartOptionsTest, StartGameChoosesTheGameAndSkipsTheFrontEnd)
{
    const struct
    {
        const char* item;
        bool chosen;
        int32_t game, playMode;
    } cases[] = {
        {"startgame=2", true, 2, kPlayModeIqTest},     // the IQ exam
        {"startgame=3", true, 3, kPlayModeStartUp},    // the first mini-game
        {"startgame=29", true, 29, kPlayModeStartUp},  // the last
        {"startgame=1", false, 0, 0},                  // no game
        {"startgame=30", false, 0, 0},                 // past the games
        {"startgame=-4", false, 0, 0},
        {"startgame=many", false, 0, 0},               // not a number
        {"windowtitle=x", false, 0, 0},                // not given
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.item);
        ConfigStore::Clear();
        ClearStartGameChoice();
        ConfigStore::AddItem(c.item);
        ApplyStartOptions();
        StartGameChoice choice = {-1, -1};
        EXPECT_EQ(GetStartGameChoice(&choice), c.chosen);
        EXPECT_EQ(Has("SkipFrontEnd"), c.chosen);
        if (c.chosen)
        {
            EXPECT_EQ(choice.gameId, c.game);
            EXPECT_EQ(choice.playMode, c.playMode);
        }
    }
}

TEST_F(StartOptionsTest, TheSameSeedGivesTheSameDrawsAndAnotherSeedOthers)
{
    auto drawsAfter = [](const char* item)
    {
        ConfigStore::Clear();
        qkSeedLibraryRandom(777); // whatever ran before
        qkSeedSharedRandom(888);
        if (item)
            ConfigStore::AddItem(item);
        ApplyStartOptions();
        std::string draws;
        for (int i = 0; i < 6; ++i)
            draws += std::to_string(qkLibraryRandom()) + "/" + std::to_string(qkSharedRandom()) + " ";
        return draws;
    };
    const std::string one = drawsAfter("seed=1");
    EXPECT_EQ(drawsAfter("seed=1"), one);
    EXPECT_NE(drawsAfter("seed=2"), one);
    EXPECT_NE(drawsAfter(nullptr), one) << "without a seed the generators go on as they were";
    EXPECT_FALSE(GetStartGameChoice(nullptr)) << "a seed alone chooses no game";
}
