// The stand under an answer position: it rises under the selected answer and sinks away again, carrying
// that position's pointer stick and arrow.
#pragma once

#include <cstdint>

#include "game/play/AnswerCompanion.h"

class AnswerStand : public AnswerCompanion
{
  public:
    explicit AnswerStand(AnswerChoices* owner);

    virtual void Update(float dt, float clock);
    // Moves the position's pointer stick and arrow to the stand, or hides them at rest.
    virtual void Apply(int32_t index);
    virtual void SetSlotNumber(int32_t slot) { m_positionId = slot; }

    int32_t GetSlotNumber() const { return m_positionId; }
    void SetDepth(float depth) { m_depth = depth; }

  protected:
    void ComputePlaces() override;
    void OnArrive() override { m_landing = 0; }

  private:
    int32_t m_landing = 0;
};
