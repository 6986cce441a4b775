// Graded word lists over a small injected word table, and the compiled table itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <set>

#include "../SeededGameTest.h"
#include "game/data/TextMeasure.h"
#include "game/data/WordPicker.h"
#include "kernel/services/qkLibraryRandom.h"

namespace
{
// Builds a word table from words, keeping the strings alive for the records.
class WordTableFixture
{
  public:
    void Add(const std::u16string& word, uint8_t grade, bool missingLetters = false, bool noun = false)
    {
        m_words.push_back(word);
        // The record keeps the c_str of the copy held in the deque. push_back on a std::deque
        // never relocates existing elements, so earlier records' pointers stay valid.
        m_records.push_back({m_words.back().c_str(), grade, uint8_t(missingLetters), uint8_t(noun), 0});
    }
    // The records vector may reallocate on Add, so this pointer is good only until the next Add;
    // Init is called after all Adds.
    const WordRecord* Records() const { return m_records.data(); }
    int32_t Count() const { return int32_t(m_records.size()); }

  private:
    std::deque<std::u16string> m_words; // never moves its strings
    std::vector<WordRecord> m_records;
};

std::vector<std::u16string> ListWords(WStringList list)
{
    std::vector<std::u16string> out;
    for (uint32_t i = 0; i < list.Size(); ++i)
        out.push_back(list.At(i));
    return out;
}

class WordPickerTest : public SeededGameTest
{
  protected:
    // A fixed seed repeats the picker's random draws on every run.
    void SetUp() override { qkSeedLibraryRandom(11); }
    // Words are released after each test, so the next Init starts from an empty picker.
    void TearDown() override { ReleaseWordPicker(); }
    void Init() { InitWordPickerFromRecords(m_table.Records(), m_table.Count()); }

    WordTableFixture m_table;
};

// Grades 0..4 each hold eight first letters with five three-letter words each, none a prefix of
// another; grade 0 adds accented, refused and over-wide words.
class AlphabetListTest : public WordPickerTest
{
  protected:
    void SetUp() override
    {
        WordPickerTest::SetUp();
        // Five grades times eight letters (b to i) times five endings gives 200 three-letter
        // words. Equal length and distinct spelling keep any word from being a prefix of another.
        const char16_t* endings[] = {u"ax", u"oy", u"um", u"ip", u"en"};
        for (uint8_t grade = 0; grade <= 4; ++grade)
            for (char16_t letter = u'b'; letter <= u'i'; ++letter)
                for (const char16_t* ending : endings)
                    m_table.Add(std::u16string(1, letter) + ending, grade);
        m_table.Add(u"\u00e9t\u00e9", 0); // été: an e word
        m_table.Add(u"\u00eele", 0);      // île: refused
        m_table.Add(u"\u00a3ax", 0);      // refused
        // Thirty 'm's is wider than the 80 limit (asserted in the level test), so this word must
        // never be listed.
        m_table.Add(u"mmmmmmmmmmmmmmmmmmmmmmmmmmmmmm", 0);
        Init();
    }
};
} // namespace

TEST(WordPickerBlocks, LanguagesTakeTheirBlocks)
{
    // Languages 0 and 1 share block 0, and each of the others maps to its own block.
    const int32_t want[7] = {0, 0, 2, 3, 4, 5, 1};
    for (int32_t language = 0; language < 7; ++language)
        EXPECT_EQ(WordTableBlockForLanguage(language), want[language]) << language;
}

