// The handler of the IQ test (play mode 4): the test's component in the loading sub-mode, which it
// never leaves by itself; the test's pages and scripts decide what follows.
#pragma once

#include <cstdint>

#include "game/core/PlayModes.h"
#include "game/flow/PlayModeHandler.h"

class IqTestPlayHandler : public PlayModeHandler
{
  public:
    static constexpr int32_t kPlayMode = kPlayModeIqTest;

    IqTestPlayHandler();

    // Game 2, sub-mode 1 entered at once.
    void Start() override;
    // The requested switch and the phase's update; a finished phase requests nothing.
    void Update(float dt) override;
};
