// The recent-word filter: history turnover, refused lists, raised grades and the capped source.
#include <gtest/gtest.h>

#include <deque>

#include "../../SeededGameTest.h"
#include "game/data/WordPicker.h"
#include "game/play/scenes/WordHistoryPicker.h"
#include "kernel/services/qkLibraryRandom.h"

namespace
{
// Hands out prepared lists (the last one again when they run out) and records the grades asked for.
class ScriptedWordSource : public WordSource
{
  public:
    // The source keeps the grades pointer without owning it. m_next counts the calls so that each
    // one takes the next list.
    ScriptedWordSource(std::vector<std::vector<std::u16string>> lists, std::vector<int32_t>* grades)
        : m_lists(std::move(lists)), m_grades(grades)
    {
    }
    WStringList PickWords(int32_t grade, int32_t) override
    {
        m_grades->push_back(grade);
        WStringList list;
        // The index is clamped to the last list, so once the script runs out, every further call
        // repeats that list.
        for (const std::u16string& w : m_lists[std::min(m_next, m_lists.size() - 1)])
            list.PushBack(w);
        ++m_next;
        return list;
    }

  private:
    std::vector<std::vector<std::u16string>> m_lists;
    std::vector<int32_t>* m_grades;
    size_t m_next = 0;
};

// Appends one letter to the stem, counting from 'a' + from; for example ("x", 0, 3) gives xa, xb,
// xc.
std::vector<std::u16string> Numbered(const char16_t* stem, int32_t from, int32_t count)
{
    std::vector<std::u16string> out;
    for (int32_t i = from; i < from + count; ++i)
        out.push_back(stem + std::u16string(1, char16_t(u'a' + i)));
    return out;
}

std::vector<std::u16string> History(const WordHistoryPicker& picker)
{
    std::vector<std::u16string> out;
    for (int32_t i = 0; i < picker.GetHistoryCount(); ++i)
        out.push_back(picker.GetHistoryWord(i));
    return out;
}
} // namespace

TEST(WordHistoryPicker, ANineWordListReplacesTheHistoryAndTenLeaveTheLastNine)
{
    std::vector<int32_t> grades;
    const auto first = Numbered(u"x", 0, 9), nine = Numbered(u"y", 0, 9), ten = Numbered(u"z", 0, 10);
    WordHistoryPicker picker(new ScriptedWordSource({first, nine, ten}, &grades));
    // The first list fills the history. A second nine-word list replaces it completely. Ten words
    // leave only the last nine, so the history never holds more than nine.
    picker.PickWords(0, 9);
    EXPECT_EQ(History(picker), first);
    picker.PickWords(0, 9);
    EXPECT_EQ(History(picker), nine);
    picker.PickWords(0, 10);
    EXPECT_EQ(History(picker), std::vector<std::u16string>(ten.begin() + 1, ten.end()));
    // No list repeats a word already in the history, so each PickWords call asks the source only
    // once.
    EXPECT_EQ(grades.size(), 3u);
}

// Only repeats: asked 101 times, the grade one higher after every fifth refusal, the last list kept.
TEST(WordHistoryPicker, ASourceOfRepeatsIsAskedAHundredAndOneTimes)
{
    std::vector<int32_t> grades;
    std::vector<std::vector<std::u16string>> lists = {{u"cat", u"dog"}};
    for (int32_t i = 0; i < 100; ++i)
        lists.push_back({u"cat", Numbered(u"w", i % 20, 1)[0] + char16_t(u'a' + i / 20)});
    WordHistoryPicker picker(new ScriptedWordSource(lists, &grades));
    // The first call only fills the history. Clearing the grades leaves just the second call's
    // asks to be counted.
    picker.PickWords(2, 2);
    grades.clear();
    const WStringList result = picker.PickWords(2, 2);
    ASSERT_EQ(grades.size(), 101u);
    for (size_t i = 0; i < grades.size(); ++i)
        EXPECT_EQ(grades[i], 2 + int32_t(i / 5)) << i;
    ASSERT_EQ(const_cast<WStringList&>(result).Size(), 2u);
    EXPECT_EQ(const_cast<WStringList&>(result).At(1), lists.back()[1]);
    EXPECT_EQ(History(picker), (std::vector<std::u16string>{u"cat", u"dog", u"cat", lists.back()[1]}));
}

TEST(WordHistoryPicker, AFreshListIsTakenAtOnce)
{
    std::vector<int32_t> grades;
    WordHistoryPicker picker(new ScriptedWordSource({{u"cat"}, {u"cat"}, {u"dog"}, {u"cat"}}, &grades));
    // "cat" is already in the history, so the second pick refuses the repeated "cat" and takes
    // "dog" on the next ask. A single refusal does not raise the grade, so all three asks use
    // grade 1.
    EXPECT_EQ(picker.PickWord(1), u"cat");
    EXPECT_EQ(picker.PickWord(1), u"dog");
    EXPECT_EQ(grades, (std::vector<int32_t>{1, 1, 1}));
}

// However often the filter raises the grade, the capped source asks at most its maximum: grade 2 has
// one five-letter word, grade 3 six-letter words the filter would take.
TEST(WordHistoryPicker, TheCappedGradeNeverPassesItsMaximum)
{
    const RandomStateGuard saved;
    qkSeedLibraryRandom(5);
    // The records keep pointers to these strings, so words must stay alive until
    // ReleaseWordPicker.
    std::deque<std::u16string> words = {u"apple", u"banana", u"cherry", u"damson", u"quince"};
    const uint8_t gradeOf[] = {2, 3, 3, 3, 3};
    std::vector<WordRecord> records;
    for (size_t i = 0; i < words.size(); ++i)
        records.push_back({words[i].c_str(), gradeOf[i], 0, 0, 0});
    InitWordPickerFromRecords(records.data(), int32_t(records.size()));
    WordHistoryPicker picker(new CappedWordSource(kLengthByGradeWordList, 2));
    for (int32_t round = 0; round < 3; ++round)
        EXPECT_EQ(picker.PickWord(2), u"apple") << round;
    ReleaseWordPicker();
}
