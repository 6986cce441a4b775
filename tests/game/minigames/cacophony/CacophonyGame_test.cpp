// Cacophony: the tune's rules over grades and seeds, the texts that cheer the picks on, the notes'
// sounds heard at their frames, and a level played end to end by the round driver.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "../../SeededGameTest.h"
#include "../../play/FakeAnswerProps.h"
#include "../MemoryGamesDriver.h"
#include "game/core/GameState.h"
#include "game/minigames/cacophony/CacophonyGame.h"
#include "game/minigames/cacophony/TuneNote.h"
#include "game/core/LayoutUnits.h"
#include "kernel/services/qkLibraryRandom.h"

namespace
{
class CacophonyTunes : public SeededGameTest
{
  protected:
    void SetUp() override { game.SetPropFactory(&factory); }
    FakeAnswerPropFactory factory;
    CacophonyGame game{nullptr, nullptr};
};
} // namespace

// Grades 0..2 (difficulty 0) give three notes, 3..5 four, 6..8 five, 9 and above six. Every tune uses
// at least two instruments of three neighbours in the catalogue; its notes start 1.25 s apart in a row
// centred on the screen, 0.2 layout units apart, on slots 6 and 7 in turn.
TEST_F(CacophonyTunes, TunesKeepToTheirGradeAndUseTwoOrThreeNeighbours)
{
    const int32_t lengths[5] = {3, 4, 5, 6, 6};
    std::set<int32_t> firsts;
    for (int32_t d = 0; d < 5; ++d)
    {
        GameState::Instance()->SetDifficulty(d);
        for (uint32_t seed = 1; seed <= 120; ++seed)
        {
            qkSeedLibraryRandom(seed * 13 + uint32_t(d));
            game.BuildTune();
            const int32_t n = game.GetTuneLength();
            ASSERT_EQ(n, lengths[d]) << "difficulty " << d;
            ASSERT_EQ(game.GetNoteCount(), n);
            ASSERT_EQ(game.GetInstrumentCount(), 3);
            const int32_t first = game.GetFirstInstrument();
            ASSERT_GE(first, 0);
            ASSERT_LE(first, 5);
            firsts.insert(first);
            std::set<int32_t> used;
            float sum = 0.0f;
            for (int32_t i = 0; i < n; ++i)
            {
                const int32_t note = game.GetTuneNote(i);
                ASSERT_GE(note, 0);
                ASSERT_LT(note, 3);
                used.insert(note);
                TuneNote* t = game.GetNote(i);
                EXPECT_EQ(t->GetSound(), CacophonyInstrumentSound(first + note));
                EXPECT_FLOAT_EQ(t->GetStateStartTime(), 1.25f * float(i));
                EXPECT_EQ(t->GetLane(), 6 + i % 2);
                if (i > 0)
                    EXPECT_NEAR(t->GetSlotX() - game.GetNote(i - 1)->GetSlotX(), LayoutToWorld(0.2f), 0.01f);
                sum += t->GetSlotX();
            }
            EXPECT_NEAR(sum, 0.0f, 0.1f);
            EXPECT_GE(used.size(), 2u) << "a tune of one instrument";
        }
    }
    EXPECT_EQ(firsts.size(), 6u);
}

TEST(CacophonyCheers, TheNextToLastTextFollowsTheSecondPickWhateverTheLength)
{
    struct Case
    {
        int32_t picks;
        std::vector<int32_t> ids;
    };
    const Case cases[] = {{0, {}}, {1, {464}}, {2, {465, 467}}, {3, {466}}, {4, {466}}, {5, {466}}};
    for (const Case& c : cases)
    {
        int32_t ids[2] = {-1, -1};
        const int32_t n = CacophonyCheerTexts(c.picks, 3, ids);
        EXPECT_EQ(std::vector<int32_t>(ids, ids + n), c.ids) << c.picks;
    }
}

TEST(CacophonyCatalogue, SoundsByCatalogueNumber)
{
    const int32_t sounds[8] = {44, 43, 42, 39, 40, 45, 41, 38};
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(CacophonyInstrumentSound(i), sounds[i]);
    EXPECT_EQ(CacophonyInstrumentSound(8), -1);
    EXPECT_EQ(CacophonyInstrumentSound(-1), -1);
}

