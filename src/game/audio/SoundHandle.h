// A sound handle: the playing context sound the game audio attached to it, through which that one
// sound can be stopped or tested. Holds the reference the audio hands over and drops it when
// attached again or destroyed.
#pragma once

#include <cstdint>

#include "game/audio/GameAudio.h"

class SoundHandle : public GameSoundObject
{
  public:
    SoundHandle() = default;
    ~SoundHandle() override;
    SoundHandle(const SoundHandle&) = delete;
    SoundHandle& operator=(const SoundHandle&) = delete;

    ContextSound* GetSound() const override { return m_sound; }
    // Answers the sound's voice handle, -1 for none.
    int32_t Attach(ContextSound* sound) override;
    // A sound held, playing, and not fading out: a fading sound counts as not playing.
    bool IsPlaying() const;

  private:
    ContextSound* m_sound = nullptr;
};
