// A value that chases its target with a speed that grows while the direction holds.
#pragma once

#include <cstdint>

class SmoothedValue
{
  public:
    virtual ~SmoothedValue() = default;
    virtual void Init(float x);
    // Moves towards target by the current speed (landing exactly when within it), then speeds up.
    virtual void Update(float dt, float target);

    float startSpeed = 0.0f;
    float acceleration = 0.0f;
    float value = 0.0f;
    float speed = 0.0f;
    int32_t direction = 0; // -1, 0 or 1; 2 after Init: none yet
};
