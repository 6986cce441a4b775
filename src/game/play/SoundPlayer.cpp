// The sound player and the game's one player.
#include "game/play/SoundPlayer.h"

#include <new>

#include "game/audio/GameAudio.h"
#include "game/audio/GameAudioHolder.h"
#include "game/play/GameScreen.h"
#include "game/audio/SoundHandle.h"
#include "game/core/TimedCueList.h"
#include "kernel/services/qkLog.h"

namespace
{
constexpr int32_t kStopFadeFrames = 30;

// Who holds the game's player; the second is never chosen, since nothing clears the selector.
struct GamePlayerRecord
{
    SoundPlayer* first;
    SoundPlayer* second;
    int32_t selector;
};
// With selector 1, GetGameMusicPlayer answers `first`, and `second` stays null.
GamePlayerRecord g_playerRecord = {nullptr, nullptr, 1};

// Installed as the timed cue list's player while the game player exists; each timed cue plays once
// at full volume.
void PlayTimedCue(int32_t cue)
{
    if (SoundPlayer* player = GetGameMusicPlayer())
        player->PlayOnce(cue, 1.0f);
}

// With no game screen the step is 0, so Update counts no queued delay down.
float FrameStep()
{
    GameScreenInterface* screen = GetGameScreen();
    return screen ? screen->GetFrameTime() : 0.0f;
}
} // namespace

// The volume is set on the handle only after the cue has started on it; with no audio, nothing
// happens.
void SoundPlayer::Play(int32_t cue, SoundHandle* handle, float volume)
{
    if (cue == kNoCue)
        return;
    GameAudio* audio = GetGameAudio();
    if (!audio)
        return;
    audio->PlayCueOnObject(cue, handle);
    audio->SetSoundVolume(handle, volume);
}

void SoundPlayer::PlayOnce(int32_t cue, float volume)
{
    SoundHandle handle;
    Play(cue, &handle, volume);
}

void SoundPlayer::PlayOnceAfter(int32_t cue, float delay, float volume)
{
    // Kind 1 sends the cue to PlayOnce when it falls due.
    QueueByKind(cue, delay, volume, 1);
}

void SoundPlayer::PlaySpeech(int32_t, float) {}

void SoundPlayer::PlaySpeechAfter(int32_t cue, float delay, float value)
{
    // Kind 0 sends the cue to PlaySpeech, which only the forwarding player makes audible.
    QueueByKind(cue, delay, value, 0);
}

void SoundPlayer::StopSound(SoundHandle* handle)
{
    if (GameAudio* audio = GetGameAudio())
        audio->StopSound(handle, kStopFadeFrames);
}

void SoundPlayer::StopAll()
{
    // The queue is emptied first so that no delayed cue starts on a later Update after everything
    // has stopped.
    m_queue.Clear();
    if (GameAudio* audio = GetGameAudio())
        audio->StopAll();
}

void SoundPlayer::PauseAll()
{
    if (GameAudio* audio = GetGameAudio())
        audio->PauseAll(15);
}

void SoundPlayer::ResumeAll()
{
    if (GameAudio* audio = GetGameAudio())
        audio->ResumeAll();
}

bool SoundPlayer::IsPlaying(const SoundHandle* handle) const
{
    return handle && handle->IsPlaying();
}

void SoundPlayer::Update()
{
    const float step = FrameStep();
    // Walks from the end so that EraseAt(i) only shifts entries already visited; for size 3 the
    // order is i = 2, 1, 0.
    for (uint32_t i = m_queue.Size(); i-- > 0;)
    {
        DelayedCue& record = m_queue.At(i);
        // Zero, negative and NaN delays fail the test and are skipped, and kSoundDelayUnset is
        // never counted down, so such entries wait until StopAll.
        if (!(record.delay > 0.0f) || record.delay == kSoundDelayUnset)
            continue;
        // Clamps at 0. A delay of 0.02 with a step of 0.033 becomes 0 and is due this frame; a
        // delay of 0.5 becomes 0.467.
        record.delay = record.delay > step ? record.delay - step : 0.0f;
        if (record.delay != 0.0f)
            continue;
        // Copied before the erase, because the reference does not outlive EraseAt.
        const DelayedCue due = record;
        m_queue.EraseAt(i);
        PlayByKind(due.cue, due.value, due.kind);
    }
    // The audio updates after this frame's due cues have started.
    if (GameAudio* audio = GetGameAudio())
        audio->Update();
}

void SoundPlayer::PlayByKind(int32_t cue, float value, int32_t kind)
{
    // Any nonzero kind plays as a sound; only 0 is speech.
    if (kind != 0)
        PlayOnce(cue, value);
    else
        PlaySpeech(cue, value);
}

void SoundPlayer::QueueByKind(int32_t cue, float delay, float value, int32_t kind)
{
    // A delay of 0, a negative delay or NaN plays at once.
    if (delay > 0.0f)
        m_queue.PushBack({cue, value, delay, kind});
    else
        PlayByKind(cue, value, kind);
}

void ForwardingSoundPlayer::PlayOnce(int32_t cue, float volume)
{
    if (cue == kNoCue)
        return;
    // The debug log's record of what was heard: runs without sound are checked by it.
    qkLog("sound player: cue %d\n", cue);
    // Played without a handle, so it cannot be stopped singly.
    if (GameAudio* audio = GetGameAudio())
        audio->PlayCue(cue, volume);
}

void ForwardingSoundPlayer::PlaySpeech(int32_t cue, float value)
{
    if (cue == kNoCue)
        return;
    // The value is not passed on to the audio.
    if (GameAudio* audio = GetGameAudio())
        audio->PlaySpeech(cue);
    (void)value;
}

SoundPlayer* GetGameMusicPlayer()
{
    // A failed allocation leaves `first` null, so the next call tries again.
    if (!g_playerRecord.first)
    {
        // The forwarding player: the base class's speech plays nothing, so every spoken cue would be
        // silent.
        g_playerRecord.first = new (std::nothrow) ForwardingSoundPlayer();
        g_playerRecord.selector = 1;
        if (g_playerRecord.first)
            SetTimedCuePlayer(PlayTimedCue);
    }
    return g_playerRecord.selector ? g_playerRecord.first : g_playerRecord.second;
}

void DestroyGameMusicPlayer()
{
    // Clearing the hook stops timed cues until a new player is made and installs it again.
    delete g_playerRecord.first;
    g_playerRecord.first = nullptr;
    SetTimedCuePlayer(nullptr);
}
