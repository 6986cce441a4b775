// The platform runner: main runs with the window and the split command line, or never.
#include "kernel/qkPlatformRunner.h"

#include "kernel/qkCommandLine.h"
#include "kernel/qkWindow.h"
#include "platform/plWindow.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
// What RecordingMain saw while running: its call count, whether the window existed, the
// command-line items and the window title.
struct Seen
{
    int calls = 0;
    bool windowExists = false;
    int items = 0;
    std::string firstItem;
    std::string title;
};

// Stands in for main. It reads the window state and the command line at the moment the runner
// calls it, then returns 7, which qkGetRunnerResult must report afterwards.
int RecordingMain(void* argument)
{
    Seen* seen = static_cast<Seen*>(argument);
    ++seen->calls;
    seen->windowExists = qkGetWindowState()->windowExists && plWindowExists(qkGetWindowState()->window);
    char** items = nullptr;
    qkGetCommandLine(&seen->items, &items);
    if (seen->items > 0)
        seen->firstItem = items[0];
    seen->title = qkGetWindowState()->title;
    return 7;
}

class RunnerTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // SDL picks its video driver from SDL_VIDEODRIVER, which each test overrides. The old
        // value, or its absence, is saved here and restored in TearDown.
        const char* driver = getenv("SDL_VIDEODRIVER");
        savedDriver = driver ? driver : "";
        hadDriver = driver != nullptr;
        qkResetWindowState();
    }
    void TearDown() override
    {
        if (hadDriver)
            setenv("SDL_VIDEODRIVER", savedDriver.c_str(), 1);
        else
            unsetenv("SDL_VIDEODRIVER");
        qkSetCommandLineText(nullptr);
        qkResetWindowState();
    }
    std::string savedDriver;
    bool hadDriver = false;
};
} // namespace

TEST_F(RunnerTest, MainRunsWithTheWindowAndTheCommandLine)
{
    // The offscreen driver lets the window be created with no display attached.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    const char* argv[] = {"korvo", "xres=800"};
    // argv[0] is not an item: of the two strings, only "xres=800" comes back from
    // qkGetCommandLine.
    qkSetCommandLineArgs(2, argv);
    Seen seen;
    ASSERT_EQ(qkRunHal(RecordingMain, &seen), 1);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_TRUE(seen.windowExists);
    EXPECT_EQ(seen.items, 1);
    EXPECT_EQ(seen.firstItem, "xres=800");
    EXPECT_EQ(seen.title, "TarskTech HAL (Running)");
    EXPECT_EQ(qkGetRunnerResult(), 7);
    // Afterwards the window and the items are gone.
    EXPECT_FALSE(qkGetWindowState()->windowExists);
    int count = -1;
    qkGetCommandLine(&count, nullptr);
    EXPECT_EQ(count, 0);
}

TEST_F(RunnerTest, NoWindowMeansMainIsNeverCalled)
{
    // A driver name SDL does not know makes window creation fail, so qkRunHal returns 0 and never
    // calls main.
    setenv("SDL_VIDEODRIVER", "nosuchvideodriver", 1);
    Seen seen;
    EXPECT_EQ(qkRunHal(RecordingMain, &seen), 0);
    EXPECT_EQ(seen.calls, 0);
    EXPECT_FALSE(qkGetWindowState()->windowExists);
}
