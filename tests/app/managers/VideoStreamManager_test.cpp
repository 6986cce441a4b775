// Video-stream groups: keys, push depth, holds, records started by mode, fades and requeues.
#include "app/managers/VideoStreamManager.h"

#include "app/managers/DisplayManager.h"
#include "kernel/qkNameHash.h"

#include <cstring>
#include <set>

namespace
{
// Every stream handed to the close callback, so a test can check by its fake pointer that a freed
// record's stream was closed.
std::set<void*> g_videoClosed;
// Each pause callback in call order with its flag; tests count the entries to see when the pause
// op really ran.
std::vector<std::pair<void*, int>> g_videoPauses;
void VideoClose(void* s)
{
    g_videoClosed.insert(s);
}
void VideoPause(void* s, int paused)
{
    g_videoPauses.push_back({s, paused});
}
int VideoPlaying(void*)
{
    return 1;
}
} // namespace

class VideoGroupsTest : public ::testing::Test
{
  protected:
    // The recorders are globals, so they are cleared before each test. Each Update then advances
    // 0.25 s, and the fade numbers below depend on that.
    void SetUp() override
    {
        g_videoClosed.clear();
        g_videoPauses.clear();
        manager.Init(4);
        manager.SetOps({VideoClose, VideoPause, VideoPlaying});
        RealFrameTime = 0.25f;
    }
    // Puts the global frame time back, so later tests see a 60 Hz step.
    void TearDown() override { RealFrameTime = 1.0f / 60.0f; }
    // Stands in for a queueing caller: a record of the group's current depth.
    VideoRecord* Queue(VideoGroup* g, int slot, int32_t mode, uint32_t flags = 0)
    {
        // Writes straight into the manager's record table, resetting the slot first; the slot must
        // be below the 4 given to Init.
        VideoRecord& r = manager.records[(size_t)slot];
        r = VideoRecord{};
        // A fake handle unique per slot (0x100 plus the slot), which the close check looks for
        // later.
        r.stream = reinterpret_cast<void*>(uintptr_t(0x100 + slot));
        r.state = STREAM_QUEUED;
        // Tags the record with the group's push depth at queue time, as a queueing caller would.
        r.level = g->depth;
        r.group = g;
        r.startMode = mode;
        r.flags = STREAM_IN_USE | flags;
        r.fadeRate = 2.0f;
        // Counts queued records not yet started; Update lowers it when it starts one.
        ++g->pending;
        return &r;
    }
    VideoStreamManager manager;
};

TEST_F(VideoGroupsTest, KeyedByRawCrcAndFreedByItsLastPop)
{
    // The key is the CRC of the exact 10 bytes, so the case- and slash-folding name hash finds
    // nothing. A second push of the same name returns the same group at depth 2, and the group is
    // erased only when the second pop brings it to zero.
    VideoGroup* g = manager.PushGroup("Intro\\Part", 0.0f, 127);
    EXPECT_EQ(g->key, qkCrc32("Intro\\Part", 10));
    EXPECT_NE(g->key, qkNameHash("Intro\\Part")); // the name hash folds case and slashes
    EXPECT_EQ(manager.FindGroup(qkNameHash("Intro\\Part")), nullptr);
    EXPECT_EQ(g->depth, 1);
    EXPECT_EQ(g->volume, 127);
    EXPECT_EQ(manager.PushGroup("Intro\\Part", 0.0f, 127), g);
    EXPECT_EQ(g->depth, 2);
    manager.PopGroup(g->key, 0.0f);
    ASSERT_EQ(manager.groups.size(), 1u);
    manager.PopGroup(g->key, 0.0f);
    EXPECT_TRUE(manager.groups.empty());
}

