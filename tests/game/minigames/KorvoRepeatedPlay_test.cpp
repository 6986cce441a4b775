// korvo run in this process again and again straight into a game and quit while a question is up: each
// run's games, props and texts go with that run's level, so no later run starts on a spoilt heap.
#include <gtest/gtest.h>

#include <string>

#include "KorvoPlayByKeys.h"

TEST(KorvoRepeatedPlay, QuittingInsideAGameLeavesTheNextRunsHeapSound)
{
    // A word game and Sums in turn: both put texts on boxes; the quit comes with a question up.
    constexpr int32_t kRpGames[] = {8, 9};
    constexpr int kRpRuns = 8;
    for (int i = 0; i < kRpRuns; ++i)
    {
        const int32_t game = kRpGames[i % 2];
        KorvoInProcessRun run;
        KpkPlay play;
        play.questions = 1;
        const std::string text = KpkRunGame(game, &run, &play);
        ASSERT_FALSE(text.empty()) << "run " << i << ": no window or no debug log";
        ASSERT_EQ(run.failure, "") << "run " << i;
        ASSERT_TRUE(run.finished) << "run " << i;
        EXPECT_NE(text.find(KpkReadyLine(game)), std::string::npos) << "run " << i;
    }
}
