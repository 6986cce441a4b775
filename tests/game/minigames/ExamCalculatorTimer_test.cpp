// The exam calculator and timer on a recording world: digits typed into the total, the clear and OK
// keys, the state table with its action lists, and the clock's digits, warning screen, time-up, hiding,
// pause and resume.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/core/GameEventIds.h"
#include "game/minigames/iqtest/ExamCalculator.h"
#include "game/minigames/iqtest/ExamTimer.h"
#include "game/play/GameEventQueue.h"
#include "FakeExamWorld.h"

namespace
{
// One sixtieth of a second, so sixty calls to Frame add up to one second of the timer's count, as
// the 60-frame ticks below show.
constexpr float kFrame = 1.0f / 60.0f;

// The members are built in declaration order, so the queue and world exist before the calculator
// takes their addresses; moving the calculator above them would hand it unbuilt objects.
class ExamCalculatorTest : public ::testing::Test
{
  protected:
    // The keys come in one frame and are read in the next.
    void Press(std::initializer_list<int32_t> keys)
    {
        // Keys are raised by row through KeypadKeyTable, so digits 0–9 and the kKeypadOkRow and
        // kKeypadClearRow rows all go through the same table.
        for (int32_t k : keys)
            queue.Raise(KeypadKeyTable[k]);
        // Swap before Update so that this Update reads the keys just raised; without it the
        // calculator would see an empty frame.
        queue.Swap();
        calculator.Update();
    }
    // Returns 0 or 1, not a count. Each call swaps once more, so a second call looks at the frame
    // after the clear, which shows whether the event stayed raised.
    int32_t ClearedEvents()
    {
        queue.Swap();
        return queue.Previous().Contains(GameEvent_EntryCleared) ? 1 : 0;
    }

    GameEventQueue queue;
    FakeExamWorld world;
    ExamCalculator calculator{&queue, &world};
};
} // namespace

// Digits show as they are typed ("4", then "42"). OK stores 42, runs the active-to-inactive list,
// leaves the calculator changing and greys both OK and the digit keys.
TEST_F(ExamCalculatorTest, DigitsAreTypedIntoTheTotalAndOkDeactivates)
{
    // Only from Active does a deactivation run AL_Calc_Active_To_Inactive, so the calculator is
    // put there first.
    calculator.SetState(kCalculatorActive);
    Press({4});
    EXPECT_EQ(world.UiText("FE_030_Calculator_Total"), "4");
    Press({2});
    EXPECT_EQ(world.UiText("FE_030_Calculator_Total"), "42");
    Press({kKeypadOkRow});
    EXPECT_EQ(calculator.GetValue(), 42);
    EXPECT_EQ(world.lists, std::vector<std::string>{"AL_Calc_Active_To_Inactive"});
    EXPECT_EQ(calculator.GetState(), kCalculatorChanging);
    EXPECT_TRUE(world.Greyed("FE_030_Butt_OK"));
    EXPECT_TRUE(world.Greyed("FE_030_Calculator_Butt_07"));
}

// After 1, 2, 3 the value is 123, and the fourth key leaves both the value and the total
// unchanged.
TEST_F(ExamCalculatorTest, AFourthDigitIsIgnoredAndAFirstZeroIsAValue)
{
    for (int32_t k : {1, 2, 3, 4})
        Press({k});
    EXPECT_EQ(calculator.GetValue(), 123);
    EXPECT_EQ(world.UiText("FE_030_Calculator_Total"), "123");

    ExamCalculator fresh(&queue, &world);
    // A value of -1 shows an empty total, so the 0 typed next is kept as the value 0 and shown as
    // "0", not dropped as a leading zero.
    fresh.SetValue(-1); // as a number page shows it
    EXPECT_EQ(world.UiText("FE_030_Calculator_Total"), "");
    queue.Raise(KeypadKeyTable[0]);
    queue.Swap();
    fresh.Update();
    EXPECT_EQ(fresh.GetValue(), 0);
    EXPECT_EQ(world.UiText("FE_030_Calculator_Total"), "0");
}

