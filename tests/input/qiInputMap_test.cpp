// Input maps and channels: bindings, kinds, ramps, OneShot and Repeat timing, edges, consume and disable.
#include "qiTestSupport.h"
#include "support/DefaultHeapChurn.h"

#include "input/qiInputCodes.h"
#include "input/qiPause.h"
#include "kernel/qkMemory.h"

#include <cfloat>
#include <cstring>

using qitest::InputTest;

namespace
{
class InputMapTest : public InputTest
{
  protected:
    void SetUp() override
    {
        InputTest::SetUp();
        // Eight channel slots are enough for every test here; a map created with fewer refuses
        // extra channels, as FullMapRefusesChannels shows with a one-slot map.
        map = qiCreateMap(8);
        ASSERT_NE(map, nullptr);
    }

    // The defaults give no flags, range 0, no ramp or decay, and four bindings. CreationDefaults
    // shows that range 0 is stored as QI_FULL_SCALE. EXPECT_NE is used rather than ASSERT_NE
    // because gtest's fatal assertions only work in functions that return void.
    InputChannel* Channel(int kind, uint32_t flags = 0, int32_t range = 0, int32_t ramp = 0,
                          int32_t decay = 0, int32_t maxBindings = 4)
    {
        InputChannel* c = qiCreateChannel(map, "test", kind, flags, range, ramp, decay, maxBindings);
        EXPECT_NE(c, nullptr);
        return c;
    }

    InputMap* map = nullptr;
};

// One scripted frame: the key state to inject, the time to advance, and the value and edge the
// channel must show afterwards.
struct TimingStep
{
    bool down;   // key state during the frame
    uint64_t ms; // clock advance before the update
    int32_t value;
    uint32_t edge;
};

// The key is injected before the update so that the same update reads the new state. The shared
// tick clock and qiUpdate's seconds advance by the same amount, so tick-based repeat timers agree
// with the float timers; for example, 16 ms becomes 0.016 s. The label and step index identify
// which step failed.
void RunSteps(InputChannel* c, const std::vector<TimingStep>& steps, const char* label)
{
    for (size_t i = 0; i < steps.size(); ++i)
    {
        plInputInjectKey(PL_VK_SPACE, steps[i].down);
        qitest::g_now += steps[i].ms;
        qiUpdate(float(steps[i].ms) / 1000.0f);
        EXPECT_EQ(c->value, steps[i].value) << label << " step " << i;
        EXPECT_EQ(c->edge, steps[i].edge) << label << " step " << i;
    }
}
} // namespace

TEST_F(InputMapTest, CreationDefaults)
{
    // A 31-character name must be stored and found whole.
    const char* name31 = "abcdefghijklmnopqrstuvwxyz01234";
    InputChannel* c = qiCreateChannel(map, name31, QI_CHANNEL_BUTTON, 0, 0, 0, 0, 2);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->name, name31);
    EXPECT_EQ(c->range, QI_FULL_SCALE);
    EXPECT_EQ(c->deviceLock, QI_DEVICE_LOCK_ANY);
    EXPECT_EQ(c->repeatDelay, 333u); // a third of 1000 ticks per second
    EXPECT_EQ(c->repeatInterval, 50u);
    EXPECT_EQ(c->map, map);
    EXPECT_EQ(map->created, 1);
    EXPECT_EQ(qiFindChannel(map, name31), c);

    // Overrides both defaults; RepeatContinuousAxisKeepsValue relies on this to shorten the
    // timings.
    qiSetChannelRepeat(c, 500, 100);
    EXPECT_EQ(c->repeatDelay, 500u);
    EXPECT_EQ(c->repeatInterval, 100u);
}

TEST_F(InputMapTest, FullMapRefusesChannels)
{
    InputMap* small = qiCreateMap(1);
    ASSERT_NE(qiCreateChannel(small, "a", QI_CHANNEL_BUTTON, 0, 0, 0, 0, 1), nullptr);
    EXPECT_EQ(qiCreateChannel(small, "b", QI_CHANNEL_BUTTON, 0, 0, 0, 0, 1), nullptr);
    qiDestroyMap(small);
}

