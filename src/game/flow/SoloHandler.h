// The handler of solo play (play mode 0): one level of ten planned questions, walked in runs of one
// game at a time with each game's introduction once per level, and the level's result recorded at
// its end.
#pragma once

#include <cstdint>

#include "game/core/PlayModes.h"
#include "game/flow/PlayModeHandler.h"
#include "game/flow/SoloLevelFlow.h"

class GamePlayerBase;
struct ProfileSaveRecord;

class SoloHandler : public PlayModeHandler
{
  public:
    static constexpr int32_t kPlayMode = kPlayModeSolo;

    SoloHandler();

    // Takes the active player and the profile, sets the level up from its plan and enters its first
    // game's introduction at once.
    void Start() override;
    // The current phase's Exit; then the games of the player's level are prepared.
    void Stop() override;
    // The requested switch, the phase's update and, when it finished, the next sub-mode of the plan.
    void Update(float dt) override;
    // The level's score into the profile, and the next level unlocked on a pass.
    virtual void OnRoundEnd();

    const SoloLevelProgress& GetProgress() const { return m_progress; }

  private:
    ProfileSaveRecord* m_profile = nullptr;
    GamePlayerBase* m_player = nullptr;
    SoloLevelProgress m_progress;
};