TEST_F(ExamCalculatorTest, ClearEmptiesTheTotalAndPostsAnswerClearedOnce)
{
    Press({1});
    Press({2});
    Press({kKeypadClearRow});
    EXPECT_EQ(calculator.GetValue(), -1);
    EXPECT_EQ(world.UiText("FE_030_Calculator_Total"), "");
    // The first call sees EntryCleared from the clear press; the second call swaps again and finds
    // it gone.
    EXPECT_EQ(ClearedEvents(), 1);
    EXPECT_EQ(ClearedEvents(), 0) << "posted once";
}

TEST_F(ExamCalculatorTest, TheStateTableRunsItsListsAndChangingIgnoresRequests)
{
    struct Case
    {
        int32_t from;
        bool activate;
        const char* list; // null: none
        int32_t to;
    } cases[] = {
        {kCalculatorOff, true, "AL_Calc_Off_To_Active", kCalculatorChanging},
        {kCalculatorOff, false, "AL_Calc_Off_To_Inactive", kCalculatorChanging},
        {kCalculatorInactive, true, "AL_Calc_Inactive_To_Active", kCalculatorChanging},
        {kCalculatorInactive, false, nullptr, kCalculatorInactive},
        {kCalculatorActive, true, nullptr, kCalculatorActive},
        {kCalculatorActive, false, "AL_Calc_Active_To_Inactive", kCalculatorChanging},
        {kCalculatorChanging, true, nullptr, kCalculatorChanging},
        {kCalculatorChanging, false, nullptr, kCalculatorChanging},
    };
    for (const Case& c : cases)
    {
        // A new world for each row so that lists and greyed start empty; only the queue is shared.
        FakeExamWorld w;
        ExamCalculator calc(&queue, &w);
        calc.SetState(c.from);
        if (c.activate)
            calc.Activate();
        else
            calc.Deactivate();
        const std::vector<std::string> expected =
            c.list ? std::vector<std::string>{c.list} : std::vector<std::string>{};
        EXPECT_EQ(w.lists, expected) << c.from << " " << c.activate;
        EXPECT_EQ(calc.GetState(), c.to) << c.from << " " << c.activate;
        // Every transition out of a settled state greys some key, even one that runs no list, such
        // as Inactive being deactivated; only Changing leaves the keys alone.
        EXPECT_EQ(w.greyed.empty(), c.from == kCalculatorChanging) << "keys untouched only while changing";
        // The C key ends up greyed exactly when the request was a deactivation.
        if (c.from != kCalculatorChanging)
            EXPECT_EQ(w.Greyed("FE_030_Butt_C"), !c.activate);
    }
}

namespace
{
class ExamTimerTest : public ::testing::Test
{
  protected:
    void Frame()
    {
        // The swap comes first so that pause or resume raised between frames is read by this
        // update.
        queue.Swap();
        timer.Update(kFrame);
        // Counts each frame after whose update the time-up event shows as raised; the tests expect
        // exactly one such frame.
        if (queue.IsRaised(GameEvent_ExamTimeUp))
            ++timeUps;
    }
    // Frames until the remaining count changes (at most two seconds' worth).
    int32_t FramesToNextSecond()
    {
        // At 60 frames a second a tick takes at most 60 frames. The 120 limit returns -1 when the
        // count stands still, for example while hidden or at zero.
        const int32_t before = timer.GetRemaining();
        for (int32_t n = 1; n <= 120; ++n)
        {
            Frame();
            if (timer.GetRemaining() != before)
                return n;
        }
        return -1;
    }
    std::vector<int32_t> Digits()
    {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < 4; ++i)
        {
            const ExamRect r = world.rects["FE_030_02_Timer_Digit_0" + std::to_string(i)];
            // The digit texture is a 4×4 grid of quarter cells: digit = column + 4 × row. For
            // example, a rect at left 0.25, top 0.5 is column 1, row 2, which gives 1 + 8 = 9. The
            // +0.5 rounds away float error.
            const int32_t d = int32_t(r.left / 0.25f + 0.5f) + 4 * int32_t(r.top / 0.25f + 0.5f);
            EXPECT_FLOAT_EQ(r.right - r.left, 0.25f);
            EXPECT_FLOAT_EQ(r.bottom - r.top, 0.25f);
            out.push_back(d);
        }
        return out;
    }

    GameEventQueue queue;
    FakeExamWorld world;
    SequenceId pause, resume, timeUp{GameEvent_ExamTimeUp};
    ExamTimer timer{&queue, &world, pause, resume};
    int32_t timeUps = 0;
};
} // namespace

