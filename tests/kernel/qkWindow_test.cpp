// The window procedure fed with message records directly.
#include "kernel/qkWindow.h"

#include "platform/plMessagePump.h"
#include "platform/plWindow.h"
#include "support/DisplaySkip.h"

#include <cstring>

namespace
{
// Counts calls to CountSuspend.
int g_suspends = 0;
// Counts calls to RecordResize.
int g_resizeCalls = 0;
// Last rectangle passed to RecordResize as left, top, right, bottom.
int32_t g_resizeRect[4];

// Installed as the display suspend callback in the deactivation test.
void CountSuspend()
{
    ++g_suspends;
}

// Resize callback that keeps only the count and the last rectangle; message and wParam are
// ignored.
void RecordResize(uint32_t message, uint32_t wParam, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    ++g_resizeCalls;
    g_resizeRect[0] = left;
    g_resizeRect[1] = top;
    g_resizeRect[2] = right;
    g_resizeRect[3] = bottom;
}

class WindowProcTest : public ::testing::Test
{
  protected:
    // Reset state and an empty message queue keep one test's messages out of the next test's
    // QuitQueued check; a zero close delay makes a close act at once.
    void SetUp() override
    {
        qkResetWindowState();
        plClearMessageQueue();
        qkGetWindowState()->closeDelayMs = 0;
        // The window code reads the frame number through this pointer, so key records are stamped
        // with the fixture's frame, 10 until a test changes it.
        qkSetDisplayFrameCounter(&frame);
        g_suspends = 0;
        g_resizeCalls = 0;
    }
    void TearDown() override
    {
        qkResetWindowState();
        plClearMessageQueue();
    }
    // Fills only id and param and calls the window procedure directly, returning its result.
    static intptr_t Send(uint32_t id, uint32_t param = 0)
    {
        plMessage message;
        message.id = id;
        message.param = param;
        return qkWindowProc(message);
    }
    // Drains the whole queue rather than stopping at the first quit, so each call leaves it empty
    // for the next case.
    static bool QuitQueued()
    {
        plMessage message;
        bool found = false;
        while (plPeekMessage(&message))
            found = found || message.id == PL_MSG_QUIT;
        return found;
    }
    // Volatile because the window code reads it through a pointer while tests change it between
    // messages.
    volatile uint32_t frame = 10;
};
} // namespace

TEST_F(WindowProcTest, MessageTable)
{
    struct Case
    {
        const char* what;
        uint32_t id;
        uint32_t param;
        bool closeDisabled;
        intptr_t result;
        bool quit;
        bool quitQueued;
    };
    // Screen-saver starts return 1 and the Alt menu returns 0; a close with close disabled does
    // nothing; a plain close sets the quit flag but posts nothing; destroy and the app message
    // post a quit message without setting the flag.
    const Case cases[] = {
        {"Alt menu swallowed", PL_MSG_SYSCOMMAND, PL_SC_KEYMENU, false, 0, false, false},
        {"no screen saver", PL_MSG_SYSCOMMAND, PL_SC_SCREENSAVE, false, 1, false, false},
        {"other command passes on", PL_MSG_SYSCOMMAND, 0xF020, false, 0, false, false},
        {"close disabled", PL_MSG_CLOSE, 0, true, 0, false, false},
        {"close", PL_MSG_CLOSE, 0, false, 0, true, false},
        {"destroy posts quit", PL_MSG_DESTROY, 0, false, 0, false, true},
        {"app message posts quit", PL_MSG_APP, 0, false, 0, false, true},
        {"unknown message", 0x7777, 0, false, 0, false, false},
    };
    for (const Case& c : cases)
    {
        // Resetting before each case stops the quit flag set by the close case from carrying into
        // the next one.
        qkResetWindowState();
        qkGetWindowState()->closeDelayMs = 0;
        qkGetWindowState()->closeDisabled = c.closeDisabled;
        EXPECT_EQ(Send(c.id, c.param), c.result) << c.what;
        EXPECT_EQ(qkGetQuitFlag(), c.quit) << c.what;
        EXPECT_EQ(QuitQueued(), c.quitQueued) << c.what;
    }
}

