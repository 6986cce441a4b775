// Touch points and gestures from the mouse: tap, release, drag, swipes, held state and the point table.
#include "qiTestSupport.h"

#include "input/qiInputCodes.h"
#include "input/qiTouch.h"

using qitest::InputTest;

namespace
{
// The -1 preset comes back unchanged if the layer returns 1 without writing a value.
int32_t ReadHandled(uint32_t code)
{
    int32_t out = -1;
    EXPECT_EQ(qiReadRawInput(code, &out), 1);
    return out;
}

class TouchTest : public InputTest
{
  protected:
    // Moves the cursor, then runs one frame.
    static void MoveFrame(int32_t x, int32_t y)
    {
        plInputInjectCursor(x, y);
        Frame();
    }

    // Presses at (x, y) and runs frames until the touch point exists (new).
    static void PressAt(int32_t x, int32_t y)
    {
        plInputInjectCursor(x, y);
        plInputInjectMouseButton(0, true);
        Frame(); // the channels see the press
        Frame(); // the finger is reported
        // An ASSERT in this helper returns only from PressAt, so the calling test goes on after a
        // failure here, though the failure is still recorded.
        ASSERT_EQ(qiGetTouchCount(), 1);
        ASSERT_EQ(qiGetTouchPoint(0)->state, QI_TOUCH_NEW);
    }
};
} // namespace

TEST_F(TouchTest, ClickReadsTapAndReleaseForOneUpdate)
{
    PressAt(100, 50);
    plInputInjectMouseButton(0, false);
    // The standing mouse's latch shows the release within 40 ms; the finger follows an update later.
    int frames = 0;
    // Tap must read 0 on every frame before the point reaches RELEASED, and the loop is capped at
    // five frames so a release that never arrives cannot hang the test.
    for (; frames < 5 && qiGetTouchPoint(0)->state != QI_TOUCH_RELEASED; ++frames)
    {
        EXPECT_EQ(ReadHandled(QI_TOUCH_TAP), 0);
        Frame();
    }
    // At most four 16 ms frames pass between the button release and the point being RELEASED.
    EXPECT_LE(frames, 4);
    EXPECT_EQ(qiGetTouchPoint(0)->state, QI_TOUCH_RELEASED);
    // Tap and release read full scale only in the update where the point is RELEASED; X and Y
    // still give the press position.
    EXPECT_EQ(ReadHandled(QI_TOUCH_TAP), QI_FULL_SCALE);
    EXPECT_EQ(ReadHandled(QI_TOUCH_RELEASE), QI_FULL_SCALE);
    EXPECT_EQ(ReadHandled(QI_TOUCH_X), 100);
    EXPECT_EQ(ReadHandled(QI_TOUCH_Y), 50);
    // One more update frees the point, so the count drops to 0 and the gestures go back to 0,
    // while the position reads keep their last values.
    Frame();
    EXPECT_EQ(ReadHandled(QI_TOUCH_TAP), 0);
    EXPECT_EQ(ReadHandled(QI_TOUCH_RELEASE), 0);
    EXPECT_EQ(qiGetTouchCount(), 0);
    EXPECT_EQ(ReadHandled(QI_TOUCH_X), 100) << "position keeps the last pressed position";
    EXPECT_EQ(ReadHandled(QI_TOUCH_DRAG_X), 0);
}

TEST_F(TouchTest, SlowReleaseIsReleaseButNotTap)
{
    PressAt(10, 10);
    // Twelve 50 ms frames give 600 ms of pressing, enough to turn the point HELD.
    for (int i = 0; i < 12; ++i)
        Frame(50);
    EXPECT_EQ(qiGetTouchPoint(0)->state, QI_TOUCH_HELD) << "held after more than 10 active updates";
    plInputInjectMouseButton(0, false);
    Frame(50);
    Frame(50);
    EXPECT_EQ(ReadHandled(QI_TOUCH_RELEASE), QI_FULL_SCALE);
    // The release still reads full scale, but a point that became HELD gives no tap.
    EXPECT_EQ(ReadHandled(QI_TOUCH_TAP), 0);
}

