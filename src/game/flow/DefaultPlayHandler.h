// The handler of play mode 6, the mode the game starts in before a player chooses one: the current
// game in runs of the solo plan's lengths, introductions skipped, and the leave for the menus once its
// questions are done.
#pragma once

#include <cstdint>

#include "game/core/PlayModes.h"
#include "game/flow/PlayModeHandler.h"

class GamePlayerBase;
struct ProfileSaveRecord;

class DefaultPlayHandler : public PlayModeHandler
{
  public:
    static constexpr int32_t kPlayMode = kPlayModeStartUp;

    DefaultPlayHandler();

    // Takes the active player and the profile, resets the score, sets the target of the player's level
    // and the current game's run in the state, and enters loading (1) at once.
    void Start() override;
    // The current phase's Exit; then the run's game is prepared.
    void Stop() override;
    // The requested switch, the phase's update and, when it finished, the next sub-mode of the run.
    void Update(float dt) override;

    int32_t GetPosition() const { return m_position; }

  private:
    int32_t m_position = 0;
    ProfileSaveRecord* m_profile = nullptr;
    GamePlayerBase* m_player = nullptr;
    int32_t m_gameId = 0;
    int32_t m_questionCount = 0;
    int32_t m_level = 0;
};
