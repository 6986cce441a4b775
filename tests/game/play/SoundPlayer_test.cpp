// The sound player over a recording game audio: plays and their volumes, the delayed queue on a fixed
// frame time, the game's forwarding player, sound handles and the time-left warning.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/contexts/CFSoundContext.h"
#include "app/managers/DisplayManager.h"
#include "display/qdTestDisplay.h"
#include "game/audio/GameAudio.h"
#include "game/audio/GameAudioHolder.h"
#include "game/play/GameScreen.h"
#include "game/audio/SoundHandle.h"
#include "game/play/SoundPlayer.h"
#include "game/play/TimeLeftIndicator.h"
#include "game/core/TimedCueList.h"

namespace
{
// Records every call; a cue played on an object hands it a new playing sound.
class SpRecordingAudio : public GameAudio
{
  public:
    // The log belongs to the fixture, and every overridden call appends one line to it, so tests
    // compare the exact sequence of calls.
    explicit SpRecordingAudio(std::vector<std::string>* log) : m_log(log) {}
    void Update() override { m_log->push_back("update"); }
    int32_t PlayCueOnObject(int32_t cue, GameSoundObject* object) override
    {
        m_log->push_back("object " + std::to_string(cue));
        // With no object the new sound is released at once and -1 is returned. Otherwise the
        // object's Attach decides the handle that is returned.
        auto* sound = new ContextSound();
        sound->flags = CONTEXT_SOUND_ACTIVE;
        if (!object)
        {
            sound->Release();
            return -1;
        }
        return object->Attach(sound);
    }
    void PlayCue(int32_t cue, float volume) override
    {
        m_log->push_back("cue " + std::to_string(cue) + " " + std::to_string(int(volume * 100)));
    }
    StreamRecord* PlaySpeech(int32_t cue) override
    {
        m_log->push_back("speech " + std::to_string(cue));
        return nullptr;
    }
    void StopSound(GameSoundObject* object, int32_t fadeFrames) override
    {
        m_log->push_back("stop " + std::to_string(fadeFrames));
        // Only fadeOut changes and the flags stay active, so a handle on this sound no longer
        // counts as playing, as the handle test's cases show.
        if (ContextSound* sound = object ? object->GetSound() : nullptr)
            sound->fadeOut = 0.5f; // fading out, still flagged as playing
    }
    void SetSoundVolume(GameSoundObject*, float volume) override
    {
        m_log->push_back("volume " + std::to_string(int(volume * 100)));
    }
    void PauseAll(int32_t) override { m_log->push_back("pause"); }
    void ResumeAll() override { m_log->push_back("resume"); }
    void StopAll() override { m_log->push_back("stopall"); }

  private:
    std::vector<std::string>* m_log;
};

class SoundPlayerTest : public NullDisplayTest
{
  protected:
    void SetUp() override
    {
        NullDisplayTest::SetUp();
        DestroyGameMusicPlayer(); // made fresh here, with its timed-cue player
        m_savedFrame = FrameDeltaTime;
        // The frame time is fixed at 1/60 s so that queued delays map onto whole update counts:
        // for example 0.5 s is 30 updates. TearDown puts the old value back.
        FrameDeltaTime = 1.0f / 60.0f;
        RegisterGameAudio(new SpRecordingAudio(&log));
    }
    void TearDown() override
    {
        // The music player, the registered audio and the screen are all destroyed here, so the
        // next test builds them again.
        DestroyGameMusicPlayer();
        DestroyGameAudio();
        DestroyGameScreen();
        FrameDeltaTime = m_savedFrame;
        NullDisplayTest::TearDown();
    }
    // The log without the audio's per-frame updates.
    std::vector<std::string> Plays() const
    {
        std::vector<std::string> out;
        for (const std::string& s : log)
            if (s != "update")
                out.push_back(s);
        return out;
    }

    std::vector<std::string> log;

