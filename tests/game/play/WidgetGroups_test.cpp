// Widget groups over logging widgets at fixed screen places: the directional focus move and the pointer
// it writes, the choice group's toggles and posts, and the number entry stepped on a real event queue.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WidgetTestDoubles.h"
#include "game/core/GameEventIds.h"
#include "game/play/ChoiceGroup.h"
#include "game/play/FocusGroup.h"
#include "game/play/GameEventQueue.h"
#include "game/play/GameInput.h"
#include "game/play/NumberEntry.h"

namespace
{
// One widget for WgFill: its screen place, whether it can take the focus, and whether the pointer
// starts over it.
struct WgPlace
{
    int16_t x, y;
    bool interactive;
    bool hovered;
};

// A focus group of small widgets (hit 2 pixels around their place).
void WgFill(FocusGroup* group, WtLog* log, const std::vector<WgPlace>& places)
{
    for (const WgPlace& p : places)
    {
        // Each widget is hit from x - 2 to x + 2 and y - 2 to y + 2, so widgets placed 50 or more
        // apart never overlap.
        auto* w = new WtWidget(log, p.x, p.y, 2);
        if (!p.interactive)
            w->MakeNonInteractive();
        if (p.hovered)
            w->OnPointerMove({p.x, p.y});
        group->Add(w);
    }
}
} // namespace

// Per the cases, a move needs a candidate within 60 degrees of the pressed direction, takes the
// nearer of two on one line, and lets a better-aimed far one win: (130, 40) is 67 away at cosine
// 0.89, (100, -200) is 300 away at cosine 1, and the latter wins; (273, 0) is 199.8 away with
// cosine about 0.5 and still counts.
TEST(FocusGroup, TheDirectionalMoveFollowsTheTable)
{
    // From the focus at (100, 100); 0.5 = 60 degrees off, 0.48 just beyond.
    const float c48 = 0.48f, s48 = 0.87717f; // cos and sin of the angle with c = 0.48
    // 100 units from the focus at cosine 0.48 with up: 100 + 87.717 and 100 - 48 truncate to (187,
    // 52).
    const int16_t far48x = int16_t(100 + 100 * s48), far48y = int16_t(100 - 100 * c48);
    struct Case
    {
        const char* name;
        std::vector<WgPlace> places;
        int32_t focus;
        uint32_t pressed;
        int32_t want;
    } cases[] = {
        {"nothing pressed: no move", {{100, 100, true, false}, {100, 0, true, false}}, 0, 0, 0},
        {"up to the widget above", {{100, 100, true, false}, {100, 0, true, false}}, 0, kGameButtonUp, 1},
        {"down, left and right", {{100, 100, true, false}, {100, 200, true, false}}, 0, kGameButtonDown, 1},
        {"left", {{100, 100, true, false}, {0, 100, true, false}}, 0, kGameButtonLeft, 1},
        {"right", {{100, 100, true, false}, {200, 100, true, false}}, 0, kGameButtonRight, 1},
        {"nothing that way stays", {{100, 100, true, false}, {100, 200, true, false}}, 0, kGameButtonUp, 0},
        {"a lone candidate at c = 0.5 takes the focus", {{100, 100, true, false}, {100 + 173, 0, true, false}}, 0,
         kGameButtonUp, 1},
        {"one at c = 0.48 never does", {{100, 100, true, false}, {far48x, far48y, true, false}}, 0, kGameButtonUp,
         0},
        {"two at the same angle: the nearer", {{100, 100, true, false}, {100, 0, true, false}, {100, 50, true, false}},
         0, kGameButtonUp, 2},
        {"a clearly better direction beats a nearer one",
         {{100, 100, true, false}, {130, 40, true, false}, {100, -200, true, false}}, 0, kGameButtonUp, 2},
        {"a non-interactive widget is passed over",
         {{100, 100, true, false}, {100, 50, false, false}, {100, 0, true, false}}, 0, kGameButtonUp, 2},
        {"up is tested before right", {{100, 100, true, false}, {100, 0, true, false}, {200, 100, true, false}}, 0,
         kGameButtonUp | kGameButtonRight, 1},
        {"no focus: the first interactive widget starts and moves on",
         {{100, 0, false, false}, {100, 200, true, false}, {100, 100, true, false}}, kWidgetNoFocus, kGameButtonUp,
         2},
        {"no focus: the hovered widget starts",
         {{100, 200, true, false}, {100, 100, true, true}, {100, 0, true, false}}, kWidgetNoFocus, kGameButtonUp, 2},
        {"no focus and nothing interactive: no focus", {{100, 0, false, false}}, kWidgetNoFocus, kGameButtonUp,
         kWidgetNoFocus},
        {"no focus, nothing that way: the start keeps it", {{100, 100, true, false}, {100, 200, true, false}},
         kWidgetNoFocus, kGameButtonUp, 0},
    };
    // Each case builds its own log and group, so no widget or focus carries over between cases.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WtLog log;
        FocusGroup group;
        WgFill(&group, &log, c.places);
        // With kWidgetNoFocus the group picks its start, the hovered widget if any, else the first
        // interactive one, then moves from there.
        group.SetFocus(c.focus);
        // The pressed value is a bit mask; with up and right both set, up is tried first.
        group.MoveFocus(c.pressed);
        EXPECT_EQ(group.GetFocus(), c.want);
    }
}

