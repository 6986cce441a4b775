// What an answer position's stand and tag share: the four companion states, the places they move
// between and the row and depth they are placed at.
#pragma once

#include <cstdint>

#include "kernel/qmTypes.h"

class AnswerChoices;

// Companion states (stands and tags).
constexpr int32_t kAnswerCompanionRest = 0;
constexpr int32_t kAnswerCompanionArriving = 1;
constexpr int32_t kAnswerCompanionWaiting = 2;
constexpr int32_t kAnswerCompanionLeaving = 3;

class AnswerCompanion
{
  public:
    // The sway's amplitude is drawn between the two values, its phase between 0 and 90.
    AnswerCompanion(AnswerChoices* owner, float swayMin, float swayMax);
    virtual ~AnswerCompanion() = default;
    AnswerCompanion(const AnswerCompanion&) = delete;
    AnswerCompanion& operator=(const AnswerCompanion&) = delete;

    // A request for 3 at rest, or for the state it is in, is ignored; once arrived it waits until it is
    // sent away.
    virtual void SetState(int32_t state);
    virtual int32_t GetState() const { return m_state; }
    virtual void SetPlacement(int32_t rowOffset, float depth);

    int32_t GetRowOffset() const { return m_rowOffset; }
    float GetDepth() const { return m_depth; }
    const Vec3& GetTarget() const { return m_target; }
    const Vec3& GetHome() const { return m_home; }
    const Vec3& GetCurrent() const { return m_current; }
    const Matrix44& GetTransform() const { return m_transform; }

  protected:
    // Home and target for the current position and placement.
    virtual void ComputePlaces() = 0;
    // The companion's own motion restarts as it sets off.
    virtual void OnArrive() = 0;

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
};
