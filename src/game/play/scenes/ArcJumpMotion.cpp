// Arc-jump roaming.
#include "game/play/scenes/ArcJumpMotion.h"

#include <cmath>

#include "game/core/Countdown.h"
#include "game/core/GameRandom.h"
#include "game/play/scenes/RoamingMotion.h"

namespace
{
constexpr float kArcPi = 3.14159265f;
constexpr float kAngleSpeed = 1.0471976f; // half a turn in three seconds
constexpr float kJumpStart = 1.4f;
constexpr float kJumpSpeed = 0.4f; // layout units per radian
constexpr float kJumpHeight = 0.25f;
} // namespace

ArcJumpMotion::ArcJumpMotion(int32_t propIndex, int32_t direction, int32_t style)
    : PropMotion(propIndex, direction, style)
{
}

void ArcJumpMotion::SetState(int32_t request)
{
    PropMotion::SetState(request);
    // Request 1 starts a new jump: the prop goes to the hidden x, the arc angle restarts, and
    // state 2 is entered through this method, so the base class sees it too and a wait of 1 to 1.5
    // is drawn.
    if (request == 1)
    {
        m_startX = kRoamHiddenX;
        m_angle = 0.0f;
        SetState(2);
    }
    else if (request == 2)
    {
        m_wait = RandomFloatInRange(1.0f, 1.5f);
    }
}

void ArcJumpMotion::Move(float dt)
{
    PropMotion::Move(dt);
    if (m_state != 2)
        return;
    // When the wait runs out, a coin toss picks the side: from the left the start is -1.4 moving
    // right at 0.4, otherwise it is 1.4 moving left.
    if (CountdownStep(&m_wait, dt))
    {
        const bool fromLeft = RandomChance(0.5f);
        m_startX = fromLeft ? -kJumpStart : kJumpStart;
        m_speed = fromLeft ? kJumpSpeed : -kJumpSpeed;
    }
}

void ArcJumpMotion::IdleCurve(float dt, float out[6])
{
    // The angle is capped at pi, so the arc stops at its end. From the left, an angle of pi/2
    // gives x -0.77 and height 0.25.
    m_angle = std::fmin(m_angle + kAngleSpeed * dt, kArcPi);
    out[0] = m_startX + m_speed * m_angle;
    out[1] = kJumpHeight * std::sin(m_angle);
    // Faces 0 degrees when moving right and 180 otherwise.
    out[4] = m_speed > 0.0f ? 0.0f : 180.0f;
}