TEST(FocusGroup, ThePointerJumpsToTheFocusAndAPointerInsideAWidgetClearsIt)
{
    WtLog log;
    FocusGroup group;
    WgFill(&group, &log, {{100, 100, true, false}, {300, 100, true, false}});
    WidgetPointer pointer = kWidgetNoPointer;
    // With no pointer and no focus, the update starts at the first widget, moves right to widget 1
    // and writes its place into the pointer.
    group.UpdatePointerWith(&pointer, kGameButtonRight);
    EXPECT_EQ(group.GetFocus(), 1) << "starts at the first and moves right";
    EXPECT_EQ(pointer.x, 300);
    EXPECT_EQ(pointer.y, 100);

    pointer = {500, 500};
    // A pointer outside every widget is overwritten with the focused widget's place.
    group.UpdatePointerWith(&pointer, 0);
    EXPECT_EQ(group.GetFocus(), 1) << "outside every widget the focus stays";
    EXPECT_EQ(pointer.x, 300) << "and the pointer goes back to it";

    // (101, 99) lies within 2 of widget 0's place, so the pointer is kept and the focus dropped
    // even with right pressed.
    pointer = {101, 99};
    group.UpdatePointerWith(&pointer, kGameButtonRight);
    EXPECT_EQ(group.GetFocus(), kWidgetNoFocus) << "a pointer inside a widget clears the focus";
    EXPECT_EQ(pointer.x, 101);
    EXPECT_EQ(pointer.y, 99);
}

TEST(WidgetGroup, ResetPointerHoversTheFocusedWidgetThroughThePointerUpdate)
{
    WtLog log;
    FocusGroup group;
    WgFill(&group, &log, {{100, 100, true, false}, {300, 100, true, false}});
    group.SetFocus(1);
    // ResetPointer goes through the focus group's pointer update, which hovers only the widget at
    // the focus.
    group.ResetPointer();
    EXPECT_TRUE(group.GetWidget(1)->IsHovered());
    EXPECT_FALSE(group.GetWidget(0)->IsHovered());

    // A plain group has no pointer update: no pointer reaches nobody.
    WidgetGroup plain;
    auto* w = new WtWidget(&log, 100, 100, 2);
    plain.Add(w);
    w->OnPointerMove({100, 100});
    // The plain group leaves the widget's hover as it was.
    plain.ResetPointer();
    EXPECT_TRUE(w->IsHovered());
}

