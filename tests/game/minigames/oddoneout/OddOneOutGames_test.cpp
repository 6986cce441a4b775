// Odd one out and Alphabet action: seeded questions at every difficulty against the word data, the
// alphabetical order that ignores hyphens, the answer times and whole rounds through the round driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "../../SeededGameTest.h"
#include "../WordGameRounds.h"
#include "game/core/GameState.h"
#include "game/minigames/oddoneout/AlphabetActionGame.h"
#include "game/minigames/oddoneout/OddOneOutGame.h"
#include "game/play/AnswerChoices.h"
#include "game/data/WordDatabases.h"
#include "game/data/WordPicker.h"
#include "kernel/services/qkLibraryRandom.h"
#include "writers/WordDatabaseImage.h"

namespace
{
constexpr int32_t kOooGroups = 6;

// Group g's words: main "<g>main<i>", near "<g>near<i>", far "<g>far<i>", g a letter, i a letter.
std::string OooWord(int32_t group, const char* list, int32_t i)
{
    return std::string(1, char('a' + group)) + list + char('a' + i);
}

void OooLoad()
{
    OddOneOutData data;
    const char* lists[3] = {"main", "near", "far"};
    for (int32_t g = 0; g < kOooGroups; ++g)
    {
        OddOneOutGroup group;
        group.name = std::string("group ") + char('a' + g); // no digit 0: it ends a stored string
        for (int32_t l = 0; l < 3; ++l)
        {
            group.numbers[l] = 6;
            for (int32_t i = 0; i < 6; ++i)
                group.lists[l].push_back(OooWord(g, lists[l], i));
        }
        data.groups.push_back(group);
    }
    const std::vector<uint8_t> image = OddOneOutImage(data);
    LoadWordDatabaseBytes(kOddOneOutFileId, image.data(), uint32_t(image.size()));
}

std::string OooNarrow(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text)
        out += char(c);
    return out;
}

// The word without hyphens and apostrophes, for words of plain letters.
std::u16string AlphaKey(const std::u16string& word)
{
    std::u16string key;
    for (char16_t c : word)
        if (c != u'-' && c != u'\'')
            key += c;
    return key;
}

bool AlphaPlain(const std::u16string& word)
{
    return std::all_of(word.begin(), word.end(), [](char16_t c) { return c < 0x80; });
}

class WordGameDraws : public SeededGameTest
{
  protected:
    void TearDown() override
    {
        UnloadWordDatabases();
        ReleaseWordPicker();
    }
};

class ScriptedAlphabet : public AlphabetActionGame
{
  public:
    ScriptedAlphabet() : AlphabetActionGame(nullptr, nullptr) {}
    using AlphabetActionGame::GetAnswerTimeLimit;
};
} // namespace

// The odd word comes first and is the one expected; the other three are words of one group's main list;
// the odd word is another group's main word at difficulty 0, the group's near word at 1 and 2 and its far
// word at 3 and 4.
TEST_F(WordGameDraws, OddOneOutSeededQuestionsAtEveryDifficulty)
{
    OooLoad();
    for (int32_t d = 0; d <= 4; ++d)
    {
        GameState::Instance()->SetDifficulty(d);
        for (uint32_t seed = 1; seed <= 20; ++seed)
        {
            qkSeedLibraryRandom(seed);
            OddOneOutGame game(nullptr, nullptr);
            game.PrepareQuestion();
            ASSERT_EQ(game.GetWords().Size(), 4u);
            EXPECT_EQ(game.GetRightItems(), std::vector<int32_t>{0});
            const std::string odd = OooNarrow(game.GetWords().At(0));
            const char group = OooNarrow(game.GetWords().At(1))[0];
            std::set<std::string> others;
            for (uint32_t i = 1; i < 4; ++i)
            {
                const std::string w = OooNarrow(game.GetWords().At(i));
                EXPECT_EQ(w[0], group) << w;
                EXPECT_EQ(w.substr(1, 4), "main") << w;
                others.insert(w);
            }
            EXPECT_EQ(others.size(), 3u);
            const std::string oddList = d == 0 ? "main" : d <= 2 ? "near" : "far";
            EXPECT_EQ(odd.substr(1, oddList.size()), oddList) << d << " " << odd;
            if (d == 0)
                EXPECT_NE(odd[0], group) << odd;
            else
                EXPECT_EQ(odd[0], group) << odd;
        }
    }
}

