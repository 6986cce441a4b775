// The handler of coach play (play mode 2): one game of ten questions at the coach tier's difficulty,
// its score and medal recorded at the end.
#pragma once

#include <cstdint>

#include "game/core/PlayModes.h"
#include "game/flow/PlayModeHandler.h"

class CoachHandler : public PlayModeHandler
{
  public:
    static constexpr int32_t kPlayMode = kPlayModeCoach;
    static constexpr int32_t kQuestions = 10;

    CoachHandler();

    // Ten questions in one run from counter 0, the player's score reset and the tier's difficulty set;
    // the introduction is entered at once.
    void Start() override;
    // Introduction, loading, questions, then the results with the run's records.
    void Update(float dt) override;
    // The points as the game's coach score at the tier, and the tier's medal on a win.
    virtual void OnRoundEnd();
};
