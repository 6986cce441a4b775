// A headless run of korvo: it starts, runs frames, and a quit signal ends it cleanly.
#include "KorvoProcess.h"
#include "support/PackageBuilder.h"
#include "kernel/qkNameHash.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// Polls without a deadline of its own meaning: the bound only keeps a broken run from hanging.
bool WaitFor(pid_t pid, int* status, bool exited)
{
    for (int i = 0; i < 6000; ++i)
    {
        pid_t done = waitpid(pid, status, WNOHANG);
        if (done == pid)
            return exited;
        if (!exited && KorvoCatchesSignal(pid, SIGINT) && KorvoCatchesSignal(pid, SIGTERM))
            return true;
        usleep(10000);
    }
    return false;
}

} // namespace

TEST(KorvoHeadlessRun, QuitSignalsEndTheRunWithExitCodeZero)
{
    struct Case
    {
        int signal;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        // "mode" alone keeps the world viewer running without a world (the framework needs boot content).
        {SIGINT, {"mode"}},
        {SIGTERM, {"xres=800", "windowtitle=Headless Run", "fps=30", "mode"}},
    };
    KorvoTempFolder folder("korvo-quit");
    ASSERT_TRUE(folder.Made());
    for (const Case& c : cases)
    {
        pid_t pid = StartKorvo(c.args, "", folder.Path());
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_TRUE(WaitFor(pid, &status, false)) << "korvo did not reach its frame loop";
        usleep(200000); // let some frames run
        // A run whose display failed to open ends by itself with 0; it must still be running here.
        ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0) << "korvo ended before the quit signal";
        kill(pid, c.signal);
        bool exited = WaitFor(pid, &status, true);
        if (!exited)
        {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        ASSERT_TRUE(exited) << "korvo did not end on signal " << c.signal;
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

// A package named on the command line is found through a search path, loads, and its events are logged.
TEST(KorvoHeadlessRun, PackageFromTheCommandLineLoadsAndLogsItsEvents)
{
    KorvoTempFolder temp("korvo-package");
    ASSERT_TRUE(temp.Made());
    const std::string folder = temp.Path();
    std::vector<uint8_t> package =
        PackageBuilder(16).AddText(qkNameHash("greeting"), "TEXT", "hello from a package").Build();
    ASSERT_TRUE(PackageBuilder::WriteFile(folder + "/startup.pc", package));

    std::string output = folder + "/korvo.out";
    pid_t pid = StartKorvo({"addsearchpath=" + std::string(folder), "package=startup"}, output);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_TRUE(WaitFor(pid, &status, false)) << "korvo did not reach its frame loop";
    // A loaded machine (sanitizers, parallel tests, two cores) may take many seconds to start and load.
    for (int i = 0;
         i < 6000 && ReadKorvoOutput(output).find("Package startup: event 1\n") == std::string::npos; ++i)
        usleep(10000);
    ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0) << "korvo ended before the quit signal\n"
                                                 << ReadKorvoOutput(output);
    kill(pid, SIGINT);
    bool exited = WaitFor(pid, &status, true);
    if (!exited)
    {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(exited);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string log = ReadKorvoOutput(output);
    size_t read = log.find("Package startup: event 0\n");
    size_t loaded = log.find("Package startup: event 1\n");
    size_t unloaded = log.find("Package startup: event 11\n");
    EXPECT_NE(read, std::string::npos) << log;
    EXPECT_NE(loaded, std::string::npos) << log;
    EXPECT_NE(unloaded, std::string::npos) << log;
    EXPECT_LT(read, loaded);
    EXPECT_LT(loaded, unloaded);
}
