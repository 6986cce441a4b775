// korvo in this process started in Hare and Tortoise, Lineup and Jungle Japes through the start game
// choice: the level is ready once, its questions are logged with the answers they expect, and the run
// ends cleanly.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "../KorvoPlayByKeys.h"

namespace
{
struct VisCase
{
    int32_t gameId;
    const char* name;
    size_t items;       // items each question expects
    int32_t itemsBelow; // every item number is below this
};

void VisExpectQuestions(const VisCase& c)
{
    // Enter on each expected item in turn.
    KpkPlay play;
    play.answer = KpkAnswer::ExpectedItems;
    std::string text;
    const std::vector<std::string> lines = KpkPlayQuestions(c.gameId, c.name, play, &text);
    ASSERT_GE(lines.size(), 2u) << text;
    for (const std::string& line : lines)
    {
        const std::vector<int32_t> items = QlItems(line);
        ASSERT_EQ(items.size(), c.items) << line;
        EXPECT_EQ(std::set<int32_t>(items.begin(), items.end()).size(), c.items) << line;
        for (int32_t item : items)
        {
            EXPECT_GE(item, 0) << line;
            EXPECT_LT(item, c.itemsBelow) << line;
        }
    }
}
} // namespace

TEST(KorvoVisualGames, HareAndTortoiseLogsOneRunnerPerRace)
{
    VisExpectQuestions({27, "VIS_HAREANDTORTOISE", 1, 2});
}

TEST(KorvoVisualGames, LineupLogsOneFigurePerQuestion)
{
    VisExpectQuestions({28, "VIS_LINEUP", 1, 4});
}

// At the first difficulty only the four asked masks are in play.
TEST(KorvoVisualGames, JungleJapesLogsFourDifferentMasks)
{
    VisExpectQuestions({29, "VIS_JUNGLE_JAPES", 4, 4});
}
