// The online menu's input rules: button order, the dialog's buttons, the allowed-controller mask, the
// axis thresholds, and the call each id makes.
#include <gtest/gtest.h>

#include "framework/online/CFWorldNodeOnlineMenu.h"
#include "framework/online/OnlineMenuInput.h"

namespace
{
struct OmCalls
{
    int32_t a = -1, b = -1, move = 0, slot = 0;
    float extra = 0.0f;
};
OmCalls g_omCalls;

void OmRecordA(int32_t pad)
{
    g_omCalls.a = pad;
}
void OmRecordB(int32_t pad)
{
    g_omCalls.b = pad;
}
void OmRecordMove(int32_t d)
{
    g_omCalls.move = d;
}
void OmRecordExtra(float v)
{
    g_omCalls.extra = v;
}
void OmRecordSlot(int32_t id)
{
    g_omCalls.slot = id;
}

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
    uint32_t allowed;
    int32_t expectId;
    int32_t expectDirection;
};

TEST(OnlineMenuInput, ButtonsAxesAndControllerMask)
{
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
        OnlineMenuInputFrame f = OnlineMenuNoInput();
        if (c.pressId)
            f.pressedPad[c.pressId] = c.pressPad;
        f.moveValue = c.move;
        f.movePad = 0;
        f.extraValue = c.extra;
        f.extraPad = 0;
        int32_t direction = 7, pad = 7;
        float extra = 7.0f;
        EXPECT_EQ(OnlineMenuChooseButton(f, c.allowed, OmAllButtons(), &direction, &extra, &pad), c.expectId)
            << c.what;
        EXPECT_EQ(direction, c.expectDirection) << c.what;
        if (c.expectId == 6)
        {
            EXPECT_FLOAT_EQ(extra, c.extra) << c.what;
        }
    }
}

TEST(OnlineMenuInput, OnlyButtonsTheDialogHasCount)
{
    uint32_t keys[ONLINE_BUTTON_IDS] = {};
    keys[2] = 0x22;
    OnlineMenuInputFrame f = OnlineMenuNoInput();
    f.pressedPad[1] = 0;
    f.pressedPad[2] = 0;
    int32_t direction = 0, pad = 0;
    float extra = 0.0f;
    EXPECT_EQ(OnlineMenuChooseButton(f, 1, keys, &direction, &extra, &pad), 2);
    f.pressedPad[2] = -1;
    EXPECT_EQ(OnlineMenuChooseButton(f, 1, keys, &direction, &extra, &pad), 0);
}

TEST(OnlineMenuInput, EachIdMakesItsCall)
{
    const OnlineDialogHooks hooks = {OmRecordA, OmRecordB, OmRecordMove, OmRecordExtra};
    qOnlineSetDialogHooks(&hooks);
    OnlineInterface record{};
    record.slotHandlers[9] = OmRecordSlot;
    g_omCalls = {};
    OnlineMenuHandleButton(&record, 1, 0, 0.0f, 0);
    EXPECT_EQ(record.buttonAPressed, 1);
    EXPECT_EQ(g_omCalls.a, 0);
    OnlineMenuHandleButton(&record, 2, 0, 0.0f, 0);
    EXPECT_EQ(record.buttonBPressed, 1);
    EXPECT_EQ(g_omCalls.b, 0);
    OnlineMenuHandleButton(&record, 5, -1, 0.0f, 0);
    EXPECT_EQ(record.moveDirection, -1);
    EXPECT_EQ(g_omCalls.move, -1);
    OnlineMenuHandleButton(&record, 6, 0, 0.8f, 0);
    EXPECT_FLOAT_EQ(record.extraValue, 0.8f);
    EXPECT_FLOAT_EQ(g_omCalls.extra, 0.8f);
    OnlineMenuHandleButton(&record, 9, 0, 0.0f, 0);
    EXPECT_EQ(g_omCalls.slot, 9);
    g_omCalls.slot = 0;
    OnlineMenuHandleButton(&record, 10, 0, 0.0f, 0); // no handler: nothing
    EXPECT_EQ(g_omCalls.slot, 0);
    OnlineMenuHandleButton(&record, 7, 0, 0.0f, 0); // the invite overlay, without a client: nothing
    qOnlineSetDialogHooks(nullptr);
}

TEST(OnlineMenuInput, UnselectedItemsAreDimmedAlphaKept)
{
    const float colour[4] = {1.0f, 0.5f, 0.2f, 0.9f};
    float out[4];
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