TEST_F(WindowProcTest, RegisteredAutoQuitMessageSetsQuit)
{
    // Only the id stored in autoQuitMessage sets quit; another registered id is ignored.
    qkGetWindowState()->autoQuitMessage = plRegisterWindowMessage("quilmautoquitmsg");
    Send(PL_MSG_REGISTERED_LAST); // another registered id
    EXPECT_FALSE(qkGetQuitFlag());
    Send(qkGetWindowState()->autoQuitMessage);
    EXPECT_TRUE(qkGetQuitFlag());
}

TEST_F(WindowProcTest, PumpTurnsQuitMessageIntoQuitFlag)
{
    // The pump returns 0 when it meets the quit message and sets the quit flag.
    plPostQuitMessage();
    EXPECT_EQ(qkPumpMessages(), 0);
    EXPECT_TRUE(qkGetQuitFlag());
}

TEST_F(WindowProcTest, FocusFollowsSetAndKill)
{
    Send(PL_MSG_SETFOCUS);
    EXPECT_TRUE(qkWindowHasFocus());
    Send(PL_MSG_KILLFOCUS);
    EXPECT_FALSE(qkWindowHasFocus());
}

TEST_F(WindowProcTest, KeyTapWithinOneFrameStaysDownAndSetsTapPending)
{
    const KeyStateRecord* keys = qkGetKeyStateTable();
    // Down and up in the same frame keep the key down with both frames at 10, and entry 0's spare
    // field is set to 1 to mark the tap.
    Send(PL_MSG_KEYDOWN, 'A');
    Send(PL_MSG_KEYUP, 'A');
    EXPECT_EQ(keys['A'].down, 1);
    EXPECT_EQ(keys['A'].pressFrame, 10u);
    EXPECT_EQ(keys['A'].releaseFrame, 10u);
    EXPECT_EQ(keys[0].spare, 1u);

    Send(PL_MSG_SYSKEYDOWN, 'B');
    // Advancing the frame before the release lets the key go up, with the release stamped at 11.
    frame = 11;
    Send(PL_MSG_SYSKEYUP, 'B');
    EXPECT_EQ(keys['B'].down, 0);
    EXPECT_EQ(keys['B'].releaseFrame, 11u);
}

TEST_F(WindowProcTest, TitlesRespectTheForcedTitleButRunningAlwaysFollows)
{
    qkWindowState* state = qkGetWindowState();
    // The suspended title also clears running.
    qkSetWindowTitleSuspended();
    EXPECT_STREQ(state->title, "TarskTech HAL (Suspended)");
    EXPECT_FALSE(state->running);
    EXPECT_EQ(qkSetWindowTitle("korvo", 0), 1);
    // The second unforced title is refused and the first one stays.
    EXPECT_EQ(qkSetWindowTitle("other", 0), 0);
    EXPECT_STREQ(state->title, "korvo");
    // The running title keeps the stored title text but sets running again.
    qkSetWindowTitleRunning();
    EXPECT_STREQ(state->title, "korvo");
    EXPECT_TRUE(state->running);
    // A forced title replaces it.
    EXPECT_EQ(qkSetWindowTitle("forced", 1), 1);
    EXPECT_STREQ(state->title, "forced");
    // This app message clears running; a left button release in a windowed, suspended state
    // restores it.
    Send(PL_MSG_APP + 2);
    EXPECT_FALSE(state->running);
    Send(PL_MSG_LBUTTONUP); // windowed and suspended: back to running
    EXPECT_TRUE(state->running);
}

