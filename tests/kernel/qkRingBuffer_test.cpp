// Ring buffers: looping and ending file streams, producer writes, direct reads, failures.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "kernel/services/qkEvent.h"
#include "kernel/services/qkFileSystem.h"
#include "kernel/services/qkThread.h"
#include "kernel/services/qkRingBuffer.h"
#include "support/PackageBuilder.h"

namespace
{
// Stops the thread table (and its workers) at the end of a tear-down that started it.
struct RingStopThreadsLater
{
    bool stop;
    ~RingStopThreadsLater()
    {
        if (stop)
            qkShutdownThreads();
    }
};

class RingBufferTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qkring_XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        m_root = tmpl;
        qkSetBasePathTo(m_root.c_str());
        if (!qkThreadsInitialised())
        {
            ASSERT_EQ(qkInitThreads(), 1);
            m_startedThreads = true;
        }
        ASSERT_EQ(qkInitFileSystem(), 1);
    }
    void TearDown() override
    {
        RingStopThreadsLater stop(m_startedThreads);
        qkDestroyReleasedRingBuffers();
        qkShutdownFileSystem();
        std::filesystem::remove_all(m_root);
    }
    std::vector<uint8_t> MakeFile(const char* name, size_t size, uint32_t seed)
    {
        auto bytes = PackageBuilder::Pattern(size, seed);
        for (size_t i = 0; i < size; ++i)
            bytes[i] ^= uint8_t(i >> 8); // no two blocks alike
        EXPECT_TRUE(PackageBuilder::WriteFile(m_root + "/" + name, bytes));
        return bytes;
    }
    std::string m_root;
    bool m_startedThreads = false;
};
} // namespace

TEST_F(RingBufferTest, LoopingFileDeliversItsBytesInOrderAcrossTheWrap)
{
    const uint32_t block = 0x8000;
    auto file = MakeFile("loop.bin", block * 3, 1);
    RingBuffer* r = qkCreateRingBuffer(nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::strncmp(r->eventName, "_RingBuffer", 11), 0);
    ASSERT_EQ(qkRingBufferOpen(r, "loop.bin", 0, int64_t(file.size()), block, 4, 4, 4, nullptr,
                               QK_RING_LOOP | QK_RING_FILL_ON_OPEN, 0),
              1);
    std::vector<uint8_t> chunk(0x3000);
    uint64_t at = 0;
    for (int i = 0; i < 40; ++i)
    {
        uint64_t got = qkRingBufferRead(r, chunk.data(), chunk.size());
        ASSERT_GT(got, 0u) << i;
        for (uint64_t k = 0; k < got; ++k)
            ASSERT_EQ(chunk[k], file[(at + k) % file.size()]) << "byte " << at + k;
        at += got;
    }
    EXPECT_GT(at, file.size() * 3);
    EXPECT_FALSE(r->flags & QK_RING_ENDED);
    qkRingBufferCancelReads(r);
    qkRingBufferRelease(r);
}

TEST_F(RingBufferTest, NonLoopingStreamEndsAndDrains)
{
    const uint32_t block = 0x1000;
    auto file = MakeFile("once.bin", block * 5 + 100, 2);
    RingBuffer ring;
    RingBuffer* r = qkCreateRingBuffer(&ring);
    ASSERT_EQ(r, &ring);
    ASSERT_EQ(qkRingBufferOpen(r, "once.bin", 0, int64_t(file.size()), block, 4, 2, 2, nullptr,
                               QK_RING_FILL_ON_OPEN | QK_RING_CUT_LAST_BLOCK, 0),
              1);
    std::vector<uint8_t> all;
    std::vector<uint8_t> chunk(0x900);
    for (;;)
    {
        uint64_t got = qkRingBufferRead(r, chunk.data(), chunk.size());
        if (got == 0)
            break;
        all.insert(all.end(), chunk.begin(), chunk.begin() + long(got));
    }
    EXPECT_EQ(all, file);
    EXPECT_TRUE(r->flags & QK_RING_ENDED);
    EXPECT_EQ(qkRingBufferRead(r, chunk.data(), chunk.size()), 0u);
    qkDestroyRingBuffer(r);
}

TEST_F(RingBufferTest, StartBlockAndOffsetPosition)
{
    const uint32_t block = 0x400;
    auto file = MakeFile("pos.bin", block * 8, 3);
    RingBuffer* r = qkCreateRingBuffer(nullptr);
    // The stream is the file from byte 2 * block for 4 blocks, starting at its block 5 % 4 = 1.
    ASSERT_EQ(qkRingBufferOpen(r, "pos.bin", 2 * block, 4 * block, block, 2, 1, 1, nullptr,
                               QK_RING_FILL_ON_OPEN, 5),
              1);
    std::vector<uint8_t> got(block);
    ASSERT_EQ(qkRingBufferRead(r, got.data(), block), block);
    EXPECT_EQ(0, std::memcmp(got.data(), file.data() + 3 * block, block));
    qkRingBufferRelease(r);
}