TEST(WidgetGroup, RemovingAWidgetKeepsTheFocusOnTheSameWidget)
{
    WtLog log;
    FocusGroup group;
    WgFill(&group, &log, {{0, 0, true, false}, {10, 0, true, false}, {20, 0, true, false}});
    Widget* last = group.GetWidget(2);
    group.SetFocus(2);
    // Removing an earlier widget shifts the focus index down by one, so it still names the same
    // widget.
    group.Remove(0);
    EXPECT_EQ(group.GetCount(), 2u);
    EXPECT_EQ(group.GetWidget(group.GetFocus()), last);
    // Removing the focused widget itself leaves no focus.
    group.Remove(1);
    EXPECT_EQ(group.GetFocus(), kWidgetNoFocus);
    group.Remove(7); // outside the list: nothing
    EXPECT_EQ(group.GetCount(), 1u);
}

namespace
{
// The group posts the first on each toggle and the second when the chosen list fills; Posted looks
// them up in the fixture's queue.
const SequenceId kWgToggled;
const SequenceId kWgComplete;

class ChoiceGroupTest : public ::testing::Test
{
  protected:
    void Make(int32_t maximum, int32_t count)
    {
        // maximum is how many widgets may be chosen at once.
        group = std::make_unique<ChoiceGroup>(maximum, &queue, kWgToggled, kWgComplete);
        for (int32_t i = 0; i < count; ++i)
        {
            auto* w = new WtWidget(&log, int16_t(100 * i), 0, 2);
            group->Add(w);
            // The event set is given after Add, so a click posts the widget's own id into the
            // fixture's queue.
            w->SetEventSet(&queue);
        }
    }
    // The player clicks widget i; the group sees it after the queue's step.
    void Click(int32_t i)
    {
        Widget* w = group->GetWidget(i);
        const int16_t x = int16_t(100 * i);
        // Arm must come first: in the widget tests a press without arming does nothing.
        w->Arm({x, 0});
        w->OnPointerPress({x, 0});
        w->OnPointerRelease({x, 0});
        // The swap makes the click's post current before the group's Update reads it.
        queue.Swap();
        group->Update();
    }
    bool Posted(const SequenceId& id) { return queue.IsRaised(id); }

    WtLog log;
    GameEventQueue queue;
    std::unique_ptr<ChoiceGroup> group;
};
} // namespace

TEST_F(ChoiceGroupTest, EachWidgetGetsAFreshIdOfItsOwn)
{
    Make(1, 3);
    for (int32_t i = 0; i < 3; ++i)
    {
        // Ids are checked pairwise: each is valid and differs from every earlier one.
        EXPECT_TRUE(group->GetWidget(i)->GetEventId().IsValid());
        for (int32_t j = 0; j < i; ++j)
            EXPECT_FALSE(group->GetWidget(i)->GetEventId().Equals(group->GetWidget(j)->GetEventId()));
    }
}

TEST_F(ChoiceGroupTest, WithMaximumOneAClickChoosesAnotherReplacesAndTheSameUnchooses)
{
    Make(1, 3);
    Click(1);
    // With maximum 1 a single choice fills the list, so both posts come from one click.
    EXPECT_EQ(group->GetChosen(), std::vector<int32_t>{1});
    EXPECT_TRUE(Posted(kWgToggled));
    EXPECT_TRUE(Posted(kWgComplete)) << "the list is full";

    log.Clear();
    // Clicking another widget while full restarts the chosen one, leaving it not activated, and
    // chooses the new one.
    Click(2);
    EXPECT_EQ(group->GetChosen(), std::vector<int32_t>{2});
    EXPECT_NE(log.Joined().find("restart"), std::string::npos) << "the chosen one restarts";
    EXPECT_FALSE(group->GetWidget(1)->IsActivated());
    EXPECT_TRUE(Posted(kWgComplete));

    log.Clear();
    // Clicking the chosen widget again un-chooses and restarts it, posting only the toggle.
    Click(2);
    EXPECT_EQ(group->GetChosen(), std::vector<int32_t>{});
    EXPECT_TRUE(Posted(kWgToggled));
    EXPECT_FALSE(Posted(kWgComplete)) << "un-choosing completes nothing";
    EXPECT_NE(log.Joined().find("restart"), std::string::npos);

    // An update with no click since the swap posts nothing.
    queue.Swap();
    group->Update();
    EXPECT_FALSE(Posted(kWgToggled)) << "nothing clicked, nothing posted";
}

