// Counter and timer actions, list and state-machine control actions, and what every action does with
// nothing to find.
#include <gtest/gtest.h>

#include "StockDoubles.h"
#include "kernel/services/qkSharedRandom.h"

using namespace stockdouble;

namespace
{
// Tests the stock counter, timer, text, action-list, condition and state-machine actions. Each
// test builds entries with Make, fills their parameters through P and Ref, runs them against the
// fixture's fake world, and checks node fields or the world's call log. SeedFor lets the random
// tests choose which value the shared generator draws next, so ranged results are exact. The last
// test runs every stock action with no references set, first with no world installed and then with
// the fake one, and expects nothing to change.
class StockCounterListTest : public StockFixture
{
};

// The seed after which the shared generator draws r.
uint32_t SeedFor(int r)
{
    // state' = state x 214013 + 2531011 with state' >> 16 == r: solved with 214013's inverse mod 2^32.
    uint32_t inverse = 1;
    // Newton's iteration for an inverse mod 2^32: 214013 is odd, so inverse = 1 is already right
    // in the low bit, and each step doubles the correct low bits (1, 2, 4, 8, 16, 32), so five
    // steps cover the whole word.
    for (int i = 0; i < 5; ++i)
        inverse *= 2 - 214013u * inverse;
    // r << 16 is a state' whose low 16 bits are zero; subtracting the increment and multiplying by
    // the inverse undoes the step, giving the state that produces it.
    return ((static_cast<uint32_t>(r) << 16) - 2531011u) * inverse;
}
} // namespace

// Writes that would store zero (set to the default value, the default timer increment, a pause)
// must not allocate the node's timer/counter; the first increment, whose default step is 1 as the
// later check of 1 shows, is what creates it.
TEST_F(StockCounterListTest, CountersAndTimersAreMadeOnTheFirstNonzeroWrite)
{
    FakeNode* n = w.Node("n");
    CFActionListEntry* set = Make("faSetNodeCounter");
    Ref(set, "F2B386B3", n);
    Run(set); // 0
    EXPECT_EQ(n->timerCounter, nullptr);
    CFActionListEntry* timer = Make("faIncrementNodeTimer");
    Ref(timer, "F2B386B3", n);
    Run(timer); // default increment 0
    EXPECT_EQ(n->timerCounter, nullptr);
    CFActionListEntry* pause = Make("faPauseNodeTimer");
    Ref(pause, "F2B386B3", n);
    P<uint8_t>(pause, "28D9219C") = 1;
    Run(pause); // pausing a timer that never ran
    EXPECT_EQ(n->timerCounter, nullptr);

    CFActionListEntry* inc = Make("faIncrementNodeCounter");
    Ref(inc, "F2B386B3", n);
    Run(inc);
    ASSERT_NE(n->timerCounter, nullptr);
    EXPECT_EQ(n->timerCounter->counter, 1);
    // 1 + INT32_MAX overflows to INT32_MIN; the test pins two's-complement wrap rather than
    // saturation.
    P<int32_t>(inc, "C1C2E262") = INT32_MAX; // plain 32-bit wrap
    Run(inc);
    EXPECT_EQ(n->timerCounter->counter, INT32_MIN);

    // Counter set from another node: the value plus that node's counter.
    FakeNode* other = w.Node("other");
    SetNodeCounter(H(other), 10);
    // The same entry is reused; its second reference now names the other node, so the result is 5
    // + 10 = 15.
    Ref(set, "90E65DBB", other);
    P<int32_t>(set, "6D76D26C") = 5;
    Run(set);
    EXPECT_EQ(n->timerCounter->counter, 15);

    // A timer at 5 set to 2: the last step is -3; from a node, the last step ends as its timer.
    n->timerCounter->timer = 5;
    // lastStep is the new value minus the old one: 2 - 5 = -3.
    CFActionListEntry* setTimer = Make("faSetNodeTimer");
    Ref(setTimer, "F2B386B3", n);
    P<float>(setTimer, "6D76D26C") = 2;
    Run(setTimer);
    EXPECT_EQ(n->timerCounter->timer, 2);
    EXPECT_EQ(n->timerCounter->lastStep, -3);
    // With the other node referenced, the timer becomes 2 + 1.25 = 3.25.
    SetNodeTimer(H(other), 1.25f);
    Ref(setTimer, "90E65DBB", other);
    Run(setTimer);
    EXPECT_EQ(n->timerCounter->timer, 3.25f);
    EXPECT_EQ(n->timerCounter->lastStep, 1.25f);
}