TEST_F(InputMapTest, MapsFormRingInCreationOrder)
{
    InputMap* head = qiGetFirstMap(); // the touch source's map comes first
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->next, map);
    InputMap* second = qiCreateMap(1);
    EXPECT_EQ(map->next, second);
    EXPECT_EQ(second->next, head);
    EXPECT_EQ(head->prev, second);
    // Destroying a middle map relinks its neighbours. The pointer is cleared so the fixture no
    // longer refers to the freed map.
    qiDestroyMap(map);
    map = nullptr;
    EXPECT_EQ(head->next, second);
    // Destroying the head makes its successor the first map.
    qiDestroyMap(head);
    EXPECT_EQ(qiGetFirstMap(), second);
    qiDestroyAllMaps();
    EXPECT_EQ(qiGetFirstMap(), nullptr);
    Frame(); // the touch source must cope with its map gone
}

TEST_F(InputMapTest, ButtonNeedsEveryInputOfABinding)
{
    // Range 1000 means a satisfied chord reads 1000 rather than full scale.
    InputChannel* c = Channel(QI_CHANNEL_BUTTON, 0, 1000);
    ASSERT_EQ(qiBindInput(c, QI_KEY_LCTRL, QI_KEY_A + 2), 1); // Ctrl + C
    EXPECT_EQ(c->bindings[0].count, 2);
    struct Case
    {
        bool ctrl, keyC;
        int32_t value;
    } cases[] = {
        {false, false, 0},
        {true, false, 0},
        {false, true, 0},
        {true, true, 1000},
    };
    // Only the case with both keys down satisfies the two-entry binding; either key alone reads 0.
    for (const Case& k : cases)
    {
        Key(PL_INPUT_VK_LCONTROL, k.ctrl);
        Key('C', k.keyC);
        Frame();
        EXPECT_EQ(c->value, k.value) << k.ctrl << k.keyC;
        // Both keys are released and a frame is run so that each case starts from an all-released
        // state.
        Key(PL_INPUT_VK_LCONTROL, false);
        Key('C', false);
        Frame();
    }
}

TEST_F(InputMapTest, ButtonSkipsBindingWhoseReadsAllFail)
{
    InputChannel* c = Channel(QI_CHANNEL_BUTTON);
    qiBindInput(c, 374, 375); // codes with no reader
    // This second binding proves that the scan moves past the unreadable one.
    qiBindInput(c, QI_KEY_SPACE, 0);
    Frame();
    EXPECT_EQ(c->value, 0);
    Key(PL_VK_SPACE, true);
    Frame();
    EXPECT_EQ(c->value, QI_FULL_SCALE);
}

// The first code of the pair drives the positive side and the second drives the negative side, so
// holding both cancels out to 0.
TEST_F(InputMapTest, AxisPairReadsDifference)
{
    InputChannel* c = Channel(QI_CHANNEL_AXIS);
    qiBindInput(c, QI_KEY_RIGHT, QI_KEY_LEFT);
    struct Case
    {
        bool right, left;
        int32_t value;
    } cases[] = {
        {true, false, QI_FULL_SCALE},
        {false, true, -QI_FULL_SCALE},
        {true, true, 0},
        {false, false, 0},
    };
    for (const Case& k : cases)
    {
        Key(PL_VK_RIGHT, k.right);
        Key(PL_VK_LEFT, k.left);
        Frame();
        EXPECT_EQ(c->value, k.value) << k.right << k.left;
    }
}

TEST_F(InputMapTest, MagnitudeModifierNotHeldStopsTheScan)
{
    InputChannel* c = Channel(QI_CHANNEL_MAGNITUDE);
    qiBindInput(c, QI_KEY_A, QI_KEY_LSHIFT); // A with Shift
    qiBindInput(c, QI_KEY_A + 1, 0);         // B alone
    Key('B', true);
    Frame();
    EXPECT_EQ(c->value, 0) << "the first binding's missing modifier ends the scan";
    Key(PL_INPUT_VK_LSHIFT, true);
    Frame();
    EXPECT_EQ(c->value, QI_FULL_SCALE) << "modifier held: first binding gives nothing, second reads";
}

