// korvo in this process started in Sums and in Opposites through the start game choice: the level is
// ready once for the chosen game, its questions are generated and logged, and the run ends cleanly.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "KorvoPlayByKeys.h"
#include "game/minigames/QuestionLog.h"
#include "game/play/AnswerChoices.h"
#include "game/play/GamePlayer.h"
#include "game/play/WStringList.h"
#include "game/play/WordDatabases.h"

namespace
{
// The first question answered right by the arrows and Enter, the second left alone.
struct RightThenAlone
{
    KpkPlay keys;
    int32_t pointsBefore = -1;
    int32_t pointsAfter = -1;
    float rightElapsed = -1.0f;
    int32_t firstResult = -1;
    int32_t secondResult = -1;
    float secondElapsed = -1.0f;
    int32_t lastState = -1;
};

bool AnswerRightThenWait(KorvoInProcessRun* run, int, DisplayManager*)
{
    auto* play = static_cast<RightThenAlone*>(run->user);
    KpkPlay& k = play->keys;
    if (KpkPressQueued(&k))
        return false;
    GameState* state = GameState::Instance();
    RoundState* round = RoundState::View(RoundState::Instance());
    GamePlayer* player = state->GetActivePlayer();
    if (!round || !player)
        return false;
    if (!k.started)
    {
        if (!KpkStarted(&k, state, round))
            return false;
        play->pointsBefore = player->GetPoints() + player->GetBonus();
    }
    const int32_t question = state->GetQuestionCounter();
    if (round->state != play->lastState && round->state == kSceneResult)
    {
        if (question == 0)
            play->firstResult = round->result, play->rightElapsed = round->elapsed;
        else if (question == 1)
            play->secondResult = round->result, play->secondElapsed = round->elapsed;
    }
    play->lastState = round->state;
    if (question == 1 && play->pointsAfter < 0)
        play->pointsAfter = player->GetPoints() + player->GetBonus();
    if (question >= 2)
        return true;
    if (round->state == kSceneAnswering && question == 0)
    {
        AnswerChoices* choices = AnswerChoices::Instance();
        const int32_t right = choices->FindItemListedFor(0);
        const int32_t at = choices->HasSelection() ? choices->GetSelection() : -1;
        KpkQueue(&k, at == right ? PL_VK_RETURN : at < right ? PL_VK_RIGHT : PL_VK_LEFT);
    }
    else if (round->state == kSceneReveal)
        KpkQueue(&k, PL_VK_RETURN);
    return false;
}
} // namespace

// In the running game the arrows and Enter pick the logged answer: 100 points and the time bonus; a
// question left alone times out at 15 s.
TEST(KorvoFirstGames, SumsRightAnswerScoresAndALeftQuestionTimesOut)
{
    KorvoInProcessRun run;
    RightThenAlone play;
    run.frame = AnswerRightThenWait;
    run.user = &play;
    run.seconds = 70;
    ASSERT_TRUE(ChooseStartGame(9));
    const bool ran = RunKorvoInProcess(&run, {"SkipFrontEnd"});
    ClearStartGameChoice();
    ASSERT_TRUE(ran) << "no window";
    EXPECT_EQ(run.failure, "");
    EXPECT_EQ(play.firstResult, kRoundResultCorrect);
    ASSERT_GE(play.rightElapsed, 0.0f);
    EXPECT_EQ(play.pointsAfter - play.pointsBefore, 100 + AnswerTimeBonus(play.rightElapsed, 15.0f));
    EXPECT_EQ(play.secondResult, kRoundResultTimedOut);
    EXPECT_NEAR(play.secondElapsed, 15.0f, 0.1f);
}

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
