// Logic odd one out: the settings, what counts as alike, seeded questions at every difficulty against
// the game's facts and rounds played end to end.
#include <gtest/gtest.h>

#include <set>

#include "../KeyPickRound.h"
#include "../../SeededGameTest.h"
#include "game/core/GameState.h"
#include "game/play/QuestionLog.h"
#include "game/minigames/logicoddoneout/LogicOddOneOutGame.h"
#include "game/play/QuestionText.h"
#include "kernel/services/qkLibraryRandom.h"
#include "kernel/services/qkSharedRandom.h"

namespace
{
void LogicFill(SymbolSet& set, const std::vector<SymbolSet::Slot>& slots)
{
    for (int32_t i = 0; i < SymbolSet::kSlotCount; ++i)
        set.SetSlot(i, slots[size_t(i)]);
}

constexpr int32_t kNone = SymbolSet::kEmptyShape;

// Seeded questions straight from the game on fake props, the difficulty and generators restored.
class LogicOddOneOutSeeded : public SeededGameTest
{
  protected:
    void SetUp() override
    {
        SeededGameTest::SetUp();
        AnswerChoices::Instance()->SetScreenView(&m_view);
    }
    void TearDown() override
    {
        AnswerChoices* choices = AnswerChoices::Instance();
        choices->Clear();
        choices->ResetSettings();
        choices->SetScreenView(nullptr);
        if (QuestionText* text = QuestionText::Instance())
            text->ClearText();
        SeededGameTest::TearDown();
    }

    FakeAnswerPropFactory m_props;
    WorldlessGlyphFactory m_glyphs;

  private:
    RoundDriverView m_view;
};
} // namespace

TEST(LogicOddOneOut, SettingsByDifficulty)
{
    struct Row
    {
        int32_t cardsLow, cardsHigh, symbolsLow, symbolsHigh;
        float factor;
    };
    const Row rows[6] = {{3, 5, 0, 2, 1.0f}, {4, 6, 1, 3, 1.0f}, {5, 6, 3, 5, 0.8f},
                         {6, 7, 5, 5, 0.5f}, {6, 7, 5, 5, 0.5f}, {6, 7, 5, 5, 0.5f}};
    for (int32_t d = 0; d < 6; ++d)
    {
        const LogicOddOneOutSettings& s = LogicOddOneOutSettingsFor(d);
        EXPECT_EQ(s.cardsLow, rows[d].cardsLow) << d;
        EXPECT_EQ(s.cardsHigh, rows[d].cardsHigh) << d;
        EXPECT_EQ(s.symbolsLow, rows[d].symbolsLow) << d;
        EXPECT_EQ(s.symbolsHigh, rows[d].symbolsHigh) << d;
        EXPECT_FLOAT_EQ(s.timeFactor, rows[d].factor) << d;
    }
}

// Cards look alike slot by slot; a slot emptied on one card and never filled on the other is the same
// empty slot, whatever colour it once held.
TEST(LogicOddOneOut, EmptiedSlotsLookAlikeWhateverTheirOldColour)
{
    SymbolSet a(0, 0), b(0, 0);
    LogicFill(a, {{0, 2}, {kNone, 9}, {1, 3}, {kNone, 9}, {kNone, 9}});
    LogicFill(b, {{0, 2}, {kNone, 5}, {1, 3}, {kNone, 9}, {kNone, 7}});
    EXPECT_TRUE(LogicCardsLookAlike(a, b));
    EXPECT_FALSE(a.Equals(b)) << "the row comparison counts the stored colour";
    b.SetSlot(2, {1, 4});
    EXPECT_FALSE(LogicCardsLookAlike(a, b));
    b.SetSlot(2, {2, 3});
    EXPECT_FALSE(LogicCardsLookAlike(a, b));
}