  private:
    float m_savedFrame = 0.0f;
};

using Log = std::vector<std::string>;
} // namespace

TEST_F(SoundPlayerTest, PlaysGoThroughTheAudioAndCueMinusOneDoesNothing)
{
    SoundPlayer player;
    SoundHandle handle;
    // Cue -1 stops the call before anything reaches the audio, so no volume line is logged either.
    player.Play(-1, &handle, 0.5f);
    EXPECT_EQ(Plays(), Log{}) << "not even the volume";
    player.Play(12, &handle, 0.5f);
    EXPECT_TRUE(player.IsPlaying(&handle));
    player.PlayOnceAfter(13, 0.0f, 0.25f);
    player.PlaySpeech(100, 1.0f);
    player.PlaySpeechAfter(101, 0.0f, 1.0f);
    // The player stops with 30 fade frames. The queue is empty afterwards, so the zero-delay play
    // and the zero-delay speech were handled at once instead of being queued, and the speech calls
    // log nothing here.
    player.StopSound(&handle);
    player.PauseAll();
    player.ResumeAll();
    EXPECT_EQ(Plays(),
              (Log{"object 12", "volume 50", "object 13", "volume 25", "stop 30", "pause", "resume"}));
    EXPECT_EQ(player.QueuedCount(), 0u);
}

TEST_F(SoundPlayerTest, QueuedCuesPlayWhenTheirDelayRunsOutLastQueuedFirst)
{
    SoundPlayer player;
    player.PlayOnceAfter(20, 0.5f, 1.0f);
    player.PlayOnceAfter(21, 0.09f, 1.0f);
    player.PlayOnceAfter(22, 0.09f, 1.0f);
    player.PlaySpeechAfter(100, 0.09f, 1.0f); // speech plays nothing in the base class, but leaves
    EXPECT_EQ(player.QueuedCount(), 4u);
    int firedAt20 = 0;
    for (int update = 1; update <= 40; ++update)
    {
        const size_t before = Plays().size();
        player.Update();
        const Log now = Plays();
        // Each update adds 1/60 s, so the 0.09 s entries run out on update 6, since 6/60 = 0.1 but
        // 5/60 is about 0.083. Cue 22 plays before 21, and the speech entry leaves at the same
        // time without logging anything, which leaves cue 20 alone in the queue.
        if (update == 6)
        {
            EXPECT_EQ(Log(now.begin() + long(before), now.end()),
                      (Log{"object 22", "volume 100", "object 21", "volume 100"}));
            EXPECT_EQ(player.QueuedCount(), 1u);
        }
        for (size_t i = before; i < now.size(); ++i)
            if (now[i] == "object 20")
                firedAt20 = update;
    }
    // Cue 20's 0.5 s is 30 updates. The window of one update either side covers float accumulation
    // in the summed frame times.
    EXPECT_GE(firedAt20, 29);
    EXPECT_LE(firedAt20, 31);
    EXPECT_EQ(player.QueuedCount(), 0u);
    // Each player Update calls the audio's Update exactly once, whether or not anything was
    // played.
    EXPECT_EQ(std::count(log.begin(), log.end(), "update"), 40) << "the audio updates every frame";
}

TEST_F(SoundPlayerTest, StopAllEmptiesTheQueue)
{
    SoundPlayer player;
    player.PlayOnceAfter(20, 0.5f, 1.0f);
    player.PlaySpeechAfter(100, 0.5f, 1.0f);
    // Both queued entries are dropped, and 60 later updates, well past their 0.5 s delay, play
    // neither of them.
    player.StopAll();
    EXPECT_EQ(player.QueuedCount(), 0u);
    for (int i = 0; i < 60; ++i)
        player.Update();
    EXPECT_EQ(Plays(), Log{"stopall"});
}

