// korvo in this process started in Zoo Capers, Cacophony and Face Facts through the start game choice:
// the level is ready once for the chosen game and its questions are generated and logged.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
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
// The run ends once `questions` questions are over.
struct MemoryGamesPlay
{
    int32_t questions = 2;
    int keys[2] = {0, 0};
    int keyCount = 0;
    int keyFrame = 0;
    bool started = false; // the counter seen at 0: the one of an earlier run is not this run's
};

bool MemoryGamesPlayByKeys(KorvoInProcessRun* run, int, DisplayManager*)
{
    auto* play = static_cast<MemoryGamesPlay*>(run->user);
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

std::string MemoryGamesReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs korvo straight into the game; the debug log's text, empty when the run did not start.
std::string RunMemoryGame(int32_t gameId, KorvoInProcessRun* run, MemoryGamesPlay* play)
{
    run->frame = MemoryGamesPlayByKeys;
    run->user = play;
    run->seconds = 70;
    std::string home = (std::filesystem::temp_directory_path() / "korvo-memorygames-XXXXXX").string();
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
            text = MemoryGamesReadText(entry.path().string());
    std::filesystem::remove_all(home);
    return text;
}

// The question lines after the level's ready line, without their prefix; fails when the game's level
// was not ready exactly once.
std::vector<std::string> MemoryGamesQuestions(const std::string& text, int32_t gameId,
                                              const std::string& name)
{
    const std::string ready = "GameLevelMode: level ready (game " + std::to_string(gameId) + ")";
    size_t count = 0;
    for (size_t at = text.find(ready); at != std::string::npos; at = text.find(ready, at + 1))
        ++count;
    EXPECT_EQ(count, 1u) << text;
    std::vector<std::string> lines;
    const size_t from = text.find(ready);
    if (from == std::string::npos)
        return lines;
    const std::string prefix = "question " + name + ": ";
    for (size_t at = text.find(prefix, from); at != std::string::npos; at = text.find(prefix, at + 1))
    {
        const size_t start = at + prefix.size();
        const size_t end = text.find_first_of("\r\n", start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    }
    return lines;
}

// "#a, #b, ..." as the item indices; empty when a part is not of that form.
std::vector<int32_t> MemoryGamesItems(const std::string& line)
{
    std::vector<int32_t> items;
    std::stringstream in(line);
    std::string part;
    while (std::getline(in, part, ','))
    {
        if (!part.empty() && part[0] == ' ')
            part.erase(0, 1);
        if (part.size() < 2 || part[0] != '#' || part.find_first_not_of("0123456789", 1) != std::string::npos)
            return {};
        items.push_back(std::atoi(part.c_str() + 1));
    }
    return items;
}

// The uk texts of the game text source between two indexes.
std::set<std::string> MemoryGamesTexts(int32_t low, int32_t high)
{
    std::set<std::string> texts;
    std::stringstream in(MemoryGamesReadText(std::string(KORVO_CONTENT_SOURCE_DIR) + "/text/GAME.tsv"));
    std::string line;
    while (std::getline(in, line))
    {
        if (line.empty() || line[0] < '0' || line[0] > '9')
            continue;
        const int32_t key = std::atoi(line.c_str());
        const size_t tab = line.find('\t');
        if (key >= low && key <= high && tab != std::string::npos)
            texts.insert(line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1));
    }
    return texts;
}
} // namespace

TEST(KorvoMemoryGames, ZooCapersAsksAboutItsParade)
{
    KorvoInProcessRun run;
    MemoryGamesPlay play;
    const std::string text = RunMemoryGame(19, &run, &play);
    ASSERT_FALSE(text.empty()) << "no window or no debug log";
    EXPECT_EQ(run.failure, "");
    const std::vector<std::string> lines = MemoryGamesQuestions(text, 19, "MEM_ZOO_CAPERS");
    ASSERT_GE(lines.size(), 2u) << text;
    const std::set<std::string> names = MemoryGamesTexts(468, 496);
    ASSERT_FALSE(names.empty());
    for (const std::string& line : lines)
        EXPECT_TRUE(names.count(line) == 1 || line == "0" || line == "1" || line == "2" || line == "3")
            << line;
}

TEST(KorvoMemoryGames, CacophonyPlaysThreeNoteTunesOfTwoInstrumentsOrMore)
{
    KorvoInProcessRun run;
    MemoryGamesPlay play;
    const std::string text = RunMemoryGame(18, &run, &play);
    ASSERT_FALSE(text.empty()) << "no window or no debug log";
    EXPECT_EQ(run.failure, "");
    const std::vector<std::string> lines = MemoryGamesQuestions(text, 18, "MEM_CACOPHONY");
    ASSERT_GE(lines.size(), 2u) << text;
    for (const std::string& line : lines)
    {
        const std::vector<int32_t> notes = MemoryGamesItems(line);
        ASSERT_EQ(notes.size(), 3u) << line;
        EXPECT_GE(std::set<int32_t>(notes.begin(), notes.end()).size(), 2u) << line;
        for (int32_t n : notes)
            EXPECT_LT(n, 3) << line;
    }
}

TEST(KorvoMemoryGames, FaceFactsAsksForThePartsOfItsGrid)
{
    KorvoInProcessRun run;
    MemoryGamesPlay play;
    const std::string text = RunMemoryGame(17, &run, &play);
    ASSERT_FALSE(text.empty()) << "no window or no debug log";
    EXPECT_EQ(run.failure, "");
    const std::vector<std::string> lines = MemoryGamesQuestions(text, 17, "MEM_FACE_FACTS");
    ASSERT_GE(lines.size(), 2u) << text;
    for (const std::string& line : lines)
    {
        // Difficulty 0 draws configurations 0..2: two parts of a 2 x 2 grid or three of a 3 x 2 one.
        const std::vector<int32_t> parts = MemoryGamesItems(line);
        ASSERT_TRUE(parts.size() == 2 || parts.size() == 3) << line;
        EXPECT_EQ(std::set<int32_t>(parts.begin(), parts.end()).size(), parts.size()) << line;
        for (int32_t p : parts)
            EXPECT_LT(p, 2 * int32_t(parts.size())) << line;
    }
}