TEST_F(StockCounterListTest, RandomCountersAndTimersFromTheSharedGenerator)
{
    struct Case
    {
        int r;
        int32_t min, max;
        int32_t expected;
    };
    // With min 0 and max 10, draws 0, 16384 and 32767 give the bottom, middle and top (0, 5, 10);
    // equal bounds always give that bound; swapped bounds (10..0) still give 0 at the top draw and
    // 5 in the middle.
    const Case cases[] = {
        {16384, 0, 10, 5}, {16384, 5, 5, 5},  {32767, 0, 10, 10},
        {0, 0, 10, 0},     {32767, 10, 0, 0}, // below min: counted down from min
        {16384, 10, 0, 5},
    };
    FakeNode* n = w.Node("n");
    for (const Case& c : cases)
    {
        CFActionListEntry* e = Make("faRandomiseNodeCounter");
        Ref(e, "F2B386B3", n);
        P<int32_t>(e, "020E4F94") = c.min;
        P<int32_t>(e, "DED19A04") = c.max;
        // Seeding right before Run makes the handler's draw equal c.r, whatever earlier cases
        // consumed.
        qkSeedSharedRandom(SeedFor(c.r));
        Run(e);
        EXPECT_EQ(GetCounterValue(H(n)), c.expected) << c.r << " " << c.min << ".." << c.max;
    }
    CFActionListEntry* t = Make("faRandomiseNodeTimer");
    Ref(t, "F2B386B3", n);
    P<float>(t, "020E4F94") = 1;
    P<float>(t, "DED19A04") = 3;
    qkSeedSharedRandom(SeedFor(32767));
    Run(t);
    // The top draw over 1..3 lands on the upper bound, as it does for counters.
    EXPECT_EQ(GetTimerValue(H(n)), 3);
    // Reseeds with a fixed value so later tests do not inherit the last forced seed.
    qkSeedSharedRandom(1);
}

TEST_F(StockCounterListTest, PausingAndTexts)
{
    FakeNode* n = w.Node("n");
    // Clearing every flag, the enabled bit included, lets the test see that resuming turns the
    // node back on.
    n->flags[0] = 0;
    CFActionListEntry* pause = Make("faPauseNodeTimer");
    Ref(pause, "F2B386B3", n);
    // The pause flag defaults to 0, so this run resumes the timer.
    Run(pause); // resume, enabling the node
    EXPECT_TRUE(n->flags[0] & kNodeTimerRunning);
    // Order matters: timer updates start first, then flag word 1 gets value 1 under mask 1, then
    // the node is enabled.
    const std::vector<std::string> resumed = {"StartTimerUpdates n", "SetFlags n 1 1 0 1",
                                              "SetEnabled n 1 0"};
    EXPECT_EQ(w.log, resumed);
    P<uint8_t>(pause, "28D9219C") = 1;
    Run(pause);
    EXPECT_FALSE(n->flags[0] & kNodeTimerRunning);

    FakeNode* text = w.Node("text");
    text->Add(kKindOverlay);
    SetNodeCounter(H(n), -42);
    SetNodeTimer(H(n), 1.5f);
    CFActionListEntry* counter = Make("faSetNodeCounterAsString");
    Ref(counter, "F2B386B3", n);
    Ref(counter, "B7CB9016", text);
    Run(counter);
    EXPECT_EQ(w.log.back(), "IntegerText -42");
    CFActionListEntry* timer = Make("faSetNodeTimerAsString");
    Ref(timer, "F2B386B3", n);
    Ref(timer, "B7CB9016", text);
    Run(timer);
    // The timer text is written with 2 decimal places, while a plain float is written with 0
    // places.
    EXPECT_EQ(w.log.back(), "FloatText 1.5 2");
    CFActionListEntry* number = Make("faSetFloatAsString");
    Ref(number, "B7CB9016", text);
    P<float>(number, "A81A1B2C") = 3.99f;
    Run(number);
    EXPECT_EQ(w.log.back(), "FloatText 3.99 0");
    // Without the counter's node nothing is written.
    w.log.clear();
    // Clearing only the counter node's reference while the text reference stays set shows that the
    // counter node alone gates the write.
    Ref(counter, "F2B386B3", nullptr);
    Run(counter);
    EXPECT_TRUE(w.log.empty());
}