TEST_F(VideoGroupsTest, TwoPausesNeedTwoResumes)
{
    VideoGroup* g = manager.PushGroup("movie", 0.0f, 127);
    VideoRecord* r = Queue(g, 0, 1);
    manager.Update();
    ASSERT_EQ(g->current, r);
    // Resume with no hold returns 0. Two pauses call the pause op once; the first resume only
    // lowers the hold, and the second calls the op with 0.
    EXPECT_EQ(manager.ResumeGroup("movie"), 0);
    manager.PauseGroup("movie");
    manager.PauseGroup("movie");
    ASSERT_EQ(g_videoPauses.size(), 1u); // paused on the first hold only
    EXPECT_EQ(manager.ResumeGroup("movie"), 1);
    EXPECT_EQ(g_videoPauses.size(), 1u);
    EXPECT_EQ(manager.ResumeGroup("movie"), 1);
    ASSERT_EQ(g_videoPauses.size(), 2u);
    EXPECT_EQ(g_videoPauses[1].second, 0);
    EXPECT_EQ(manager.ResumeGroup("movie"), 0);
}

TEST_F(VideoGroupsTest, StartsByModeAndFadesOut)
{
    VideoGroup* g = manager.PushGroup("g", 0.0f, 127);
    VideoRecord* fadeIn = Queue(g, 0, 0);
    // Mode 0 starts the record fading in at once, counts it as playing and clears pending. The
    // next Update raises volume by 0.25 × 2 = 0.5, and the third reaches full and switches to
    // playing.
    manager.Update();
    EXPECT_EQ(g->current, fadeIn);
    EXPECT_EQ(fadeIn->state, STREAM_FADING_IN);
    EXPECT_EQ(manager.playing, 1);
    EXPECT_EQ(g->pending, 0);
    manager.Update(); // 0.25 s at rate 2
    EXPECT_FLOAT_EQ(fadeIn->volume, 0.5f);
    manager.Update();
    EXPECT_EQ(fadeIn->state, STREAM_PLAYING);
    // A second record waits while one is current (mode 0 and 1 need a free group).
    VideoRecord* later = Queue(g, 1, 1, STREAM_LOOPING);
    EXPECT_EQ(manager.StopRecord(fadeIn, 0.5f, 0), 1);
    EXPECT_EQ(fadeIn->state, STREAM_FADING_OUT);
    // At most three updates, so the test ends even if the fade-out never frees the record.
    for (int i = 0; i < 3 && fadeIn->flags; ++i)
        manager.Update();
    EXPECT_EQ(fadeIn->flags, 0u); // freed once faded
    EXPECT_TRUE(g_videoClosed.count(reinterpret_cast<void*>(uintptr_t(0x100))));
    // With the first record freed, the queued mode 1 record starts straight at playing, with no
    // fade-in.
    manager.Update();
    EXPECT_EQ(g->current, later);
    EXPECT_EQ(later->state, STREAM_PLAYING);
}

TEST_F(VideoGroupsTest, PushRequeuesAndPopResumesTheFirstLevel)
{
    VideoGroup* g = manager.PushGroup("music", 0.0f, 127);
    VideoRecord* first = Queue(g, 0, 1, STREAM_LOOPING);
    manager.Update();
    ASSERT_EQ(g->current, first);
    // Pushing again while a record plays sends it back to queued and clears current. Pending stays
    // 0, so the record does not count at the new depth.
    manager.PushGroup("music", 0.0f, 127);
    EXPECT_EQ(first->state, STREAM_QUEUED); // stopped at once and kept for later
    EXPECT_EQ(g->current, nullptr);
    EXPECT_EQ(g->pending, 0);
    VideoRecord* second = Queue(g, 1, 1, STREAM_LOOPING);
    manager.Update();
    EXPECT_EQ(g->current, second);
    // Popping frees the top level's record and puts the requeued first record back in pending, so
    // the next Update restarts it.
    manager.PopGroup(g->key, 0.0f);
    EXPECT_EQ(second->flags, 0u);
    EXPECT_EQ(g->pending, 1);
    manager.Update();
    EXPECT_EQ(g->current, first);
    EXPECT_EQ(first->state, STREAM_PLAYING);
}
