/*
 * Builds a companion with an identity transform and a random sway phase and amplitude, and runs
 * its state changes: a request to arrive recomputes its places through the subclass, puts it back
 * at home if it was at rest, and restarts the subclass's own motion before the new state is
 * stored.
 */
#include "game/play/AnswerCompanion.h"

#include "game/core/GameRandom.h"
#include "kernel/qmMatrix34.h"

AnswerCompanion::AnswerCompanion(AnswerChoices* owner, float swayMin, float swayMax) : m_owner(owner)
{
    qmMatrix44Identity(m_transform);
    m_swayPhase = RandomFloatInRange(0.0f, 90.0f);
    m_swayAmplitude = RandomFloatInRange(swayMin, swayMax);
}

void AnswerCompanion::SetState(int32_t state)
{
    if (state == m_state || (state == kAnswerCompanionLeaving && m_state == kAnswerCompanionRest) ||
        (state == kAnswerCompanionArriving && m_state == kAnswerCompanionWaiting))
        return;
    if (state == kAnswerCompanionArriving)
    {
        ComputePlaces();
        if (m_state == kAnswerCompanionRest)
            m_current = m_home;
        m_weight = 1.0f;
        OnArrive();
    }
    m_state = state;
}

void AnswerCompanion::SetPlacement(int32_t rowOffset, float depth)
{
    m_rowOffset = rowOffset;
    m_depth = depth;
}
