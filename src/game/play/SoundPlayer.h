// The sound player: starts and stops the play code's cues through the game audio and keeps a queue of
// cues to play some seconds from now. ForwardingSoundPlayer is the game's own player: its plays go
// straight to the audio's cue and speech plays. Main thread only.
#pragma once

#include <cstdint>

#include "game/core/VectorArray.h"

class GameAudio;
class SoundHandle;

constexpr float kSoundDelayUnset = 2147483648.0f;

struct DelayedCue
{
    int32_t cue;
    float value;  // volume of a play, the value passed on for speech
    float delay;  // seconds still to wait
    int32_t kind; // 1 play, 0 speech
};

class SoundPlayer
{
  public:
    SoundPlayer() = default;
    virtual ~SoundPlayer() = default;
    SoundPlayer(const SoundPlayer&) = delete;
    SoundPlayer& operator=(const SoundPlayer&) = delete;

    // Cue -1 does nothing, not even the volume.
    virtual void Play(int32_t cue, SoundHandle* handle, float volume);
    // Through a handle of its own, released at once: the sound plays to its end.
    virtual void PlayOnce(int32_t cue, float volume);
    // A delay above 0 queues; otherwise plays at once.
    virtual void PlayOnceAfter(int32_t cue, float delay, float volume);
    // Nothing in this class.
    virtual void PlaySpeech(int32_t cue, float value);
    virtual void PlaySpeechAfter(int32_t cue, float delay, float value);
    // A fade of 30 frames.
    virtual void StopSound(SoundHandle* handle);
    // Empties the queue, then stops every sound.
    virtual void StopAll();
    virtual void PauseAll();
    virtual void ResumeAll();
    virtual bool IsPlaying(const SoundHandle* handle) const;
    // Counts the queued delays down by the game screen's frame time and starts those that are due,
    // last queued first; then the audio's update.
    virtual void Update();

    void PlayByKind(int32_t cue, float value, int32_t kind);
    void QueueByKind(int32_t cue, float delay, float value, int32_t kind);

    uint32_t QueuedCount() const { return m_queue.Size(); }

  private:
    VectorArray<DelayedCue> m_queue;
};

class ForwardingSoundPlayer final : public SoundPlayer
{
  public:
    void PlayOnce(int32_t cue, float volume) override;
    void PlaySpeech(int32_t cue, float value) override;
};

// The game's one sound player, a ForwardingSoundPlayer made on first use; null only when it could not
// be made. Its Update runs once per frame.
SoundPlayer* GetGameMusicPlayer();
// Deletes the player; the next GetGameMusicPlayer makes a new one.
void DestroyGameMusicPlayer();
