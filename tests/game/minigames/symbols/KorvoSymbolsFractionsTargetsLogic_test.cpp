// korvo in this process started in Symbols, Fractions, Target practice and Logic odd one out through the
// start game choice: the level is ready once for the chosen game, and its questions are generated and
// logged as the game asks them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <numeric>
#include <regex>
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
struct KsftPlay
{
    int32_t questions = 2;
    int keys[2] = {0, 0};
    int keyCount = 0;
    int keyFrame = 0;
    bool started = false;
};

bool KsftPlayByKeys(KorvoInProcessRun* run, int, DisplayManager*)
{
    auto* play = static_cast<KsftPlay*>(run->user);
    plInputInjectFocus(true);
    if (play->keyCount > 0)
    {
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

// Runs korvo straight into the game; the debug log's text, empty when the run did not start.
std::string KsftRunGame(int32_t gameId, KorvoInProcessRun* run)
{
    static KsftPlay play;
    play = KsftPlay();
    run->frame = KsftPlayByKeys;
    run->user = &play;
    run->seconds = 70;
    std::string home = (std::filesystem::temp_directory_path() / "korvo-ksft-XXXXXX").string();
    if (!mkdtemp(home.data()))
        return std::string();
    EXPECT_TRUE(ChooseStartGame(gameId));
    qkSetLogFolder("");
    const bool ran = RunKorvoInProcess(run, {"SkipFrontEnd", "enableDebugLog=1"}, {}, &home);
    ClearStartGameChoice();
    std::string text;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home))
        if (ran && entry.path().filename() == "debugLog.txt")
        {
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream all;
            all << in.rdbuf();
            text = all.str();
        }
    std::filesystem::remove_all(home);
    return text;
}

// The question lines after the level's ready line, without their prefix; the ready line must be there once.
std::vector<std::string> KsftQuestions(int32_t gameId, const char* name)
{
    KorvoInProcessRun run;
    const std::string text = KsftRunGame(gameId, &run);
    EXPECT_FALSE(text.empty()) << "no window or no debug log";
    EXPECT_EQ(run.failure, "");
    EXPECT_TRUE(run.finished);
    const std::string ready = "GameLevelMode: level ready (game " + std::to_string(gameId) + ")";
    size_t count = 0;
    for (size_t at = text.find(ready); at != std::string::npos; at = text.find(ready, at + 1))
        ++count;
    EXPECT_EQ(count, 1u) << text;
    std::vector<std::string> lines;
    const size_t from = text.find(ready);
    if (from == std::string::npos)
        return lines;
    const std::string prefix = std::string("question ") + name + ": ";
    for (size_t at = text.find(prefix, from); at != std::string::npos; at = text.find(prefix, at + 1))
    {
        const size_t start = at + prefix.size();
        const size_t end = text.find_first_of("\r\n", start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    }
    EXPECT_GE(lines.size(), 2u) << text;
    return lines;
}
} // namespace

TEST(KorvoSymbolsFractionsTargetsLogic, SymbolsLogsOneSign)
{
    for (const std::string& line : KsftQuestions(10, "NUM_SYMBOLS"))
        EXPECT_TRUE(line == "+" || line == "-" || line == "*" || line == "\\") << line;
}

TEST(KorvoSymbolsFractionsTargetsLogic, FractionsLogsAValue)
{
    const std::regex value("[0-9]+/[0-9]+|[0-9]*\\.[0-9]+|[0-9]+%");
    for (const std::string& line : KsftQuestions(13, "NUM_FRACTIONS"))
        EXPECT_TRUE(std::regex_match(line, value)) << line;
}

TEST(KorvoSymbolsFractionsTargetsLogic, TargetPracticeLogsMultiplesOfOneNumber)
{
    for (const std::string& line : KsftQuestions(11, "NUM_TARGET_PRACTICE"))
    {
        std::vector<int32_t> numbers;
        std::stringstream in(line);
        std::string item;
        while (std::getline(in, item, ','))
        {
            const size_t at = item.find("<0x4800>");
            ASSERT_NE(at, std::string::npos) << line;
            numbers.push_back(std::atoi(item.c_str() + at + 8));
        }
        ASSERT_GE(numbers.size(), 1u) << line;
        ASSERT_LE(numbers.size(), 3u) << line;
        int32_t common = 0;
        for (int32_t n : numbers)
            common = std::gcd(common, n);
        EXPECT_GE(common, 2) << line;
    }
}

TEST(KorvoSymbolsFractionsTargetsLogic, LogicOddOneOutLogsACard)
{
    const std::regex card("#[0-6]");
    for (const std::string& line : KsftQuestions(26, "LGC_ODD_ONE_OUT"))
        EXPECT_TRUE(std::regex_match(line, card)) << line;
}