// The value moves at most 10000 per frame while rising and 20000 while falling. Rising gives
// 10000, 20000, 30000, then 32760 once it is clamped at full scale. Falling gives 32760 − 20000 =
// 12760, and the next step clamps at 0 instead of going to −7240.
TEST_F(InputMapTest, RampAndDecayStepTowardsTarget)
{
    InputChannel* c = Channel(QI_CHANNEL_MAGNITUDE, 0, 0, 10000, 20000);
    qiBindInput(c, QI_KEY_SPACE, 0);
    Key(PL_VK_SPACE, true);
    const int32_t rising[] = {10000, 20000, 30000, 32760, 32760};
    for (int32_t expected : rising)
    {
        Frame();
        EXPECT_EQ(c->value, expected);
    }
    Key(PL_VK_SPACE, false);
    const int32_t falling[] = {12760, 0, 0};
    for (int32_t expected : falling)
    {
        Frame();
        EXPECT_EQ(c->value, expected);
    }
}

// Each pass creates a new "axis" channel in the same map. After two frames of Right the value is
// 20000. Without the flag, pressing Left ramps one step, 20000 − 10000 = 10000. With
// QI_CHANNEL_SNAP_ON_REVERSAL the value first drops to 0 on the reversal and then ramps to −10000.
TEST_F(InputMapTest, SnapOnReversal)
{
    for (uint32_t flags : {0u, uint32_t(QI_CHANNEL_SNAP_ON_REVERSAL)})
    {
        InputChannel* c = qiCreateChannel(map, "axis", QI_CHANNEL_AXIS, flags, 0, 10000, 0, 2);
        qiBindInput(c, QI_KEY_RIGHT, QI_KEY_LEFT);
        Key(PL_VK_RIGHT, true);
        Frame();
        Frame();
        EXPECT_EQ(c->value, 20000);
        Key(PL_VK_RIGHT, false);
        Key(PL_VK_LEFT, true);
        Frame();
        EXPECT_EQ(c->value, flags ? -10000 : 10000);
        // Left is released and a frame is run so the next pass's Right press starts from rest.
        Key(PL_VK_LEFT, false);
        Frame();
    }
}

// A one-shot reads full scale with CROSSED only on the first frame of a press. It reads 0 for the
// nine held frames after it, and fires again only after a release and a new press.
TEST_F(InputMapTest, OneShotTiming)
{
    InputChannel* c = Channel(QI_CHANNEL_BUTTON, QI_CHANNEL_ONE_SHOT);
    qiBindInput(c, QI_KEY_SPACE, 0);
    std::vector<TimingStep> steps = {{true, 16, QI_FULL_SCALE, QI_EDGE_CROSSED}};
    for (int i = 0; i < 9; ++i)
        steps.push_back({true, 16, 0, 0});
    steps.push_back({false, 16, 0, 0});
    steps.push_back({true, 16, QI_FULL_SCALE, QI_EDGE_CROSSED});
    RunSteps(c, steps, "one-shot");
}

// Repeat time is counted from the press frame without including that frame's own 10 ms. That is
// why 100 + 232 = 332 is still short of the 333 delay, and one more tick reaches it. After that,
// each 50 ticks (49 + 1, then 50) yields one REPEAT frame.
TEST_F(InputMapTest, RepeatTimingDefaults)
{
    const std::vector<TimingStep> steps = {
        {true, 10, QI_FULL_SCALE, QI_EDGE_CROSSED}, // press shows at once
        {true, 100, 0, 0},
        {true, 232, 0, 0},                        // 332 ticks: not yet
        {true, 1, QI_FULL_SCALE, QI_EDGE_REPEAT}, // 333: first repeat
        {true, 49, 0, 0},
        {true, 1, QI_FULL_SCALE, QI_EDGE_REPEAT}, // then every 50
        {true, 50, QI_FULL_SCALE, QI_EDGE_REPEAT},
        {false, 10, 0, 0},
        {true, 10, QI_FULL_SCALE, QI_EDGE_CROSSED}, // a new press starts over
    };
    InputChannel* button = Channel(QI_CHANNEL_BUTTON, QI_CHANNEL_REPEAT);
    qiBindInput(button, QI_KEY_SPACE, 0);
    RunSteps(button, steps, "repeat");
}

