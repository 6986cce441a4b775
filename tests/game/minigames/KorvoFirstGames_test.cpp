// korvo in this process started in Sums and in Opposites through the start game choice: the level is
// ready once for the chosen game, its questions are generated and logged, and the run ends cleanly.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "../KorvoInProcess.h"
#include "game/GameState.h"
#include "game/StartGameChoice.h"
#include "game/minigames/QuestionLog.h"
#include "game/play/AnswerChoices.h"
#include "game/play/GamePlayer.h"
#include "game/play/MiniGame.h"
#include "game/play/RoundState.h"
#include "game/play/WStringList.h"
#include "game/play/WordDatabases.h"
#include "kernel/services/qkLog.h"
#include "platform/input/plInput.h"
#include "platform/plVirtualKey.h"

namespace
{
// Plays on by the keyboard: in the answers, right then Enter picks an item; at the reveal, Enter goes on.
// The run ends once `questions` questions are over.
struct FirstGamePlay
{
    int32_t questions = 2;
    int keys[2] = {0, 0};
    int keyCount = 0;
    int keyFrame = 0;
    bool started = false; // the counter seen at 0: the one of an earlier run is not this run's
};

bool PlayByKeys(KorvoInProcessRun* run, int, DisplayManager*)
{
    auto* play = static_cast<FirstGamePlay*>(run->user);
    plInputInjectFocus(true);
    if (play->keyCount > 0)
    {
        // Each key is held four frames so the input's poll sees it, then let go for four.
        const int key = play->keys[0];
        if (play->keyFrame == 0)
            plInputInjectKey(key, true);
        else if (play->keyFrame == 4)
            plInputInjectKey(key, false);
        if (++play->keyFrame == 8)
        {
            play->keys[0] = play->keys[1];
            --play->keyCount;
            play->keyFrame = 0;
        }
        return false;
    }
    GameState* state = GameState::Instance();
    RoundState* round = RoundState::View(RoundState::Instance());
    if (!round)
        return false;
    if (!play->started)
    {
        play->started = state->GetQuestionCounter() == 0 && round->state == kSceneAnswering;
        if (!play->started)
            return false;
    }
    if (state->GetQuestionCounter() >= play->questions)
        return true;
    if (round->state == kSceneAnswering)
    {
        play->keys[0] = PL_VK_RIGHT;
        play->keys[1] = PL_VK_RETURN;
        play->keyCount = 2;
    }
    else if (round->state == kSceneReveal)
    {
        play->keys[0] = PL_VK_RETURN;
        play->keyCount = 1;
    }
    return false;
}

std::string KfgReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

size_t KfgCountOf(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The lines after `from` that start with `prefix`, without it.
std::vector<std::string> KfgLinesAfter(const std::string& text, size_t from, const std::string& prefix)
{
    std::vector<std::string> lines;
    for (size_t at = text.find(prefix, from); at != std::string::npos; at = text.find(prefix, at + 1))
    {
        const size_t start = at + prefix.size();
        size_t end = text.find_first_of("\r\n", start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    }
    return lines;
}

// Runs korvo straight into the game; the debug log's text, empty when the run did not start.
std::string RunFirstGame(int32_t gameId, KorvoInProcessRun* run, FirstGamePlay* play)
{
    run->frame = PlayByKeys;
    run->user = play;
    run->seconds = 70;
    std::string home = (std::filesystem::temp_directory_path() / "korvo-firstgames-XXXXXX").string();
    if (!mkdtemp(home.data()))
        return std::string();
    EXPECT_TRUE(ChooseStartGame(gameId));
    // A fresh process has no log folder yet: the start-up puts the logs in this run's save folder.
    qkSetLogFolder("");
    const bool ran = RunKorvoInProcess(run, {"SkipFrontEnd", "enableDebugLog=1"}, {}, &home);
    ClearStartGameChoice();
    std::string text;
    // The log lies in the save folder under the user data home.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home))
        if (ran && entry.path().filename() == "debugLog.txt")
            text = KfgReadText(entry.path().string());
    std::filesystem::remove_all(home);
    return text;
}
} // namespace

namespace
{
// The first question answered right by the arrows and Enter, the second left alone.
struct RightThenAlone
{
    FirstGamePlay keys;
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
    FirstGamePlay& k = play->keys;
    plInputInjectFocus(true);
    if (k.keyCount > 0)
    {
        if (k.keyFrame == 0)
            plInputInjectKey(k.keys[0], true);
        else if (k.keyFrame == 4)
            plInputInjectKey(k.keys[0], false);
        if (++k.keyFrame == 8)
        {
            k.keys[0] = k.keys[1];
            --k.keyCount;
            k.keyFrame = 0;
        }
        return false;
    }
    GameState* state = GameState::Instance();
    RoundState* round = RoundState::View(RoundState::Instance());
    GamePlayer* player = state->GetActivePlayer();
    if (!round || !player)
        return false;
    if (!k.started)
    {
        k.started = state->GetQuestionCounter() == 0 && round->state == kSceneAnswering;
        if (!k.started)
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
        k.keys[0] = at == right ? PL_VK_RETURN : at < right ? PL_VK_RIGHT : PL_VK_LEFT;
        k.keyCount = 1;
    }
    else if (round->state == kSceneReveal)
    {
        k.keys[0] = PL_VK_RETURN;
        k.keyCount = 1;
    }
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
    FirstGamePlay play;
    const std::string text = RunFirstGame(9, &run, &play);
    ASSERT_FALSE(text.empty()) << "no window or no debug log";
    EXPECT_EQ(run.failure, "");
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(KfgCountOf(text, "GameLevelMode: level ready (game 9)"), 1u) << text;
    const size_t ready = text.find("GameLevelMode: level ready (game 9)");
    ASSERT_NE(ready, std::string::npos) << text;
    const std::vector<std::string> answers = KfgLinesAfter(text, ready, "question NUM_SUMS: ");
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
    FirstGamePlay play;
    const std::string text = RunFirstGame(7, &run, &play);
    ASSERT_FALSE(text.empty()) << "no window or no debug log";
    EXPECT_EQ(run.failure, "");
    EXPECT_EQ(KfgCountOf(text, "GameLevelMode: level ready (game 7)"), 1u) << text;
    const size_t ready = text.find("GameLevelMode: level ready (game 7)");
    ASSERT_NE(ready, std::string::npos) << text;
    const std::vector<std::string> lines = KfgLinesAfter(text, ready, "question LNG_OPPOSITES: ");
    ASSERT_GE(lines.size(), 2u) << text;

    // The file's pairs: every draw counts a use of three pairs, and the least used becomes the next cue,
    // so enough draws name every pair of a section as a cue.
    const std::string file =
        KfgReadText(std::string(KORVO_CONTENT_DIR) + "/gamedata/databases/Eu_opposites_e.ini");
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
