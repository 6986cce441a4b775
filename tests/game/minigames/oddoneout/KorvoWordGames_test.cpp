// korvo in this process started in Alphabet action (from the plain command line and through the start
// game choice), Shuffleword, Odd one out and Missing letters: the level is ready once, and the questions
// logged after it keep each game's rules against the word files.
#include <gtest/gtest.h>

#include <algorithm>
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
#include "game/play/WordDatabaseReader.h"
#include "game/play/WordDatabases.h"
#include "kernel/services/qkLog.h"
#include "platform/input/plInput.h"
#include "platform/plVirtualKey.h"

namespace
{
// Plays on by the keyboard: in the answers, right then Enter picks an item; at the reveal, Enter goes
// on. The run ends once `questions` questions are over.
struct KwgPlay
{
    int32_t questions = 3;
    int keys[2] = {0, 0};
    int keyCount = 0;
    int keyFrame = 0;
    bool started = false;
};

bool KwgPlayByKeys(KorvoInProcessRun* run, int, DisplayManager*)
{
    auto* play = static_cast<KwgPlay*>(run->user);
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

std::string KwgReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

size_t KwgCountOf(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

std::vector<std::string> KwgLinesAfter(const std::string& text, size_t from, const std::string& prefix)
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

std::vector<std::string> KwgSplit(const std::string& answers)
{
    std::vector<std::string> out;
    size_t from = 0;
    for (size_t at = answers.find(", "); at != std::string::npos; at = answers.find(", ", from))
    {
        out.push_back(answers.substr(from, at - from));
        from = at + 2;
    }
    out.push_back(answers.substr(from));
    return out;
}

// Runs korvo straight into the game (0: the game's own start); the debug log's text, empty when the run
// did not start.
std::string KwgRun(int32_t gameId, KorvoInProcessRun* run, KwgPlay* play)
{
    run->frame = KwgPlayByKeys;
    run->user = play;
    run->seconds = 70;
    std::string home = (std::filesystem::temp_directory_path() / "korvo-wordgames-XXXXXX").string();
    if (!mkdtemp(home.data()))
        return std::string();
    if (gameId)
        EXPECT_TRUE(ChooseStartGame(gameId));
    qkSetLogFolder("");
    const bool ran = RunKorvoInProcess(run, {"SkipFrontEnd", "enableDebugLog=1"}, {}, &home);
    ClearStartGameChoice();
    std::string text;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home))
        if (ran && entry.path().filename() == "debugLog.txt")
            text = KwgReadText(entry.path().string());
    std::filesystem::remove_all(home);
    return text;
}

// The question lines after the game's level is ready, which must be ready once.
std::vector<std::string> KwgQuestions(const std::string& text, int32_t gameId, const std::string& name)
{
    const std::string ready = "GameLevelMode: level ready (game " + std::to_string(gameId) + ")";
    EXPECT_EQ(KwgCountOf(text, ready), 1u) << text;
    const size_t at = text.find(ready);
    if (at == std::string::npos)
        return {};
    return KwgLinesAfter(text, at, "question " + name + ": ");
}

std::vector<uint8_t> KwgDatabaseFile(const char* name)
{
    const std::string file = KwgReadText(std::string(KORVO_CONTENT_DIR) + "/gamedata/databases/" + name);
    return std::vector<uint8_t>(file.begin(), file.end());
}

std::string KwgSortKey(const std::string& word)
{
    std::string key;
    for (char c : word)
        if (c != '-' && c != '\'')
            key += c;
    return key;
}

void KwgCheckAlphabet(const std::string& text)
{
    const std::vector<std::string> lines = KwgQuestions(text, 3, "LNG_ALPHABET_ACTION");
    ASSERT_GE(lines.size(), 2u) << text;
    for (const std::string& line : lines)
    {
        const std::vector<std::string> words = KwgSplit(line);
        ASSERT_EQ(words.size(), 4u) << line;
        for (size_t i = 0; i + 1 < words.size(); ++i)
            EXPECT_LT(KwgSortKey(words[i]), KwgSortKey(words[i + 1])) << line;
    }
}
} // namespace

TEST(KorvoWordGames, AlphabetActionIsTheGamesOwnStartAndLogsSortedWords)
{
    KorvoInProcessRun run;
    KwgPlay play;
    const std::string text = KwgRun(0, &run, &play);
    ASSERT_FALSE(text.empty()) << "no window or no debug log";
    EXPECT_EQ(run.failure, "");
    EXPECT_TRUE(run.finished);
    KwgCheckAlphabet(text);
}

