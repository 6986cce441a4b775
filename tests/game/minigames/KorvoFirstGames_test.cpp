// korvo in this process started in Sums and in Opposites through the start game choice: the level is
// ready once for the chosen game, its questions are generated and logged, and the run ends cleanly.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "KorvoPlayByKeys.h"
#include "game/play/QuestionLog.h"
#include "game/play/AnswerChoices.h"
#include "game/play/GamePlayer.h"
#include "game/core/WStringList.h"
#include "game/data/WordDatabases.h"

TEST(KorvoFirstGames, SumsStartsThroughTheChoiceAndLogsItsQuestions)
{
    KorvoInProcessRun run;
    KpkPlay play;
    const std::string text = KpkRunGame(9, &run, &play);
    ASSERT_FALSE(text.empty()) << "no window or no debug log";
    EXPECT_EQ(run.failure, "");
    EXPECT_TRUE(run.finished);
    ASSERT_NE(text.find(KpkReadyLine(9)), std::string::npos) << text;
    const std::vector<std::string> answers = KpkQuestions(text, 9, "NUM_SUMS");
    ASSERT_GE(answers.size(), 2u) << text;
    for (const std::string& a : answers)
    {
        ASSERT_FALSE(a.empty());
        EXPECT_EQ(a.find_first_not_of("0123456789"), std::string::npos) << a;
        EXPECT_GE(std::atoi(a.c_str()), 1) << a;
    }
}

TEST(KorvoFirstGames, OppositesLogsPairsOfTheWordFile)
{
    KorvoInProcessRun run;
    KpkPlay play;
    const std::string text = KpkRunGame(7, &run, &play);
    ASSERT_FALSE(text.empty()) << "no window or no debug log";
    EXPECT_EQ(run.failure, "");
    ASSERT_NE(text.find(KpkReadyLine(7)), std::string::npos) << text;
    const std::vector<std::string> lines = KpkQuestions(text, 7, "LNG_OPPOSITES");
    ASSERT_GE(lines.size(), 2u) << text;

    // The file's pairs: every draw counts a use of three pairs, and the least used becomes the next cue,
    // so enough draws name every pair of a section as a cue.
    const std::string file =
        KpkReadText(std::string(KORVO_CONTENT_DIR) + "/gamedata/databases/Eu_opposites_e.ini");
    ASSERT_FALSE(file.empty());
    LoadWordDatabaseBytes(kOppositesFileId, reinterpret_cast<const uint8_t*>(file.data()),
                          uint32_t(file.size()));
    std::set<std::string> pairs;
    for (int32_t s = 0; s < kOppositeSections; ++s)
    {
        std::set<std::string> cues;
        for (int32_t i = 0; i < 40 * GetOppositePairCount(s); ++i)
        {
            WStringList words = BuildOppositesQuestion(s);
            if (words.Size() == 4)
                cues.insert(QuestionLogText(words.At(0)) + ", " + QuestionLogText(words.At(1)));
            // A pair is asked either way round: the game's line may name it in the other order.
            if (words.Size() == 4)
                pairs.insert(QuestionLogText(words.At(1)) + ", " + QuestionLogText(words.At(0)));
        }
        EXPECT_EQ(cues.size(), size_t(GetOppositePairCount(s))) << "section " << s << ": not every pair drawn";
        pairs.insert(cues.begin(), cues.end());
    }
    UnloadWordDatabases();
    for (const std::string& line : lines)
        EXPECT_EQ(pairs.count(line), 1u) << line;
}