TEST_F(WindowProcTest, DeactivationSuspendsTheDisplayOnlyInFullScreen)
{
    struct Case
    {
        bool windowed;
        bool quit;
        int suspends;
        bool pendingAfter;
    };
    // Windowed: no suspend and the activation change stays pending. Full screen: one suspend and
    // the pending change is cleared. Full screen while quitting: no suspend and it stays pending.
    // Running ends up false in every case.
    const Case cases[] = {
        {true, false, 0, true},
        {false, false, 1, false},
        {false, true, 0, true},
    };
    for (const Case& c : cases)
    {
        qkResetWindowState();
        g_suspends = 0;
        // Installed after each reset, with the counter cleared, so each case counts its own
        // suspends.
        qkSetDisplaySuspendCallback(CountSuspend);
        qkGetWindowSettings()->windowed = c.windowed;
        qkGetWindowState()->quit = c.quit;
        Send(PL_MSG_ACTIVATEAPP, 0);
        EXPECT_FALSE(qkGetWindowState()->running);
        EXPECT_EQ(g_suspends, c.suspends) << c.windowed << c.quit;
        EXPECT_EQ(qkGetWindowState()->displaySuspendedByDeactivation, c.suspends == 1);
        EXPECT_EQ(qkGetWindowState()->activationPending, c.pendingAfter);
    }
    // Reactivating a full-screen window clears the pending change.
    qkResetWindowState();
    qkGetWindowSettings()->windowed = false;
    qkGetWindowState()->running = false;
    // Param 1 reactivates the window.
    Send(PL_MSG_ACTIVATEAPP, 1);
    EXPECT_TRUE(qkGetWindowState()->running);
    EXPECT_FALSE(qkGetWindowState()->activationPending);
}

TEST_F(WindowProcTest, SizeReportsOriginPlusClientSize)
{
    qkSetWindowResizeCallback(RecordResize);
    plMessage moved;
    moved.id = PL_MSG_WINDOWPOSCHANGED;
    moved.x = 30;
    moved.y = 40;
    // The position message stores the origin 30, 40; the single-call check below shows it does not
    // call the resize callback by itself.
    qkWindowProc(moved);
    plMessage size;
    size.id = PL_MSG_SIZE;
    size.width = 800;
    size.height = 600;
    // The size message reports origin plus size: 30 + 800 = 830 and 40 + 600 = 640.
    qkWindowProc(size);
    ASSERT_EQ(g_resizeCalls, 1);
    EXPECT_EQ(g_resizeRect[0], 30);
    EXPECT_EQ(g_resizeRect[1], 40);
    EXPECT_EQ(g_resizeRect[2], 830);
    EXPECT_EQ(g_resizeRect[3], 640);
    // Setting a callback returns the previous one; passing nullptr clears it.
    EXPECT_EQ(qkSetWindowResizeCallback(nullptr), RecordResize);
}

TEST(WindowResizeHint, ShownOnFirstThreeAndEveryFourth)
{
    // The hint is non-empty for counts 1 to 3 and for multiples of 4 after that, and empty for 0
    // and every other count.
    const int shown[] = {1, 2, 3, 4, 8, 12, 16};
    const int hidden[] = {0, 5, 6, 7, 9, 13};
    for (int n : shown)
        EXPECT_STRNE(qkResizeHint(n), "") << n;
    for (int n : hidden)
        EXPECT_STREQ(qkResizeHint(n), "") << n;
}

