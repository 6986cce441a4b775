// Walking roaming.
#include "game/play/scenes/WalkAcrossMotion.h"

#include "game/play/Countdown.h"
#include "game/play/GameRandom.h"
#include "game/play/scenes/RoamingLimits.h"

namespace
{
constexpr float kWalkStretchLeft = -0.2f;
constexpr float kWalkStretchRight = 0.6f;
constexpr float kWalkStretchSpeed = 0.003f;
} // namespace

WalkAcrossMotion::WalkAcrossMotion(int32_t propIndex, int32_t direction, int32_t style)
    : PropMotion(propIndex, direction, style)
{
}

void WalkAcrossMotion::SetState(int32_t request)
{
    PropMotion::SetState(request);
    if (request == 1)
    {
        m_x = kRoamHiddenX;
        m_side = RandomChance(0.5f);
        SetState(2);
    }
    else if (request == 2)
    {
        m_wait = RandomFloatInRange(1.0f, 2.0f);
    }
}

void WalkAcrossMotion::Move(float dt)
{
    PropMotion::Move(dt);
    if (m_state != 2)
        return;
    if (CountdownStep(&m_wait, dt))
    {
        m_side = !m_side;
        m_x = m_side ? kWalkStretchRight : kWalkStretchLeft;
        m_speed = m_side ? -kWalkStretchSpeed : kWalkStretchSpeed;
        m_height = kRoamLow;
        m_stage = 0;
    }
}

void WalkAcrossMotion::IdleCurve(float dt, float out[6])
{
    const float frames = dt * 60.0f;
    switch (m_stage)
    {
    case 0:
        m_height += kRoamRiseSpeed * frames;
        if (m_height >= kRoamHigh)
        {
            m_height = kRoamHigh;
            m_stage = 1;
        }
        break;
    case 1:
        m_x += m_speed * frames;
        if (m_x < kWalkStretchLeft || m_x > kWalkStretchRight)
        {
            m_x = m_x < kWalkStretchLeft ? kWalkStretchLeft : kWalkStretchRight;
            m_stage = 2;
        }
        break;
    case 2:
        m_height -= kRoamRiseSpeed * frames;
        if (m_height <= kRoamLow)
        {
            m_height = kRoamLow;
            m_stage = 3;
        }
        break;
    default:
        m_x = kRoamHiddenX;
        break;
    }
    out[0] = m_x;
    out[1] = m_height;
    out[4] = m_speed > 0.0f ? 0.0f : 180.0f;
}