// Many seeded questions per difficulty: the card count of the row, the odd card alike no other, the
// others all alike (or in alike pairs, only with an odd count above difficulty 1), the symbols within the
// row's range on the others, card glyphs of one family, the time limit, layout and the expected card.
TEST_F(LogicOddOneOutSeeded, SeededQuestionsKeepTheirFacts)
{
    RoundState* round = RoundState::View(RoundState::Instance());
    const float savedLimit = round->timeLimit;
    for (int32_t d = 0; d < 5; ++d)
    {
        SCOPED_TRACE(d);
        GameState::Instance()->SetDifficulty(d);
        qkSeedLibraryRandom(uint32_t(300 + d));
        qkSeedSharedRandom(uint32_t(600 + d));
        const LogicOddOneOutSettings& s = LogicOddOneOutSettingsFor(d);
        LogicOddOneOutGame game(nullptr, nullptr);
        game.SetPropFactory(&m_props);
        game.SetGlyphFactory(&m_glyphs);
        int32_t paired = 0;
        std::set<int32_t> counts;
        for (int32_t q = 0; q < 150; ++q)
        {
            game.GenerateQuestion();
            const int32_t n = game.GetCardCount();
            counts.insert(n);
            ASSERT_GE(n, s.cardsLow);
            ASSERT_LE(n, s.cardsHigh);
            EXPECT_FLOAT_EQ(round->timeLimit, 15.0f * s.timeFactor);
            AnswerChoices* choices = AnswerChoices::Instance();
            ASSERT_EQ(choices->GetItemCount(), n);
            EXPECT_EQ(choices->GetLayout(), n <= 5 ? 0 : n == 6 ? 4 : 6);
            const int32_t odd = game.GetOddPosition();
            ASSERT_EQ(choices->FindItemListedFor(0), odd);
            const char16_t family = game.GetCardGlyph(0) >= 0x4037 ? 0x4037 : 0x4030;
            std::vector<int32_t> others;
            for (int32_t i = 0; i < n; ++i)
            {
                ASSERT_GE(game.GetCardGlyph(i), family);
                ASSERT_LT(game.GetCardGlyph(i), family + 6);
                if (i == odd)
                    continue;
                ASSERT_FALSE(LogicCardsLookAlike(game.GetCard(odd), game.GetCard(i)))
                    << "odd card alike card " << i;
                ASSERT_GE(game.GetCard(i).CountSymbols(), s.symbolsLow);
                ASSERT_LE(game.GetCard(i).CountSymbols(), s.symbolsHigh);
                others.push_back(i);
            }
            if (game.IsPaired())
            {
                ++paired;
                ASSERT_GT(d, 1);
                ASSERT_EQ(n % 2, 1);
                for (int32_t i : others)
                {
                    int32_t alike = 0;
                    for (int32_t j : others)
                        alike += j != i && LogicCardsLookAlike(game.GetCard(i), game.GetCard(j));
                    ASSERT_GE(alike, 1) << "card " << i << " has no twin";
                }
            }
            else
            {
                for (int32_t i : others)
                    ASSERT_TRUE(LogicCardsLookAlike(game.GetCard(i), game.GetCard(others[0])));
            }
            if (d == 0 && game.GetCard(others[0]).CountSymbols() == 0)
                ASSERT_EQ(game.GetCard(odd).CountSymbols(), 1);
            game.ClearQuestion();
        }
        EXPECT_EQ(int32_t(counts.size()), s.cardsHigh - s.cardsLow + 1);
        if (d >= 2)
            EXPECT_GT(paired, 0);
        game.ReleaseGameData();
    }
    round->timeLimit = savedLimit;
}

namespace
{
class LogicOddOneOutRoundAt : public KeyPickRound, public ::testing::WithParamInterface<int32_t>
{
  protected:
    WorldlessGlyphFactory glyphs;
};
} // namespace

// Every difficulty: the odd card right, another card wrong; at difficulty 0 no pick times out after 15 s.
// The question shows text 432 and the log names the card by its item.
TEST_P(LogicOddOneOutRoundAt, RightWrongAndAtZeroAlone)
{
    const int32_t d = GetParam();
    LogCapture log;
    ASSERT_TRUE(Build(LogicOddOneOutGame::kGameId, d, 6, d == 0 ? 3 : 2, uint32_t(90 + d)));
    static_cast<LogicOddOneOutGame*>(game)->SetGlyphFactory(&glyphs);
    Start();
    ASSERT_TRUE(RunToAnswering());
    auto* logic = static_cast<LogicOddOneOutGame*>(game);
    EXPECT_EQ(ExpectedItems(), std::vector<int32_t>{logic->GetOddPosition()});
    EXPECT_FLOAT_EQ(Round()->timeLimit, 15.0f * LogicOddOneOutSettingsFor(d).timeFactor);
    PlayRightWrongAndAlone(15.0f, d == 0);
    const std::string text = log.Text();
    EXPECT_EQ(QlCountOf(text, "question LGC_ODD_ONE_OUT: #"), d == 0 ? 3u : 2u) << text;
}

INSTANTIATE_TEST_SUITE_P(Difficulties, LogicOddOneOutRoundAt, ::testing::Values(0, 1, 2, 3, 4));
