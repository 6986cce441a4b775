// korvo leaves at once, with code 0 and without a window or a log line, while another process holds its
// start-up lock; with the lock file present but free it starts as usual.
#include "KorvoProcess.h"

#include <sys/file.h>

#include <gtest/gtest.h>

namespace
{
// Starts korvo with its runtime folder (where the lock file lies) under `child`, output into `outputPath`.
pid_t StartKorvoIn(const std::string& child, const std::vector<std::string>& args, const std::string& outputPath)
{
    const std::string data = child + "/data", runtime = child + "/runtime", temp = child + "/tmp";
    std::string binary = KORVO_BINARY;
    std::vector<std::string> copies = args;
    std::vector<char*> argv{binary.data()};
    for (std::string& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0)
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("ALSOFT_DRIVERS", "null", 1);
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        setenv("TMPDIR", temp.c_str(), 1);
        int fd = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0)
            _exit(126);
        dup2(fd, 1);
        dup2(fd, 2);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}
} // namespace

TEST(KorvoInstanceGuard, HeldLockEndsTheStartSilentlyAndAFreeOneDoesNot)
{
    KorvoTempFolder folder("korvo-guard");
    ASSERT_TRUE(folder.Made());
    const std::string child = MakeKorvoChildFolders(folder.Path());
    ASSERT_FALSE(child.empty());
    const std::string lockPath = child + "/runtime/TarskTechAppInstanceMutex";
    const int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);

    struct Case
    {
        bool held;
        bool logs;
    };
    const Case cases[] = {{true, false}, {false, true}};
    for (const Case& c : cases)
    {
        ASSERT_EQ(flock(lock, (c.held ? LOCK_EX : LOCK_UN) | LOCK_NB), 0);
        const std::string output = child + (c.held ? "/held.txt" : "/free.txt");
        pid_t pid = StartKorvoIn(child, {"timeout=1", "mode"}, output);
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_TRUE(WaitForKorvoExit(pid, &status)) << c.held;
        ASSERT_TRUE(WIFEXITED(status)) << c.held;
        EXPECT_EQ(WEXITSTATUS(status), 0) << c.held;
        const std::string text = ReadKorvoOutput(output);
        EXPECT_EQ(!text.empty(), c.logs) << "held " << c.held << ":\n" << text;
    }
    close(lock);
}