TEST_F(RingBufferTest, WriteFedRing)
{
    uint8_t storage[16];
    RingBuffer* r = qkCreateRingBuffer(nullptr);
    EXPECT_EQ(qkRingBufferOpen(r, nullptr, 0, -1, 16, 1, 0, 0, nullptr, QK_RING_WRITE_FED, 0),
              0); // needs a buffer
    ASSERT_EQ(qkRingBufferOpenForWrites(r, storage, sizeof storage), 1);
    const uint8_t twelve[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_EQ(qkRingBufferWrite(r, twelve, 12), 12u);
    EXPECT_TRUE(qkRingBufferCanWrite(r, 4));
    EXPECT_FALSE(qkRingBufferCanWrite(r, 5));
    const uint8_t ten[10] = {20, 21, 22, 23, 24, 25, 26, 27, 28, 29};
    EXPECT_EQ(qkRingBufferWrite(r, ten, 10), 4u); // 4 free
    uint8_t out[10];
    EXPECT_EQ(qkRingBufferRead(r, out, 10), 10u);
    EXPECT_EQ(out[9], 10);
    EXPECT_EQ(qkRingBufferWrite(r, ten, 10), 10u); // wraps at the end
    // A direct read stops at the buffer's end.
    uint64_t len = 100;
    const uint8_t* p = qkRingBufferLockRead(r, &len);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(len, 6u);
    EXPECT_EQ(p[0], 11);
    EXPECT_TRUE(r->flags & QK_RING_LOCKED_READ);
    qkRingBufferUnlockRead(r);
    EXPECT_EQ(qkRingBufferRead(r, nullptr, len), len);
    uint8_t rest[16];
    EXPECT_EQ(qkRingBufferRead(r, rest, 16), 10u);
    EXPECT_EQ(rest[0], 20);
    EXPECT_EQ(rest[9], 29);
    len = 4;
    EXPECT_EQ(qkRingBufferLockRead(r, &len), nullptr); // nothing held
    EXPECT_EQ(qkRingBufferRead(r, rest, 0), 0u);
    qkRingBufferSetEnd(r);
    EXPECT_EQ(qkRingBufferWrite(r, ten, 1), 0u);
    EXPECT_FALSE(qkRingBufferCanWrite(r, 0));
    qkRingBufferRelease(r);
}

TEST_F(RingBufferTest, FailedReadMarksTheRing)
{
    RingBuffer* r = qkCreateRingBuffer(nullptr);
    ASSERT_EQ(
        qkRingBufferOpen(r, "missing.bin", 0, 0x4000, 0x1000, 4, 1, 1, nullptr, QK_RING_FILL_ON_OPEN, 0), 1);
    uint8_t buf[16];
    EXPECT_EQ(qkRingBufferRead(r, buf, sizeof buf), 0u);
    EXPECT_TRUE(r->flags & QK_RING_READ_FAILED);
    qkRingBufferRelease(r);
}

TEST(RingBufferPaths, ForwardSlashes)
{
    char out[8];
    qkPathToForwardSlashes("a\\b\\cdefgh", out, sizeof out);
    EXPECT_STREQ(out, "a/b/cde");
    qkPathToForwardSlashes(nullptr, out, sizeof out);
    EXPECT_STREQ(out, "");
}

// The file thread's stop drops the reads it holds, so their count never falls: a ring released with one
// counted must still go once the thread has stopped, not outlive the heaps (and be freed into the next).
TEST_F(RingBufferTest, AReleasedRingWaitsForItsReadsOnlyWhileTheFileThreadRuns)
{
    RingBuffer* r = qkCreateRingBuffer(nullptr);
    r->outstanding = 1; // a read the thread still holds
    qkRingBufferRelease(r);
    qkProcessReleasedRingBuffers();
    EXPECT_EQ(qkReleasedRingBufferCount(), 1);
    qkStopBackgroundThread();
    qkProcessReleasedRingBuffers();
    EXPECT_EQ(qkReleasedRingBufferCount(), 0);
    // The shut-down after a stop drops no hold on the file system's event: the test gives it back itself,
    // or "_DiskError" outlives the test into the next one.
    qkUnregisterEvent(QK_EVENT_DISK_ERROR);
}
