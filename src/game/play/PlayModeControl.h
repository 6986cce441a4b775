// What the game event controller asks of the play-mode controller: round and play starts and stops by
// pending command, and the play input switch.
#pragma once

#include <cstdint>

// Pending commands: processed at once by whoever sets them.
constexpr int32_t kPlayPendingNone = 0;
constexpr int32_t kPlayPendingStart = 1;
constexpr int32_t kPlayPendingRestart = 2;
constexpr int32_t kPlayPendingStop = 3;

class PlayModeControl
{
  public:
    virtual ~PlayModeControl() = default;
    virtual void Stop() = 0;
    virtual void ResetRound() = 0;
    virtual void StopRound() = 0;
    // 1 start, 2 stop then start, 3 stop; any value is cleared.
    virtual void ProcessPending() = 0;
    virtual void SetPending(int32_t command) = 0;
    virtual void SetPlayInput(bool on) = 0;
};
