// korvo's audio levels: the framework's four levels, taken as master, effects, music and speech, applied
// to the sound layer whenever they change.
#pragma once

#include "framework/mode/AudioLevelsManager.h"

// The Global mode's audio levels manager in korvo. Its second listener on CoreChannel hears
// OptionValuesChanged after the manager's own, so the levels it applies are the stored (clamped) ones.
// Main thread only.
class GameAudioLevels : public AudioLevelsManager
{
  public:
    explicit GameAudioLevels(CFMode* owner);
    ~GameAudioLevels() override;

    // Effects x master on the sample master volume (0..255); music and speech x master on the stream
    // groups "streams_group" and "speech_group" (0..127), made when missing and the sound is on.
    void ApplyLevels() const;

    EventListener* gameListener = nullptr;
};

// Installs GameAudioLevels as the Global mode's audio levels manager.
void InstallGameAudioLevels();
