// korvo in this process started in Hare and Tortoise, Lineup and Jungle Japes through the start game
// choice: the level is ready once, its questions are logged with the answers they expect, and the run
// ends cleanly.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../../KorvoInProcess.h"
#include "game/GameState.h"
#include "game/StartGameChoice.h"
#include "game/play/AnswerChoices.h"
#include "game/play/AnswerItem.h"
#include "game/play/MiniGame.h"
#include "game/play/RoundState.h"
#include "kernel/services/qkLog.h"
#include "platform/input/plInput.h"
#include "platform/plVirtualKey.h"

namespace
{
// Plays on by the keyboard: in the answers, Enter on each expected item in turn; at the reveal, Enter goes
// on.
// The run ends once `questions` questions are over.
struct VisPlay
{
    int32_t questions = 2;
    int keys[2] = {0, 0};
    int keyCount = 0;
    int keyFrame = 0;
    bool started = false; // the counter seen at 0: the one of an earlier run is not this run's
};

bool VisPlayByKeys(KorvoInProcessRun* run, int, DisplayManager*)
{
    auto* play = static_cast<VisPlay*>(run->user);
    plInputInjectFocus(true);
    if (play->keyCount > 0)
    {
        // Each key is held four frames so the input's poll sees it, then let go for four.
        if (play->keyFrame == 0)
            plInputInjectKey(play->keys[0], true);
        else if (play->keyFrame == 4)
            plInputInjectKey(play->keys[0], false);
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
        // An arrow takes the selection from the pointer; then the next expected item is selected and
        // Enter pressed once it stands ready (masks that pop away are waited for).
        AnswerChoices* choices = AnswerChoices::Instance();
        const int32_t target = choices->FindItemListedFor(choices->GetFoundCount());
        const int32_t at = choices->HasSelection() ? choices->GetSelection() : -1;
        play->keys[0] = 0;
        if (at < 0 || target == kNoAnswerForNumber)
            play->keys[0] = PL_VK_RIGHT;
        else if (at != target)
            choices->SetSelection(target);
        else if (choices->GetItem(target)->GetState() == kAnswerItemReady)
            play->keys[0] = PL_VK_RETURN;
        play->keyCount = play->keys[0] ? 1 : 0;
    }
    else if (round->state == kSceneReveal)
    {
        play->keys[0] = PL_VK_RETURN;
        play->keyCount = 1;
    }
    return false;
}

std::string VisReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The lines after `from` that start with `prefix`, without it.
std::vector<std::string> VisLinesAfter(const std::string& text, size_t from, const std::string& prefix)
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

// "#a, #b, ..." as the item numbers; empty when the line is not of that form.
std::vector<int32_t> VisItems(const std::string& line)
{
    std::vector<int32_t> items;
    std::stringstream in(line);
    std::string part;
    while (std::getline(in, part, ','))
    {
        const size_t hash = part.find('#');
        if (hash == std::string::npos || part.find_first_not_of(' ') != hash)
            return {};
        items.push_back(std::atoi(part.c_str() + hash + 1));
    }
    return items;
}

// Runs korvo straight into the game; the debug log's text, empty when the run did not start.
std::string VisRunGame(int32_t gameId, KorvoInProcessRun* run, VisPlay* play)
{
    run->frame = VisPlayByKeys;
    run->user = play;
    run->seconds = 70;
    std::string home = (std::filesystem::temp_directory_path() / "korvo-visgames-XXXXXX").string();
    if (!mkdtemp(home.data()))
        return std::string();
    EXPECT_TRUE(ChooseStartGame(gameId));
    qkSetLogFolder("");
    const bool ran = RunKorvoInProcess(run, {"SkipFrontEnd", "enableDebugLog=1"}, {}, &home);
    ClearStartGameChoice();
    std::string text;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home))
        if (ran && entry.path().filename() == "debugLog.txt")
            text = VisReadText(entry.path().string());
    std::filesystem::remove_all(home);
    return text;
}

struct VisCase
{
    int32_t gameId;
    const char* name;
    size_t items;       // items each question expects
    int32_t itemsBelow; // every item number is below this
};

void VisExpectQuestions(const VisCase& c)
{
    KorvoInProcessRun run;
    VisPlay play;
    const std::string text = VisRunGame(c.gameId, &run, &play);
    ASSERT_FALSE(text.empty()) << "no window or no debug log";
    EXPECT_EQ(run.failure, "");
    EXPECT_TRUE(run.finished);
    const std::string ready = "GameLevelMode: level ready (game " + std::to_string(c.gameId) + ")";
    const size_t at = text.find(ready);
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.find(ready, at + 1), std::string::npos) << "ready once";
    const std::vector<std::string> lines = VisLinesAfter(text, at, std::string("question ") + c.name + ": ");
    ASSERT_GE(lines.size(), 2u) << text;
    for (const std::string& line : lines)
    {
        const std::vector<int32_t> items = VisItems(line);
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
