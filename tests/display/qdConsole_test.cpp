// The console window's line handling and the VSync thread's stop.
#include "display/qdConsole.h"
#include "display/qdFont.h"
#include "kernel/services/qkLog.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Copies line i of the open console window, so it can only be used while a window exists.
std::u16string Line(int i)
{
    return std::u16string(qdConsoleWindow->lines[i]);
}

// Every test starts with a console window open and ends with it closed.
class ConsoleTest : public ::testing::Test
{
  protected:
    void SetUp() override { qdSetConsoleWindow(1); }
    void TearDown() override { qdSetConsoleWindow(0); }
};

TEST_F(ConsoleTest, LineBreaks)
{
    struct Case
    {
        const char* text;
        std::u16string first, second;
        int line; // current line afterwards
    };
    // The escaped text "\n" and a real newline both break the line, and so does a CR before LF. A
    // lone CR stays in the line. A backslash before any other character is dropped.
    const Case cases[] = {
        {"a\\nb", u"a", u"b", 1},
        {"a\r\nb", u"a", u"b", 1},
        {"a\rb", u"a\rb", u"", 0},
        {"a\nb", u"a", u"b", 1},
        {"a\\xb", u"axb", u"", 0},
    };
    for (const Case& c : cases)
    {
        // Closing first is needed because enabling an open console keeps it and its old lines.
        qdSetConsoleWindow(0);
        qdSetConsoleWindow(1);
        qdConsolePrint("%s", c.text);
        EXPECT_EQ(Line(0), c.first) << c.text;
        EXPECT_EQ(Line(1), c.second) << c.text;
        EXPECT_EQ(qdConsoleWindow->currentLine, c.line) << c.text;
    }
}

TEST_F(ConsoleTest, LongLinesKeep127AndLinesWrapAt50)
{
    // The 200 characters are cut to the line limit of 127.
    qdConsolePrint("%s", std::string(200, 'x').c_str());
    EXPECT_EQ(Line(0).size(), 127u);
    for (int i = 0; i < 60; ++i)
        qdConsolePrint("line %d\n", i);
    EXPECT_EQ(qdConsoleWindow->currentLine, 10); // 60 line ends from line 0, wrapped at 50
    EXPECT_EQ(Line(9), u"line 59");
    EXPECT_EQ(Line(0), u"line 50"); // reused after the wrap
}

TEST_F(ConsoleTest, DefaultsVisibleLinesAndEcho)
{
    ConsoleWindow* c = qdConsoleWindow;
    EXPECT_EQ(c->x, -100);
    EXPECT_EQ(c->y, 100);
    EXPECT_EQ(c->width, 200);
    EXPECT_EQ(c->colour[3], 127);
    EXPECT_EQ(qdConsoleVisibleLines(c), 0); // no font
    Font font;
    font.height = 20.0f;
    c->font = &font;
    // With a font height of 20 the console shows 10 lines, and doubling the scale halves that to
    // 5.
    EXPECT_EQ(qdConsoleVisibleLines(c), 10);
    c->scale = 2.0f;
    EXPECT_EQ(qdConsoleVisibleLines(c), 5);
    // The pointer is cleared before the local font goes out of scope.
    c->font = nullptr;
    // Enabling again keeps the console; log lines are echoed into it.
    qdSetConsoleWindow(1);
    EXPECT_EQ(qdConsoleWindow, c);
    LogOutput out = {};
    out.flags = QK_LOGOUT_CONSOLE;
    qkWriteLogOutput(&out, "echoed\n");
    bool found = false;
    for (int i = 0; i < QD_CONSOLE_LINES; ++i)
        found = found || Line(i).find(u"echoed") != std::u16string::npos;
    EXPECT_TRUE(found);
    qdSetConsoleWindow(0);
    qdSetConsoleWindow(0); // disabling an absent one changes nothing
    EXPECT_EQ(qdConsoleWindow, nullptr);
    // Printing with no window is accepted and does nothing.
    qdConsolePrint("ignored");
}

TEST(VSyncThreadTest, StoppingIsHarmlessWhenNeverRunAndTwice)
{
    qdStopVSyncThread();
    qdStopVSyncThread();
    EXPECT_EQ(qdVSync.running.load(), 0u);
    // Even when the thread never ran, stopping sets the stop flag and leaves running at 0.
    EXPECT_EQ(qdVSync.stop.load(), 1u);
}
} // namespace

#include "kernel/services/qkSemaphore.h"
#include "kernel/services/qkThread.h"

namespace
{
TEST(VSyncThreadTest, StartsRunsAndStops)
{
    // Threads are set up only if nothing else has done it, and shut down only in that case, so the
    // test leaves the thread system as it found it.
    const bool started = !qkThreadsInitialised();
    if (started)
        ASSERT_EQ(qkInitThreads(), 1);
    ASSERT_EQ(qdStartVSyncThread(), 1);
    // Waits up to about 1 second, 500 × 2 ms, for the thread to report that it is running.
    for (int i = 0; i < 500 && !qdVSync.running; ++i)
        qkSleep(2);
    EXPECT_EQ(qdVSync.running.load(), 1u);
    qdStopVSyncThread();
    EXPECT_EQ(qdVSync.running.load(), 0u);
    qdStopVSyncThread();
    if (started)
        qkShutdownThreads();
}
} // namespace
