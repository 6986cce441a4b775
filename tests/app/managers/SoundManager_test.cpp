// The sound manager over an audio double: audio off, record limits, group levels and emitters.
#include "app/managers/SoundManager.h"

#include "app/managers/DisplayManager.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkResourceTable.h"

#include <map>

namespace
{
// A volume of -1 marks a stream that has never been played or given a volume.
struct FakeStream
{
    uint32_t hash;
    bool playing = false;
    bool paused = false;
    int volume = -1;
};
// The fake streams are keyed by name hash. SoundFind hands out pointers into the map, which stay
// valid because std::map nodes do not move when other entries are added.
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
// Each play is counted and marks the stream playing at the volume it was given, so tests can tell
// whether the manager started it.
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
// An identity view puts the listener at the origin, so an emitter's distance is simply its z
// coordinate in the emitter test.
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
        // The three named streams exist for each test, and any other name, such as "missing", is
        // not found.
        for (const char* name : {"music_a", "music_b", "hum"})
            g_soundStreams[qkNameHash(name)] = FakeStream{qkNameHash(name)};
        g_soundOn = true;
        g_soundPlays = 0;
        manager.SetOps(SoundAudioOps{SoundOn, SoundFind, SoundInfo, SoundPlay, SoundStop, SoundPause,
                                     SoundVolume, nullptr, nullptr, nullptr, SoundListener});
        // Init(16) gives the manager 16 stream records, the limit the record test fills.
        manager.Init(16);
        // Half-second real frames make a one-second fade take two updates.
        RealFrameTime = 0.5f;
    }
    void TearDown() override { RealFrameTime = 1.0f / 60.0f; }
    FakeStream& Stream(const char* name) { return g_soundStreams[qkNameHash(name)]; }
    SoundManager manager;
};

TEST_F(SoundManagerTest, AudioOffAnswersNullAndChangesNothing)
{
    g_soundOn = false;
    // With audio off, pushing a group and queuing a stream both return null, and nothing is stored
    // or played.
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
    // All 16 records can be queued on one group and stay pending; the 17th gets null, and so does
    // a name with no stream.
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

    // Pushing a group name that already exists returns the same group one level deeper, and stops
    // the current stream while keeping its record for that level.
    EXPECT_EQ(manager.PushGroup("music", 0.0f, 0), g);
    EXPECT_EQ(g->depth, 2);
    EXPECT_EQ(first->state, 1); // stopped and kept for its level
    EXPECT_FALSE(Stream("music_a").playing);
    StreamRecord* second = manager.QueueStream("music_b", g->key, 2, 0x2, 0.0f, 1.0f, nullptr, nullptr, 0, 0);
    manager.Update();
    EXPECT_EQ(g->current, second);
    EXPECT_TRUE(Stream("music_b").playing);

    // Popping stops the upper level's stream at once; the lower level's stream starts again on the
    // next Update.
    manager.PopGroup(g->key, 0.0f);
    EXPECT_EQ(g->depth, 1);
    EXPECT_FALSE(Stream("music_b").playing);
    manager.Update();
    EXPECT_EQ(g->current, first);
    EXPECT_TRUE(Stream("music_a").playing);
    // Popping the last level removes the group, and no stream is left counted as playing.
    manager.PopGroup(g->key, 0.0f);
    EXPECT_TRUE(manager.groups.empty());
    EXPECT_EQ(manager.playing, 0);
}

TEST_F(SoundManagerTest, FadesInThenOutOverTheirTimes)
{
    StreamGroup* g = manager.PushGroup("music", 0.0f, 0);
    // The fade-in takes 1 s. The first Update starts the stream in state 4, the second reaches
    // half volume after 0.5 s, and the third reaches full volume in state 6.
    StreamRecord* r = manager.QueueStream("music_a", g->key, 1, 0x2, 1.0f, 1.0f, nullptr, nullptr, 0, 0);
    manager.Update();
    EXPECT_EQ(r->state, 4);
    manager.Update();
    EXPECT_FLOAT_EQ(r->volume, 0.5f);
    manager.Update();
    EXPECT_EQ(r->state, 6);
    // A one-second stop fade puts the record in state 5, and over three updates it finishes
    // fading, frees the record and clears the group's current stream.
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
    // The emitter plays at full level at its minimum distance of 10 and stops at its maximum of
    // 50.
    SoundEmitter* e = manager.AddEmitter(&position, qkNameHash("hum"), g->key, 0, 10.0f, 50.0f);
    manager.Update();
    ASSERT_TRUE(e->flags & 0x2);
    ASSERT_NE(e->record, nullptr);
    EXPECT_FLOAT_EQ(e->record->channelTarget[0], 1.0f);
    EXPECT_TRUE(Stream("hum").playing);
    position.z = 30.0f;
    manager.Update();
    // At z = 30 the level falls along the 10-to-50 range: (50 − 30) / (50 − 10) = 0.5.
    EXPECT_FLOAT_EQ(e->record->channelTarget[0], 0.5f);
    position.z = 50.0f;
    manager.Update();
    EXPECT_FALSE(e->flags & 0x2);
    EXPECT_FALSE(Stream("hum").playing);
    manager.RemoveEmitter(e);
    EXPECT_TRUE(manager.emitters.empty());
}

