// What a model prop asks of the animated model of its node: clips by name hash, the phase of the clip in
// play and its speed. The actor's form is ActorPropAnimator; tests stand a fake in its place.
#pragma once

#include <cstdint>

class PropAnimator
{
  public:
    virtual ~PropAnimator() = default;
    virtual bool HasClip(uint32_t hash) = 0;
    // Starts the clip once, blended in over the seconds; false without such a clip.
    virtual bool Play(uint32_t hash, float blend) = 0;
    virtual void SetSpeed(float speed) = 0;
    // True while the clip in play is valid.
    virtual bool IsCurrentValid() = 0;
    // Progress 0..1 of the clip in play.
    virtual float GetPhase() = 0;
    virtual void SetPhase(float phase) = 0;
    // Seconds of the clip in play; 0 without one.
    virtual float GetDuration() = 0;
};
