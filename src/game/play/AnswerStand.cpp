// Answer stands: one per answer position, rising under the selected answer.
#include "game/play/AnswerStand.h"

#include "game/play/AnswerChoices.h"
#include "kernel/qmMatrix34.h"

AnswerStand::AnswerStand(AnswerChoices* owner) : m_owner(owner)
{
    qmMatrix44Identity(m_transform);
}

void AnswerStand::Update(float, float) {}
void AnswerStand::Apply(int32_t) {}

void AnswerStand::SetState(int32_t state)
{
    if (state == m_state || (state == kAnswerCompanionLeaving && m_state == kAnswerCompanionRest))
        return;
    m_state = state;
}

void AnswerStand::SetPlacement(int32_t rowOffset, float depth)
{
    m_rowOffset = rowOffset;
    m_depth = depth;
}

void AnswerStand::ComputePlaces() {}