// The layer's look-up takes the current language's stream, else the one of no language (content streams are
// stored with none); a stream of another language only is not taken. The one found is the one played.
TEST(SoundManagerLayerFind, AStreamOfNoLanguageIsFoundAndPlays)
{
    struct Case
    {
        const char* what;
        bool noLanguage;
        uint32_t otherMask; // a second record's languages, 0 for none
        int expected;       // 0 none, 1 the record of no language, 2 the other
    };
    // The current language is set to 1 in each case, so a mask of 1 << 1 names the current
    // language and 1 << 2 names another one.
    const Case cases[] = {
        {"no language only", true, 0, 1},
        {"current language and no language", true, 1u << 1, 2},
        {"another language only", false, 1u << 2, 0},
        {"another language and no language", true, 1u << 2, 1},
    };
    const int language = qkGetLanguage();
    const uint32_t hash = qkNameHash("music_a");
    for (const Case& c : cases)
    {
        qkSetLanguage(1);
        QkResourceRecord none, other;
        none.nameHash = other.nameHash = hash;
        if (c.noLanguage)
            qkAddResourceOfType(&none, nullptr, 7, 0, 0, 0);
        if (c.otherMask)
            qkAddResourceOfType(&other, nullptr, 7, 0, 0, c.otherMask);
        void* expected = c.expected == 1   ? static_cast<void*>(&none)
                         : c.expected == 2 ? static_cast<void*>(&other)
                                           : nullptr;
        EXPECT_EQ(SoundAudioLayerOps().find(hash), expected) << c.what;

        // A static is used because the play lambda must not capture in order to convert to the
        // function pointer the ops hold; it is cleared in each case.
        static void* s_played;
        s_played = nullptr;
        SoundAudioOps ops = SoundAudioLayerOps();
        ops.initialised = [] { return true; };
        ops.info = [](void*, SoundStreamInfo* out) { *out = SoundStreamInfo{22050, 22050, 1, false, true}; };
        ops.play = [](void* s, uint32_t, int, uint32_t, StreamRecord*, int32_t, uint32_t)
        {
            s_played = s;
            return 1;
        };
        ops.stop = [](void*) {};
        ops.pause = [](void*, int) {};
        ops.setVolume = [](void*, int, int, int) {};
        ops.setFrequency = nullptr;
        ops.position = nullptr;
        ops.prime = nullptr;
        {
            SoundManager manager;
            manager.SetOps(ops);
            // Each case builds a new manager with four records on the layer's own look-up, so only
            // the fake play decides what is heard.
            manager.Init(4);
            StreamGroup* g = manager.PushGroup("music", 0.0f, 0);
            ASSERT_NE(g, nullptr);
            StreamRecord* r =
                manager.QueueStream("music_a", g->key, 2, 0x2, 0.0f, 1.0f, nullptr, nullptr, 0, 0);
            // The expected resource decides both whether queuing works and which record reaches
            // play.
            EXPECT_EQ(r != nullptr, expected != nullptr) << c.what;
            manager.Update();
            EXPECT_EQ(s_played, expected) << c.what;
        }
        // Both records are released after each case, so the next case's look-up sees only the
        // records it adds.
        qkReleaseResource(&none);
        qkReleaseResource(&other);
    }
    qkSetLanguage(language);
}

namespace
{
struct SmHeard
{
    std::vector<int32_t> events;
    std::vector<const void*> data;
};
void SmHear(StreamRecord*, int32_t event, void* argument, const void* data)
{
    // The callback records the event numbers and data pointers in the order they arrive, so the
    // test can compare both lists.
    static_cast<SmHeard*>(argument)->events.push_back(event);
    static_cast<SmHeard*>(argument)->data.push_back(data);
}
} // namespace