TEST(CacophonyTimes, AnswerTimeFallsFromFifteenToTen)
{
    GameState* state = GameState::Instance();
    const int32_t saved = state->GetDifficulty();
    CacophonyGame game(nullptr, nullptr);
    const float seconds[6] = {15.0f, 13.75f, 12.5f, 11.25f, 10.0f, 10.0f};
    for (int32_t d = 0; d < 6; ++d)
    {
        state->SetDifficulty(d);
        EXPECT_FLOAT_EQ(game.GetAnswerTimeLimit(), seconds[d]) << d;
    }
    state->SetDifficulty(saved);
}

namespace
{
class CacophonyRound : public MemoryGamesDriverTest
{
  protected:
    CacophonyGame* Game() { return static_cast<CacophonyGame*>(game); }
};
} // namespace

// Each note's instrument sounds 0.5 s after the note starts, notes 1.25 s apart; the tune of n notes
// takes 1.25 (n - 1) + 2.5 s. Then a right, a wrong and a timed-out question, a new tune before each,
// the tune's notes expected in order, repeats included.
TEST_F(CacophonyRound, NotesSoundOnTimeAndEachQuestionPlaysANewTune)
{
    LogCapture log;
    ASSERT_TRUE(Build(CacophonyGame::kGameId, 0, 6, 3, 17));
    Game()->SetSoundPlayer(&sound);
    Start();
    std::string expected;
    for (int32_t q = 0; q < 3; ++q)
    {
        ASSERT_TRUE(RunUntil(9, 600)) << States();
        const int32_t start = frames;
        const size_t cues = sound.cues.size();
        const int32_t n = Game()->GetTuneLength();
        ASSERT_EQ(n, 3);
        ASSERT_TRUE(RunUntil(10, 60 * 10));
        EXPECT_NEAR(frames - start, int32_t((1.25f * float(n - 1) + 2.5f) * 60.0f), 2);
        ASSERT_EQ(sound.cues.size(), cues + size_t(n));
        for (int32_t i = 0; i < n; ++i)
        {
            EXPECT_EQ(sound.cues[cues + size_t(i)],
                      CacophonyInstrumentSound(Game()->GetFirstInstrument() + Game()->GetTuneNote(i)));
            EXPECT_NEAR(sound.frames[cues + size_t(i)] - start, int32_t((1.25f * float(i) + 0.5f) * 60.0f),
                        1);
        }

        ASSERT_TRUE(RunToAnswering());
        EXPECT_FLOAT_EQ(Round()->timeLimit, 15.0f);
        AnswerChoices* choices = AnswerChoices::Instance();
        ASSERT_EQ(choices->GetItemCount(), 3);
        EXPECT_EQ(choices->GetMode(), 3);
        const std::vector<int32_t> tune = ExpectedItems();
        ASSERT_EQ(tune.size(), size_t(n));
        for (int32_t i = 0; i < n; ++i)
            EXPECT_EQ(tune[size_t(i)], Game()->GetTuneNote(i));
        if (q == 0)
        {
            ASSERT_TRUE(ChooseAll(tune));
            EXPECT_EQ(results.back(), kRoundResultCorrect);
            expected += " 8 9 10 0 1 2 3 5 6";
        }
        else if (q == 1)
        {
            // The first note right, then an instrument the second note does not take.
            ASSERT_FALSE(ChooseAll({tune[0]}));
            ASSERT_TRUE(ChooseAll({(tune[1] + 1) % 3}));
            EXPECT_EQ(results.back(), kRoundResultWrong);
            ASSERT_TRUE(RunUntil(kSceneReveal, 600));
            PressSelect();
            expected += " 8 9 10 0 1 2 3 4 5 6";
        }
        else
        {
            ASSERT_TRUE(RunUntil(kSceneResult, 15 * 60 + 5));
            EXPECT_EQ(results.back(), kRoundResultTimedOut);
            EXPECT_NEAR(answerTimes.back(), 15.0f, 0.05f);
            ASSERT_TRUE(RunUntil(kSceneReveal, 600));
            PressSelect();
            expected += " 8 9 10 0 1 2 3 4 5 6";
        }
    }
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(States(), expected.substr(1) + " 7");
    EXPECT_EQ(Player()->GetCorrectAnswers(), 1);
    EXPECT_EQ(Player()->GetPoints(), 100);
}
