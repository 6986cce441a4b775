// korvo in this process started in Word deductions, Mixed up, Relationships and Sequences through the
// start game choice: the level is ready once for the chosen game, at least two questions are generated and
// logged, each naming an answer the game's data allows, and the run ends cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../KorvoPlayByKeys.h"
#include "game/play/QuestionLog.h"
#include "game/data/WordDatabases.h"
#include "game/data/WordTable.h"

namespace
{
// The numbers of a logged text, its markup codes (<0xNNNN>) left out.
std::vector<int> KwsNumbers(const std::string& text)
{
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i)
    {
        // A markup code becomes one space in the plain copy, so the numbers on either side stay
        // separate words: "4<0x000A>7" becomes "4 7" and gives {4, 7}.
        if (text.compare(i, 3, "<0x") == 0)
        {
            const size_t close = text.find('>', i);
            // An "<0x" with no closing '>' is kept as plain text, so it then fails the digits
            // check below.
            if (close != std::string::npos)
            {
                plain += ' ';
                // i jumps to the '>', and the loop's ++i steps past it.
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
        // Every whitespace-separated word must be all digits; a word that is not still gets
        // pushed, with atoi reading only its leading digits, or 0.
        EXPECT_EQ(word.find_first_not_of("0123456789"), std::string::npos) << text;
        numbers.push_back(std::atoi(word.c_str()));
    }
    return numbers;
}

// Sorting the letters gives every anagram the same key: "tab" and "bat" both become "abt".
std::string KwsSorted(std::string s)
{
    std::sort(s.begin(), s.end());
    return s;
}
} // namespace

TEST(KorvoWordSequenceGames, WordDeductionsLogsFourLetterCounts)
{
    std::string log;
    const std::vector<std::string> lines = KpkPlayQuestions(23, "LNG_WORD_DEDUCTIONS", {}, &log);
    // An empty log means nothing was captured from the run, so the line checks below would prove
    // nothing.
    ASSERT_FALSE(log.empty()) << "no window or no debug log";
    ASSERT_GE(lines.size(), 2u) << log;
    for (const std::string& line : lines)
    {
        const std::vector<int> numbers = KwsNumbers(line);
        // Each Word deductions line carries exactly four letter counts, each from 3 to 10.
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
    const std::vector<std::string> lines = KpkPlayQuestions(5, "LNG_MIXED_UP", {}, &log);
    ASSERT_FALSE(log.empty()) << "no window or no debug log";
    ASSERT_GE(lines.size(), 2u) << log;
    std::set<std::string> anagrams;
    for (const WordRecord& record : WordTable[0])
    {
        if (!record.word)
            continue;
        std::string word;
        // The word is narrowed to ASCII, and any other character becomes '?'.
        for (const char16_t* c = record.word; *c; ++c)
            word += *c < 0x80 ? char(*c) : '?';
        // Only table words of 3 to 6 characters join the anagram set.
        if (word.size() >= 3 && word.size() <= 6)
            anagrams.insert(KwsSorted(word));
    }
    for (const std::string& line : lines)
        EXPECT_EQ(anagrams.count(KwsSorted(line)), 1u) << line;
}

TEST(KorvoWordSequenceGames, RelationshipsLogsAWordOfTheGroupFile)
{
    std::string log;
    const std::vector<std::string> lines = KpkPlayQuestions(24, "LGC_RELATIONSHIPS", {}, &log);
    ASSERT_FALSE(log.empty()) << "no window or no debug log";
    ASSERT_GE(lines.size(), 2u) << log;
    const std::string file =
        KpkReadText(std::string(KORVO_CONTENT_DIR) + "/gamedata/databases/Eu_ooo_relationships_e.ini");
    ASSERT_FALSE(file.empty());
    // The group file is loaded under the odd-one-out id so the group getters below can list its
    // words.
    LoadWordDatabaseBytes(kOddOneOutFileId, reinterpret_cast<const uint8_t*>(file.data()),
                          uint32_t(file.size()));
    std::set<std::string> words;
    for (int32_t g = 0; g < GetOddOneOutGroupCount(); ++g)
        for (int32_t list : {kMainGroupList, kNearGroupList, kFarGroupList})
            for (int32_t i = 0; i < kOddOneOutGroupWords; ++i)
                if (*GetGroupWord(g, list, i))
                    words.insert(GetGroupWord(g, list, i));
    // The words were already copied into the set as strings, so the database can be unloaded
    // before the checks.
    UnloadWordDatabases();
    ASSERT_FALSE(words.empty());
    for (const std::string& line : lines)
        EXPECT_EQ(words.count(line), 1u) << line;
}

TEST(KorvoWordSequenceGames, SequencesLogsASmallWholeNumber)
{
    std::string log;
    const std::vector<std::string> lines = KpkPlayQuestions(12, "LGC_SEQUENCES", {}, &log);
    ASSERT_FALSE(log.empty()) << "no window or no debug log";
    ASSERT_GE(lines.size(), 2u) << log;
    for (const std::string& line : lines)
    {
        ASSERT_FALSE(line.empty());
        // A Sequences line must be bare digits, with no sign or space, and its value from 1 to 63.
        EXPECT_EQ(line.find_first_not_of("0123456789"), std::string::npos) << line;
        const int n = std::atoi(line.c_str());
        EXPECT_GE(n, 1) << line;
        EXPECT_LE(n, 63) << line;
    }
}
