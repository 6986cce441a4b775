// Smoothed value: speed restarts whenever the target crosses to the other side.
#include "animgraph/SmoothedValue.h"

void SmoothedValue::Init(float x)
{
    value = x;
    startSpeed = 0.005f;
    speed = startSpeed;
    acceleration = 0.1f;
    direction = 2;
}

void SmoothedValue::Update(float dt, float target)
{
    const int32_t d = target > value ? -1 : (target < value ? 1 : 0);
    if (d != direction)
    {
        speed = dt * 0.005f;
        direction = d;
    }
    if (target + speed < value)
        value -= speed;
    else if (value < target - speed)
        value += speed;
    else
        value = target;
    speed += dt * 0.1f;
}