TEST_F(TouchTest, DragAndSwipes)
{
    // dx and dy are cursor steps from where the previous case left off; dragX and dragY are the
    // expected drag reads; the four flags are the expected swipe directions.
    struct Case
    {
        int32_t dx, dy;
        int32_t dragX, dragY;
        bool left, right, up, down;
    } cases[] = {
        {20, 0, 32760, 0, false, true, false, false},
        {-20, 0, -32760, 0, true, false, false, false},
        {0, -15, 0, -24570, false, false, true, false},
        {0, 11, 0, 18018, false, false, false, true},
        {20, 15, 32760, 24570, false, false, false, false}, // diagonal: 2 x 15 is not below 20
        {5, 2, 8190, 3276, false, false, false, false},
        {100, 0, 32760, 0, false, true, false, false}, // drag clamped
    };
    PressAt(200, 200);
    // The position builds up over the cases, ending at x = 200+20−20+20+5+100 = 325 and y =
    // 200−15+11+15+2 = 213, which the final reads check.
    int32_t x = 200, y = 200;
    for (const Case& k : cases)
    {
        x += k.dx;
        y += k.dy;
        plInputInjectCursor(x, y);
        Frame(); // the channels take the new cursor
        Frame(); // the finger moves
        EXPECT_EQ(ReadHandled(QI_TOUCH_DRAG_X), k.dragX) << k.dx << "," << k.dy;
        EXPECT_EQ(ReadHandled(QI_TOUCH_DRAG_Y), k.dragY) << k.dx << "," << k.dy;
        EXPECT_EQ(ReadHandled(QI_SWIPE_LEFT) != 0, k.left) << k.dx << "," << k.dy;
        EXPECT_EQ(ReadHandled(QI_SWIPE_RIGHT) != 0, k.right) << k.dx << "," << k.dy;
        EXPECT_EQ(ReadHandled(QI_SWIPE_UP) != 0, k.up) << k.dx << "," << k.dy;
        EXPECT_EQ(ReadHandled(QI_SWIPE_DOWN) != 0, k.down) << k.dx << "," << k.dy;
        // qiTouchMoved is expected to be true exactly when either step is larger than 10 pixels,
        // so the 5,2 step and the zero-length axis of the others do not count.
        EXPECT_EQ(qiTouchMoved(), std::abs(k.dx) > 10 || std::abs(k.dy) > 10);
        // Drag and swipes are per-move values, so a frame with no cursor change has to bring them
        // back to 0.
        Frame(); // standing still: nothing moves
        EXPECT_EQ(ReadHandled(QI_TOUCH_DRAG_X), 0);
        EXPECT_EQ(ReadHandled(QI_SWIPE_RIGHT), 0);
    }
    EXPECT_EQ(ReadHandled(QI_TOUCH_X), x);
    EXPECT_EQ(ReadHandled(QI_TOUCH_Y), y);
}

// A pointer pressed and dragged across frames writes nothing to the log.
TEST_F(TouchTest, MovingThePointerLogsNothing)
{
    // Stderr is captured across the press, nine moves of 10 pixels (x from 110 to 190) and the
    // release frames; any output at all fails the test.
    testing::internal::CaptureStderr();
    PressAt(100, 100);
    for (int32_t x = 110; x < 200; x += 10)
        MoveFrame(x, 100);
    plInputInjectMouseButton(0, false);
    Frame();
    Frame();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(TouchTest, TableHoldsTenPoints)
{
    // Eleven ids are reported straight to the table with x equal to the id, one more than the ten
    // slots the test expects, so id 11 must find no slot.
    for (uint32_t id = 1; id <= 11; ++id)
        qUpdateTouchPointInfo(id, QI_TOUCH_HELD, float(id), 0);
    int inUse = 0;
    for (int i = 0; i < QI_MAX_TOUCH_POINTS; ++i)
    {
        const QiTouchPoint* p = qiGetTouchPoint(i);
        if (p->state != QI_TOUCH_FREE)
        {
            ++inUse;
            EXPECT_NE(p->id, 11u);
            EXPECT_EQ(p->state, QI_TOUCH_NEW) << "a newly taken point is new whatever was reported";
        }
    }
    EXPECT_EQ(inUse, 10);
    // Ids 1 to 10 filled slots 0 to 9 in order, so id 3 is in slot 2; reporting it again moves x
    // from 3 to 30, keeps 3 as previousX and takes the reported HELD state.
    qUpdateTouchPointInfo(3, QI_TOUCH_HELD, 30, 5);
    EXPECT_EQ(qiGetTouchPoint(2)->state, QI_TOUCH_HELD);
    EXPECT_EQ(qiGetTouchPoint(2)->previousX, 3.0f);
    EXPECT_EQ(qiGetTouchPoint(2)->x, 30.0f);

    EXPECT_EQ(qiCountReleasedTouches(9, QI_TOUCH_NEW, 0), 1);
    // At 1000 ticks per second, 200 ticks are 200 ms, more than the 150 ms passed next.
    qitest::g_now += 200;
    EXPECT_EQ(qiCountReleasedTouches(0, QI_TOUCH_NEW, 150), 1) << "all pressed more than 150 ms ago";
    // Points the source does not report are released, then freed.
    qiUpdateTouchPoints();
    EXPECT_EQ(qiGetTouchCount(), 10);
    EXPECT_EQ(qiGetTouchPoint(0)->state, QI_TOUCH_RELEASED);
    // The second update frees the points released by the first, so the count of ten falls to zero.
    qiUpdateTouchPoints();
    EXPECT_EQ(qiGetTouchCount(), 0);
}

TEST_F(TouchTest, NoFocusKeepsTheTable)
{
    PressAt(40, 40);
    // Focus is lost before the release, so the release and five frames leave the point in the
    // table.
    plInputInjectFocus(false);
    plInputInjectMouseButton(0, false);
    for (int i = 0; i < 5; ++i)
        Frame();
    EXPECT_EQ(qiGetTouchCount(), 1);
    EXPECT_NE(qiGetTouchPoint(0)->state, QI_TOUCH_FREE);
    // The deltas are preset to 1; only the return value is checked.
    float dx = 1, dy = 1;
    EXPECT_EQ(qiReadTouchDelta(&dx, &dy), 1);
}