TEST_F(ChoiceGroupTest, WithMaximumTwoTheSecondCompletesAndAThirdStartsOver)
{
    Make(2, 4);
    Click(0);
    EXPECT_FALSE(Posted(kWgComplete));
    Click(3);
    EXPECT_EQ(group->GetChosen(), (std::vector<int32_t>{0, 3}));
    EXPECT_TRUE(Posted(kWgComplete));
    // A click on a full list restarts all chosen widgets, empties the list and then chooses the
    // clicked one alone.
    Click(1);
    EXPECT_EQ(group->GetChosen(), std::vector<int32_t>{1}) << "full: both restart, the list empties";
    EXPECT_FALSE(Posted(kWgComplete));
    // Clicking the only chosen widget empties the list.
    Click(1);
    EXPECT_EQ(group->GetChosen(), std::vector<int32_t>{});
}

TEST_F(ChoiceGroupTest, ChoosePressesAndActivatesWithButtonThreeWithoutPosting)
{
    Make(2, 3);
    // Choose marks the widget chosen and activated without a click and leaves the current queue
    // empty.
    group->Choose(2);
    EXPECT_EQ(group->GetChosen(), std::vector<int32_t>{2});
    EXPECT_TRUE(group->GetWidget(2)->IsActivated());
    EXPECT_EQ(queue.Current().Size(), 0u);
    group->Choose(2);
    EXPECT_EQ(group->GetChosen(), std::vector<int32_t>{2}) << "chosen once, however often";
    // After Choose(0) the list {2, 0} is full, so Choose(1) starts over just as a click would.
    group->Choose(0);
    group->Choose(1);
    EXPECT_EQ(group->GetChosen(), std::vector<int32_t>{1}) << "full: restarted and emptied first";
    group->Choose(9);
    EXPECT_EQ(group->GetChosen(), std::vector<int32_t>{1}) << "no such widget";
    std::vector<int32_t> copy;
    // CopyChosen fills the given vector with the same indices GetChosen returns.
    group->CopyChosen(&copy);
    EXPECT_EQ(copy, std::vector<int32_t>{1});
}

TEST_F(ChoiceGroupTest, RemovingAWidgetTakesItsIdAndChoiceAlong)
{
    Make(3, 4);
    Click(1);
    Click(3);
    Widget* last = group->GetWidget(3);
    // Indices above the removed one shift down: chosen 3 becomes 2, and chosen 1 goes with its
    // widget.
    group->Remove(1);
    EXPECT_EQ(group->GetChosen(), std::vector<int32_t>{2}) << "the last widget is now at 2";
    // A click on the moved widget un-chooses it, not its neighbour.
    ASSERT_EQ(group->GetWidget(2), last);
    // The widget keeps its screen place, x = 300, after moving to index 2, and the expected empty
    // list shows its choice moved with it.
    last->Arm({300, 0});
    last->OnPointerPress({300, 0});
    last->OnPointerRelease({300, 0});
    queue.Swap();
    group->Update();
    EXPECT_EQ(group->GetChosen(), std::vector<int32_t>{});
}

namespace
{
// A keypad: widgets 0..9 the digits, 10 clear, 11 OK, each posting its key's event.
class WgKeypad : public NumberEntry
{
  public:
    // Builds kKeypadKeyCount widgets 100 apart, each posting its row's entry of KeypadKeyTable
    // into the queue.
    WgKeypad(GameEventQueue* queue, WtLog* log) : m_queue(queue)
    {
        for (int32_t i = 0; i < kKeypadKeyCount; ++i)
        {
            auto* w = new WtWidget(log, int16_t(100 * i), 0, 2);
            w->SetEventId(KeypadKeyTable[i]);
            w->SetEventSet(queue);
            m_group.Add(w);
        }
    }
    // The number entry reaches its buttons and its event set only through these two overrides.
    WidgetGroup* GetButtonGroup() override { return &m_group; }
    GameEventQueue* GetEventSet() override { return m_queue; }
    // Every value reported through OnValueChanged and OnEnter is recorded, so cases can compare
    // the whole sequence.
    void OnValueChanged() override { changes.push_back(GetValue()); }
    void OnEnter() override { entered.push_back(GetValue()); }

