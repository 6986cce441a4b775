// A clip's play state: phase, time and loops of one clip played looping, once, counted or at a set phase.
#pragma once

#include <cstdint>

// Clip positions are in 1/1024 frame; 60 frames a second.
constexpr float kClipUnitsToSeconds = 0.000016276043f;

enum : int32_t
{
    ANIM_PLAY_LOOP = 0,
    ANIM_PLAY_ONCE = 1,
    ANIM_PLAY_MANUAL = 2,
    ANIM_PLAY_COUNTED = 3,
};

struct AnimStepResult
{
    uint32_t advanced = 0;
    float previousPhase = 0.0f;
    float newPhase = 0.0f;
    float unclampedPhase = 0.0f;
    int32_t wraps = 0;
};

// The start and end of a clip (an actor's animation record); 0 without one.
int32_t ClipStart(const uint8_t* clip);
int32_t ClipEnd(const uint8_t* clip);
float ClipLengthSeconds(const uint8_t* clip);
// start + trunc((end - start) x phase); 0 without a clip.
int32_t ClipTimeAtPhase(const uint8_t* clip, float phase);
// The phase from which seconds remain to the clip's end: max(0, L - seconds) / L; 0 for a clip under 1 unit.
float RemainingFraction(const uint8_t* clip, float seconds);
float PhaseRateForSeconds(float seconds);
float SecondsAtPhase(const uint8_t* clip, float phase);
// Where in a step the clip ended: 1 when it did not.
float CrossingFraction(const AnimStepResult& result, int32_t playMode);

struct AnimPlayState
{
    const uint8_t* clip = nullptr;
    int32_t time = 0;
    int32_t previousTime = 0;
    float phaseRate = 0.0f;
    float phase = 0.0f;
    int32_t loopsLeft = 0;
    int32_t mode = ANIM_PLAY_LOOP;
    uint32_t playing = 1;

    void Init(const uint8_t* clip, int32_t loopCount, int32_t mode);
    // Does not restart a stopped state.
    void SetPhase(float p);
    // step in time units at speed 1 (phase += step x rate); endThreshold: a phase above it snaps to 1.
    void Advance(AnimStepResult& result, float step, float endThreshold);
    void CopyFrom(const AnimPlayState& other) { *this = other; }
};

// Counts the wraps of a phase moved to e: the new phase in [0, 1] and the wraps (no loop limit).
void WrapPhase(float e, float endThreshold, float& newPhase, int32_t& wraps);
