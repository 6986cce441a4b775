// korvo in this process started in each symbol logic game through the start game choice: the level is
// ready once for the chosen game, its questions are generated and logged with their markup, and the run
// ends cleanly.
#include <gtest/gtest.h>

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
struct SymbolLogicPlay
{
    int32_t questions = 2;
    int keys[2] = {0, 0};
    int keyCount = 0;
    int keyFrame = 0;
    bool started = false; // the counter seen at 0: the one of an earlier run is not this run's
};

bool SymbolLogicPlayByKeys(KorvoInProcessRun* run, int, DisplayManager*)
{
    auto* play = static_cast<SymbolLogicPlay*>(run->user);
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

std::string SymbolLogicReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The lines after `from` that start with `prefix`, without it.
std::vector<std::string> SymbolLogicLinesAfter(const std::string& text, size_t from,
                                               const std::string& prefix)
{
    std::vector<std::string> lines;
    for (size_t at = text.find(prefix, from); at != std::string::npos; at = text.find(prefix, at + 1))
    {
        const size_t start = at + prefix.size();
        const size_t end = text.find_first_of("\r\n", start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    }
    return lines;
}

// Runs korvo straight into the game; the debug log's text, empty when the run did not start.
std::string SymbolLogicRun(int32_t gameId, KorvoInProcessRun* run, SymbolLogicPlay* play)
{
    run->frame = SymbolLogicPlayByKeys;
    run->user = play;
    run->seconds = 70;
    std::string home = (std::filesystem::temp_directory_path() / "korvo-symbollogic-XXXXXX").string();
    if (!mkdtemp(home.data()))
        return std::string();
    EXPECT_TRUE(ChooseStartGame(gameId));
    qkSetLogFolder(""); // a fresh process has no log folder yet: the logs go in this run's save folder
    const bool ran = RunKorvoInProcess(run, {"SkipFrontEnd", "enableDebugLog=1"}, {}, &home);
    ClearStartGameChoice();
    std::string text;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home))
        if (ran && entry.path().filename() == "debugLog.txt")
            text = SymbolLogicReadText(entry.path().string());
    std::filesystem::remove_all(home);
    return text;
}

struct SymbolLogicCase
{
    int32_t gameId;
    const char* name;
};

class KorvoSymbolLogicGames : public ::testing::TestWithParam<SymbolLogicCase>
{
};
} // namespace

TEST_P(KorvoSymbolLogicGames, StartsThroughTheChoiceAndLogsItsQuestions)
{
    const SymbolLogicCase c = GetParam();
    KorvoInProcessRun run;
    SymbolLogicPlay play;
    const std::string text = SymbolLogicRun(c.gameId, &run, &play);
    ASSERT_FALSE(text.empty()) << "no window or no debug log";
    EXPECT_EQ(run.failure, "");
    EXPECT_TRUE(run.finished);
    const std::string ready = "GameLevelMode: level ready (game " + std::to_string(c.gameId) + ")";
    const size_t at = text.find(ready);
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.find(ready, at + 1), std::string::npos) << "ready twice";
    const std::vector<std::string> lines =
        SymbolLogicLinesAfter(text, at, std::string("question ") + c.name + ": ");
    ASSERT_GE(lines.size(), 2u) << text;
    for (const std::string& line : lines)
    {
        // One answer of markup and glyph codes.
        ASSERT_FALSE(line.empty());
        EXPECT_EQ(line.rfind("<0x", 0), 0u) << line;
        EXPECT_EQ(line.find(','), std::string::npos) << line;
        if (c.gameId == 21)
        {
            const bool blob = line.size() >= 16 && line.compare(line.size() - 8, 8, "<0x400C>") == 0 &&
                              (line.compare(line.size() - 16, 8, "<0x4802>") == 0 ||
                               line.compare(line.size() - 16, 8, "<0x4803>") == 0 ||
                               line.compare(line.size() - 16, 8, "<0x4804>") == 0);
            EXPECT_TRUE(blob) << line << ": a red, green or blue blob";
        }
        if (c.gameId == 22)
            EXPECT_EQ(line.rfind("<0x480C>", 0), 0u) << line << ": glyph style 2 first";
    }
}

INSTANTIATE_TEST_SUITE_P(EachGame, KorvoSymbolLogicGames,
                         ::testing::Values(SymbolLogicCase{20, "LGC_CHAIN_REACTION"},
                                           SymbolLogicCase{22, "LGC_DECODER"},
                                           SymbolLogicCase{25, "LGC_DIVEZEDAVOREZ"},
                                           SymbolLogicCase{21, "LGC_ALCHEMY"}),
                         [](const ::testing::TestParamInfo<SymbolLogicCase>& info)
                         { return std::string("Game") + std::to_string(info.param.gameId); });
