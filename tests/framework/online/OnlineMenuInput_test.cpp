// The online menu's input rules: button order, the dialog's buttons, the allowed-controller mask, the
// axis thresholds, and the call each id makes.
#include <gtest/gtest.h>

#include "framework/online/CFWorldNodeOnlineMenu.h"
#include "framework/online/OnlineMenuInput.h"
#include "online/OnlineTestSupport.h"
#include "online/qOnlineDialogs.h"

namespace
{
class OnlineMenuInputDialogTest : public onlinetest::OnlineTest
{
  protected:
    void SetUp() override
    {
        OnlineTest::SetUp();
        StartAttached();
    }
};

// Fills ids 1 upward with distinct nonzero keys (id 1 gets 0x1001, id 9 gets 0x1009), so every id
// counts as a button the dialog has; index 0 stays zero because the static array starts zeroed,
// and each call rewrites the same values.
uint32_t* OmAllButtons()
{
    static uint32_t keys[ONLINE_BUTTON_IDS];
    for (int32_t i = 1; i < ONLINE_BUTTON_IDS; ++i)
        keys[i] = 0x1000u + uint32_t(i);
    return keys;
}

struct OmInputCase
{
    const char* what;
    int32_t pressId; // 0: none
    int32_t pressPad;
    float move;
    float extra;
    // Controller mask: with 1 only a press from pad 0 is taken, while 3 also takes pad 1, as the
    // two second-controller rows show.
    uint32_t allowed;
    int32_t expectId;
    int32_t expectDirection;
};

TEST(OnlineMenuInput, ButtonsAxesAndControllerMask)
{
    // Axis presses need a magnitude strictly above 0.6: move gives id 5 with the sign as its
    // direction, extra gives id 6 with direction 0, a real button wins over both axes, and a press
    // on id 5 or 6 is ignored.
    const OmInputCase cases[] = {
        {"button A by pad 0", 1, 0, 0.0f, 0.0f, 1, 1, 0},
        {"button 9 by pad 0", 9, 0, 0.0f, 0.0f, 1, 9, 0},
        {"a second controller's press is no press", 1, 1, 0.0f, 0.0f, 1, 0, 0},
        {"a second controller allowed", 2, 1, 0.0f, 0.0f, 3, 2, 0},
        {"move at exactly 0.6 does not move", 0, 0, 0.6f, 0.0f, 1, 0, 0},
        {"move at -0.6 does not move", 0, 0, -0.6f, 0.0f, 1, 0, 0},
        {"move beyond +0.6", 0, 0, 0.61f, 0.0f, 1, 5, 1},
        {"move beyond -0.6", 0, 0, -0.9f, 0.0f, 1, 5, -1},
        {"extra at 0.6 is nothing", 0, 0, 0.0f, 0.6f, 1, 0, 0},
        {"extra beyond -0.6", 0, 0, 0.0f, -0.7f, 1, 6, 0},
        {"a button before the axes", 3, 0, 1.0f, 1.0f, 1, 3, 0},
        {"ids 5 and 6 are never buttons", 5, 0, 0.0f, 0.0f, 1, 0, 0},
    };
    for (const OmInputCase& c : cases)
    {
        // Starting from the empty frame means only the case's own fields count; pressedPad is
        // indexed by button id and holds the pressing pad.
        OnlineMenuInputFrame f = OnlineMenuNoInput();
        if (c.pressId)
            f.pressedPad[c.pressId] = c.pressPad;
        f.moveValue = c.move;
        f.movePad = 0;
        f.extraValue = c.extra;
        f.extraPad = 0;
        // The 7s catch unwritten outputs: every row expects direction 0 when no move is chosen, so
        // the chooser must overwrite it on each call, not only when it picks id 5.
        int32_t direction = 7, pad = 7;
        float extra = 7.0f;
        EXPECT_EQ(OnlineMenuChooseButton(f, c.allowed, OmAllButtons(), &direction, &extra, &pad), c.expectId)
            << c.what;
        EXPECT_EQ(direction, c.expectDirection) << c.what;
        // The extra value is only expected to be passed out when the extra axis is the chosen id.
        if (c.expectId == 6)
        {
            EXPECT_FLOAT_EQ(extra, c.extra) << c.what;
        }
    }
}

TEST(OnlineMenuInput, OnlyButtonsTheDialogHasCount)
{
    // Only id 2 has a nonzero key here, so only id 2 counts as a button this dialog has, even
    // though ids 1 and 2 are both pressed by pad 0 below.
    uint32_t keys[ONLINE_BUTTON_IDS] = {};
    keys[2] = 0x22;
    OnlineMenuInputFrame f = OnlineMenuNoInput();
    f.pressedPad[1] = 0;
    f.pressedPad[2] = 0;
    int32_t direction = 0, pad = 0;
    float extra = 0.0f;
    EXPECT_EQ(OnlineMenuChooseButton(f, 1, keys, &direction, &extra, &pad), 2);
    // A pad of -1 means not pressed, so with id 1 keyless and id 2 released nothing is chosen and
    // the result is 0.
    f.pressedPad[2] = -1;
    EXPECT_EQ(OnlineMenuChooseButton(f, 1, keys, &direction, &extra, &pad), 0);
}

// The ids reach the current dialog: move walks the lobby list within its count, a slot button calls its
// handler with the pressing pad, B leaves the list; buttons the dialog lacks call nothing.
TEST_F(OnlineMenuInputDialogTest, EachIdReachesTheCurrentDialog)
{
    OnlineSession* s = qOnlineGetSession();
    OnlineInterface* record = qOnlineGetInterface();
    ASSERT_NE(record, nullptr);
    // The sub-state set here is 55, which later checks use as the unchanged baseline.
    qOnlineSetState(55, 10);
    state.listCount = 3;
    // Both the state's list count and the list dialog's table count are set to 3, so moves should
    // stay within entries 0 to 2.
    qOnlineDialogTable(ONLINE_DIALOG_LIST)->count = 3;
    qOnlineSetDialog(ONLINE_DIALOG_LIST);
    EXPECT_EQ(record->buttonTextKeys[1], ONLINE_TEXT_JOIN);
    EXPECT_EQ(record->buttonTextKeys[8], ONLINE_TEXT_REFRESH);
    EXPECT_EQ(record->buttonTextKeys[9], 0u); // no C on the list
    // Each row is a direction fed through id 5 and the selection expected after it; going up stops
    // at 2 (count 3 less one), going down stops at 0.
    const struct
    {
        int32_t direction, selection;
    } moves[] = {{1, 1}, {1, 2}, {1, 2}, {0, 1}, {-1, 0}, {-1, 0}};
    for (const auto& m : moves)
    {
        OnlineMenuHandleButton(record, 5, m.direction, 0.0f, 0);
        EXPECT_EQ(record->moveDirection, m.direction);
        EXPECT_EQ(record->selection, m.selection) << m.direction;
    }
    // Slot 9 is empty on the list dialog, so the sub-state staying at 55 shows that no handler
    // ran.
    OnlineMenuHandleButton(record, 9, 0, 0.0f, 0); // no handler bound to slot 9: nothing
    EXPECT_EQ(s->subState, 55);
    // The extra axis value is stored on the record even when the dialog has no extra handler.
    OnlineMenuHandleButton(record, 6, 0, 0.8f, 0); // no extra handler
    EXPECT_FLOAT_EQ(record->extraValue, 0.8f);
    // The refresh slot's handler moves the sub-state from 55 to 56.
    OnlineMenuHandleButton(record, 8, 0, 0.0f, 2); // refresh through its slot
    EXPECT_EQ(s->subState, 56);
    qOnlineSetState(55, 0);
    // B from pad 3 records the press and the pad, sets sub-state 50, closes the dialog and clears
    // its button texts, which the next checks confirm.
    OnlineMenuHandleButton(record, 2, 0, 0.0f, 3);
    EXPECT_EQ(record->buttonBPressed, 1);
    EXPECT_EQ(record->lastController, 3);
    EXPECT_EQ(s->subState, 50);
    EXPECT_EQ(qOnlineCurrentDialog(), ONLINE_DIALOG_NONE);
    EXPECT_EQ(record->buttonTextKeys[1], 0u);
    OnlineMenuHandleButton(record, 1, 0, 0.0f, 0); // no dialog: A does nothing
    EXPECT_EQ(s->subState, 50);
}

TEST(OnlineMenuInput, UnselectedItemsAreDimmedAlphaKept)
{
    const float colour[4] = {1.0f, 0.5f, 0.2f, 0.9f};
    float out[4];
    // With true the colour is dimmed: each of red, green and blue times 0.75 (1.0 to 0.75, 0.5 to
    // 0.375, 0.2 to 0.15), with alpha 0.9 left as it is; with false the colour comes back
    // unchanged.
    OnlineMenuItemColour(colour, true, out);
    EXPECT_FLOAT_EQ(out[0], 0.75f);
    EXPECT_FLOAT_EQ(out[1], 0.375f);
    EXPECT_FLOAT_EQ(out[2], 0.15f);
    EXPECT_FLOAT_EQ(out[3], 0.9f);
    OnlineMenuItemColour(colour, false, out);
    EXPECT_FLOAT_EQ(out[0], 1.0f);
    EXPECT_FLOAT_EQ(out[3], 0.9f);
}
} // namespace