// For a continuous axis the value stays full scale on every held frame; only the edge marks
// repeats. With delay 100 and interval 20, the repeats come at 50 + 50 and then at 10 + 10.
TEST_F(InputMapTest, RepeatContinuousAxisKeepsValue)
{
    InputChannel* c = Channel(QI_CHANNEL_CONTINUOUS_AXIS, QI_CHANNEL_REPEAT);
    qiBindInput(c, QI_KEY_SPACE, 0);
    qiSetChannelRepeat(c, 100, 20);
    const std::vector<TimingStep> steps = {
        {true, 10, QI_FULL_SCALE, QI_EDGE_CROSSED}, {true, 50, QI_FULL_SCALE, 0},
        {true, 50, QI_FULL_SCALE, QI_EDGE_REPEAT},  {true, 10, QI_FULL_SCALE, 0},
        {true, 10, QI_FULL_SCALE, QI_EDGE_REPEAT},
    };
    RunSteps(c, steps, "continuous");
}

// Crossing on the negative side sets both CROSSED and NEGATIVE. Holding gives no edge, and falling
// back to 0 also gives no edge.
TEST_F(InputMapTest, EdgesOfPlainChannelAndNegativeSide)
{
    InputChannel* c = Channel(QI_CHANNEL_AXIS);
    qiBindInput(c, QI_KEY_RIGHT, QI_KEY_LEFT);
    struct Case
    {
        bool right, left;
        uint32_t edge;
        int32_t value;
    } cases[] = {
        {false, true, QI_EDGE_CROSSED | QI_EDGE_NEGATIVE, -QI_FULL_SCALE},
        {false, true, 0, -QI_FULL_SCALE},
        {false, false, 0, 0},
        {true, false, QI_EDGE_CROSSED, QI_FULL_SCALE},
    };
    for (const Case& k : cases)
    {
        Key(PL_VK_RIGHT, k.right);
        Key(PL_VK_LEFT, k.left);
        Frame();
        EXPECT_EQ(c->edge, k.edge);
        EXPECT_EQ(c->value, k.value);
    }
    c->edgeThreshold = -QI_FULL_SCALE; // magnitude compared: nothing exceeds it
    // Right is released and pressed again so a fresh crossing would occur if the threshold allowed
    // one.
    Key(PL_VK_RIGHT, false);
    Frame();
    Key(PL_VK_RIGHT, true);
    Frame();
    EXPECT_EQ(c->edge, 0u);
}

// With repeat on, consuming zeroes the value at once.
TEST_F(InputMapTest, ConsumeSwallowsUntilRelease)
{
    InputChannel* c = Channel(QI_CHANNEL_BUTTON, QI_CHANNEL_REPEAT);
    qiBindInput(c, QI_KEY_SPACE, 0);
    Key(PL_VK_SPACE, true);
    Frame();
    EXPECT_EQ(c->value, QI_FULL_SCALE);
    qiConsumeChannel(c);
    EXPECT_EQ(c->value, 0);
    // Forty frames of 50 ms hold the key for 2000 ms, far past the 333 ms repeat delay, yet no
    // value or repeat edge appears.
    for (int i = 0; i < 40; ++i)
    {
        Frame(50);
        EXPECT_EQ(c->value, 0);
        EXPECT_EQ(c->edge, 0u);
    }
    // Only a release followed by a new press brings the channel back.
    Key(PL_VK_SPACE, false);
    Frame();
    Key(PL_VK_SPACE, true);
    Frame();
    EXPECT_EQ(c->value, QI_FULL_SCALE);
    EXPECT_EQ(c->edge, uint32_t(QI_EDGE_CROSSED));
}

// After two held frames the one-shot reads 0 while heldTime keeps counting. Disabling the map
// resets activeState and heldTime. Because of that, the still-held key counts as a new press after
// re-enabling.
TEST_F(InputMapTest, DisableClearsAndReenableFiresOneShotAgain)
{
    InputChannel* c = Channel(QI_CHANNEL_BUTTON, QI_CHANNEL_ONE_SHOT);
    qiBindInput(c, QI_KEY_SPACE, 0);
    Key(PL_VK_SPACE, true);
    Frame();
    Frame();
    EXPECT_EQ(c->value, 0);
    EXPECT_GT(c->heldTime, 0.0f);
    qiEnableMap(map, 0);
    EXPECT_EQ(c->activeState, 0);
    EXPECT_EQ(c->heldTime, 0.0f);
    Frame();
    EXPECT_EQ(c->value, 0) << "disabled maps are not updated";
    qiEnableMap(map, 1);
    Frame();
    EXPECT_EQ(c->value, QI_FULL_SCALE);
    EXPECT_EQ(c->edge, uint32_t(QI_EDGE_CROSSED));
}

