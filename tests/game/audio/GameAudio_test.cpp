// The game audio over a sound manager whose audio layer is a double and a recording sound context: the
// cue table, the stream groups and the four volumes on both scales, music looped between its markers,
// speech, stops and fades, and cues through the stage mode.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/CFMode.h"
#include "app/contexts/CFSoundContext.h"
#include "app/managers/SoundManager.h"
#include "audio/qAudio.h"
#include "audio/qsAudioStream.h"
#include "game/audio/GameAudio.h"
#include "game/audio/GameAudioHolder.h"
#include "game/core/GameCueNames.h"
#include "game/core/GameStageMode.h"
#include "kernel/qkNameHash.h"
#include "support/LogCapture.h"

namespace
{
// ---- the audio layer double under the sound manager ----

// A stream of 4 s at 22,050 Hz; its markers as the content writes them (time in ms, then the name hash).
struct GaFakeStream
{
    // The header is what the sound manager reads. The marker array has room for two 8-byte
    // entries, each a float time in ms followed by a name hash.
    AudioStreamHeader header;
    uint8_t markers[2 * 8] = {};
};

// One entry for each stream start the sound manager asks of the audio-layer double.
struct GaPlay
{
    std::string stream;
    int32_t startSample;
    int32_t startMode;
};

// Streams are owned here and keyed by name hash, and TearDown frees them. g_gaNames maps a
// header's address back to its name for GaPlayStream.
std::map<uint32_t, GaFakeStream*> g_gaStreams;
std::map<const void*, std::string> g_gaNames;
std::vector<GaPlay> g_gaPlays;
// Every stream reports this same position, so tests move it by hand before a marker event.
float g_gaPosition = 0.0f; // seconds the playing streams have decoded

bool GaOn()
{
    return true;
}
void* GaFind(uint32_t hash)
{
    auto it = g_gaStreams.find(hash);
    // The header's address stands as the stream handle that GaInfo and GaPlayStream receive.
    return it == g_gaStreams.end() ? nullptr : &it->second->header;
}
void GaInfo(void* stream, SoundStreamInfo* out)
{
    const auto* h = static_cast<AudioStreamHeader*>(stream);
    *out = SoundStreamInfo{h->rate, h->sampleCount, 1, false, true};
}
int GaPlayStream(void* stream, uint32_t, int, uint32_t, StreamRecord* record, int32_t start, uint32_t)
{
    // Records the name, the start sample and the record's startMode, and returns 1 so the start
    // succeeds.
    g_gaPlays.push_back({g_gaNames[stream], start, record->startMode});
    return 1;
}
void GaStop(void*) {}
void GaPause(void*, int) {}
void GaVolume(void*, int, int, int) {}
float GaPosition(void*)
{
    return g_gaPosition;
}

// ---- the recording sound context of the stage mode ----

struct GaContextPlay
{
    uint32_t key;
    int32_t volume;
};

// Only these two sample keys are found; "button_select" finds nothing, which the cue test relies
// on.
void* GaFindSample(uint32_t hash)
{
    static int sample;
    return hash == qkNameHash("answer_correct") || hash == qkNameHash("clock") ? &sample : nullptr;
}
void* GaFindNoStream(uint32_t)
{
    return nullptr;
}
int32_t GaContextStart(ContextSound*, uint32_t, const Vec4*)
{
    return 1;
}
bool GaContextPlaying(const ContextSound*)
{
    return true;
}
void GaContextStop(ContextSound*) {}
double GaNow()
{
    return 1000.0;
}

// Each override records first and then calls the base, so the context still does its real work.
class GaRecordingContext : public CFSoundContext
{
  public:
    void StartSound(ContextSound* sound) override
    {
        starts.push_back({sound->key, sound->targetVolume});
        CFSoundContext::StartSound(sound);
    }
    void StopSound(ContextSound* sound) override
    {
        stops.push_back(sound->fadeOut);
        CFSoundContext::StopSound(sound);
    }
    void PauseAll() override
    {
        ++pauses;
        CFSoundContext::PauseAll();
    }
    std::vector<GaContextPlay> starts;
    std::vector<float> stops; // the fade-out each stop was given, seconds
    int pauses = 0;
};

// Holds the sound it is handed, as a sound handle does.
class GaHandle : public GameSoundObject
{
  public:
    // The handle holds one sound: the destructor and Attach release the held sound, and Attach
    // returns 7 for a sound or 0 for none.
    ~GaHandle() override
    {
        if (sound)
            sound->Release();
    }
    ContextSound* GetSound() const override { return sound; }
    int32_t Attach(ContextSound* given) override
    {
        if (sound)
            sound->Release();
        sound = given;
        return given ? 7 : 0;
    }
    ContextSound* sound = nullptr;
};

class GameAudioTest : public ::testing::Test
{
  protected:
    // Adds three streams: lobby_music loops from 500 ms to 3500 ms, theatre_music has only an end
    // marker, and M35 has none. SetUp then puts the doubles under the sound manager and saves the
    // context ops and the sample master for TearDown.
    void SetUp() override
    {
        AddStream("lobby_music", {{500.0f, "loop_start"}, {3500.0f, "loop_end"}});
        AddStream("theatre_music", {{3500.0f, "loop_end"}}); // no loop start: plays once
        AddStream("M35", {});
        g_gaPlays.clear();
        g_gaPosition = 0.0f;
        CreateSoundManager();
        GetSoundManager()->SetOps(SoundAudioOps{GaOn, GaFind, GaInfo, GaPlayStream, GaStop, GaPause, GaVolume,
                                                nullptr, GaPosition, nullptr, nullptr});
        GetSoundManager()->Init(8);
        m_savedOps = GetContextSoundOps();
        SetContextSoundOps(ContextSoundOps{GaOn, GaFindSample, GaFindNoStream, GaContextStart,
                                           GaContextPlaying, GaContextStop, nullptr, nullptr, GaNow,
                                           nullptr});
        m_savedSamples = qGetSampleMasterVolume();
    }
    // The stage mode is cleared before the audio and the stage go, and the fake streams are freed
    // only after the sound manager is destroyed.
    void TearDown() override
    {
        SetGameStageMode(nullptr);
        DestroyGameAudio();
        delete m_stage;
        DestroySoundManager();
        SetContextSoundOps(m_savedOps);
        qSetSampleMasterVolume(m_savedSamples);
        for (auto& [hash, stream] : g_gaStreams)
            delete stream;
        g_gaStreams.clear();
        g_gaNames.clear();
    }