TEST(WindowRectMessage, LayoutIsLittleEndianAndClientOnlyForResizeEnd)
{
    plRect window{-5, 10, 650, 500};
    plRect client{0, 0, 640, 480};
    uint8_t record[QK_WINDOW_RECT_SIZE];
    // The built record is compared byte by byte, so a change in field order, width or byte order
    // shows up here.
    qkBuildWindowRectMessage(record, 0x01020304, QK_WINDOW_RECT_RESIZE_ENDED, window, client);
    const uint8_t expected[QK_WINDOW_RECT_SIZE] = {
        'Q',  'U', 'I', 'L', 0x04, 0x03, 0x02, 0x01, 0, 0,    0,    0,    0xFB, 0xFF, 0xFF,
        0xFF, 10,  0,   0,   0,    0x8A, 0x02, 0,    0, 0xF4, 0x01, 0,    0,    0,    0,
        0,    0,   0,   0,   0,    0,    0x80, 0x02, 0, 0,    0xE0, 0x01, 0,    0};
    EXPECT_EQ(memcmp(record, expected, sizeof(expected)), 0);

    qkBuildWindowRectMessage(record, 7, QK_WINDOW_RECT_CLOSE_ASKED, window, client);
    // Byte 8 holds the message kind, and for any kind other than resize-ended bytes 28 to 43,
    // where the client rectangle goes, stay zero.
    EXPECT_EQ(record[8], 3);
    for (int i = 28; i < 44; ++i)
        EXPECT_EQ(record[i], 0) << i;
    uint32_t tag;
    // memcpy reads the tag without an unaligned access; it must equal the tag constant in host
    // order.
    memcpy(&tag, record, 4);
    EXPECT_EQ(tag, QK_WINDOW_RECT_TAG);
}

TEST(WindowHost, EmbeddingOptionsAreIgnoredHere)
{
    qkResetWindowState();
    // Only the zero pair is accepted; non-zero handles return 0 and leave both settings at 0, and
    // sending a rectangle to a parent returns 0.
    EXPECT_EQ(qkSetHostWindows(0, 0), 1);
    EXPECT_EQ(qkSetHostWindows(0x1234, 0x5678), 0);
    EXPECT_EQ(qkGetWindowSettings()->parentWindow, 0u);
    EXPECT_EQ(qkGetWindowSettings()->notifyWindow, 0u);
    EXPECT_EQ(qkSendWindowRectToParent(1, QK_WINDOW_RECT_CLOSE_ASKED), 0);
}

TEST(WindowResizeEnd, SmallWindowSnapsTo64By48WithTheHint)
{
    qkResetWindowState();
    plClearMessageQueue();
    // Skips when no display can be opened.
    if (!plWindowSystemInit())
        SKIP_WITHOUT_DISPLAY(plGetLastErrorText());
    plWindowDesc desc;
    desc.proc = qkWindowProc;
    // A 50 by 50 client area is smaller than the size the resize end snaps to, 64 by 48.
    desc.clientWidth = 50;
    desc.clientHeight = 50;
    plWindowHandle window = plWindowCreate(desc);
    ASSERT_NE(window, 0u);
    qkWindowState* state = qkGetWindowState();
    state->window = window;
    state->windowExists = true;
    // This title is the one the timer restores later.
    qkSetWindowTitle("game", 0);
    plMessage end;
    end.window = window;
    end.id = PL_MSG_EXITSIZEMOVE;
    qkWindowProc(end);
    EXPECT_EQ(qkGetWindowSettings()->clientRight, 64);
    EXPECT_EQ(qkGetWindowSettings()->clientBottom, 48);
    // The first resize end shows the hint, matching qkResizeHint(1), counts 1 resize and starts
    // the restore-title timer.
    EXPECT_STREQ(state->title, "game : 64 x 48 (Hold \"Shift\" to resize to any aspect ratio)");
    EXPECT_EQ(state->resizeCount, 1);
    EXPECT_EQ(state->titleTimer, QK_TIMER_RESTORE_TITLE);
    // The same rectangle again gives no hint; the timer then restores the saved title.
    qkWindowProc(end);
    EXPECT_STREQ(state->title, "game : 64 x 48 ");
    plMessage timer;
    timer.window = window;
    timer.id = PL_MSG_TIMER;
    timer.param = QK_TIMER_RESTORE_TITLE;
    // The restore timer puts back the saved title and clears titleTimer.
    qkWindowProc(timer);
    EXPECT_STREQ(state->title, "game");
    EXPECT_EQ(state->titleTimer, 0u);
    // The window system is shut down before the reset so later tests start without it.
    plWindowSystemShutdown();
    qkResetWindowState();
    plClearMessageQueue();
}
