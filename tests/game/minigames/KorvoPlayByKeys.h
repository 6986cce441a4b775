// Plays a korvo run in this process by the keyboard, straight into one game, and reads the questions the
// game logged to its debug log.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../KorvoInProcess.h"
#include "QuestionLines.h"
#include "game/core/GameState.h"
#include "game/flow/StartGameChoice.h"
#include "game/play/AnswerChoices.h"
#include "game/play/AnswerItem.h"
#include "game/play/MiniGame.h"
#include "game/play/RoundState.h"
#include "kernel/services/qkLog.h"
#include "platform/input/plInput.h"
#include "platform/plVirtualKey.h"

// How the answers are given.
enum class KpkAnswer
{
    RightThenReturn, // right then Enter: some item, right or wrong
    ExpectedItems,   // Enter on each expected item in turn: the round is won
};

// The keys queued and the run's progress. The run ends once `questions` questions are over.
struct KpkPlay
{
    int32_t questions = 2;
    KpkAnswer answer = KpkAnswer::RightThenReturn;
    int keys[2] = {0, 0};
    int keyCount = 0;
    int keyFrame = 0;
    bool started = false; // the counter seen at 0: the one of an earlier run is not this run's
};

inline void KpkQueue(KpkPlay* play, int key, int then = 0)
{
    play->keys[0] = key;
    play->keys[1] = then;
    play->keyCount = !key ? 0 : then ? 2 : 1;
}

// Presses the queued keys one at a time; true while a queued key takes this frame.
inline bool KpkPressQueued(KpkPlay* play)
{
    plInputInjectFocus(true);
    if (play->keyCount <= 0)
        return false;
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
    return true;
}

// True once this run's first question is being answered, and from then on.
inline bool KpkStarted(KpkPlay* play, GameState* state, const RoundState* round)
{
    if (!play->started)
        play->started = state->GetQuestionCounter() == 0 && round->state == kSceneAnswering;
    return play->started;
}

// Queues the keys that pick the next expected item. An arrow takes the selection from the pointer; then
// the item is selected and Enter pressed once it stands ready (masks that pop away are waited for).
inline void KpkQueueExpectedItem(KpkPlay* play)
{
    AnswerChoices* choices = AnswerChoices::Instance();
    const int32_t target = choices->FindItemListedFor(choices->GetFoundCount());
    const int32_t at = choices->HasSelection() ? choices->GetSelection() : -1;
    int key = 0;
    if (at < 0 || target == kNoAnswerForNumber)
        key = PL_VK_RIGHT;
    else if (at != target)
        choices->SetSelection(target);
    else if (choices->GetItem(target)->GetState() == kAnswerItemReady)
        key = PL_VK_RETURN;
    KpkQueue(play, key);
}

// The frame call of a run whose `user` is a KpkPlay: answers, Enter at the reveal.
inline bool KpkPlayByKeys(KorvoInProcessRun* run, int, DisplayManager*)
{
    auto* play = static_cast<KpkPlay*>(run->user);
    if (KpkPressQueued(play))
        return false;
    GameState* state = GameState::Instance();
    RoundState* round = RoundState::View(RoundState::Instance());
    if (!round || !KpkStarted(play, state, round))
        return false;
    if (state->GetQuestionCounter() >= play->questions)
        return true;
    if (round->state == kSceneAnswering)
    {
        if (play->answer == KpkAnswer::ExpectedItems)
            KpkQueueExpectedItem(play);
        else
            KpkQueue(play, PL_VK_RIGHT, PL_VK_RETURN);
    }
    else if (round->state == kSceneReveal)
        KpkQueue(play, PL_VK_RETURN);
    return false;
}

inline std::string KpkReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string KpkReadyLine(int32_t gameId)
{
    return "GameLevelMode: level ready (game " + std::to_string(gameId) + ")";
}

// The lines of game `name`'s questions after its level came up, without their prefix; the level must have
// come up exactly once.
inline std::vector<std::string> KpkQuestions(const std::string& text, int32_t gameId, const std::string& name)
{
    const std::string ready = KpkReadyLine(gameId);
    EXPECT_EQ(QlCountOf(text, ready), 1u) << text;
    const size_t at = text.find(ready);
    if (at == std::string::npos)
        return {};
    return QlLinesAfter(text, at, "question " + name + ": ");
}

// Runs korvo straight into game `gameId` (0: the game's own start), played by the run's own frame call;
// the debug log's text, empty when the run did not start.
inline std::string KpkRunGameLogged(int32_t gameId, KorvoInProcessRun* run,
                                    const std::vector<std::string>& options = {})
{
    std::string home = (std::filesystem::temp_directory_path() / "korvo-playbykeys-XXXXXX").string();
    if (!mkdtemp(home.data()))
        return std::string();
    if (gameId)
        EXPECT_TRUE(ChooseStartGame(gameId));
    // A fresh process has no log folder yet: the start-up puts the logs in this run's save folder. The
    // folder goes with the run, so the one before is put back.
    const std::string logFolder = qkGetLogFolder();
    qkSetLogFolder("");
    std::vector<std::string> arguments = {"SkipFrontEnd", "enableDebugLog=1"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const bool ran = RunKorvoInProcess(run, arguments, {}, &home);
    ClearStartGameChoice();
    qkSetLogFolder(logFolder.c_str());
    std::string text;
    // The log lies in the save folder under the user data home.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home))
        if (ran && entry.path().filename() == "debugLog.txt")
            text = KpkReadText(entry.path().string());
    std::filesystem::remove_all(home);
    return text;
}

// The same, played by `play`.
inline std::string KpkRunGame(int32_t gameId, KorvoInProcessRun* run, KpkPlay* play)
{
    run->frame = KpkPlayByKeys;
    run->user = play;
    run->seconds = 70;
    run->clockScale = 4.0f; // questions wait out their seconds, four times faster
    run->nullDevice = true; // the questions are read from the log, not the screen
    return KpkRunGameLogged(gameId, run);
}

// Plays game `gameId` by `play`: the run must have started, noted no failure and been ended by the play.
// The question lines of `name` after its level came up once; `log` (when given) gets the debug log.
inline std::vector<std::string> KpkPlayQuestions(int32_t gameId, const std::string& name, KpkPlay play = {},
                                                 std::string* log = nullptr)
{
    KorvoInProcessRun run;
    const std::string text = KpkRunGame(gameId, &run, &play);
    if (log)
        *log = text;
    EXPECT_FALSE(text.empty()) << "no window or no debug log";
    EXPECT_EQ(run.failure, "");
    EXPECT_TRUE(run.finished);
    return KpkQuestions(text, gameId, name);
}