    // Every stream is 22,050 Hz with 88,200 samples, which is 4 s. Marker m is written at byte 8 *
    // m, so at most two fit.
    static void AddStream(const char* name, const std::vector<std::pair<float, const char*>>& markers)
    {
        auto* s = new GaFakeStream();
        s->header.nameHash = qkNameHash(name);
        s->header.rate = 22050;
        s->header.sampleCount = 88200;
        s->header.duration = 4000.0f;
        for (size_t m = 0; m < markers.size(); ++m)
        {
            std::memcpy(s->markers + 8 * m, &markers[m].first, 4);
            const uint32_t key = qkNameHash(markers[m].second);
            std::memcpy(s->markers + 8 * m + 4, &key, 4);
        }
        s->header.markers = s->markers;
        s->header.markerCount = uint16_t(markers.size());
        g_gaStreams[qkNameHash(name)] = s;
        g_gaNames[&s->header] = name;
    }
    // Returns the marker pointer from qsFindAudioStreamMarker; the tests pass it to StreamEvent as
    // the marker that was reached.
    static const void* Marker(const char* stream, const char* name)
    {
        return qsFindAudioStreamMarker(&g_gaStreams[qkNameHash(stream)]->header, qkNameHash(name));
    }

    // Registers a new GameAudio and returns the instance that is now registered.
    GameAudio* MakeAudio()
    {
        RegisterGameAudio(new GameAudio());
        return GetGameAudio();
    }
    GaRecordingContext* MakeStage()
    {
        m_stage = new CFMode("stage");
        auto* context = new GaRecordingContext();
        m_stage->soundContext = context;
        SetGameStageMode(m_stage);
        return context;
    }
    // Returns -1 for a missing group, so it cannot be mistaken for a volume of 0.
    static int32_t GroupVolume(const char* name)
    {
        const StreamGroup* g = GetSoundManager()->FindGroup(qkNameHash(name));
        return g ? g->volume : -1;
    }
    // A frame of the sound manager, then of the game audio.
    static void Frame(GameAudio* audio)
    {
        // The manager's update is what starts queued streams through GaPlayStream. A restart that
        // the audio's update queues after it starts only on the manager's next update, as the loop
        // test shows.
        GetSoundManager()->Update();
        audio->Update();
    }

