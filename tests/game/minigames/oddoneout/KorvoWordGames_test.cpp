// korvo in this process started in Alphabet action (from the plain command line and through the start
// game choice), Shuffleword, Odd one out and Missing letters: the level is ready once, and the questions
// logged after it keep each game's rules against the word files.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "../KorvoPlayByKeys.h"
#include "game/play/QuestionLog.h"
#include "game/data/WordDatabaseReader.h"
#include "game/data/WordDatabases.h"

namespace
{
// Plays three questions; game 0 is the game's own start.
std::string KwgRun(int32_t gameId, KorvoInProcessRun* run, KpkPlay* play)
{
    // Every run plays three questions; the checks then ask for at least two logged question lines
    // of the game.
    play->questions = 3;
    return KpkRunGame(gameId, run, play);
}

// Reads a word file from the content's gamedata/databases folder as raw bytes for
// LoadWordDatabaseBytes; callers assert the result is not empty before loading it.
std::vector<uint8_t> KwgDatabaseFile(const char* name)
{
    const std::string file = KpkReadText(std::string(KORVO_CONTENT_DIR) + "/gamedata/databases/" + name);
    return std::vector<uint8_t>(file.begin(), file.end());
}

// Drops hyphens and apostrophes so words compare by letters alone: "co-op" gives "coop", which
// sorts after "cook" rather than before it.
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
    // Lines are taken for game 3 and its label whichever way Alphabet action was started, so both
    // starts share this check.
    const std::vector<std::string> lines = KpkQuestions(text, 3, "LNG_ALPHABET_ACTION");
    ASSERT_GE(lines.size(), 2u) << text;
    for (const std::string& line : lines)
    {
        const std::vector<std::string> words = QlSplit(line);
        ASSERT_EQ(words.size(), 4u) << line;
        // Compares neighbours with a strict less-than, so two words with the same key, or words
        // out of order, fail the line.
        for (size_t i = 0; i + 1 < words.size(); ++i)
            EXPECT_LT(KwgSortKey(words[i]), KwgSortKey(words[i + 1])) << line;
    }
}
} // namespace

TEST(KorvoWordGames, AlphabetActionIsTheGamesOwnStartAndLogsSortedWords)
{
    KorvoInProcessRun run;
    KpkPlay play;
    // Game id 0 runs the game's own start; only this start also checks that the run finished.
    const std::string text = KwgRun(0, &run, &play);
    ASSERT_FALSE(text.empty()) << "no window or no debug log";
    EXPECT_EQ(run.failure, "");
    EXPECT_TRUE(run.finished);
    KwgCheckAlphabet(text);
}

TEST(KorvoWordGames, AlphabetActionThroughTheChoiceLogsSortedWords)
{
    KorvoInProcessRun run;
    KpkPlay play;
    const std::string text = KwgRun(3, &run, &play);
    ASSERT_FALSE(text.empty()) << "no window or no debug log";
    EXPECT_EQ(run.failure, "");
    KwgCheckAlphabet(text);
}

// Upper-case pieces that spell a word of the file of 6 to 8 letters, never the previous line's word.
TEST(KorvoWordGames, ShufflewordLogsPiecesOfTheFilesWords)
{
    KorvoInProcessRun run;
    KpkPlay play;
    const std::string text = KwgRun(8, &run, &play);
    ASSERT_FALSE(text.empty()) << "no window or no debug log";
    EXPECT_EQ(run.failure, "");
    const std::vector<std::string> lines = KpkQuestions(text, 8, "LNG_SHUFFLEWORD");
    ASSERT_GE(lines.size(), 2u) << text;

    const std::vector<uint8_t> file = KwgDatabaseFile("Eu_shufflewords_e.ini");
    ASSERT_FALSE(file.empty());
    LoadWordDatabaseBytes(kShuffleWordsFileId, file.data(), uint32_t(file.size()));
    std::set<std::string> words;
    // Gathers every word of every section, upper-cased in ASCII so they compare with the
    // upper-case pieces the log shows.
    for (int32_t s = 0; s < kShuffleSections; ++s)
        for (int32_t i = 0; i < GetShuffleWordCount(s); ++i)
        {
            std::string w = GetShuffleWord(s, i);
            for (char& c : w)
                if (c >= 'a' && c <= 'z')
                    c = char(c - 'a' + 'A');
            words.insert(w);
        }
    // Unloads before the comparisons so the file's data does not stay loaded for later tests.
    UnloadWordDatabases();
    std::string previous;
    for (const std::string& line : lines)
    {
        const std::vector<std::string> pieces = QlSplit(line);
        EXPECT_TRUE(pieces.size() == 3 || pieces.size() == 4) << line;
        // Joins the 3 or 4 pieces in logged order; the joined word must be exactly one word of the
        // file.
        std::string word;
        for (const std::string& p : pieces)
            word += p;
        EXPECT_EQ(words.count(word), 1u) << line;
        EXPECT_GE(word.size(), 6u) << line;
        EXPECT_LE(word.size(), 8u) << line;
        // Consecutive questions must not reuse a word; previous starts empty, so the first line
        // always passes.
        EXPECT_NE(word, previous) << line;
        previous = word;
    }
}

TEST(KorvoWordGames, OddOneOutLogsAWordOfTheFile)
{
    KorvoInProcessRun run;
    KpkPlay play;
    const std::string text = KwgRun(6, &run, &play);
    ASSERT_FALSE(text.empty()) << "no window or no debug log";
    EXPECT_EQ(run.failure, "");
    const std::vector<std::string> lines = KpkQuestions(text, 6, "LNG_ODD_ONE_OUT");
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
    // Each logged odd one out line must be a single word found in some group's main, near or far
    // list.
    for (const std::string& line : lines)
        EXPECT_EQ(words.count(line), 1u) << line;
}

TEST(KorvoWordGames, MissingLettersLogsTwoConsonants)
{
    KorvoInProcessRun run;
    KpkPlay play;
    const std::string text = KwgRun(4, &run, &play);
    ASSERT_FALSE(text.empty()) << "no window or no debug log";
    EXPECT_EQ(run.failure, "");
    const std::vector<std::string> lines = KpkQuestions(text, 4, "LNG_MISSING_LETTERS");
    ASSERT_GE(lines.size(), 2u) << text;
    for (const std::string& line : lines)
    {
        std::string letters;
        for (size_t i = 0; i < line.size(); ++i)
        {
            // Drops each span from '<' to the next '>', keeping only the letters outside the
            // markup.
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
