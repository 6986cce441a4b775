// korvo's audio levels: the framework's four levels, taken as master, effects, music and speech, handed
// to the game audio whenever they change.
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

    // The game audio's master, music, effects and speech volumes, in that order; nothing without one.
    void ApplyLevels() const;

    EventListener* gameListener = nullptr;
};

// Installs GameAudioLevels as the Global mode's audio levels manager.
void InstallGameAudioLevels();