TEST_F(StockCounterListTest, ListPropertiesReachOneOrEveryEntry)
{
    FakeNode* n = w.Node("n");
    // A three-entry circular list; every entry gets period 2 and start delay 7, and only the
    // second is marked done.
    n->list = MakeList(3);
    CFAction* second = n->list->m_next;
    for (CFAction* e = n->list;; e = e->m_next)
    {
        e->m_period.seconds = 2;
        e->m_startDelay.seconds = 7;
        if (e->m_next == n->list)
            break;
    }
    second->m_flags |= ACTION_DONE;

    CFActionListEntry* e = Make("FaSetActionListProperties");
    Ref(e, "010F3789", n);
    // Index 3 is past the last entry (indices 0..2), so repeats 9 must not reach any entry; they
    // stay at 1.
    P<int32_t>(e, "38696F8F") = 3; // one past the end
    P<uint8_t>(e, "75EC478C") = 0;
    P<uint8_t>(e, "2629439C") = 1;
    P<int32_t>(e, "DCACE818") = 9;
    Run(e);
    EXPECT_EQ(n->list->m_initialRepeats, 1u);
    EXPECT_EQ(second->m_initialRepeats, 1u);

    // An unknown source leaves the list untouched even with the every-entry switch on.
    P<uint32_t>(e, "B9EAF449") = 5; // no such source
    P<uint8_t>(e, "75EC478C") = 1;
    Run(e);
    EXPECT_EQ(n->list->m_initialRepeats, 1u);

    // Every entry: a done entry's countdown takes its start delay, the others their period.
    P<uint32_t>(e, "B9EAF449") = 2;
    P<uint8_t>(e, "5D199168") = 1;
    P<uint8_t>(e, "F96C96F9") = 1;
    Run(e);
    EXPECT_EQ(n->list->m_countdown.seconds, 2);
    EXPECT_EQ(second->m_countdown.seconds, 7);
    EXPECT_EQ(second->m_initialRepeats, 9u);
    // The head's m_prev is the last entry of the circular list, so this checks the tail also
    // received the forever flag.
    EXPECT_TRUE(n->list->m_prev->m_flags & ACTION_REPEAT_FOREVER);

    // One entry, the frame values: the word is copied as it is.
    P<uint8_t>(e, "75EC478C") = 0;
    // Index 2 is the third entry, which is again the head's m_prev.
    P<int32_t>(e, "38696F8F") = 2;
    P<uint32_t>(e, "8F73E482") = 1;
    P<int32_t>(e, "87D1B741") = 12;
    P<uint8_t>(e, "2629439C") = 0;
    Run(e);
    EXPECT_EQ(n->list->m_prev->m_countdown.frames, 12);

    // A condition behaviour's second list.
    FakeNode* c = w.Node("condition");
    FakeBehaviour* condition = c->Add(kKindCondition);
    // Only lists[1] is given, so the countdown can only come from the condition's second list.
    condition->lists[1] = MakeList(1);
    Ref(e, "DFC917BB", c);
    P<uint32_t>(e, "B9EAF449") = 1;
    P<int32_t>(e, "38696F8F") = 0;
    P<uint32_t>(e, "8F73E482") = 0;
    P<float>(e, "42B642F5") = 0.5f;
    Run(e);
    EXPECT_EQ(condition->lists[1]->m_countdown.seconds, 0.5f);
    // The lists are built by MakeList, not by the fake world, so the test releases them itself.
    condition->lists[1]->Release();
    n->list->Release();
}

