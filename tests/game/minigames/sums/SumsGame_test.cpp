// The sums' arithmetic with named draws and over many seeded questions, its answer time and its scene
// board.
#include <gtest/gtest.h>

#include <vector>

#include "../../SeededGameTest.h"
#include "../../play/scenes/SceneProbe.h"
#include "game/core/GameState.h"
#include "game/minigames/sums/SumTypes.h"
#include "game/minigames/sums/SumsGame.h"
#include "game/core/GameRandom.h"
#include "kernel/services/qkLibraryRandom.h"

namespace
{
// Hands out the listed draws in order, checking each falls in the asked range.
struct ScriptedDraws
{
    std::vector<int32_t> values;
    size_t next = 0;
    bool outOfRange = false;

    static int32_t Draw(int32_t low, int32_t high, void* user)
    {
        auto* self = static_cast<ScriptedDraws*>(user);
        const int32_t v = self->next < self->values.size() ? self->values[self->next++] : low;
        self->outOfRange = self->outOfRange || v < low || v > high;
        return v;
    }
};
} // namespace

TEST(SumTypes, TypeTwelveDividesTheSplitProduct)
{
    ScriptedDraws draws{{2, 15, 3}};
    const SumQuestion q = MakeSumOfType(12, ScriptedDraws::Draw, &draws);
    EXPECT_FALSE(draws.outOfRange);
    EXPECT_EQ(draws.next, 3u);
    // A starts at 15 x 2 = 30, B = 3 x 30 / 8 = 11, A becomes 19.
    EXPECT_EQ(q.operands[0], 19);
    EXPECT_EQ(q.operands[1], 11);
    EXPECT_EQ(q.operands[2], 2);
    EXPECT_EQ(q.operands[3], 0);
    EXPECT_EQ(q.answer, 15);
}

TEST(SumTypes, OptionsAreFourConsecutiveNumbersNeverBelowOne)
{
    struct Case
    {
        int32_t answer;
        uint32_t below;
        int32_t low, index;
    };
    const Case cases[] = {{1, 0, 1, 0}, {1, 1, 1, 0}, {1, 2, 1, 0}, {1, 3, 1, 0},   {2, 0, 2, 0},
                          {2, 1, 1, 1}, {2, 2, 1, 1}, {2, 3, 1, 1}, {15, 3, 12, 3}, {15, 0, 15, 0}};
    for (const Case& c : cases)
    {
        const SumOptions o = MakeSumOptions(c.answer, c.below);
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_EQ(o.values[i], c.low + i) << c.answer << " " << c.below;
        EXPECT_EQ(o.correctIndex, c.index) << c.answer << " " << c.below;
        EXPECT_EQ(o.values[o.correctIndex], c.answer);
    }
}

// Seeded questions per difficulty index: the type within the row, never the previous one, every
// answer at least 1 and its options holding it. Indexes 3, 4 and beyond share types 11 to 14.
TEST(SumTypes, SeededQuestionsKeepToTheRowNeverRepeatAndAnswerAtLeastOne)
{
    const RandomStateGuard saved;
    const int32_t low[] = {0, 3, 7, 11, 11, 11};
    const int32_t high[] = {2, 7, 11, 14, 14, 14};
    for (int32_t d = 0; d < 6; ++d)
    {
        qkSeedLibraryRandom(uint32_t(100 + d));
        std::vector<int32_t> seen(kSumTypeCount, 0);
        int32_t previous = -1;
        for (int32_t i = 0; i < 400; ++i)
        {
            const int32_t type = PickSumType(d, previous, SumRandomInRange, nullptr);
            ASSERT_GE(type, low[d]) << d;
            ASSERT_LE(type, high[d]) << d;
            ASSERT_NE(type, previous) << d;
            ++seen[size_t(type)];
            const SumQuestion q = MakeSumOfType(type, SumRandomInRange, nullptr);
            ASSERT_GE(q.answer, 1) << "type " << type;
            const SumOptions o = MakeSumOptions(q.answer, RandomBelow(4));
            ASSERT_EQ(o.values[o.correctIndex], q.answer);
            ASSERT_GE(o.values[0], 1);
            previous = type;
        }
        for (int32_t t = low[d]; t <= high[d]; ++t)
            EXPECT_GT(seen[size_t(t)], 0) << "difficulty " << d << " never drew type " << t;
    }
}

TEST(SumsGame, FifteenSecondsAtEveryDifficulty)
{
    GameState* state = GameState::Instance();
    const int32_t saved = state->GetDifficulty();
    SumsGame game(nullptr, nullptr);
    for (int32_t d = 0; d <= 5; ++d)
    {
        state->SetDifficulty(d);
        EXPECT_FLOAT_EQ(game.GetAnswerTimeLimit(), 15.0f) << d;
    }
    state->SetDifficulty(saved);
}

using SumsScene = SceneProbeTest;

// The sea's six entries, three the game leaves alone, then the sixteen it moves question by question.
TEST_F(SumsScene, TheBoardHoldsTheSeaTheSunAndSixteenSceneEntries)
{
    Open(new SumsGame(nullptr, nullptr));
    const std::vector<MotionRow> kept = {
        {0, 0, 12}, {1, 0, 23}, {28, 0, 24}, {3, 0, 17}, {8, 0, 0},  {38, 0, 0}, {9, 0, 0},  {2, 0, 0},
        {5, 0, 0},  {25, 0, 0}, {26, 0, 29}, {4, 0, 0},  {10, 0, 0}, {11, 0, 0}, {37, 0, 3}, {31, 0, 16}};
    EXPECT_EQ(KeptRows(), kept);
    const std::vector<MotionRow> notKept = {{23, 0, 0}, {33, 0, 12}, {34, 0, 13}, {35, 0, 12}, {36, 0, 13},
                                            {27, 0, 3}, {7, 0, 0},   {6, 0, 0},   {32, 1, 18}};
    EXPECT_EQ(Rows(0, 9), notKept);
    EXPECT_EQ(AnswerSlotBoard::Instance()->GetPropMotionCount(), 25);
}

// From the fifth question the islands replace the icebergs and the huts the whale, whatever the draws.
TEST_F(SumsScene, LaterQuestionsShowTheIslandsAndTheHuts)
{
    auto* s = new Probe<SumsGame>(nullptr, nullptr);
    Open(s);
    AllAway();
    s->SetStep(0);
    s->Intro(3, false);
    const std::string early = States();
    AllAway();
    s->SetStep(6);
    s->Intro(3, false);
    const std::string late = States();
    // Entries 0-3 and 10 follow the draws; the others the question number (1 coming in, 3 going out, 0 away).
    auto Fixed = [](std::string states)
    {
        for (size_t e : {0, 1, 2, 3, 10})
            states[e] = '.';
        return states;
    };
    // An entry sent out while away stays away (0); entry 9 is sent in and out again late (3).
    EXPECT_EQ(Fixed(early), "....101010.10011");
    EXPECT_EQ(Fixed(late), "....010103.01100");
}