TEST_F(WordGameDraws, OddOneOutWithoutGroupsExpectsNothing)
{
    OddOneOutGame game(nullptr, nullptr);
    game.PrepareQuestion();
    EXPECT_EQ(game.GetWords().Size(), 0u);
    EXPECT_TRUE(game.GetRightItems().empty());
}

// The word table's alphabet lists at every difficulty: four words in alphabetical order (hyphens and
// apostrophes ignored), none the beginning of another, expected 0, 1, 2, 3.
TEST_F(WordGameDraws, AlphabetActionSeededQuestionsAtEveryDifficulty)
{
    InitWordPickerFromRecords(WordTable[0], kWordTableBlockSize);
    for (int32_t d = 0; d <= 4; ++d)
    {
        GameState::Instance()->SetDifficulty(d);
        qkSeedLibraryRandom(uint32_t(30 + d));
        AlphabetActionGame game(nullptr, nullptr);
        for (int32_t q = 0; q < 15; ++q)
        {
            game.PrepareQuestion();
            WStringList& words = game.GetWords();
            ASSERT_EQ(words.Size(), 4u);
            EXPECT_EQ(game.GetRightItems(), (std::vector<int32_t>{0, 1, 2, 3}));
            for (uint32_t i = 0; i < 4; ++i)
                for (uint32_t j = 0; j < 4; ++j)
                    if (i != j)
                        EXPECT_NE(words.At(j).rfind(words.At(i), 0), 0u)
                            << OooNarrow(words.At(i)) << " starts " << OooNarrow(words.At(j));
            for (uint32_t i = 0; i + 1 < 4; ++i)
            {
                EXPECT_FALSE(WordSortsBefore(words.At(i + 1), words.At(i)))
                    << OooNarrow(words.At(i)) << " / " << OooNarrow(words.At(i + 1));
                if (AlphaPlain(words.At(i)) && AlphaPlain(words.At(i + 1)))
                    EXPECT_LT(AlphaKey(words.At(i)), AlphaKey(words.At(i + 1)));
            }
        }
    }
}

// "co-op" sorts as "coop", after "cook": counting the hyphen would put it first.
TEST_F(WordGameDraws, AlphabetActionIgnoresTheHyphen)
{
    std::deque<std::u16string> words = {u"co-op", u"cut", u"cook", u"cab"};
    std::vector<WordRecord> records;
    for (const std::u16string& w : words)
        records.push_back({w.c_str(), 3, 0, 0, 0});
    InitWordPickerFromRecords(records.data(), int32_t(records.size()));
    GameState::Instance()->SetDifficulty(3);
    qkSeedLibraryRandom(5);
    AlphabetActionGame game(nullptr, nullptr);
    game.PrepareQuestion();
    std::vector<std::u16string> got;
    for (uint32_t i = 0; i < game.GetWords().Size(); ++i)
        got.push_back(game.GetWords().At(i));
    EXPECT_EQ(got, (std::vector<std::u16string>{u"cab", u"cook", u"co-op", u"cut"}));
}

TEST_F(WordGameDraws, AnswerTimesFallWithDifficulty)
{
    const float odd[] = {15.0f, 12.0f, 5.0f, 3.0f, 3.0f};
    const float alpha[] = {15.0f, 13.125f, 11.25f, 9.375f, 7.5f};
    OddOneOutGame oddGame(nullptr, nullptr);
    ScriptedAlphabet alphaGame;
    for (int32_t d = 0; d <= 4; ++d)
    {
        GameState::Instance()->SetDifficulty(d);
        EXPECT_FLOAT_EQ(oddGame.GetAnswerTimeLimit(), odd[d]) << d;
        EXPECT_FLOAT_EQ(alphaGame.GetAnswerTimeLimit(), alpha[d]) << d;
    }
}

