// The sound manager over an audio double: audio off, record limits, group levels and emitters.
#include "app/managers/SoundManager.h"

#include "app/managers/DisplayManager.h"
#include "kernel/qkNameHash.h"

#include <map>

namespace
{
struct FakeStream
{
    uint32_t hash;
    bool playing = false;
    bool paused = false;
    int volume = -1;
};
std::map<uint32_t, FakeStream> g_soundStreams;
bool g_soundOn = true;
int g_soundPlays = 0;

bool SoundOn()
{
    return g_soundOn;
}
void* SoundFind(uint32_t hash)
{
    auto it = g_soundStreams.find(hash);
    return it == g_soundStreams.end() ? nullptr : &it->second;
}
void SoundInfo(void*, SoundStreamInfo* out)
{
    *out = SoundStreamInfo{22050, 22050 * 60, 1, false, true};
}
int SoundPlay(void* s, uint32_t, int volume, uint32_t, StreamRecord*, int32_t, uint32_t)
{
    ++g_soundPlays;
    static_cast<FakeStream*>(s)->playing = true;
    static_cast<FakeStream*>(s)->volume = volume;
    return 1;
}
void SoundStop(void* s)
{
    static_cast<FakeStream*>(s)->playing = false;
}
void SoundPause(void* s, int paused)
{
    static_cast<FakeStream*>(s)->paused = paused != 0;
}
void SoundVolume(void* s, int volume, int, int)
{
    static_cast<FakeStream*>(s)->volume = volume;
}
bool SoundListener(Matrix44* view)
{
    *view = Matrix44{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    return true;
}
} // namespace

class SoundManagerTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        g_soundStreams.clear();
        for (const char* name : {"music_a", "music_b", "hum"})
            g_soundStreams[qkNameHash(name)] = FakeStream{qkNameHash(name)};
        g_soundOn = true;
        g_soundPlays = 0;
        manager.SetOps(SoundAudioOps{SoundOn, SoundFind, SoundInfo, SoundPlay, SoundStop, SoundPause,
                                     SoundVolume, nullptr, nullptr, nullptr, SoundListener});
        manager.Init(16);
        RealFrameTime = 0.5f;
    }
    void TearDown() override { RealFrameTime = 1.0f / 60.0f; }
    FakeStream& Stream(const char* name) { return g_soundStreams[qkNameHash(name)]; }
    SoundManager manager;
};

TEST_F(SoundManagerTest, AudioOffAnswersNullAndChangesNothing)
{
    g_soundOn = false;
    EXPECT_EQ(manager.PushGroup("music", 1.0f, 0), nullptr);
    EXPECT_EQ(manager.QueueStream("music_a", qkNameHash("music"), 2, 0, 0.0f, 1.0f, nullptr, nullptr, 0, 0),
              nullptr);
    manager.Update();
    EXPECT_TRUE(manager.groups.empty());
    EXPECT_EQ(g_soundPlays, 0);
}

TEST_F(SoundManagerTest, AllRecordsInUseGiveNull)
{
    StreamGroup* g = manager.PushGroup("sfx", 0.0f, 0);
    for (int i = 0; i < 16; ++i)
        EXPECT_NE(manager.QueueStream("music_a", g->key, 2, 0x40, 0.0f, 1.0f, nullptr, nullptr, 0, 0),
                  nullptr)
            << i;
    EXPECT_EQ(manager.QueueStream("music_a", g->key, 2, 0x40, 0.0f, 1.0f, nullptr, nullptr, 0, 0), nullptr);
    EXPECT_EQ(manager.QueueStream("missing", g->key, 2, 0x40, 0.0f, 1.0f, nullptr, nullptr, 0, 0), nullptr);
    EXPECT_EQ(g->pending, 16);
}

TEST_F(SoundManagerTest, PushTwicePopOnceResumesTheFirstLevel)
{
    StreamGroup* g = manager.PushGroup("music", 0.0f, 0);
    StreamRecord* first = manager.QueueStream("music_a", g->key, 2, 0x2, 0.0f, 1.0f, nullptr, nullptr, 0, 0);
    ASSERT_NE(first, nullptr);
    manager.Update();
    EXPECT_EQ(g->current, first);
    EXPECT_EQ(first->state, 6);
    EXPECT_TRUE(Stream("music_a").playing);

    EXPECT_EQ(manager.PushGroup("music", 0.0f, 0), g);
    EXPECT_EQ(g->depth, 2);
    EXPECT_EQ(first->state, 1); // stopped and kept for its level
    EXPECT_FALSE(Stream("music_a").playing);
    StreamRecord* second = manager.QueueStream("music_b", g->key, 2, 0x2, 0.0f, 1.0f, nullptr, nullptr, 0, 0);
    manager.Update();
    EXPECT_EQ(g->current, second);
    EXPECT_TRUE(Stream("music_b").playing);

    manager.PopGroup(g->key, 0.0f);
    EXPECT_EQ(g->depth, 1);
    EXPECT_FALSE(Stream("music_b").playing);
    manager.Update();
    EXPECT_EQ(g->current, first);
    EXPECT_TRUE(Stream("music_a").playing);
    manager.PopGroup(g->key, 0.0f);
    EXPECT_TRUE(manager.groups.empty());
    EXPECT_EQ(manager.playing, 0);
}

TEST_F(SoundManagerTest, FadesInThenOutOverTheirTimes)
{
    StreamGroup* g = manager.PushGroup("music", 0.0f, 0);
    StreamRecord* r = manager.QueueStream("music_a", g->key, 1, 0x2, 1.0f, 1.0f, nullptr, nullptr, 0, 0);
    manager.Update();
    EXPECT_EQ(r->state, 4);
    manager.Update();
    EXPECT_FLOAT_EQ(r->volume, 0.5f);
    manager.Update();
    EXPECT_EQ(r->state, 6);
    EXPECT_EQ(manager.StopStream(r, 1.0f, 0), 1);
    EXPECT_EQ(r->state, 5);
    for (int i = 0; i < 3; ++i)
        manager.Update();
    EXPECT_EQ(r->flags, 0u);
    EXPECT_EQ(g->current, nullptr);
    EXPECT_EQ(manager.playing, 0);
}

TEST_F(SoundManagerTest, EmitterFullAtMinimumAndStoppedAtMaximum)
{
    StreamGroup* g = manager.PushGroup("ambience", 0.0f, 0);
    Vec4 position = {0.0f, 0.0f, 10.0f, 1.0f};
    SoundEmitter* e = manager.AddEmitter(&position, qkNameHash("hum"), g->key, 0, 10.0f, 50.0f);
    manager.Update();
    ASSERT_TRUE(e->flags & 0x2);
    ASSERT_NE(e->record, nullptr);
    EXPECT_FLOAT_EQ(e->record->channelTarget[0], 1.0f);
    EXPECT_TRUE(Stream("hum").playing);
    position.z = 30.0f;
    manager.Update();
    EXPECT_FLOAT_EQ(e->record->channelTarget[0], 0.5f);
    position.z = 50.0f;
    manager.Update();
    EXPECT_FALSE(e->flags & 0x2);
    EXPECT_FALSE(Stream("hum").playing);
    manager.RemoveEmitter(e);
    EXPECT_TRUE(manager.emitters.empty());
}
