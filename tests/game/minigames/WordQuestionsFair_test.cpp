// The word games that draw from the group and opposites files, over the built files and over a small
// file full of traps (a word in two groups, a near miss that is also a member, a word listed twice, a
// word too wide to show, words in two pairs, a pair stored both ways round): 4,000 seeded questions per
// game and difficulty never show a word twice, never ask about a prompt that is also an answer, and
// always have exactly one right answer - the one the game expects.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../SeededGameTest.h"
#include "game/minigames/oddoneout/OddOneOutGame.h"
#include "game/minigames/opposites/OppositesGame.h"
#include "game/minigames/relationships/RelationshipsGame.h"
#include "game/play/AnswerChoices.h"
#include "game/data/WordDatabaseReader.h"
#include "game/data/WordDatabases.h"
#include "writers/WordDatabaseImage.h"

namespace
{
// Questions generated per game at each difficulty. Each game reseeds before its own loop, so a
// reported question index points at the same question on every run.
constexpr int32_t kFairQuestions = 4000;

// Reads a shipped database file whole, as bytes. If the file cannot be opened, the stream yields
// nothing and the vector is empty, which SetUp then asserts against.
std::vector<uint8_t> FairBuiltFile(const char* name)
{
    std::ifstream in(std::string(KORVO_CONTENT_DIR) + "/gamedata/databases/" + name, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

OddOneOutData FairTrapGroups()
{
    OddOneOutData data;
    const auto group = [&data](const char* name, std::vector<std::string> main, std::vector<std::string> near,
                               std::vector<std::string> far)
    {
        OddOneOutGroup g;
        g.name = name;
        g.lists[0] = std::move(main);
        g.lists[1] = std::move(near);
        g.lists[2] = std::move(far);
        data.groups.push_back(g);
    };
    // Traps in the groups: "pear" appears twice in fruit, "plum" is both a fruit member and a
    // fruit near miss, and "orange" is in both fruit and colours. The birds list holds a
    // fifteen-letter word, and "duck" is both a bird and a tools near miss.
    group("fruit", {"apple", "pear", "plum", "grape", "lemon", "orange", "pear"},
          {"carrot", "pea", "plum", "bean"}, {"brick", "cloud", "sock"});
    group("colours", {"red", "blue", "green", "orange", "pink", "grey"}, {"paint", "ink", "dye"},
          {"train", "egg", "rope"});
    group("birds", {"robin", "crow", "owl", "wwwwwwwwwwwwwww", "swan", "duck", "wren"},
          {"bat", "moth", "bee"}, {"spoon", "door", "hat"});
    group("tools", {"saw", "drill", "hammer", "file", "plane", "vice"}, {"knife", "fork", "duck"},
          {"river", "song", "milk"});
    return data;
}

OppositesData FairTrapPairs()
{
    OppositesData data;
    // Traps in the pairs: "cold" is in two pairs (hot/cold, cold/warm), as are "light" (dark,
    // heavy) and "short" (long, tall). Big/small is stored as small/big in section 1, and hot/cold
    // appears in both sections 0 and 1.
    data.sections[0] = {{"hot", "cold"},   {"cold", "warm"}, {"big", "small"},  {"up", "down"},
                        {"left", "right"}, {"wet", "dry"},   {"fast", "slow"},  {"old", "new"},
                        {"light", "dark"}, {"happy", "sad"}, {"light", "heavy"}};
    data.sections[1] = {{"small", "big"}, {"in", "out"},     {"yes", "no"},     {"day", "night"},
                        {"rich", "poor"}, {"full", "empty"}, {"early", "late"}, {"hot", "cold"}};
    data.sections[2] = {{"top", "bottom"}, {"push", "pull"},  {"buy", "sell"},   {"high", "low"},
                        {"long", "short"}, {"short", "tall"}, {"thick", "thin"}, {"loud", "quiet"}};
    data.sections[3] = {{"above", "below"}, {"before", "after"}, {"enter", "exit"},  {"give", "take"},
                        {"love", "hate"},   {"clean", "dirty"},  {"strong", "weak"}, {"wide", "narrow"}};
    return data;
}

// What the loaded files say: which main lists hold a word, and which words are opposites.
class FairWordFacts
{
  public:
    FairWordFacts()
    {
        // Builds one bitmask per word, with bit g set for each group g whose main list holds the
        // word. Empty words are skipped. A word listed twice in one group just sets the same bit
        // again.
        for (int32_t g = 0; g < GetOddOneOutGroupCount(); ++g)
            for (int32_t i = 0; i < kOddOneOutGroupWords; ++i)
            {
                const char* word = GetGroupWord(g, kMainGroupList, i);
                if (*word)
                    m_groups[WidenDatabaseString(word)] |= 1u << g;
            }
        // Each pair is inserted in both orders, so Opposites ignores order. A word in two pairs
        // gets one entry per pair.
        for (int32_t s = 0; s < kOppositeSections; ++s)
            for (int32_t i = 0; i < GetOppositePairCount(s); ++i)
            {
                const std::u16string a = WidenDatabaseString(GetOppositeWord(s, i, false));
                const std::u16string b = WidenDatabaseString(GetOppositeWord(s, i, true));
                m_pairs.insert({a, b});
                m_pairs.insert({b, a});
            }
    }
    uint32_t Groups(const std::u16string& w) const
    {
        const auto at = m_groups.find(w);
        return at == m_groups.end() ? 0 : at->second;
    }
    bool Opposites(const std::u16string& a, const std::u16string& b) const
    {
        return m_pairs.count({a, b}) != 0;
    }
    // x is the odd one out of the words: the others share a main list that does not hold x.
    bool OddOneOut(const std::vector<std::u16string>& words, size_t x) const
    {
        // Starts from all ones and ANDs in every other word's groups. Example: apple, pear, red,
        // plum with x = 2 leaves only the fruit bit, and red is not in fruit, so red is odd. With
        // x = 0, the mask is fruit AND colours AND fruit, which is 0, so apple is not odd. A word
        // in two groups, like "orange", can make two positions look odd.
        uint32_t shared = ~0u;
        for (size_t i = 0; i < words.size(); ++i)
            if (i != x)
                shared &= Groups(words[i]);
        return (shared & ~Groups(words[x])) != 0;
    }

  private:
    std::map<std::u16string, uint32_t> m_groups;
    std::set<std::pair<std::u16string, std::u16string>> m_pairs;
};

// Joins the words with spaces for a failure message. Each char16_t is cast straight to char, so
// only ASCII words print as written.
std::string FairNarrow(const std::vector<std::u16string>& words)
{
    std::string out;
    for (const std::u16string& w : words)
        out += (out.empty() ? "" : " ") + std::string(w.begin(), w.end());
    return out;
}

bool FairAllDifferent(const std::vector<std::u16string>& words)
{
    return std::set<std::u16string>(words.begin(), words.end()).size() == words.size();
}

// The right answers a question has (indices into the shown words) beside the one the game expects.
struct FairFault
{
    // Counts every fault, but keeps the text of only the first, so a failure message stays short
    // while the count shows how widespread the fault is.
    int32_t count = 0;
    std::string first;
    void Note(int32_t d, int32_t q, const std::string& what, const std::vector<std::u16string>& words)
    {
        // The post-increment tests the old value, so only the first Note writes `first`.
        if (count++ == 0)
            first = "difficulty " + std::to_string(d) + " question " + std::to_string(q) + ": " + what +
                    ": " + FairNarrow(words);
    }
};

// The parameter picks the data: true loads the shipped files, false the trap files built in memory
// by FairTrapGroups and FairTrapPairs.
class WordQuestionsFair : public SeededGameTest, public ::testing::WithParamInterface<bool>
{
  protected:
    void SetUp() override
    {
        SeededGameTest::SetUp();
        if (GetParam())
        {
            const std::vector<uint8_t> odd = FairBuiltFile("Eu_ooo_relationships_e.ini");
            const std::vector<uint8_t> opposites = FairBuiltFile("Eu_opposites_e.ini");
            // ASSERT in SetUp ends the test at once if either shipped file is missing or empty,
            // before anything empty is loaded.
            ASSERT_FALSE(odd.empty() || opposites.empty());
            LoadWordDatabaseBytes(kOddOneOutFileId, odd.data(), uint32_t(odd.size()));
            LoadWordDatabaseBytes(kOppositesFileId, opposites.data(), uint32_t(opposites.size()));
        }
        else
        {
            const std::vector<uint8_t> odd = OddOneOutImage(FairTrapGroups());
            const std::vector<uint8_t> opposites = OppositesImage(FairTrapPairs());
            LoadWordDatabaseBytes(kOddOneOutFileId, odd.data(), uint32_t(odd.size()));
            LoadWordDatabaseBytes(kOppositesFileId, opposites.data(), uint32_t(opposites.size()));
        }
    }
    void TearDown() override
    {
        // Unloads the databases loaded in SetUp before the base fixture tears down.
        UnloadWordDatabases();
        SeededGameTest::TearDown();
    }
};
} // namespace

// Relationships asks which word belongs with the prompt (kind 1) or which does not (kind 2); odd one out
// which word does not belong with the other three; opposites which two words are opposites.
TEST_P(WordQuestionsFair, NoWordTwiceAndOnlyTheExpectedAnswerRight)
{
    // Built after SetUp has loaded the files, so the facts describe whichever file set the
    // parameter chose.
    const FairWordFacts facts;
    RelationshipsGame relationships(nullptr, nullptr);
    OddOneOutGame oddOneOut(nullptr, nullptr);
    OppositesGame opposites(nullptr, nullptr);
    for (int32_t d = 0; d <= 4; ++d)
    {
        GameState::Instance()->SetDifficulty(d);
        FairFault relationshipsFaults, oddFaults, oppositesFaults;
        Seed(uint32_t(100 + d));
        for (int32_t q = 0; q < kFairQuestions; ++q)
        {
            // Even q asks kind 1 and odd q asks kind 2. MakeQuestion returns the expected answer's
            // index among the three answers.
            const int32_t kind = 1 + q % 2;
            const int32_t right = relationships.MakeQuestion(kind);
            // words[0] is the prompt and words[1..3] are the answers, so answer a is words[a + 1].
            std::vector<std::u16string> words = {relationships.GetPrompt()};
            for (uint32_t i = 0; i < relationships.GetAnswers().Size(); ++i)
                words.push_back(relationships.GetAnswers().At(i));
            ASSERT_EQ(words.size(), 4u);
            if (!FairAllDifferent(words))
                relationshipsFaults.Note(d, q, "a word twice", words);
            for (int32_t a = 0; a < 3; ++a)
            {
                const std::u16string& answer = words[size_t(a + 1)];
                // For kind 1, an answer is right when it shares a main list with the prompt. For
                // kind 2, it is right when it is the odd one out of all four words, the prompt
                // included.
                const bool valid = kind == 1 ? (facts.Groups(words[0]) & facts.Groups(answer)) != 0
                                             : facts.OddOneOut(words, size_t(a + 1));
                // Each answer's validity must match whether it is the expected one. This catches
                // both an extra right answer and an expected answer that is not right.
                if (valid != (a == right))
                    relationshipsFaults.Note(
                        d, q, valid ? "a second right answer" : "the expected answer is not right", words);
            }
        }
        Seed(uint32_t(200 + d));
        for (int32_t q = 0; q < kFairQuestions; ++q)
        {
            oddOneOut.PrepareQuestion();
            // Odd one out always expects item 0, so word 0 must be odd and words 1 to 3 must not
            // be.
            ASSERT_EQ(oddOneOut.GetRightItems(), std::vector<int32_t>{0});
            std::vector<std::u16string> words;
            for (uint32_t i = 0; i < oddOneOut.GetWords().Size(); ++i)
                words.push_back(oddOneOut.GetWords().At(i));
            ASSERT_EQ(words.size(), 4u);
            if (!FairAllDifferent(words))
                oddFaults.Note(d, q, "a word twice", words);
            for (size_t x = 0; x < 4; ++x)
                if (facts.OddOneOut(words, x) != (x == 0))
                    oddFaults.Note(d, q, x == 0 ? "the odd word is not odd" : "a second odd word", words);
        }
        Seed(uint32_t(300 + d));
        for (int32_t q = 0; q < kFairQuestions; ++q)
        {
            WStringList list;
            opposites.PickWords(list);
            std::vector<std::u16string> words;
            for (uint32_t i = 0; i < list.Size(); ++i)
                words.push_back(list.At(i));
            ASSERT_EQ(words.size(), 4u);
            ASSERT_EQ(opposites.GetExpectedCount(), 2u);
            const int32_t e0 = opposites.GetExpected(0), e1 = opposites.GetExpected(1);
            if (!FairAllDifferent(words))
                oppositesFaults.Note(d, q, "a word twice", words);
            // Checks all six unordered pairs of the four words. Only the expected pair, in either
            // order, may be opposites, so a word in two pairs shown with both partners counts as a
            // fault.
            for (int32_t a = 0; a < 4; ++a)
                for (int32_t b = a + 1; b < 4; ++b)
                {
                    const bool expected = (a == e0 && b == e1) || (a == e1 && b == e0);
                    if (facts.Opposites(words[size_t(a)], words[size_t(b)]) != expected)
                        oppositesFaults.Note(
                            d, q, expected ? "the expected pair is no pair" : "a second pair", words);
                }
        }
        // Reported per difficulty after all three games have run, so one game's faults do not stop
        // the other games' checks.
        EXPECT_EQ(relationshipsFaults.count, 0) << "relationships, " << relationshipsFaults.first;
        EXPECT_EQ(oddFaults.count, 0) << "odd one out, " << oddFaults.first;
        EXPECT_EQ(oppositesFaults.count, 0) << "opposites, " << oppositesFaults.first;
    }
}

// Names the two instances BuiltFiles and TrapFixture in test output.
INSTANTIATE_TEST_SUITE_P(BuiltAndTrapFiles, WordQuestionsFair, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info)
                         { return std::string(info.param ? "BuiltFiles" : "TrapFixture"); });