// Two idle frames of 100 ms give idleFrames 2 and idleTime 0.2. With this single channel, the
// map's minIdleTime follows that idle time and drops to 0 while the key is held. On release, the
// held time moves to lastHeldTime and heldTime restarts at 0.
TEST_F(InputMapTest, ActivityTimersAndMinIdleTime)
{
    InputChannel* c = Channel(QI_CHANNEL_BUTTON);
    qiBindInput(c, QI_KEY_SPACE, 0);
    Frame(100);
    Frame(100);
    EXPECT_EQ(c->idleFrames, 2);
    EXPECT_FLOAT_EQ(c->idleTime, 0.2f);
    EXPECT_FLOAT_EQ(map->minIdleTime, 0.2f);
    Key(PL_VK_SPACE, true);
    Frame(100);
    Frame(100);
    EXPECT_EQ(c->activeState, 2);
    EXPECT_FLOAT_EQ(c->heldTime, 0.2f);
    EXPECT_FLOAT_EQ(map->minIdleTime, 0.0f);
    Key(PL_VK_SPACE, false);
    Frame(100);
    EXPECT_FLOAT_EQ(c->lastHeldTime, 0.2f);
    EXPECT_EQ(c->heldTime, 0.0f);
}

// suppressFrames counts down once per frame and forces the value to 0 while it is above zero. The
// held key therefore first reads on the third frame.
TEST_F(InputMapTest, SuppressFramesForceZero)
{
    InputChannel* c = Channel(QI_CHANNEL_BUTTON);
    qiBindInput(c, QI_KEY_SPACE, 0);
    c->suppressFrames = 2;
    Key(PL_VK_SPACE, true);
    Frame();
    Frame();
    EXPECT_EQ(c->value, 0);
    EXPECT_EQ(c->suppressFrames, 0);
    Frame();
    EXPECT_EQ(c->value, QI_FULL_SCALE);
}

// Binding a cursor code sets QI_CHANNEL_POSITION. The value always follows the cursor. activeState
// counts consecutive frames in which the position changed (120 then 130 gives 1, 2) and returns to
// 0 on any frame where the position stays the same.
TEST_F(InputMapTest, PositionChannelActiveOnlyWhileMoving)
{
    InputChannel* c = Channel(QI_CHANNEL_AXIS);
    qiBindInput(c, QI_CURSOR_X, 0);
    EXPECT_TRUE(c->flags & QI_CHANNEL_POSITION);
    struct Case
    {
        int32_t x;
        int32_t value;
        int32_t activeState;
    } cases[] = {
        {100, 100, 1}, {100, 100, 0}, {120, 120, 1}, {130, 130, 2}, {130, 130, 0},
    };
    for (const Case& k : cases)
    {
        plInputInjectCursor(k.x, 5);
        Frame();
        EXPECT_EQ(c->value, k.value);
        EXPECT_EQ(c->activeState, k.activeState) << k.x;
    }
}

