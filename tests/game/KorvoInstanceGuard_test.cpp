// korvo leaves at once, with code 0 and without a window or a log line, while another process holds its
// start-up lock; with the lock file present but free it starts as usual.
#include "KorvoProcess.h"

#include <sys/file.h>

#include <gtest/gtest.h>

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
        pid_t pid = StartKorvoInChild(child, {"timeout=1", "mode"}, output);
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
