// Occlusion queries and GPU timers on the null device: claiming, blocks, collection, frame timing, loss.
#include "display/qdFrame.h"
#include "display/qdQuery.h"
#include "qdTestDisplay.h"

namespace
{
using QueryTest = NullDisplayTest;

TEST_F(QueryTest, TimersAreClaimedByNameUpToTheBlockSize)
{
    ASSERT_EQ(qdGpuTimerCount(), 16u);
    ASSERT_EQ(qdCreateGpuTimers(), 1);
    EXPECT_EQ(qdGpuTimerFrequency(), 1000000000ull);
    GpuTimer* a = qdGpuTimer("shadows");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(qdGpuTimer("shadows"), a); // the same name twice is one record
    EXPECT_EQ(qdGpuTimersInUse(), 1u);
    for (int i = 1; i < 16; ++i)
        ASSERT_NE(qdGpuTimer(("t" + std::to_string(i)).c_str()), nullptr);
    EXPECT_EQ(qdGpuTimer("seventeenth"), nullptr);
    // Names are cut to 31 characters.
    qdSwitchGpuTimerBlock();
    GpuTimer* longName = qdGpuTimer("a name that is much longer than thirty-one characters");
    ASSERT_NE(longName, nullptr);
    EXPECT_EQ(std::string(longName->name).size(), 31u);
    EXPECT_EQ(longName->block, 1);
}

TEST_F(QueryTest, TheFrameIsTimedPerPresent)
{
    ASSERT_EQ(qdCreateGpuTimers(), 1);
    const uint32_t block = qdGpuTimerBlock();
    qdPresentFrame(0, 0, 0, 0, 0);
    // The collected block holds a valid "_frame"; the new block has claimed its own.
    EXPECT_NE(qdGpuTimerBlock(), block);
    EXPECT_EQ(qdGpuTimersInUse(), 1u);
    qdPresentFrame(0, 0, 0, 0, 0);
    qdSwitchGpuTimerBlock(); // look at the block collected by the second present
    qdSwitchGpuTimerBlock();
    qdPresentFrame(0, 0, 0, 0, 0);
    GpuTimer* frame = nullptr;
    qdSwitchGpuTimerBlock();
    // The previous block's records keep their results until it becomes current again.
    qdSwitchGpuTimerBlock();
    frame = qdGpuTimer("_frame");
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->index, 0);
}

TEST_F(QueryTest, CollectionMarksTimersValidOrZeroesThem)
{
    ASSERT_EQ(qdCreateGpuTimers(), 1);
    GpuTimer* t = qdGpuTimer("pass");
    ASSERT_NE(t, nullptr);
    device->IssueQuery(t->beginQuery, false);
    device->IssueQuery(t->endQuery, false);
    qdCollectGpuTimers();
    EXPECT_TRUE(t->flags & QD_GPU_TIMER_VALID);
    EXPECT_LT(t->beginTime, t->endTime);
    // A timer whose queries never ended reads nothing.
    GpuTimer* idle = qdGpuTimer("idle");
    ASSERT_NE(idle, nullptr);
    idle->beginTime = idle->endTime = 5;
    qdCollectGpuTimers();
    EXPECT_FALSE(idle->flags & QD_GPU_TIMER_VALID);
    EXPECT_EQ(idle->beginTime, 0u);
    // Switching clears the low flag bits of the new block.
    qdSwitchGpuTimerBlock();
    qdSwitchGpuTimerBlock();
    EXPECT_EQ(t->flags & 0xF, 0u);
}

TEST_F(QueryTest, NoTimestampsNoTimers)
{
    for (int which = 0; which < 2; ++which)
    {
        device->timestampQueries = which != 0;
        device->timestampFrequency = which == 0;
        EXPECT_EQ(qdCreateGpuTimers(), 0) << which;
        qdPresentFrame(0, 0, 0, 0, 0); // presents as before
    }
}

TEST_F(QueryTest, TimerCountOutOfRangeTurnsTimersOffAndFreeingKeepsTheCount)
{
    qdSetGpuTimerCount(0);
    EXPECT_EQ(qdCreateGpuTimers(), 0);
    qdSetGpuTimerCount(1025);
    EXPECT_EQ(qdCreateGpuTimers(), 0);
    qdSetGpuTimerCount(16);
    ASSERT_EQ(qdCreateGpuTimers(), 1);
    qdFreeGpuTimers();
    EXPECT_EQ(qdGpuTimer("x"), nullptr);
    // A device made again times its frames again.
    EXPECT_EQ(qdGpuTimerCount(), 16u);
    EXPECT_EQ(qdCreateGpuTimers(), 1);
}

TEST_F(QueryTest, OcclusionQueryLifecycle)
{
    EXPECT_EQ(qdCreateOcclusionQuery(1), nullptr);
    OcclusionQuery* q = qdCreateOcclusionQuery();
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(qdOcclusionQueryReady(q), 0); // nothing issued
    device->occlusionSamples = 42;
    device->queryPendingPolls = 1;
    qdBeginOcclusionQuery(q);
    qdEndOcclusionQuery(q);
    EXPECT_EQ(q->flags & 1, 1u);
    EXPECT_EQ(qdOcclusionQueryReady(q), 0); // not ready yet
    EXPECT_EQ(qdOcclusionQueryReady(q), 1);
    EXPECT_EQ(q->pixels, 42u);
    EXPECT_EQ(q->flags & 1, 0u);

    // A loss: the pending end is forgotten, and the record takes a new query.
    qdEndOcclusionQuery(q);
    DisplayResumeRecord record = {};
    qdSuspendDevice(&record);
    qdResumeDevice(&record);
    EXPECT_EQ(q->flags & 1, 0u);
    EXPECT_EQ(qdOcclusionQueryReady(q), 0);
    ASSERT_NE(q->query, 0u);
    device->queryPendingPolls = 0;
    qdBeginOcclusionQuery(q);
    qdEndOcclusionQuery(q);
    EXPECT_EQ(qdOcclusionQueryReady(q), 1);

    ASSERT_NE(qdCreateOcclusionQuery(), nullptr);
    EXPECT_EQ(qdOcclusionQueryCount(), 2u);
    qdDestroyOcclusionQuery(nullptr);
    EXPECT_EQ(qdOcclusionQueryCount(), 0u);
    device->occlusionQueries = false;
    EXPECT_EQ(qdCreateOcclusionQuery(), nullptr);
    EXPECT_EQ(qdOcclusionQueryCount(), 0u);
}
} // namespace
