// Pop-up roaming.
#include "game/play/scenes/PopUpMotion.h"

#include "game/core/Countdown.h"
#include "game/core/GameRandom.h"

namespace
{
constexpr float kPopUpTurnSeconds = 0.5f;
// StartRun picks one of these x positions with RandomBelow(3).
const float kPopUpPlaces[3] = {0.5f, -0.15f, -0.8f};
} // namespace

PopUpMotion::PopUpMotion(int32_t propIndex, int32_t direction, int32_t style)
    : RoamingMotion(propIndex, direction, style, 2.0f, false)
{
}

void PopUpMotion::StartRun()
{
    // Each run starts at the ground line, so stage 0 rises from hidden.
    m_x = kPopUpPlaces[RandomBelow(3)];
    m_height = kRoamLow;
    EnterStage(0);
}

void PopUpMotion::EnterStage(int32_t stage)
{
    m_stage = stage;
    if (stage == 1)
    {
        // The parity of m_turnsLeft sets the facing in stage 1. Each half-second tick lowers it by
        // one, so the prop flips between 180 and 0 until the count reaches zero.
        m_turnsLeft = RandomInRange(3, 6);
        m_turnTimer = kPopUpTurnSeconds;
    }
    else if (stage == 3)
    {
        // This is the shared wait that RoamingMotion::Move counts down in state 2 before calling
        // StartRun again.
        m_wait = RandomFloatInRange(1.0f, 2.0f);
    }
}

void PopUpMotion::IdleCurve(float dt, float out[6])
{
    // Converts seconds to 1/60 s frames because kRoamRiseSpeed is per frame. At dt = 1/30, frames
    // = 2, so a climb from -0.6 to 0 takes 40 calls.
    const float frames = dt * 60.0f;
    float turn = 0.0f;
    switch (m_stage)
    {
    case 0:
        if (Rise(frames))
            EnterStage(1);
        break;
    case 1:
        turn = (m_turnsLeft & 1) != 0 ? 180.0f : 0.0f;
        if (CountdownStep(&m_turnTimer, dt))
        {
            --m_turnsLeft;
            if (m_turnsLeft <= 0)
                EnterStage(2);
            else
                m_turnTimer = kPopUpTurnSeconds;
        }
        break;
    case 2:
        if (Sink(frames))
            EnterStage(3);
        break;
    default:
        // While hidden between runs, the prop is parked far off screen.
        m_x = kRoamHiddenX;
        break;
    }
    out[0] = m_x;
    out[1] = m_height;
    out[4] = turn;
}