    CFMode* m_stage = nullptr;
    ContextSoundOps m_savedOps;
    int m_savedSamples = 255;
};

// The table holds 130 cues, 0 to 129, and each key is the name hash of its name. Indices outside
// that range give a null name and key 0.
TEST(GameCueTable, HoldsTheCuesInOrderKeyedByTheirNameHashes)
{
    ASSERT_EQ(kGameCueCount, 130u);
    const struct
    {
        int32_t cue;
        const char* name;
    } cases[] = {{0, "alphabet_action_music"}, {11, "lobby_music"},        {50, "answer_correct"},
                 {52, "answer_incorrect"},     {53, "answer_out_of_time"}, {56, "button_select"},
                 {57, "clock"},                {128, "loop_start"},        {129, "loop_end"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.cue);
        ASSERT_NE(CueName(c.cue), nullptr);
        EXPECT_STREQ(CueName(c.cue), c.name);
        EXPECT_EQ(CueKey(c.cue), qkNameHash(c.name));
    }
    EXPECT_EQ(LoopStartMarkerKey(), qkNameHash("loop_start"));
    EXPECT_EQ(LoopEndMarkerKey(), qkNameHash("loop_end"));
    for (int32_t outside : {-1, 130})
    {
        EXPECT_EQ(CueName(outside), nullptr);
        EXPECT_EQ(CueKey(outside), 0u);
    }
}

// A new audio has every volume at 1.0, no music key (-1), and both groups at 127.
TEST_F(GameAudioTest, ConstructionMakesBothGroupsOrFindsThemMadeBefore)
{
    GameAudio* audio = MakeAudio();
    EXPECT_FLOAT_EQ(audio->MasterVolume(), 1.0f);
    EXPECT_FLOAT_EQ(audio->MusicVolume(), 1.0f);
    EXPECT_FLOAT_EQ(audio->SpeechVolume(), 1.0f);
    EXPECT_FLOAT_EQ(audio->EffectsVolume(), 1.0f);
    EXPECT_EQ(audio->CurrentMusicKey(), -1);
    EXPECT_EQ(GroupVolume("streams_group"), 127);
    EXPECT_EQ(GroupVolume("speech_group"), 127);
    // A second audio finds the groups: pushing them again would hide what plays in them.
    RegisterGameAudio(new GameAudio());
    for (const char* name : {"streams_group", "speech_group"})
        EXPECT_EQ(GetSoundManager()->FindGroup(qkNameHash(name))->depth, 1) << name;
}

// The levels on the full scale (0..255), then the stream groups' (0..127); effects on the sample master.
TEST_F(GameAudioTest, TheFourVolumesOnBothScales)
{
    // The table matches level = value * master * 255 truncated, and the 127 scale = level * 127 /
    // 255 truncated. For example, 0.5 * 0.8 * 255 = 102, and 102 * 127 / 255 = 50.8, which gives
    // 50. Effects go to the sample master on the full scale: 0.898 * 0.6 * 255 gives 137.
    GameAudio* audio = MakeAudio();
    const struct
    {
        float master, music, effects, speech;
        int32_t music255, music127, samples, speech127;
    } cases[] = {
        {0.5f, 0.8f, 1.0f, 1.0f, 102, 50, 127, 63},
        {1.0f, 0.5f, 1.0f, 1.0f, 127, 63, 255, 127},
        {1.0f, 1.0f, 0.0f, 0.2f, 255, 127, 0, 25},
        {0.0f, 1.0f, 1.0f, 1.0f, 0, 0, 0, 0},
        {0.6f, 0.6f, 0.898f, 0.8f, 91, 45, 137, 60},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.master) + " " + std::to_string(c.music));
        audio->SetMusicVolume(c.music);
        audio->SetEffectsVolume(c.effects);
        audio->SetSpeechVolume(c.speech);
        audio->SetMasterVolume(c.master); // applies the three again with the new master
        EXPECT_EQ(GameAudioLevel(c.music, c.master), c.music255);
        EXPECT_EQ(GameAudioVolume127(c.music255), c.music127);
        EXPECT_EQ(GroupVolume("streams_group"), c.music127);
        EXPECT_EQ(qGetSampleMasterVolume(), c.samples);
        EXPECT_EQ(GroupVolume("speech_group"), c.speech127);
    }
}

