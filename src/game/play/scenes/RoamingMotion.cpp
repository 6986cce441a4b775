// The roaming motions' shared wait and climb.
#include "game/play/scenes/RoamingMotion.h"

#include "game/core/Countdown.h"
#include "game/core/GameRandom.h"

RoamingMotion::RoamingMotion(int32_t propIndex, int32_t direction, int32_t style, float longestWait,
                             bool drawsSide)
    : PropMotion(propIndex, direction, style), m_longestWait(longestWait), m_drawsSide(drawsSide)
{
}

void RoamingMotion::SetState(int32_t request)
{
    PropMotion::SetState(request);
    // Putting the prop in place hides it off screen, optionally draws a side, then re-enters
    // SetState with 2 so the wait is drawn as well.
    if (request == 1)
    {
        m_x = kRoamHiddenX;
        if (m_drawsSide)
            m_side = RandomChance(0.5f);
        SetState(2);
    }
    else if (request == 2)
    {
        // Draws a wait from 1 s up to m_longestWait; PopUpMotion passes 2.0.
        m_wait = RandomFloatInRange(1.0f, m_longestWait);
    }
}

void RoamingMotion::Move(float dt)
{
    PropMotion::Move(dt);
    // The wait only counts down in state 2. StartRun fires each time CountdownStep reports it
    // finished.
    if (m_state == 2 && CountdownStep(&m_wait, dt))
        StartRun();
}

bool RoamingMotion::Rise(float frames)
{
    // Clamps at the top so an overshoot of a large step never leaves the height above kRoamHigh.
    m_height += kRoamRiseSpeed * frames;
    if (m_height < kRoamHigh)
        return false;
    m_height = kRoamHigh;
    return true;
}

bool RoamingMotion::Sink(float frames)
{
    m_height -= kRoamRiseSpeed * frames;
    if (m_height > kRoamLow)
        return false;
    m_height = kRoamLow;
    return true;
}