TEST_F(ExamTimerTest, DigitsScreenAndTimeUp)
{
    // 900 seconds reads 15:00, so the digits are 1, 5, 0, 0; 300 is the count at which the screen
    // changes.
    timer.Start(900, 300, GameEvent_ExamTimeUp);
    EXPECT_TRUE(world.IsUiNodeVisible("FE_030_01_Timer"));
    EXPECT_EQ(Digits(), (std::vector<int32_t>{1, 5, 0, 0}));
    EXPECT_EQ(world.rects["FE_030_01_Timer_Screen"], (ExamRect{0, 0, 1, 0.5f}));
    EXPECT_EQ(FramesToNextSecond(), 60);
    EXPECT_EQ(timer.GetRemaining(), 899);
    // 899 reads 1, 4, 5, 9: the 9 is the texture's column 1, row 2.
    EXPECT_EQ(world.rects["FE_030_02_Timer_Digit_03"], (ExamRect{0.25f, 0.5f, 0.5f, 0.75f}));
    EXPECT_EQ(Digits(), (std::vector<int32_t>{1, 4, 5, 9}));
    // Stops at 301 so that the single next tick can show the screen moving from the top half to
    // the bottom half at 300.
    while (timer.GetRemaining() > 301)
        ASSERT_GT(FramesToNextSecond(), 0);
    EXPECT_EQ(world.rects["FE_030_01_Timer_Screen"], (ExamRect{0, 0, 1, 0.5f})) << "above 300";
    FramesToNextSecond();
    EXPECT_EQ(timer.GetRemaining(), 300);
    EXPECT_EQ(world.rects["FE_030_01_Timer_Screen"], (ExamRect{0, 0.5f, 1, 1})) << "from 300 down";
    while (timer.GetRemaining() > 0)
        ASSERT_GT(FramesToNextSecond(), 0);
    // Remaining has just reached 0; one more frame raises time-up. The 300 frames after it raise
    // nothing more, and the count stays at 0.
    Frame();
    EXPECT_EQ(timeUps, 1);
    EXPECT_EQ(Digits(), (std::vector<int32_t>{0, 0, 0, 0}));
    for (int32_t i = 0; i < 300; ++i)
        Frame();
    EXPECT_EQ(timeUps, 1) << "once";
    EXPECT_EQ(timer.GetRemaining(), 0);
}

TEST_F(ExamTimerTest, AHiddenTimerStandsStillAndPauseResumeLoseOnlyTheCurrentSecond)
{
    timer.Start(10, 3, GameEvent_ExamTimeUp);
    // Thirty frames is half a second counted before the timer is hidden.
    for (int32_t i = 0; i < 30; ++i)
        Frame();
    world.SetUiNodeVisible("FE_030_01_Timer", false, true);
    for (int32_t i = 0; i < 600; ++i)
        Frame();
    EXPECT_EQ(timer.GetRemaining(), 10);
    world.SetUiNodeVisible("FE_030_01_Timer", true, true);
    EXPECT_EQ(FramesToNextSecond(), 30) << "the half second counted before hiding is kept";

    // Thirty frames after the tick to 9 is half of the next second, which the pause then discards.
    for (int32_t i = 0; i < 30; ++i)
        Frame();
    // Raised before Frame's swap, so the first of the 600 frames already reads the pause.
    queue.Raise(pause);
    for (int32_t i = 0; i < 600; ++i)
        Frame();
    EXPECT_EQ(timer.GetRemaining(), 9);
    queue.Raise(resume);
    EXPECT_EQ(FramesToNextSecond(), 60) << "the half second before the pause is lost, nothing more";
    EXPECT_EQ(timer.GetRemaining(), 8);
}

TEST_F(ExamTimerTest, DestructionHidesTheTimer)
{
    {
        // The timer is scoped so that its destructor runs before the final check; Start has made
        // the node visible.
        ExamTimer t(&queue, &world, pause, resume);
        t.Start(900, 300, GameEvent_ExamTimeUp);
        EXPECT_TRUE(world.IsUiNodeVisible("FE_030_01_Timer"));
    }
    EXPECT_FALSE(world.IsUiNodeVisible("FE_030_01_Timer"));
}
