// The tag over an answer: after the question it drops in on its string and shows, by the marker it
// carries, whether that answer was right.
#pragma once

#include <cstdint>

#include "game/play/AnswerStand.h"
#include "kernel/qmTypes.h"

class AnswerChoices;

class AnswerTag
{
  public:
    explicit AnswerTag(AnswerChoices* owner);
    virtual ~AnswerTag() = default;
    AnswerTag(const AnswerTag&) = delete;
    AnswerTag& operator=(const AnswerTag&) = delete;

    virtual void Update(float dt, float clock);
    // Moves the position's string to the tag, or hides it at rest.
    virtual void Apply(int32_t index);
    // Records the position and whether its answer was right, and hangs the matching marker.
    virtual void Bind(int32_t positionId, bool correct);
    virtual void SetPlacement(int32_t rowOffset, float depth);
    // A request for 3 at rest, or for the state it is in, is ignored.
    virtual void SetState(int32_t state);
    virtual int32_t GetState() const { return m_state; }

    int32_t GetPositionId() const { return m_positionId; }
    bool IsCorrect() const { return m_correct != 0; }
    int32_t GetRowOffset() const { return m_rowOffset; }
    float GetDepth() const { return m_depth; }
    const Vec3& GetTarget() const { return m_target; }
    const Vec3& GetHome() const { return m_home; }
    const Vec3& GetCurrent() const { return m_current; }
    const Matrix44& GetTransform() const { return m_transform; }

  private:
    void ComputePlaces();

    AnswerChoices* m_owner;
    int32_t m_state = kAnswerCompanionRest;
    int32_t m_positionId = 0;
    uint8_t m_correct = 0;
    Vec3 m_home{};
    Vec3 m_target{};
    Vec3 m_current{};
    Matrix44 m_transform;
    int32_t m_rowOffset = 0;
    float m_depth = 0.0f;
    float m_swayPhase = 0.0f;
    float m_swayAmplitude = 0.0f;
    float m_weight = 1.0f;
    float m_delay = 0.0f;
    float m_phase = 0.0f;
};