TEST_F(SoundPlayerTest, TheGamesPlayerForwardsPlaysAndSpeechAndTakesTimedCues)
{
    SoundPlayer* player = GetGameMusicPlayer();
    ASSERT_NE(player, nullptr);
    // A second call returns the same player instead of making another.
    EXPECT_EQ(GetGameMusicPlayer(), player);
    player->PlayOnce(30, 0.5f);
    player->PlayOnce(-1, 0.5f);
    player->PlaySpeechAfter(100, 0.0f, 1.0f);
    player->PlaySpeech(-1, 1.0f);
    TimedCueList cues;
    cues.Add(31, 0.5f);
    cues.Update(1.0f);
    // PlayOnce reaches PlayCue with its volume, while cue -1 reaches nothing in either call. The
    // timed cue's 0.5 s is passed by the 1 s update, so it plays at full volume.
    EXPECT_EQ(Plays(), (Log{"cue 30 50", "speech 100", "cue 31 100"}));
}

TEST_F(SoundPlayerTest, HandlePlaysOnlyWhileActiveAndNotFading)
{
    struct Case
    {
        uint32_t flags;
        float fadeOut;
        bool playing;
    } cases[] = {
        {CONTEXT_SOUND_ACTIVE, 0.0f, true},
        {CONTEXT_SOUND_ACTIVE, 0.5f, false},
        {0, 0.0f, false},
        {CONTEXT_SOUND_STARTED, 0.0f, false},
    };
    // Only an active sound with no fade-out counts as playing. Being started but not active does
    // not count.
    for (const Case& c : cases)
    {
        SoundHandle handle;
        EXPECT_FALSE(handle.IsPlaying());
        auto* sound = new ContextSound();
        sound->flags = c.flags;
        sound->fadeOut = c.fadeOut;
        sound->handle = 4;
        // Attach returns the handle value that is stored on the sound.
        EXPECT_EQ(handle.Attach(sound), 4);
        EXPECT_EQ(handle.GetSound(), sound);
        EXPECT_EQ(handle.IsPlaying(), c.playing) << c.flags << " " << c.fadeOut;
    }
}

TEST_F(SoundPlayerTest, WarningStartsOnceFromThreeQuartersAndStopsAtTheEnd)
{
    struct Step
    {
        float fraction;
        float stored;
        Log plays; // what this step asked of the audio
    } steps[] = {
        {0.5f, 0.5f, {}},          {0.8f, 0.8f, {"object 57", "volume 100"}}, {0.8f, 0.8f, {}},
        {0.6f, 0.6f, {}},                                                     // below 0.75 again: not stopped
        {1.5f, 1.0f, {"stop 30"}}, {0.9f, 0.9f, {"object 57", "volume 100"}}, // the old one fades: a new one
                                                                              // starts
        {-1.0f, 0.0f, {}},
    };
    {
        // The steps go through a base-class pointer. The local subclass only stubs Refresh.
        TimeLeftIndicator* indicator = nullptr;
        struct SpIndicator : TimeLeftIndicator
        {
            void Refresh() override {}
        } timer;
        indicator = &timer;
        for (const Step& s : steps)
        {
            const size_t before = Plays().size();
            // Crossing 0.75 starts cue 57, and it is not started again while it is still playing.
            // Dropping below 0.75 does not stop it. A fraction of 1.5 is clamped to 1 and stops it
            // with 30 fade frames, and because a fading sound no longer counts as playing, 0.9
            // starts a new one. A fraction of -1 is clamped to 0.
            indicator->SetFraction(s.fraction);
            EXPECT_EQ(indicator->GetFraction(), s.stored) << s.fraction;
            const Log now = Plays();
            EXPECT_EQ(Log(now.begin() + long(before), now.end()), s.plays) << s.fraction;
        }
        // The log is cleared here so that all that remains afterwards is whatever the indicator
        // does as it is destroyed.
        log.clear();
    }
    // The warning started at 0.9 is stopped with 30 fade frames when the indicator leaves scope.
    EXPECT_EQ(Plays(), Log{"stop 30"}) << "the indicator stops its warning as it goes";
}
