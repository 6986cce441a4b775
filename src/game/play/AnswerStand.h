// The stand under an answer position: it rises under the selected answer and sinks away again, carrying
// that position's pointer stick and arrow.
#pragma once

#include <cstdint>

#include "kernel/qmTypes.h"

class AnswerChoices;

// Companion states (stands and tags).
constexpr int32_t kAnswerCompanionRest = 0;
constexpr int32_t kAnswerCompanionArriving = 1;
constexpr int32_t kAnswerCompanionWaiting = 2;
constexpr int32_t kAnswerCompanionLeaving = 3;

class AnswerStand
{
  public:
    explicit AnswerStand(AnswerChoices* owner);
    virtual ~AnswerStand() = default;
    AnswerStand(const AnswerStand&) = delete;
    AnswerStand& operator=(const AnswerStand&) = delete;

    virtual void Update(float dt, float clock);
    // Moves the position's pointer stick and arrow to the stand, or hides them at rest.
    virtual void Apply(int32_t index);
    virtual void SetSlotNumber(int32_t slot) { m_positionId = slot; }
    // A request for 3 at rest, or for the state it is in, is ignored.
    virtual void SetState(int32_t state);
    virtual int32_t GetState() const { return m_state; }
    virtual void SetPlacement(int32_t rowOffset, float depth);

    int32_t GetSlotNumber() const { return m_positionId; }
    int32_t GetRowOffset() const { return m_rowOffset; }
    float GetDepth() const { return m_depth; }
    void SetDepth(float depth) { m_depth = depth; }
    const Vec3& GetTarget() const { return m_target; }
    const Vec3& GetHome() const { return m_home; }
    const Vec3& GetCurrent() const { return m_current; }
    const Matrix44& GetTransform() const { return m_transform; }

  private:
    void ComputePlaces();

    AnswerChoices* m_owner;
    int32_t m_state = kAnswerCompanionRest;
    int32_t m_positionId = 0;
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
    int32_t m_landing = 0;
};
