// Answer tags: after the question each drops in over its answer and shows whether it was right.
#include "game/play/AnswerTag.h"

#include "game/play/AnswerChoices.h"
#include "kernel/qmMatrix34.h"

AnswerTag::AnswerTag(AnswerChoices* owner) : m_owner(owner)
{
    qmMatrix44Identity(m_transform);
}

void AnswerTag::Update(float, float) {}
void AnswerTag::Apply(int32_t) {}

void AnswerTag::Bind(int32_t positionId, bool correct)
{
    m_positionId = positionId;
    m_correct = correct ? 1 : 0;
}

void AnswerTag::SetPlacement(int32_t rowOffset, float depth)
{
    m_rowOffset = rowOffset;
    m_depth = depth;
}

void AnswerTag::SetState(int32_t state)
{
    if (state == m_state || (state == kAnswerCompanionLeaving && m_state == kAnswerCompanionRest))
        return;
    m_state = state;
}

void AnswerTag::ComputePlaces() {}