    // m_group is public so tests can reach the OK widget by index.
    std::vector<int32_t> changes, entered;
    FocusGroup m_group;

  private:
    GameEventQueue* m_queue;
};
} // namespace

// Per the cases, raise order inside one step does not matter ({7, 2} and {2, 7} both give 27), a
// leading 0 is dropped, and digits past the third are ignored.
TEST(NumberEntry, KeysSteppedThroughTheQueueMakeTheValue)
{
    struct Case
    {
        const char* name;
        std::vector<std::vector<int32_t>> steps; // the key rows posted in each frame
        int32_t want;
        std::vector<int32_t> entered;
    } cases[] = {
        {"1, 2, 3, 4 give 123", {{1}, {2}, {3}, {4}}, 123, {}},
        {"7 and 2 in one step give 27", {{7, 2}}, 27, {}},
        {"2 and 7 in one step give 27", {{2, 7}}, 27, {}},
        {"0 then 5 gives 5", {{0}, {5}}, 5, {}},
        {"three keys in one step after two digits still stop at three", {{1}, {2}, {3, 4}}, 123, {}},
        {"clear empties", {{4}, {2}, {kKeypadClearRow}}, -1, {}},
        {"after a clear typing starts over", {{9}, {kKeypadClearRow}, {6}}, 6, {}},
        {"OK hands the value on", {{4}, {2}, {kKeypadOkRow}}, 42, {42}},
        {"no keys: still empty", {{}, {}}, -1, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WtLog log;
        GameEventQueue queue;
        WgKeypad keypad(&queue, &log);
        // Each inner list is one frame: all its keys are raised, then one swap and one OnKey.
        for (const std::vector<int32_t>& keys : c.steps)
        {
            for (int32_t k : keys)
                queue.Raise(KeypadKeyTable[k]);
            queue.Swap();
            keypad.OnKey();
        }
        // -1 is the empty value: the clear case and the no-key case both end there.
        EXPECT_EQ(keypad.GetValue(), c.want);
        EXPECT_EQ(keypad.entered, c.entered);
    }
}

TEST(NumberEntry, ClearPostsTheClearedEventAndTheOkKeyFollowsTheValue)
{
    WtLog log;
    GameEventQueue queue;
    WgKeypad keypad(&queue, &log);
    Widget* ok = keypad.m_group.GetWidget(kNumberEntryOkWidget);
    // An OnKey with nothing raised still sets OK's interactivity from the empty value.
    keypad.OnKey();
    EXPECT_FALSE(ok->IsInteractive()) << "empty: OK cannot be used";

    queue.Raise(KeypadKeyTable[3]);
    queue.Swap();
    keypad.OnKey();
    EXPECT_EQ(keypad.changes, std::vector<int32_t>{3});
    EXPECT_TRUE(ok->IsInteractive());

    // Clear reports -1 through OnValueChanged, posts GameEvent_EntryCleared and takes OK out of
    // use in the same OnKey.
    queue.Raise(KeypadKeyTable[kKeypadClearRow]);
    queue.Swap();
    keypad.OnKey();
    EXPECT_EQ(keypad.GetValue(), -1);
    EXPECT_EQ(keypad.changes, (std::vector<int32_t>{3, -1}));
    EXPECT_TRUE(queue.IsRaised(GameEvent_EntryCleared));
    EXPECT_FALSE(ok->IsInteractive()) << "cleared: OK is out of use at once";
}

TEST(NumberEntry, CanTakeDigitUpToThreeDigits)
{
    struct Case
    {
        int32_t value;
        bool can;
    } cases[] = {{-1, true}, {0, true}, {9, true}, {99, true}, {100, false}, {999, false}};
    WtLog log;
    GameEventQueue queue;
    WgKeypad keypad(&queue, &log);
    for (const Case& c : cases)
    {
        // SetValue starts each case from a given value with no keys; a digit is taken while the
        // value is below 100, including the empty -1.
        keypad.SetValue(c.value);
        EXPECT_EQ(keypad.CanTakeDigit(), c.can) << c.value;
    }
}