// For an axis, the first code is followed by an inserted empty negative slot, and the remaining
// codes follow as modifiers. So three codes become four entries. A binding holds at most eight
// entries: a button takes eight codes, while an axis takes seven plus the inserted slot.
TEST_F(InputMapTest, BindMultiInputLayoutsAndLimits)
{
    InputChannel* axis = Channel(QI_CHANNEL_AXIS, 0, 0, 0, 0, 1);
    ASSERT_EQ(
        qiBindMultiInput(axis, 3, uint32_t(QI_KEY_RIGHT), uint32_t(QI_KEY_LSHIFT), uint32_t(QI_KEY_LCTRL)),
        1);
    const InputBinding& b = axis->bindings[0];
    EXPECT_EQ(b.count, 4);
    EXPECT_EQ(b.entries[0].code, uint32_t(QI_KEY_RIGHT));
    EXPECT_EQ(b.entries[1].code, 0u);
    EXPECT_EQ(b.entries[2].code, uint32_t(QI_KEY_LSHIFT));
    EXPECT_EQ(b.entries[3].code, uint32_t(QI_KEY_LCTRL));
    // The channel was created with room for one binding, so a second bind returns 0 and leaves the
    // count at 1.
    EXPECT_EQ(qiBindMultiInput(axis, 1, uint32_t(QI_KEY_UP)), 0) << "channel full";
    EXPECT_EQ(axis->bindingCount, 1);

    // Right alone reads 0 until both modifiers are held as well.
    Key(PL_VK_RIGHT, true);
    Frame();
    EXPECT_EQ(axis->value, 0) << "modifiers not held";
    Key(PL_INPUT_VK_LSHIFT, true);
    Key(PL_INPUT_VK_LCONTROL, true);
    Frame();
    EXPECT_EQ(axis->value, QI_FULL_SCALE);

    InputChannel* button = Channel(QI_CHANNEL_BUTTON);
    EXPECT_EQ(qiBindMultiInput(button, 9, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u), 0);
    EXPECT_EQ(button->bindingCount, 0);
    ASSERT_EQ(qiBindMultiInput(button, 8, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u), 1);
    EXPECT_EQ(button->bindings[0].count, 8);
    InputChannel* roomy = Channel(QI_CHANNEL_AXIS);
    EXPECT_EQ(qiBindMultiInput(roomy, 8, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u), 0)
        << "an axis binding holds 7 codes";
    EXPECT_EQ(roomy->bindingCount, 0);
    EXPECT_EQ(qiBindMultiInput(roomy, 7, 1u, 2u, 3u, 4u, 5u, 6u, 7u), 1);
    EXPECT_EQ(roomy->bindings[0].count, 8);
}

// Each bind fills one single-entry binding with that code's default threshold. Mouse motion gets
// 21840, which is 32760 * 2 / 3. Wheel and pad axes get 8190, which is 32760 / 4. Keys and pad
// buttons get 0.
TEST_F(InputMapTest, DefaultThresholdsByCode)
{
    InputChannel* c = Channel(QI_CHANNEL_BUTTON, 0, 0, 0, 0, 8);
    struct Case
    {
        uint32_t code;
        int32_t threshold;
    } cases[] = {
        {QI_MOUSE_MOTION_X, 21840}, {QI_MOUSE_MOTION_Y, 21840}, {QI_MOUSE_WHEEL, 8190}, {QI_PAD_AXIS_X, 8190},
        {QI_PAD_AXIS_RZ, 8190},     {QI_KEY_SPACE, 0},          {QI_PAD_BUTTON_0, 0},
    };
    for (const Case& k : cases)
    {
        ASSERT_EQ(qiBindInput(c, k.code, 0), 1);
        EXPECT_EQ(c->bindings[c->bindingCount - 1].entries[0].threshold, k.threshold) << k.code;
        EXPECT_EQ(c->bindings[c->bindingCount - 1].count, 1);
    }
}

// An any-pad code expands into one binding per pad slot, 0 through 3. When the channel has room
// for only two, pads 0 and 1 are kept, and the return value of 0 reports the dropped ones.
TEST_F(InputMapTest, AnyPadBindingMakesOnePerPadAndReportsDrops)
{
    InputChannel* roomy = Channel(QI_CHANNEL_BUTTON, 0, 0, 0, 0, 4);
    EXPECT_EQ(qiBindInput(roomy, qiCodeWord(QI_PAD_BUTTON_0, QI_DEVICE_ANY_PAD), 0), 1);
    ASSERT_EQ(roomy->bindingCount, 4);
    for (uint32_t pad = 0; pad < 4; ++pad)
        EXPECT_EQ(roomy->bindings[pad].entries[0].code, qiCodeWord(QI_PAD_BUTTON_0, pad));

    InputChannel* tight = Channel(QI_CHANNEL_BUTTON, 0, 0, 0, 0, 2);
    EXPECT_EQ(qiBindInput(tight, qiCodeWord(QI_PAD_BUTTON_0, QI_DEVICE_ANY_PAD), 0), 0);
    ASSERT_EQ(tight->bindingCount, 2);
    EXPECT_EQ(tight->bindings[1].entries[0].code, qiCodeWord(QI_PAD_BUTTON_0, 1));
}

