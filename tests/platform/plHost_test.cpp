// Host services: the single-instance lock and the refused embedding.
#include "platform/plHost.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

TEST(InstanceLock, SecondHolderIsRefusedUntilReleased)
{
    std::string name = "korvoTestLock" + std::to_string(getpid());
    int first = plInstanceLockAcquire(name.c_str());
    ASSERT_GE(first, 0);
    EXPECT_EQ(plInstanceLockAcquire(name.c_str()), -1);
    plInstanceLockRelease(first);
    int again = plInstanceLockAcquire(name.c_str());
    EXPECT_GE(again, 0);
    plInstanceLockRelease(again);
    char folder[512];
    unlink((std::string(plInstanceLockFolder(folder, sizeof(folder))) + "/" + name).c_str());
}

TEST(InstanceLock, NamesThatLeaveTheFolderAreRefused)
{
    // Refused, but not taken for another instance's lock (-1), which would end the start.
    testing::internal::CaptureStderr();
    for (const char* name : {"", ".", "..", "a/b", "../x"})
        EXPECT_EQ(plInstanceLockAcquire(name), -2) << name;
    EXPECT_EQ(plInstanceLockAcquire(nullptr), -2);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("is refused"), std::string::npos);
}

// Only another holder's lock reads as another instance. A runtime folder that is missing or unset falls
// back to a private folder of the user's with a line that says so; a lock that cannot be taken otherwise
// is said and answered apart from a held one.
TEST(InstanceLock, OnlyAHeldLockMeansAnotherInstance)
{
    char made[] = "/tmp/korvo-lock-XXXXXX";
    ASSERT_NE(mkdtemp(made), nullptr);
    const std::string root = made;
    const std::string runtime = root + "/runtime", temp = root + "/tmp";
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(temp.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((runtime + "/korvoDirLock").c_str(), 0700), 0); // a folder where the file would be
    const std::string fallback = temp + "/korvo-" + std::to_string(getuid());
    ScopedEnv tmpdir("TMPDIR", temp.c_str());
    struct Case
    {
        const char* what;
        const char* runtimeDir; // null: unset
        const char* name;
        bool heldElsewhere;
        int answer; // 0: a handle
        const char* said;  // in the stderr line; null: nothing said
        std::string folder;
    };
    const Case cases[] = {
        {"runtime folder", runtime.c_str(), "korvoLock", false, 0, nullptr, runtime},
        {"held in the runtime folder", runtime.c_str(), "korvoLock", true, -1, nullptr, runtime},
        {"unset", nullptr, "korvoLock", false, 0, "XDG_RUNTIME_DIR is not set", fallback},
        {"missing folder", "/nonexistent", "korvoLock", false, 0, "\"/nonexistent\" is no folder", fallback},
        {"held in the fallback (said once)", "/nonexistent", "korvoLock", true, -1, nullptr, fallback},
        {"not a file", runtime.c_str(), "korvoDirLock", false, -2, "cannot be opened", runtime},
    };
    for (const Case& c : cases)
    {
        ScopedEnv env("XDG_RUNTIME_DIR", c.runtimeDir);
        char folder[512];
        EXPECT_EQ(plInstanceLockFolder(folder, sizeof(folder)), c.folder) << c.what;
        int other = -1;
        if (c.heldElsewhere)
        {
            other = open((c.folder + "/" + c.name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            ASSERT_GE(other, 0) << c.what;
            ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0) << c.what;
        }
        testing::internal::CaptureStderr();
        const int handle = plInstanceLockAcquire(c.name);
        const std::string said = testing::internal::GetCapturedStderr();
        if (c.answer == 0)
            EXPECT_GE(handle, 0) << c.what;
        else
            EXPECT_EQ(handle, c.answer) << c.what;
        if (c.said)
            EXPECT_NE(said.find(c.said), std::string::npos) << c.what << ": " << said;
        else
            EXPECT_EQ(said, "") << c.what;
        plInstanceLockRelease(handle);
        if (other >= 0)
            close(other);
    }
    struct stat info{};
    ASSERT_EQ(stat(fallback.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "the fallback folder is the user's alone";

    // A fallback folder others may write to is not used: the lock is said and the start goes on.
    ASSERT_EQ(chmod(fallback.c_str(), 0777), 0);
    {
        ScopedEnv env("XDG_RUNTIME_DIR", nullptr);
        testing::internal::CaptureStderr();
        EXPECT_EQ(plInstanceLockAcquire("korvoLock"), -2);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("not a private folder"), std::string::npos);
    }
    std::filesystem::remove_all(root);
}

TEST(HostEmbedding, IsNotPossibleHere)
{
    char record[44] = {};
    EXPECT_FALSE(plHostCanEmbed());
    EXPECT_FALSE(plSendHostData(1, 2, 0x4C495551, record, sizeof(record)));
}
