// korvo in this process started in Equilibrium, Symbol sums and Number relationships through the start
// game choice: the level is ready once for the chosen game, its questions are logged with their answers
// in plain digits, and the run ends cleanly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../../KorvoInProcess.h"
#include "game/GameState.h"
#include "game/StartGameChoice.h"
#include "game/play/MiniGame.h"
#include "game/play/RoundState.h"
#include "kernel/services/qkLog.h"
#include "platform/input/plInput.h"
#include "platform/plVirtualKey.h"

namespace
{
// Plays on by the keyboard: in the answers, right then Enter picks an item; at the reveal, Enter goes on.
// The run ends once two questions are over.
struct KnpPlay
{
    int32_t questions = 2;
    int keys[2] = {0, 0};
    int keyCount = 0;
    int keyFrame = 0;
    bool started = false; // the counter seen at 0: the one of an earlier run is not this run's
};

bool KnpPlayByKeys(KorvoInProcessRun* run, int, DisplayManager*)
{
    auto* play = static_cast<KnpPlay*>(run->user);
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

std::string KnpReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

size_t KnpCountOf(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Runs korvo straight into the game; the debug log's text, empty when the run did not start.
std::string KnpRunGame(int32_t gameId, KorvoInProcessRun* run, KnpPlay* play)
{
    run->frame = KnpPlayByKeys;
    run->user = play;
    run->seconds = 70;
    std::string home = (std::filesystem::temp_directory_path() / "korvo-numberpictures-XXXXXX").string();
    if (!mkdtemp(home.data()))
        return std::string();
    EXPECT_TRUE(ChooseStartGame(gameId));
    // A fresh process has no log folder yet: the start-up puts the logs in this run's save folder.
    qkSetLogFolder("");
    const bool ran = RunKorvoInProcess(run, {"SkipFrontEnd", "enableDebugLog=1"}, {}, &home);
    ClearStartGameChoice();
    std::string text;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home))
        if (ran && entry.path().filename() == "debugLog.txt")
            text = KnpReadText(entry.path().string());
    std::filesystem::remove_all(home);
    return text;
}

struct KnpCase
{
    int32_t gameId;
    const char* name;
};

void PrintTo(const KnpCase& c, std::ostream* out)
{
    *out << c.name;
}

class KorvoNumberPictures : public ::testing::TestWithParam<KnpCase>
{
};
} // namespace

TEST_P(KorvoNumberPictures, StartsThroughTheChoiceAndLogsItsQuestions)
{
    const KnpCase& c = GetParam();
    KorvoInProcessRun run;
    KnpPlay play;
    const std::string text = KnpRunGame(c.gameId, &run, &play);
    ASSERT_FALSE(text.empty()) << "no window or no debug log";
    EXPECT_EQ(run.failure, "");
    EXPECT_TRUE(run.finished);
    const std::string ready = "GameLevelMode: level ready (game " + std::to_string(c.gameId) + ")";
    EXPECT_EQ(KnpCountOf(text, ready), 1u) << text;
    const size_t at = text.find(ready);
    ASSERT_NE(at, std::string::npos) << text;
    const std::string prefix = std::string("question ") + c.name + ": ";
    std::vector<std::string> answers;
    for (size_t p = text.find(prefix, at); p != std::string::npos; p = text.find(prefix, p + 1))
    {
        const size_t start = p + prefix.size();
        answers.push_back(text.substr(start, text.find_first_of("\r\n", start) - start));
    }
    ASSERT_GE(answers.size(), 2u) << text;
    for (size_t i = 0; i < answers.size(); ++i)
    {
        const std::string& a = answers[i];
        ASSERT_FALSE(a.empty());
        EXPECT_EQ(a.find_first_not_of("0123456789"), std::string::npos) << a;
        if (i < 2)
            EXPECT_GE(std::atoi(a.c_str()), 1) << a;
    }
}

INSTANTIATE_TEST_SUITE_P(Games, KorvoNumberPictures,
                         ::testing::Values(KnpCase{16, "NUM_EQUILIBRIUM"}, KnpCase{15, "NUM_SYMSUMS"},
                                           KnpCase{14, "NUM_NUMBERRELATIONSHIPS"}));
