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
// Whether the process has its own handler for the signal yet (its quit handlers are installed
// once the window exists, just before the frames start).
bool Catches(pid_t pid, int signal)
{
    std::string path = "/proc/" + std::to_string(pid) + "/status";
    FILE* file = fopen(path.c_str(), "r");
    if (!file)
        return false;
    char line[256];
    unsigned long long mask = 0;
    while (fgets(line, sizeof(line), file))
    {
        if (strncmp(line, "SigCgt:", 7) == 0)
            mask = strtoull(line + 7, nullptr, 16);
    }
    fclose(file);
    return (mask >> (signal - 1)) & 1u;
}

// Polls without a deadline of its own meaning: the bound only keeps a broken run from hanging.
bool WaitFor(pid_t pid, int* status, bool exited)
{
    for (int i = 0; i < 6000; ++i)
    {
        pid_t done = waitpid(pid, status, WNOHANG);
        if (done == pid)
            return exited;
        if (!exited && Catches(pid, SIGINT) && Catches(pid, SIGTERM))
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
        {SIGINT, {}},
        {SIGTERM, {"xres=800", "windowtitle=Headless Run", "fps=30"}},
    };
    for (const Case& c : cases)
    {
        pid_t pid = StartKorvo(c.args);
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

namespace
{
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
} // namespace

// A package named on the command line is found through a search path, loads, and its events are logged.
TEST(KorvoHeadlessRun, PackageFromTheCommandLineLoadsAndLogsItsEvents)
{
    char folder[] = "/tmp/korvo-package-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::vector<uint8_t> package =
        PackageBuilder(16).AddText(qkNameHash("greeting"), "TEXT", "hello from a package").Build();
    ASSERT_TRUE(PackageBuilder::WriteFile(std::string(folder) + "/startup.pc", package));
    setenv("XDG_DATA_HOME", folder, 1);

    std::string output = std::string(folder) + "/korvo.out";
    pid_t pid = StartKorvo({"addsearchpath=" + std::string(folder), "package=startup"}, output);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_TRUE(WaitFor(pid, &status, false)) << "korvo did not reach its frame loop";
    // A loaded machine (sanitizers, parallel tests, two cores) may take many seconds to start and load.
    for (int i = 0; i < 6000 && ReadAll(output).find("Package startup: event 1\n") == std::string::npos; ++i)
        usleep(10000);
    ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0) << "korvo ended before the quit signal\n" << ReadAll(output);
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
    std::string log = ReadAll(output);
    size_t read = log.find("Package startup: event 0\n");
    size_t loaded = log.find("Package startup: event 1\n");
    size_t unloaded = log.find("Package startup: event 11\n");
    EXPECT_NE(read, std::string::npos) << log;
    EXPECT_NE(loaded, std::string::npos) << log;
    EXPECT_NE(unloaded, std::string::npos) << log;
    EXPECT_LT(read, loaded);
    EXPECT_LT(loaded, unloaded);
    std::filesystem::remove_all(folder);
}