TEST_F(StockCounterListTest, ResetsOfListsConditionsAndMachines)
{
    FakeNode* n = w.Node("n");
    n->flags[0] = 0;
    CFActionListEntry* reset = Make("faResetActionList");
    Ref(reset, "F2B386B3", n);
    Run(reset); // no list: no flag
    EXPECT_FALSE(n->flags[0] & kNodeActionListRuns);
    n->list = MakeList(2);
    // The fake's ResetActionList clears done, copies the delay unit into the countdown unit, and
    // reloads countdown and repeats, so these three checks show the handler handed the list to it.
    n->list->m_flags = ACTION_DONE | ACTION_DELAY_IN_FRAMES;
    n->list->m_startDelay.frames = 4;
    n->list->m_initialRepeats = 3;
    Run(reset);
    EXPECT_TRUE(n->flags[0] & kNodeActionListRuns);
    EXPECT_EQ(n->list->m_flags, ACTION_DELAY_IN_FRAMES | ACTION_COUNTDOWN_IN_FRAMES);
    EXPECT_EQ(n->list->m_countdown.frames, 4);
    EXPECT_EQ(n->list->m_remainingRepeats, 3u);
    n->list->Release();
    n->list = nullptr;

    CFActionListEntry* condition = Make("faResetCondition");
    Ref(condition, "407CAFA7", n);
    P<uint8_t>(condition, "1C2714F1") = 1;
    w.log.clear();
    Run(condition);
    const std::vector<std::string> enabledThenReset = {"SetEnabled n 1 0", "ResetBehaviours n 0"};
    EXPECT_EQ(w.log, enabledThenReset);

    FakeBehaviour* machine = n->Add(kKindStateMachine);
    CFActionListEntry* sm = Make("faResetStateMachine");
    Ref(sm, "F2B386B3", n);
    Run(sm);
    // The fake's Reset clears only 0x20, yet the flags read 0 afterwards, so the handler itself
    // clears the flag it set for the reset.
    EXPECT_EQ(w.log.back(), "Reset 8"); // flag 0x8 set during the reset
    EXPECT_EQ(machine->flags, 0u);

    // faWait and faTransitionPoint change nothing.
    w.log.clear();
    Run(Make("faWait"));
    Run(Make("faTransitionPoint"));
    EXPECT_TRUE(w.log.empty());
}

TEST_F(StockCounterListTest, WithNothingToFindEveryActionDoesNothing)
{
    // Iterates every record of the stock action group rather than a hand-kept list, so newly
    // registered actions are covered automatically.
    auto* table = static_cast<ActionGroupNode*>(GetActionMap()->Find(kStockActionGroup));
    ASSERT_NE(table, nullptr);
    // Pass 0 runs with no world installed at all; pass 1 runs with the fake world but with every
    // reference left at hash 0, which the fake never resolves.
    for (int seam = 0; seam < 2; ++seam)
    {
        if (seam == 0)
            ResetStockWorld();
        else
            InstallStockWorld(w.Seam());
        // Record 0 is not run; every other record is run twice, so that nothing a first run left
        // behind makes the second one act.
        for (uint32_t i = 1; i < table->count; ++i)
        {
            // These act on the current world itself, which is there (without one they do nothing:
            // StockWorldActions_test).
            const std::string name = table->records[i].name;
            if (name == "faSetViewportArea" || name == "faEnableViewport" || name == "faRemoveRenderCallback" ||
                name == "faQuilmEvent" || name == "faCameraWobble" || name == "faCloseWorld")
                continue;
            auto* e = static_cast<CFAction*>(Make(table->records[i].name));
            Run(e);
            Run(e);
        }
        EXPECT_TRUE(w.log.empty()) << "seam " << seam << ": " << (w.log.empty() ? "" : w.log[0]);
        EXPECT_TRUE(w.overlayAlters.empty());
        // Only the fixture's context node may exist; any replicated node would raise this count.
        EXPECT_EQ(w.nodes.size(), 1u);
        // The context node must keep its default enabled-and-visible flags.
        EXPECT_EQ(w.context->flags[0], kNodeEnabled | kNodeVisible);
    }
}