// Cue 11 is lobby_music. Passing its loop start asks for nothing; passing its loop end queues a
// restart at 500 ms.
TEST_F(GameAudioTest, MusicLoopsFromItsLoopStartOnceTheLoopEndPasses)
{
    GameAudio* audio = MakeAudio();
    StreamRecord* first = audio->PlayMusic(11);
    ASSERT_NE(first, nullptr);
    // The first start plays from the beginning (mode 0), and the fade rate is 1.0.
    EXPECT_EQ(first->startMode, 0);
    EXPECT_FLOAT_EQ(first->fadeRate, 1.0f);
    EXPECT_EQ(first->group, GetSoundManager()->FindGroup(qkNameHash("streams_group")));
    EXPECT_EQ(audio->CurrentMusicKey(), int32_t(qkNameHash("lobby_music")));
    // The loop start is kept in seconds: 500 ms becomes 0.5.
    EXPECT_FLOAT_EQ(audio->LoopStart(), 0.5f);
    Frame(audio);
    ASSERT_EQ(g_gaPlays.size(), 1u);
    EXPECT_EQ(g_gaPlays[0].startSample, 0);

    // The loop start passing changes nothing; the loop end asks for the restart, which the next update
    // makes while the stream has played.
    g_gaPosition = 3.5f;
    // Event type 3 carries the marker that was reached.
    GetSoundManager()->StreamEvent(first, 3, Marker("lobby_music", "loop_start"));
    EXPECT_FALSE(audio->RestartPending());
    GetSoundManager()->StreamEvent(first, 3, Marker("lobby_music", "loop_end"));
    EXPECT_TRUE(audio->RestartPending());
    Frame(audio);
    EXPECT_FALSE(audio->RestartPending());
    StreamRecord* again = audio->CurrentMusic();
    ASSERT_NE(again, nullptr);
    // The restart uses mode 2 with a sample position of 0.5 s * 22,050 = 11,025.
    EXPECT_EQ(again->startMode, 2);
    EXPECT_EQ(again->startPosition, 11025); // 500 ms at 22,050 Hz
    EXPECT_EQ(audio->CurrentMusicKey(), int32_t(qkNameHash("lobby_music")));
    GetSoundManager()->Update();
    ASSERT_EQ(g_gaPlays.size(), 2u);
    EXPECT_EQ(g_gaPlays[1].stream, "lobby_music");
    EXPECT_EQ(g_gaPlays[1].startSample, 11025);
    EXPECT_EQ(g_gaPlays[1].startMode, 2);
    // The restarted stream keeps looping.
    GetSoundManager()->StreamEvent(again, 3, Marker("lobby_music", "loop_end"));
    Frame(audio);
    GetSoundManager()->Update();
    // A third start confirms that the restarted record is watched for its loop end as well.
    EXPECT_EQ(g_gaPlays.size(), 3u);
}

// Cue 21 is theatre_music. With no loop_start marker its LoopStart is kNoLoopStart, and reaching
// the loop end starts nothing.
TEST_F(GameAudioTest, MusicWithoutALoopStartPlaysOnce)
{
    GameAudio* audio = MakeAudio();
    StreamRecord* record = audio->PlayMusic(21);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(audio->LoopStart(), kNoLoopStart);
    Frame(audio);
    g_gaPosition = 3.5f;
    GetSoundManager()->StreamEvent(record, 3, Marker("theatre_music", "loop_end"));
    Frame(audio);
    GetSoundManager()->Update();
    EXPECT_EQ(g_gaPlays.size(), 1u);
}

// A restart is queued first, then StopMusic must drop it: no second play follows the next frame.
TEST_F(GameAudioTest, StopMusicFadesTheGroupAndCancelsAPendingRestart)
{
    GameAudio* audio = MakeAudio();
    StreamRecord* record = audio->PlayMusic(11);
    ASSERT_NE(record, nullptr);
    Frame(audio);
    g_gaPosition = 3.5f;
    GetSoundManager()->StreamEvent(record, 3, Marker("lobby_music", "loop_end"));
    audio->StopMusic(30); // 30 frames at 60 a second
    EXPECT_FALSE(audio->RestartPending());
    EXPECT_EQ(audio->CurrentMusicKey(), -1);
    EXPECT_EQ(record->state, 5); // fading out
    // 30 frames at 60 a second is 0.5 s, so the fade rate is 1 / 0.5 = 2.0.
    EXPECT_FLOAT_EQ(record->fadeRate, 2.0f);
    Frame(audio);
    EXPECT_EQ(g_gaPlays.size(), 1u);
}

