// Host services: the single-instance lock and the refused embedding.
#include "platform/plHost.h"

#include <cstdlib>
#include <string>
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
    for (const char* name : {"", ".", "..", "a/b", "../x"})
        EXPECT_EQ(plInstanceLockAcquire(name), -1) << name;
    EXPECT_EQ(plInstanceLockAcquire(nullptr), -1);
}

TEST(HostEmbedding, IsNotPossibleHere)
{
    char record[44] = {};
    EXPECT_FALSE(plHostCanEmbed());
    EXPECT_FALSE(plSendHostData(1, 2, 0x4C495551, record, sizeof(record)));
}
