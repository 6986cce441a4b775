// Walking roaming.
#include "game/play/scenes/WalkAcrossMotion.h"


namespace
{
// The stretch is 0.8 units wide, so at kWalkStretchSpeed per 60 Hz frame a walk takes about 267
// frames, roughly 4.4 seconds.
constexpr float kWalkStretchLeft = -0.2f;
constexpr float kWalkStretchRight = 0.6f;
constexpr float kWalkStretchSpeed = 0.003f;
} // namespace

WalkAcrossMotion::WalkAcrossMotion(int32_t propIndex, int32_t direction, int32_t style)
    : RoamingMotion(propIndex, direction, style, 2.0f, true)
{
}

void WalkAcrossMotion::StartRun()
{
    // m_side flips first, so a true side starts at the right end walking left, and the next run
    // starts at the left.
    m_side = !m_side;
    m_x = m_side ? kWalkStretchRight : kWalkStretchLeft;
    m_speed = m_side ? -kWalkStretchSpeed : kWalkStretchSpeed;
    // Starting low with stage 0 makes the prop rise in place before it walks.
    m_height = kRoamLow;
    m_stage = 0;
}

void WalkAcrossMotion::IdleCurve(float dt, float out[6])
{
    const float frames = dt * 60.0f;
    switch (m_stage)
    {
    case 0:
        if (Rise(frames))
            m_stage = 1;
        break;
    case 1:
        m_x += m_speed * frames;
        if (m_x < kWalkStretchLeft || m_x > kWalkStretchRight)
        {
            // Overshooting snaps the prop to the end it crossed, so it sinks exactly at the edge
            // of the stretch.
            m_x = m_x < kWalkStretchLeft ? kWalkStretchLeft : kWalkStretchRight;
            m_stage = 2;
        }
        break;
    case 2:
        if (Sink(frames))
            m_stage = 3;
        break;
    default:
        // Stage 3 holds the prop hidden until StartRun begins another run.
        m_x = kRoamHiddenX;
        break;
    }
    out[0] = m_x;
    out[1] = m_height;
    // Facing follows the sign of the speed: a leftward walk turns 180.
    out[4] = m_speed > 0.0f ? 0.0f : 180.0f;
}