// The audio layer's loop and marker events reach the record's callback with what the layer handed on: a
// marker event its marker record.
TEST_F(SoundManagerTest, StreamEventsHandTheMarkerToTheRecordsCallback)
{
    StreamGroup* g = manager.PushGroup("music", 0.0f, 0);
    SmHeard heard;
    StreamRecord* r = manager.QueueStream("music_a", g->key, 2, 0, 0.0f, 1.0f, SmHear, &heard, 0, 0);
    ASSERT_NE(r, nullptr);
    manager.Update();
    const uint8_t marker[8] = {0, 0, 0x5A, 0x45, 0x12, 0x34, 0x56, 0x78};
    // The marker record is handed on by pointer, and the callback must receive the same address,
    // with no copy.
    manager.StreamEvent(r, 3, marker);
    manager.StreamEvent(r, 2, nullptr);
    EXPECT_EQ(heard.events, (std::vector<int32_t>{3, 2}));
    EXPECT_EQ(heard.data, (std::vector<const void*>{marker, nullptr}));
}

// The layer tells of a stop while it stops the stream (its stop event comes back at once): the stream is
// counted out once.
TEST_F(SoundManagerTest, AStopTheLayerReportsAtOnceIsCountedOnce)
{
    // These are statics because the stop lambda below must not capture in order to convert to a
    // function pointer.
    static SoundManager* s_manager;
    static StreamRecord* s_record; // playing in the layer until its stop is reported
    s_manager = &manager;
    manager.SetOps(SoundAudioOps{SoundOn, SoundFind, SoundInfo, SoundPlay,
                                 [](void*)
                                 {
                                     // The record is cleared before the event is reported, so a
                                     // nested stop cannot report it a second time.
                                     StreamRecord* stopped = s_record;
                                     s_record = nullptr;
                                     if (stopped)
                                         s_manager->StreamEvent(stopped, 1);
                                 },
                                 SoundPause, SoundVolume, nullptr, nullptr, nullptr, SoundListener});
    StreamGroup* g = manager.PushGroup("music", 0.0f, 0);
    // A second round shows that a freed record can be queued and stopped again with the same
    // outcome.
    for (int round = 0; round < 2; ++round)
    {
        StreamRecord* r = manager.QueueStream("music_a", g->key, 2, 0, 0.0f, 1.0f, nullptr, nullptr, 0, 0);
        ASSERT_NE(r, nullptr);
        s_record = r;
        manager.Update();
        EXPECT_EQ(manager.playing, 1);
        manager.StopStream(r, 0.0f, 0);
        // Although the stop event comes back while StopStream is still running, the playing count
        // drops only to zero, never below.
        EXPECT_EQ(manager.playing, 0) << round;
        EXPECT_EQ(r->flags & SOUND_STREAM_IN_USE, 0u);
        EXPECT_EQ(g->current, nullptr);
    }
}

// A stream whose package unloads is let go under the records naming it: one queued behind the music never
// starts from the freed stream, one playing is counted out without the layer being called on it again.
TEST_F(SoundManagerTest, AStreamLetGoDropsTheRecordsNamingIt)
{
    StreamGroup* g = manager.PushGroup("music", 0.0f, 0);
    StreamRecord* playing = manager.QueueStream("music_a", g->key, 2, 0, 0.0f, 1.0f, nullptr, nullptr, 0, 0);
    ASSERT_NE(playing, nullptr);
    manager.Update();
    ASSERT_EQ(manager.playing, 1);
    StreamRecord* queued = manager.QueueStream("music_b", g->key, 0, 0, 0.0f, 1.0f, nullptr, nullptr, 0, 0);
    ASSERT_NE(queued, nullptr);

    const int plays = g_soundPlays;
    // The fake stream is marked stopped before it is let go, so a later play call would show up
    // only in the play count.
    Stream("music_b").playing = false;
    // The queued record that names the forgotten stream is freed at once, so the next Update has
    // nothing to start from it.
    manager.ForgetStream(&Stream("music_b"));
    EXPECT_EQ(queued->flags & SOUND_STREAM_IN_USE, 0u);
    manager.StopStream(playing, 0.0f, 0);
    manager.Update();
    EXPECT_EQ(g_soundPlays, plays) << "nothing starts from the stream let go";

    StreamRecord* again = manager.QueueStream("music_a", g->key, 2, 0, 0.0f, 1.0f, nullptr, nullptr, 0, 0);
    manager.Update();
    ASSERT_EQ(manager.playing, 1);
    // The fake is left playing: if the manager called stop on the forgotten stream, the flag would
    // turn false, and the check at the end would fail.
    Stream("music_a").playing = true;
    manager.ForgetStream(&Stream("music_a"));
    EXPECT_EQ(manager.playing, 0);
    EXPECT_EQ(again->flags & SOUND_STREAM_IN_USE, 0u);
    EXPECT_TRUE(Stream("music_a").playing) << "the layer stopped it itself: it is not called on it again";
}