// The pad device field is rewritten in every entry of every binding, including the modifier entry.
// QI_DEVICE_NONE is written the same way.
TEST_F(InputMapTest, SetMapPadRewritesDeviceFields)
{
    InputChannel* c = Channel(QI_CHANNEL_BUTTON);
    qiBindInput(c, qiCodeWord(QI_PAD_BUTTON_0, 0), qiCodeWord(QI_PAD_BUTTON_0 + 1, 0));
    qiSetMapPad(map, 2);
    EXPECT_EQ(c->bindings[0].entries[0].code, qiCodeWord(QI_PAD_BUTTON_0, 2));
    EXPECT_EQ(c->bindings[0].entries[1].code, qiCodeWord(QI_PAD_BUTTON_0 + 1, 2));
    qiSetMapPad(map, QI_DEVICE_NONE);
    EXPECT_EQ(c->bindings[0].entries[0].code, qiCodeWord(QI_PAD_BUTTON_0, QI_DEVICE_NONE));
}

// Only a channel whose single binding is Escape counts as the escape channel, and only while that
// key is held.
TEST_F(InputMapTest, EscapeChannelActive)
{
    InputChannel* c = Channel(QI_CHANNEL_BUTTON);
    qiBindInput(c, QI_KEY_ESCAPE, 0);
    Frame();
    EXPECT_EQ(qiIsEscapeChannelActive(), 0);
    Key(PL_VK_ESCAPE, true);
    Frame();
    EXPECT_EQ(qiIsEscapeChannelActive(), 1);
    qiBindInput(c, QI_KEY_SPACE, 0); // two bindings: no longer the escape channel
    Frame();
    EXPECT_EQ(qiIsEscapeChannelActive(), 0);
}

// The pause code is reported only on the frame Escape becomes active, for any binding of the
// channel. It is not reported while Escape is held, and not at all when the map is disabled.
TEST_F(InputMapTest, PauseCodeIsDownOnItsFirstActiveFrameOfAnEnabledMap)
{
    EXPECT_FALSE(IsPauseCodeDown());
    InputChannel* c = Channel(QI_CHANNEL_BUTTON);
    qiBindInput(c, QI_KEY_SPACE, 0);
    qiBindInput(c, QI_KEY_ESCAPE, 0); // a second binding still counts
    Frame();
    EXPECT_FALSE(IsPauseCodeDown());
    Key(PL_VK_ESCAPE, true);
    Frame();
    EXPECT_TRUE(IsPauseCodeDown());
    Frame(); // held: no longer its first frame
    EXPECT_FALSE(IsPauseCodeDown());
    Key(PL_VK_ESCAPE, false);
    Frame();
    Key(PL_VK_ESCAPE, true);
    qiEnableMap(map, 0);
    Frame();
    EXPECT_FALSE(IsPauseCodeDown());
}