// Each case asks whether b sorts before a. "été" compares as "ete", so it falls after "d" and
// "etat"; "ab-c" compares as "abc"; "Zoo" sorts before "zz" regardless of case; "über" compares as
// "uber".
TEST(WordPickerSort, AccentsSortAsTheirLetterAndHyphensAreSkipped)
{
    struct Case
    {
        std::u16string b, a;
        bool before;
    } cases[] = {
        {u"\u00e9t\u00e9", u"f", true}, // été before f
        {u"\u00e9t\u00e9", u"d", false}, {u"etat", u"\u00e9t\u00e9", true},
        {u"ab-c", u"abd", true},         {u"l'arbre", u"lb", true},
        {u"abc", u"ab", false}, // a prefix stays first
        {u"ab", u"abc", true},           {u"Zoo", u"zz", true},
        {u"\u00fcber", u"v", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WordSortsBefore(c.b, c.a), c.before) << std::string(c.b.begin(), c.b.end());
}

TEST_F(AlphabetListTest, LevelsShareOneFirstLetterAmongTwoThreeOrFourWords)
{
    // shared[level] is the size of the largest group of words with a common first letter in a
    // five-word list: none shared at level 0, two at 1, three at 2, and four at 3 and 4.
    const int32_t shared[5] = {1, 2, 3, 4, 4};
    // This confirms that the long fixture word is really too wide, so the width check below has
    // something to reject.
    ASSERT_GT(MeasureTextWidth(u"mmmmmmmmmmmmmmmmmmmmmmmmmmmmmm"), 80.0f);
    for (int32_t level = 0; level <= 4; ++level)
        for (int32_t round = 0; round < 60; ++round)
        {
            const std::vector<std::u16string> words = ListWords(BuildWordList(kAlphabetWordList, level, 5));
            ASSERT_EQ(words.size(), 5u);
            std::map<char16_t, int32_t> letters;
            for (size_t i = 0; i < words.size(); ++i)
            {
                const std::u16string& w = words[i];
                // Letters are counted by first code unit, so an "été" word is not counted with the
                // e-less grade words.
                ++letters[w[0]]; // é and e are different letters here
                EXPECT_LE(MeasureTextWidth(w), 80.0f);
                EXPECT_EQ(w.find(u'\u00ee'), std::u16string::npos);
                EXPECT_EQ(w.find(u'\u00a3'), std::u16string::npos);
                // The earlier word and w are compared over the shorter length, so neither may be a
                // prefix of the other.
                for (size_t j = 0; j < i; ++j)
                    EXPECT_NE(words[j].compare(0, std::min(w.size(), words[j].size()), w, 0,
                                               std::min(w.size(), words[j].size())),
                              0);
                // Neighbouring words must be in WordSortsBefore order, with equal keys allowed.
                if (i > 0)
                    EXPECT_FALSE(WordSortsBefore(w, words[i - 1])) << "unsorted at " << i;
            }
            int32_t most = 0;
            for (auto& [letter, n] : letters)
                most = std::max(most, n);
            EXPECT_EQ(most, shared[level]) << "level " << level;
        }
}

TEST_F(WordPickerTest, MissingLetterListsHoldNounsOfSevenToFourteenLetters)
{
    m_table.Add(u"bicycle", 3, true, true);
    m_table.Add(u"lighthouses", 3, true, true);
    // Eleven and fourteen letters mark the inner range and the upper bound of what the
    // missing-letters list accepts.
    m_table.Add(u"extraordinarys", 3, true, true);     // 14 letters
    m_table.Add(u"castle", 3, true, true);             // too short
    m_table.Add(u"extraordinaryxx", 3, true, true);    // too long
    m_table.Add(u"running", 3, true, false);           // no noun
    m_table.Add(u"penguin", 3, false, true);           // not flagged
    m_table.Add(u"ch\u00e2teau\u00ee", 3, true, true); // refused character
    Init();
    const std::set<std::u16string> good = {u"bicycle", u"lighthouses", u"extraordinarys"};
    // Over 30 two-word lists, only the three good words may appear, never a rejected one.
    for (int32_t round = 0; round < 30; ++round)
        for (const std::u16string& w : ListWords(BuildWordList(kMissingLettersWordList, 3, 2)))
            EXPECT_TRUE(good.count(w)) << std::string(w.begin(), w.end());
}

// The start bucket used up, a list goes on one grade down before it goes one grade up.
TEST_F(WordPickerTest, ADryBucketContinuesOneGradeDownFirst)
{
    // At grade 4 only "doghouse" is long enough, so a three-word list must take it and then both
    // grade-3 words, never a grade-5 word.
    m_table.Add(u"doghouse", 4, true, true);
    m_table.Add(u"cat", 4, true, true);
    m_table.Add(u"mouse", 4, true, true);
    m_table.Add(u"kingfisher", 3, true, true);
    m_table.Add(u"woodpecker", 3, true, true);
    m_table.Add(u"nightingale", 5, true, true);
    m_table.Add(u"sandpiper", 5, true, true);
    Init();
    for (int32_t round = 0; round < 20; ++round)
    {
        const std::vector<std::u16string> words = ListWords(BuildWordList(kMissingLettersWordList, 4, 3));
        ASSERT_EQ(words.size(), 3u);
        EXPECT_EQ(words[0], u"doghouse");
        EXPECT_EQ(std::set<std::u16string>(words.begin() + 1, words.end()),
                  (std::set<std::u16string>{u"kingfisher", u"woodpecker"}));
    }
}

TEST_F(WordPickerTest, LengthListsFollowTheGrade)
{
    // The words are 10, 11, 12, 13, 5 and 6 letters long, each at grades 9 and 2. Grade 9 must
    // keep only 11 and 12 letters, and grade 2 only 5 and 6.
    const char16_t* words[] = {u"abcdefghij",    u"abcdefghijk", u"abcdefghijkl",
                               u"abcdefghijklm", u"abcde",       u"abcdef"};
    for (const char16_t* w : words)
    {
        m_table.Add(w, 9);
        m_table.Add(w, 2);
    }
    Init();
    for (int32_t round = 0; round < 30; ++round)
    {
        for (const std::u16string& w : ListWords(BuildWordList(kLengthByGradeWordList, 9, 2)))
            EXPECT_TRUE(w.size() == 11 || w.size() == 12) << w.size();
        for (const std::u16string& w : ListWords(BuildWordList(kLengthByGradeWordList, 2, 2)))
            EXPECT_TRUE(w.size() == 5 || w.size() == 6) << w.size();
    }
}

// No word fits: the list stops after a pass over the table and keeps the last words it saw.
TEST_F(WordPickerTest, AListNoWordFitsStillEnds)
{
    m_table.Add(u"abc", 0);
    m_table.Add(u"abcd", 1);
    m_table.Add(u"abcde", 6);
    Init();
    // No word is seven letters or longer, yet the list returns three entries: after one pass over
    // the table it keeps what it saw.
    EXPECT_EQ(BuildWordList(kMissingLettersWordList, 0, 3).Size(), 3u);
    EXPECT_EQ(BuildWordList(kAlphabetWordList, 0, 4).Size(), 4u);       // three words for four slots
    // No record has grade 10, and the list still fills both slots.
    EXPECT_EQ(BuildWordList(kLengthByGradeWordList, 10, 2).Size(), 2u); // grade 10 is empty
}

// The empty picker (before start-up or after shut-down) hands out nothing.
TEST_F(WordPickerTest, NoListsWithoutThePicker)
{
    // TearDown releases again, so a second release must be harmless.
    ReleaseWordPicker();
    EXPECT_EQ(BuildWordList(kAlphabetWordList, 0, 4).Size(), 0u);
}

TEST_F(WordPickerTest, TheCompiledTableGradesAndListsHold)
{
    // Each of the eleven grades of the compiled table has a fixed count, so any change to the
    // table's graded contents shows up as a mismatch.
    const int32_t counts[kWordGrades] = {87, 343, 517, 606, 728, 667, 656, 626, 509, 210, 50};
    int32_t byGrade[kWordGrades] = {};
    std::set<std::u16string> uk;
    for (const WordRecord& record : WordTable[0])
    {
        ASSERT_LT(record.grade, kWordGrades);
        ++byGrade[record.grade];
        uk.insert(record.word);
    }
    for (int32_t g = 0; g < kWordGrades; ++g)
        EXPECT_EQ(byGrade[g], counts[g]) << g;

    // The picker is built over all of block 0, the same records counted above.
    InitWordPickerFromRecords(WordTable[0], kWordTableBlockSize);
    for (int32_t round = 0; round < 20; ++round)
    {
        const std::vector<std::u16string> alphabet = ListWords(BuildWordList(kAlphabetWordList, 0, 4));
        ASSERT_EQ(alphabet.size(), 4u);
        std::set<char16_t> letters;
        for (const std::u16string& w : alphabet)
        {
            EXPECT_TRUE(uk.count(w));
            EXPECT_TRUE(w.size() == 3 || w.size() == 4);
            letters.insert(w[0]);
        }
        // At grade 0, four words have four different first letters, matching the no-sharing rule
        // of the small table.
        EXPECT_EQ(letters.size(), 4u);
        // std::is_sorted compares raw code units, which agrees with WordSortsBefore for these
        // plain lowercase words.
        EXPECT_TRUE(std::is_sorted(alphabet.begin(), alphabet.end()));
        for (const std::u16string& w : ListWords(BuildWordList(kMissingLettersWordList, 3, 3)))
        {
            EXPECT_TRUE(uk.count(w));
            EXPECT_GE(w.size(), 7u);
            EXPECT_LE(w.size(), 14u);
        }
    }
}

// Lists of one move a bucket's resume offset on without a wrap; a later list that comes to the bucket
// from a dry grade must still enter it inside the bucket.
TEST_F(WordPickerTest, ABucketEnteredFromAnotherGradeStartsInsideIt)
{
    // Record 0 must never be listed: it is grade 6 and not flagged, so it belongs to no
    // missing-letters list.
    m_table.Add(u"owl", 6); // what an unused bucket-list entry (0) names
    m_table.Add(u"kingfisher", 4, true, true);
    m_table.Add(u"woodpecker", 4, true, true);
    m_table.Add(u"sandpiper", 4, true, true);
    m_table.Add(u"run", 5);
    m_table.Add(u"walk", 5);
    Init();
    const std::set<std::u16string> good = {u"kingfisher", u"woodpecker", u"sandpiper"};
    // Lists from grade 5, where no flagged word exists, fall to grade 4 after the grade-4 lists
    // have moved its resume offset. Over 40 rounds the offset passes the bucket's end many times.
    for (int32_t round = 0; round < 40; ++round)
    {
        for (const std::u16string& w : ListWords(BuildWordList(kMissingLettersWordList, 4, 1)))
            EXPECT_TRUE(good.count(w)) << round;
        for (const std::u16string& w : ListWords(BuildWordList(kMissingLettersWordList, 5, 1)))
            EXPECT_TRUE(good.count(w)) << round << " " << std::string(w.begin(), w.end());
    }
}
