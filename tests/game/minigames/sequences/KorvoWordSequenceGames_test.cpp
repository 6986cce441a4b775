// korvo in this process started in Word deductions, Mixed up, Relationships and Sequences through the
// start game choice: the level is ready once for the chosen game, at least two questions are generated and
// logged, each naming an answer the game's data allows, and the run ends cleanly.
#include <gtest/gtest.h>

#include <algorithm>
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
#include "game/minigames/QuestionLog.h"
#include "game/play/MiniGame.h"
#include "game/play/RoundState.h"
#include "game/play/WordDatabases.h"
#include "game/play/WordTable.h"
#include "kernel/services/qkLog.h"
#include "platform/input/plInput.h"
#include "platform/plVirtualKey.h"

namespace
{
// Plays on by the keyboard: in the answers, right then Enter picks an item; at the reveal, Enter goes on.
// The run ends once `questions` questions are over.
struct KwsPlay
{
    int32_t questions = 2;
    int keys[2] = {0, 0};
    int keyCount = 0;
    int keyFrame = 0;
    bool started = false; // the counter seen at 0: the one of an earlier run is not this run's
};

bool KwsPlayByKeys(KorvoInProcessRun* run, int, DisplayManager*)
{
    auto* play = static_cast<KwsPlay*>(run->user);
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

std::string KwsReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs korvo straight into the game: the debug log's lines after the level came up that start with the
// prefix, without it. The log text goes to `log`, empty when the run did not start.
std::vector<std::string> KwsRunAndRead(int32_t gameId, const std::string& prefix, std::string* log)
{
    KorvoInProcessRun run;
    KwsPlay play;
    run.frame = KwsPlayByKeys;
    run.user = &play;
    run.seconds = 70;
    std::vector<std::string> lines;
    std::string home = (std::filesystem::temp_directory_path() / "korvo-wordseq-XXXXXX").string();
    if (!mkdtemp(home.data()))
        return lines;
    EXPECT_TRUE(ChooseStartGame(gameId));
    qkSetLogFolder("");
    const bool ran = RunKorvoInProcess(&run, {"SkipFrontEnd", "enableDebugLog=1"}, {}, &home);
    ClearStartGameChoice();
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home))
        if (ran && entry.path().filename() == "debugLog.txt")
            *log = KwsReadText(entry.path().string());
    std::filesystem::remove_all(home);
    EXPECT_EQ(run.failure, "");
    EXPECT_TRUE(run.finished);
    const std::string ready = "GameLevelMode: level ready (game " + std::to_string(gameId) + ")";
    const size_t at = log->find(ready);
    EXPECT_NE(at, std::string::npos) << *log;
    if (at == std::string::npos)
        return lines;
    EXPECT_EQ(log->find(ready, at + 1), std::string::npos) << "ready twice";
    for (size_t p = log->find(prefix, at); p != std::string::npos; p = log->find(prefix, p + 1))
    {
        const size_t start = p + prefix.size();
        const size_t end = log->find_first_of("\r\n", start);
        lines.push_back(log->substr(start, end == std::string::npos ? std::string::npos : end - start));
    }
    return lines;
}

// The numbers of a logged text, its markup codes (<0xNNNN>) left out.
std::vector<int> KwsNumbers(const std::string& text)
{
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text.compare(i, 3, "<0x") == 0)
        {
            const size_t close = text.find('>', i);
            if (close != std::string::npos)
            {
                plain += ' ';
                i = close;
                continue;
            }
        }
        plain += text[i];
    }
    std::vector<int> numbers;
    std::istringstream in(plain);
    for (std::string word; in >> word;)
    {
        EXPECT_EQ(word.find_first_not_of("0123456789"), std::string::npos) << text;
        numbers.push_back(std::atoi(word.c_str()));
    }
    return numbers;
}

std::string KwsSorted(std::string s)
{
    std::sort(s.begin(), s.end());
    return s;
}
} // namespace

TEST(KorvoWordSequenceGames, WordDeductionsLogsFourLetterCounts)
{
    std::string log;
    const std::vector<std::string> lines = KwsRunAndRead(23, "question LNG_WORD_DEDUCTIONS: ", &log);
    ASSERT_FALSE(log.empty()) << "no window or no debug log";
    ASSERT_GE(lines.size(), 2u) << log;
    for (const std::string& line : lines)
    {
        const std::vector<int> numbers = KwsNumbers(line);
        ASSERT_EQ(numbers.size(), 4u) << line;
        for (int n : numbers)
        {
            EXPECT_GE(n, 3) << line;
            EXPECT_LE(n, 10) << line;
        }
    }
}

TEST(KorvoWordSequenceGames, MixedUpLogsAnAnagramOfAWordOfTheTable)
{
    std::string log;
    const std::vector<std::string> lines = KwsRunAndRead(5, "question LNG_MIXED_UP: ", &log);
    ASSERT_FALSE(log.empty()) << "no window or no debug log";
    ASSERT_GE(lines.size(), 2u) << log;
    std::set<std::string> anagrams;
    for (const WordRecord& record : WordTable[0])
    {
        if (!record.word)
            continue;
        std::string word;
        for (const char16_t* c = record.word; *c; ++c)
            word += *c < 0x80 ? char(*c) : '?';
        if (word.size() >= 3 && word.size() <= 6)
            anagrams.insert(KwsSorted(word));
    }
    for (const std::string& line : lines)
        EXPECT_EQ(anagrams.count(KwsSorted(line)), 1u) << line;
}

TEST(KorvoWordSequenceGames, RelationshipsLogsAWordOfTheGroupFile)
{
    std::string log;
    const std::vector<std::string> lines = KwsRunAndRead(24, "question LGC_RELATIONSHIPS: ", &log);
    ASSERT_FALSE(log.empty()) << "no window or no debug log";
    ASSERT_GE(lines.size(), 2u) << log;
    const std::string file =
        KwsReadText(std::string(KORVO_CONTENT_DIR) + "/gamedata/databases/Eu_ooo_relationships_e.ini");
    ASSERT_FALSE(file.empty());
    LoadWordDatabaseBytes(kOddOneOutFileId, reinterpret_cast<const uint8_t*>(file.data()),
                          uint32_t(file.size()));
    std::set<std::string> words;
    for (int32_t g = 0; g < GetOddOneOutGroupCount(); ++g)
        for (int32_t list : {kMainGroupList, kNearGroupList, kFarGroupList})
            for (int32_t i = 0; i < kOddOneOutGroupWords; ++i)
                if (*GetGroupWord(g, list, i))
                    words.insert(GetGroupWord(g, list, i));
    UnloadWordDatabases();
    ASSERT_FALSE(words.empty());
    for (const std::string& line : lines)
        EXPECT_EQ(words.count(line), 1u) << line;
}

TEST(KorvoWordSequenceGames, SequencesLogsASmallWholeNumber)
{
    std::string log;
    const std::vector<std::string> lines = KwsRunAndRead(12, "question LGC_SEQUENCES: ", &log);
    ASSERT_FALSE(log.empty()) << "no window or no debug log";
    ASSERT_GE(lines.size(), 2u) << log;
    for (const std::string& line : lines)
    {
        ASSERT_FALSE(line.empty());
        EXPECT_EQ(line.find_first_not_of("0123456789"), std::string::npos) << line;
        const int n = std::atoi(line.c_str());
        EXPECT_GE(n, 1) << line;
        EXPECT_LE(n, 63) << line;
    }
}