namespace
{
class OddOneOutRound : public WordGameRoundTest, public ::testing::WithParamInterface<int32_t>
{
  protected:
    void SetUp() override
    {
        WordGameRoundTest::SetUp();
        OooLoad();
    }
    void TearDown() override
    {
        WordGameRoundTest::TearDown();
        UnloadWordDatabases();
    }
};

class AlphabetActionRound : public WordGameRoundTest, public ::testing::WithParamInterface<int32_t>
{
  protected:
    void SetUp() override
    {
        WordGameRoundTest::SetUp();
        InitWordPickerFromRecords(WordTable[0], kWordTableBlockSize);
    }
    void TearDown() override
    {
        WordGameRoundTest::TearDown();
        ReleaseWordPicker();
    }
};
} // namespace

// The odd word picked is right wherever it is shown, another word is wrong at once, and no pick times out.
TEST_P(OddOneOutRound, TheOddWordIsRightAnotherWrongAndNoPickTimesOut)
{
    const int32_t d = GetParam();
    const float limits[] = {15.0f, 12.0f, 5.0f, 3.0f, 3.0f};
    ASSERT_TRUE(Build(OddOneOutGame::kGameId, d, 6, 3, 40 + uint32_t(d)));
    Start();
    PlayRightWrongAlone(limits[d]);
    AnswerChoices* choices = AnswerChoices::Instance();
    EXPECT_EQ(choices->GetLayout(), 2);
    EXPECT_EQ(choices->GetFoundStyle(), kFoundStyleDepart);
    ASSERT_EQ(lines.size(), 3u);
    for (const std::string& line : lines)
    {
        EXPECT_EQ(line.rfind("question LNG_ODD_ONE_OUT: ", 0), 0u) << line;
        const std::vector<std::string> answers = QlSplit(LineAnswers(line));
        ASSERT_EQ(answers.size(), 1u) << line;
        const std::string oddList = d == 0 ? "main" : d <= 2 ? "near" : "far";
        EXPECT_EQ(answers[0].substr(1, oddList.size()), oddList) << line;
    }
}

// The words picked in alphabetical order are right, the second word first is wrong at once, and no pick
// times out (15 s down to 7.5 s).
TEST_P(AlphabetActionRound, AlphabeticalOrderIsRightAnotherWrongAndNoPickTimesOut)
{
    const int32_t d = GetParam();
    const float limits[] = {15.0f, 13.125f, 11.25f, 9.375f, 7.5f};
    ASSERT_TRUE(Build(AlphabetActionGame::kGameId, d, 6, 3, 50 + uint32_t(d)));
    Start();
    PlayRightWrongAlone(limits[d]);
    ASSERT_EQ(lines.size(), 3u);
    for (const std::string& line : lines)
    {
        EXPECT_EQ(line.rfind("question LNG_ALPHABET_ACTION: ", 0), 0u) << line;
        const std::vector<std::string> words = QlSplit(LineAnswers(line));
        ASSERT_EQ(words.size(), 4u) << line;
        EXPECT_TRUE(std::is_sorted(words.begin(), words.end(),
                                   [](const std::string& a, const std::string& b)
                                   {
                                       std::string x, y;
                                       for (char c : a)
                                           if (c != '-' && c != '\'')
                                               x += c;
                                       for (char c : b)
                                           if (c != '-' && c != '\'')
                                               y += c;
                                       return x < y;
                                   }))
            << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Difficulties, OddOneOutRound, ::testing::Range(0, 5));
INSTANTIATE_TEST_SUITE_P(Difficulties, AlphabetActionRound, ::testing::Range(0, 5));
