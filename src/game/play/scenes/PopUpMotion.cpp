// Pop-up roaming.
#include "game/play/scenes/PopUpMotion.h"

#include "game/play/Countdown.h"
#include "game/play/GameRandom.h"
#include "game/play/scenes/RoamingLimits.h"

namespace
{
constexpr float kPopUpTurnSeconds = 0.5f;
const float kPopUpPlaces[3] = {0.5f, -0.15f, -0.8f};
} // namespace

PopUpMotion::PopUpMotion(int32_t propIndex, int32_t direction, int32_t style)
    : PropMotion(propIndex, direction, style)
{
}

void PopUpMotion::SetState(int32_t request)
{
    PropMotion::SetState(request);
    if (request == 1)
    {
        m_x = kRoamHiddenX;
        SetState(2);
    }
    else if (request == 2)
    {
        m_wait = RandomFloatInRange(1.0f, 2.0f);
    }
}

void PopUpMotion::Move(float dt)
{
    PropMotion::Move(dt);
    if (m_state != 2)
        return;
    if (CountdownStep(&m_wait, dt))
    {
        m_x = kPopUpPlaces[RandomBelow(3)];
        m_height = kRoamLow;
        EnterStage(0);
    }
}

void PopUpMotion::EnterStage(int32_t stage)
{
    m_stage = stage;
    if (stage == 1)
    {
        m_turnsLeft = RandomInRange(3, 6);
        m_turnTimer = kPopUpTurnSeconds;
    }
    else if (stage == 3)
    {
        m_wait = RandomFloatInRange(1.0f, 2.0f);
    }
}

void PopUpMotion::IdleCurve(float dt, float out[6])
{
    const float frames = dt * 60.0f;
    float turn = 0.0f;
    switch (m_stage)
    {
    case 0:
        m_height += kRoamRiseSpeed * frames;
        if (m_height >= kRoamHigh)
        {
            m_height = kRoamHigh;
            EnterStage(1);
        }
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
        m_height -= kRoamRiseSpeed * frames;
        if (m_height <= kRoamLow)
        {
            m_height = kRoamLow;
            EnterStage(3);
        }
        break;
    default:
        m_x = kRoamHiddenX;
        break;
    }
    out[0] = m_x;
    out[1] = m_height;
    out[4] = turn;
}
