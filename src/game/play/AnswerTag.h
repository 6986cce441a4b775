// The tag over an answer: after the question it drops in on its string and shows, by the marker it
// carries, whether that answer was right.
#pragma once

#include <cstdint>

#include "game/play/AnswerCompanion.h"

class AnswerTag : public AnswerCompanion
{
  public:
    explicit AnswerTag(AnswerChoices* owner);

    virtual void Update(float dt, float clock);
    // Moves the position's string to the tag, or hides it at rest.
    virtual void Apply(int32_t index);
    // Records the position and whether its answer was right, and hangs the matching marker.
    virtual void Bind(int32_t positionId, bool correct);

    int32_t GetPositionId() const { return m_positionId; }
    bool IsCorrect() const { return m_correct != 0; }

  protected:
    void ComputePlaces() override;
    void OnArrive() override { m_phase = 0.0f; }

  private:
    uint8_t m_correct = 0;
    float m_phase = 0.0f;
};