TEST(KorvoWordGames, AlphabetActionThroughTheChoiceLogsSortedWords)
{
    KorvoInProcessRun run;
    KwgPlay play;
    const std::string text = KwgRun(3, &run, &play);
    ASSERT_FALSE(text.empty()) << "no window or no debug log";
    EXPECT_EQ(run.failure, "");
    KwgCheckAlphabet(text);
}

// Upper-case pieces that spell a word of the file of 6 to 8 letters, never the previous line's word.
TEST(KorvoWordGames, ShufflewordLogsPiecesOfTheFilesWords)
{
    KorvoInProcessRun run;
    KwgPlay play;
    const std::string text = KwgRun(8, &run, &play);
    ASSERT_FALSE(text.empty()) << "no window or no debug log";
    EXPECT_EQ(run.failure, "");
    const std::vector<std::string> lines = KwgQuestions(text, 8, "LNG_SHUFFLEWORD");
    ASSERT_GE(lines.size(), 2u) << text;

    const std::vector<uint8_t> file = KwgDatabaseFile("Eu_shufflewords_e.ini");
    ASSERT_FALSE(file.empty());
    LoadWordDatabaseBytes(kShuffleWordsFileId, file.data(), uint32_t(file.size()));
    std::set<std::string> words;
    for (int32_t s = 0; s < kShuffleSections; ++s)
        for (int32_t i = 0; i < GetShuffleWordCount(s); ++i)
        {
            std::string w = GetShuffleWord(s, i);
            for (char& c : w)
                if (c >= 'a' && c <= 'z')
                    c = char(c - 'a' + 'A');
            words.insert(w);
        }
    UnloadWordDatabases();
    std::string previous;
    for (const std::string& line : lines)
    {
        const std::vector<std::string> pieces = KwgSplit(line);
        EXPECT_TRUE(pieces.size() == 3 || pieces.size() == 4) << line;
        std::string word;
        for (const std::string& p : pieces)
            word += p;
        EXPECT_EQ(words.count(word), 1u) << line;
        EXPECT_GE(word.size(), 6u) << line;
        EXPECT_LE(word.size(), 8u) << line;
        EXPECT_NE(word, previous) << line;
        previous = word;
    }
}

TEST(KorvoWordGames, OddOneOutLogsAWordOfTheFile)
{
    KorvoInProcessRun run;
    KwgPlay play;
    const std::string text = KwgRun(6, &run, &play);
    ASSERT_FALSE(text.empty()) << "no window or no debug log";
    EXPECT_EQ(run.failure, "");
    const std::vector<std::string> lines = KwgQuestions(text, 6, "LNG_ODD_ONE_OUT");
    ASSERT_GE(lines.size(), 2u) << text;

    const std::vector<uint8_t> file = KwgDatabaseFile("Eu_ooo_relationships_e.ini");
    ASSERT_FALSE(file.empty());
    LoadWordDatabaseBytes(kOddOneOutFileId, file.data(), uint32_t(file.size()));
    std::set<std::string> words;
    for (int32_t g = 0; g < GetOddOneOutGroupCount(); ++g)
        for (int32_t list : {kMainGroupList, kNearGroupList, kFarGroupList})
            for (int32_t i = 0; i < kOddOneOutGroupWords; ++i)
                if (*GetGroupWord(g, list, i))
                    words.insert(QuestionLogText(WidenDatabaseString(GetGroupWord(g, list, i))));
    UnloadWordDatabases();
    for (const std::string& line : lines)
        EXPECT_EQ(words.count(line), 1u) << line;
}

TEST(KorvoWordGames, MissingLettersLogsTwoConsonants)
{
    KorvoInProcessRun run;
    KwgPlay play;
    const std::string text = KwgRun(4, &run, &play);
    ASSERT_FALSE(text.empty()) << "no window or no debug log";
    EXPECT_EQ(run.failure, "");
    const std::vector<std::string> lines = KwgQuestions(text, 4, "LNG_MISSING_LETTERS");
    ASSERT_GE(lines.size(), 2u) << text;
    for (const std::string& line : lines)
    {
        std::string letters;
        for (size_t i = 0; i < line.size(); ++i)
        {
            if (line[i] == '<')
                i = line.find('>', i);
            else
                letters += line[i];
        }
        ASSERT_EQ(letters.size(), 2u) << line;
        for (char c : letters)
            EXPECT_TRUE(c >= 'a' && c <= 'z' && std::string("aeiou").find(c) == std::string::npos) << line;
    }
}