// Cue 101 is the speech stream M35. It starts in mode 2 with no fade at volume 1.0, and kNoCue
// plays nothing.
TEST_F(GameAudioTest, SpeechPlaysInTheSpeechGroupAtFullVolume)
{
    GameAudio* audio = MakeAudio();
    StreamRecord* record = audio->PlaySpeech(101); // "M35"
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->group, GetSoundManager()->FindGroup(qkNameHash("speech_group")));
    EXPECT_EQ(record->startMode, 2);
    EXPECT_EQ(record->fadeRate, 0.0f);
    EXPECT_EQ(record->volume, 1.0f);
    EXPECT_EQ(audio->PlaySpeech(kNoCue), nullptr);
}

// Without a stage mode, three requests for cue 50 and one for cue 57 give two " not played" notes,
// one per key.
TEST_F(GameAudioTest, CuesPlayThroughTheStageModesContextOnly)
{
    LogCapture log;
    GameAudio* audio = MakeAudio();
    GaHandle handle;
    // No stage mode: nothing plays, and a key is noted once however often it is asked for.
    for (int i = 0; i < 3; ++i)
        audio->PlayCue(50, 1.0f);
    EXPECT_EQ(audio->PlayCueOnObject(57, &handle), 0);
    EXPECT_EQ(handle.sound, nullptr);
    size_t notes = 0;
    for (size_t at = 0; (at = LogCapture::Text().find(" not played", at)) != std::string::npos; ++at)
        ++notes;
    EXPECT_EQ(notes, 2u) << LogCapture::Text();

    GaRecordingContext* context = MakeStage();
    audio->PlayCue(kNoCue, 1.0f);
    // With a stage present, kNoCue returns -1, where a missing stage returned 0.
    EXPECT_EQ(audio->PlayCueOnObject(kNoCue, &handle), -1);
    EXPECT_TRUE(context->starts.empty());
    audio->PlayCue(50, 0.5f);
    ASSERT_EQ(context->starts.size(), 1u);
    EXPECT_EQ(context->starts[0].key, qkNameHash("answer_correct"));
    // Target volumes are on the 0..127 scale: 1.0 gives 127 and 0.5 gives 63.
    EXPECT_EQ(context->starts[0].volume, 63); // 127 of 255
    EXPECT_EQ(audio->PlayCueOnObject(57, &handle), 7);
    ASSERT_NE(handle.sound, nullptr);
    EXPECT_EQ(handle.sound->key, qkNameHash("clock"));
    EXPECT_EQ(context->starts.back().volume, 127);
    // SetSoundVolume changes the target of the sound the handle holds, on the same scale.
    audio->SetSoundVolume(&handle, 0.5f);
    EXPECT_EQ(handle.sound->targetVolume, 63);
    // A key no package holds plays nothing.
    audio->PlayCue(56, 1.0f);
    EXPECT_EQ(context->starts.size(), 2u);

    audio->PauseAll(0);
    EXPECT_EQ(context->pauses, 1);
    audio->ResumeAll();
    // The started flag is set only by the context's update, not by the play call.
    context->Update(); // the sounds start
    ASSERT_TRUE(handle.sound->flags & CONTEXT_SOUND_STARTED);
    // Faded over 30 frames (0.5 s), then at once.
    audio->StopSound(&handle, 30);
    ASSERT_EQ(context->stops.size(), 1u);
    EXPECT_FLOAT_EQ(context->stops[0], 0.5f);
    EXPECT_TRUE(handle.sound->flags & CONTEXT_SOUND_FADING_OUT);
    // A stop with 0 frames clears both the active and the fading flags at once.
    audio->StopSound(&handle, 0);
    ASSERT_EQ(context->stops.size(), 2u);
    EXPECT_FLOAT_EQ(context->stops[1], 0.0f);
    EXPECT_FALSE(handle.sound->flags & (CONTEXT_SOUND_ACTIVE | CONTEXT_SOUND_FADING_OUT));
    // StopAll stops every sound of the context.
    audio->PlayCue(57, 1.0f);
    context->Update();
    size_t sounds = 0;
    // The context's sounds form a ring whose head is context->sounds itself, so the walk ends when
    // it comes back to it.
    for (ContextSound* s = context->sounds.next; s != &context->sounds; s = s->next)
        ++sounds;
    ASSERT_GE(sounds, 2u);
    audio->StopAll();
    // StopAll calls StopSound once for each listed sound, on top of the two stops made before.
    EXPECT_EQ(context->stops.size(), 2u + sounds);
    for (ContextSound* s = context->sounds.next; s != &context->sounds; s = s->next)
        EXPECT_FALSE(s->flags & CONTEXT_SOUND_ACTIVE);
}
} // namespace