// Each delta reads as motion * 32760 / 150; for example, 75 reads 16380. A dead zone of 16380
// swallows ±16380 and rescales the rest, so 150 still reads 32760. Scale 50 halves 16380 to 8190.
// Magnitude drops the sign. For digital reads, 75 reads 16380, which is below the 21840 threshold,
// so it gives 0. 120 reads 26208, which is above it, so it gives full scale, and inverting −120
// does the same.
TEST_F(InputMapTest, ReadInputDeadZoneScaleInvertAndDeviceLock)
{
    struct Case
    {
        int32_t motion; // mouse X delta; reads motion * 32760 / 150
        int32_t deadZone;
        uint32_t extra; // invert bit
        uint32_t scale;
        int readType;
        int32_t threshold;
        int32_t expected;
    } cases[] = {
        {75, 0, 0, 0, QI_READ_SIGNED, 0, 16380},
        {75, 16380, 0, 0, QI_READ_SIGNED, 0, 0},
        {-75, 16380, 0, 0, QI_READ_SIGNED, 0, 0},
        {150, 16380, 0, 0, QI_READ_SIGNED, 0, 32760},
        {-113, 16380, 0, 0, QI_READ_SIGNED, 0, -16598}, // (-24679 + 16380) * 32760 / 16380
        {75, 0, 0, 50, QI_READ_SIGNED, 0, 8190},
        {-75, 0, 0, 0, QI_READ_MAGNITUDE, 0, 16380},
        {75, 0, 0, 0, QI_READ_DIGITAL, 21840, 0},
        {120, 0, 0, 0, QI_READ_DIGITAL, 21840, 32760},
        {-120, 0, QI_CODE_INVERT, 0, QI_READ_DIGITAL, 21840, 32760},
    };
    for (const Case& k : cases)
    {
        // A frame runs after each injection so the read sees that delta as the latest motion.
        plInputInjectMouseMotion(k.motion, 0);
        Frame(50);
        // The fields are code, dead zone and threshold. A null channel means no device lock is
        // checked.
        InputBindingEntry entry{qiCodeWord(QI_MOUSE_MOTION_X, 0, k.extra, k.scale), k.deadZone, k.threshold};
        int32_t out = -1;
        EXPECT_EQ(qiReadInput(&entry, entry.code, nullptr, k.readType, &out), 1);
        EXPECT_EQ(out, k.expected) << k.motion << " dz " << k.deadZone;
    }

    InputChannel* c = Channel(QI_CHANNEL_BUTTON);
    c->deviceLock = 0x10000; // pad slot 1 only
    InputBindingEntry key{qiCodeWord(QI_KEY_SPACE, 0), 0, 0};
    InputBindingEntry none{qiCodeWord(QI_KEY_SPACE, QI_DEVICE_NONE), 0, 0};
    InputBindingEntry slot1{qiCodeWord(QI_KEY_SPACE, 1), 0, 0};
    Key(PL_VK_SPACE, true);
    Frame();
    int32_t out = 0;
    EXPECT_EQ(qiReadInput(&key, key.code, c, QI_READ_DIGITAL, &out), 0) << "locked out";
    EXPECT_EQ(out, QI_FULL_SCALE) << "the reading itself goes on";
    // A QI_DEVICE_NONE entry passes the lock but reads nothing.
    EXPECT_EQ(qiReadInput(&none, none.code, c, QI_READ_DIGITAL, &out), 1);
    EXPECT_EQ(out, 0);
    // A slot 1 entry matches the lock, and the channel records the device in the same 0x10000
    // form.
    EXPECT_EQ(qiReadInput(&slot1, slot1.code, c, QI_READ_DIGITAL, &out), 1);
    EXPECT_EQ(c->lastDevice, 0x10000u);
    EXPECT_EQ(qiReadInput(&key, 374, c, QI_READ_SIGNED, &out), 0) << "no reader";
}

// Maps and binding arrays come from the default heap, which the file system's thread allocates from at the
// same time: both sides must take the heap's lock, or the heap's lists come apart under a loaded game.
TEST(InputMapHeapTest, MapsAndBindingsShareTheDefaultHeapWithAnotherThread)
{
    if (qkGetDefaultHeap())
        GTEST_SKIP() << "another test's heaps are up";
    // The default heap is 4u << 20, which is 4,194,304 bytes.
    ASSERT_EQ(qkInitMemory(nullptr, 4u << 20, 0, 0), 1);
    HeapInfo before{}, after{};
    ASSERT_EQ(qkGetHeapInfo(qkGetDefaultHeap(), &before), 1);
    DefaultHeapChurn other;
    int failures = 0;
    // Channels ask for 1, 4, 7 and 10 bindings, so binding arrays of several sizes are allocated
    // and freed in each of the 20000 rounds, while the other thread allocates from the same heap.
    for (int round = 0; round < 20000; ++round)
    {
        InputMap* map = qiCreateMap(4);
        for (int i = 0; i < 4 && map; ++i)
            failures += qiCreateChannel(map, "c", QI_CHANNEL_BUTTON, 0, 0, 0, 0, 1 + i * 3) ? 0 : 1;
        // A map that could not be created also counts as a failure.
        failures += map ? 0 : 1;
        qiDestroyMap(map);
    }
    // The other thread is stopped before the second snapshot so both snapshots are taken without
    // it running.
    other.Stop();
    ASSERT_EQ(qkGetHeapInfo(qkGetDefaultHeap(), &after), 1);
    qkShutdownMemory();
    EXPECT_EQ(failures, 0);
    // Equal counts and bytes mean every map and binding block was returned to the heap.
    EXPECT_EQ(after.allocations, before.allocations);
    EXPECT_EQ(after.used, before.used);
}
