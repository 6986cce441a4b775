// One answer on screen: a text answer written on its position stick, or a model answer with a prop of its
// own. It moves into its place on the answer-slot board, hops while it waits, rises while selected,
// spins or shakes when picked and moves out again. The answer-choice set owns it.
#pragma once

#include <cstdint>
#include <string>

#include "game/core/VectorArray.h"
#include "kernel/qmTypes.h"

class AnswerBox;
class AnswerChoices;

// Item states.
constexpr int32_t kAnswerItemRest = 0;
constexpr int32_t kAnswerItemArriving = 1;
constexpr int32_t kAnswerItemReady = 2;
constexpr int32_t kAnswerItemDeparting = 3;
constexpr int32_t kAnswerItemSpin = 4;
constexpr int32_t kAnswerItemShake = 5;

constexpr float kAnswerPositionUnset = 2147483648.0f;

class AnswerItem
{
  public:
    // A text answer: kind 0, cue 54.
    AnswerItem(const std::u16string& text, float textScale);
    // A model answer: kind 1; the item owns the prop.
    AnswerItem(AnswerBox* prop, int32_t soundCue);
    virtual ~AnswerItem();
    AnswerItem(const AnswerItem&) = delete;
    AnswerItem& operator=(const AnswerItem&) = delete;

    // The set whose layout, mode and styles the item follows; not owned.
    void SetOwner(AnswerChoices* owner) { m_owner = owner; }
    AnswerChoices* GetOwner() const { return m_owner; }

    // False unless ready or the set is in the pop-up mode; generous widens the box by 0.05.
    virtual bool HitTest(int32_t playerNumber, bool generous);
    virtual void Update(float dt);
    virtual void Draw();
    virtual void UpdateRest();
    virtual void UpdateArrival(float dt);
    virtual void UpdateReady(float dt);
    virtual void UpdateDeparture(float dt);

    // Requests equal to the state, 3 at rest and 1 when ready are ignored.
    void SetState(int32_t state);
    int32_t GetState() const { return m_state; }
    float GetTimeInState() const { return m_timeInState; }
    void Reset(float textScale, int32_t soundCue);

    int32_t GetPositionId() const { return m_positionId; }
    void SetPositionId(int32_t id) { m_positionId = id; }
    void SetAnswerIndex(int32_t index, int32_t positionId);
    void SwapPositionIds(AnswerItem* other);
    int32_t GetAnswerIndex() const { return m_answerIndex; }
    int32_t GetSoundCue() const { return m_soundCue; }
    int32_t GetKind() const { return m_kind; }
    const std::u16string& GetText() const { return m_text; }
    float GetTextScale() const { return m_textScale; }

    void SetPlacement(int32_t rowOffset, float depth);
    int32_t GetRowOffset() const { return m_rowOffset; }
    float GetDepth() const { return m_depth; }

    void SetPinned(bool pinned) { m_pinned = pinned ? 1 : 0; }
    bool IsPinned() const { return m_pinned != 0; }
    void ClearVisible() { m_visible = 0; }
    bool IsVisible() const { return m_visible != 0; }
    void SetWrongMark() { m_wrongMark = 1; }
    void ClearWrongMark() { m_wrongMark = 0; }
    bool HasWrongMark() const { return m_wrongMark != 0; }
    void AddExpectedPosition(int32_t n) { m_expected.PushBack(n); }
    bool HasExpectedPositions() const { return m_expected.Size() != 0; }
    // n is on the item's own list, pinned or not.
    bool ListsPosition(int32_t n);
    // Pinned: any number once it has one; otherwise n must be listed.
    bool AcceptsPosition(int32_t n);
    // At least 0.25 s at rest or ready.
    bool IsSettled() const;

    // The target position projected to pixels by the set's view.
    Vec3 GetScreenPosition();
    const Vec3& GetTarget() const { return m_target; }
    const Vec3& GetHome() const { return m_home; }
    const Vec3& GetCurrent() const { return m_current; }
    const Matrix44& GetTransform() const { return m_transform; }
    // Places the target directly (tests and free placements); the next state change recomputes it.
    void SetTarget(const Vec3& target) { m_target = target; }
    int32_t GetLandingFlag() const { return m_landing; }
    // The stick the item moves, from the answer object table.
    AnswerBox* PositionStick();
    // The prop the item shows: its own, or the answer box of its answer.
    AnswerBox* DisplayedBox();

  protected:
    int32_t Layout() const;
    int32_t ArrivalStyle() const;
    // Target and home from the set's layout, the item count and the position id.
    void ComputePlaces();
    void BuildTransform();
    void EnterReady();
    // Cue 49 when the landing flag was raised in this update.
    void PlayLandingCue();
    void AttachProp();
    void DetachProp();
    void ArrivePoppingUp(float dt);
    void ArriveSwinging(float dt);
    void ArriveRising(float dt);
    void ArriveSliding(float dt);
    void RisePosition(float e);
    void DepartDropping(float dt);
    void DepartSwinging(float dt);
    void DepartRising(float dt);
    void DepartSliding(float dt);
    void UpdateSpin();
    void UpdateShake();

    AnswerChoices* m_owner = nullptr;
    int32_t m_state = kAnswerItemRest;
    float m_timeInState = 0.0f;
    int32_t m_positionId = 0;
    int32_t m_answerIndex = 0;
    Vec3 m_home{kAnswerPositionUnset, kAnswerPositionUnset, kAnswerPositionUnset};
    Vec3 m_target{kAnswerPositionUnset, kAnswerPositionUnset, kAnswerPositionUnset};
    Vec3 m_current{kAnswerPositionUnset, kAnswerPositionUnset, kAnswerPositionUnset};
    Matrix44 m_transform;
    int32_t m_rowOffset = 0;
    float m_depth = 0.0f;
    float m_phase = 0.0f;
    float m_delay = 0.0f;
    float m_weight = 1.0f;
    float m_hopPhase = 0.0f;
    float m_hopWeight = 0.0f;
    int32_t m_direction = 1;
    float m_hopTimer = 0.0f;
    float m_wobble = 0.0f;
    float m_rotationY = 0.0f; // degrees
    float m_rotationZ = 0.0f;
    int32_t m_kind = 0;
    AnswerBox* m_prop = nullptr;
    std::u16string m_text;
    float m_textScale = 0.0f;
    int32_t m_landing = 0;
    int32_t m_soundCue = 54;
    VectorArray<int32_t> m_expected;
    uint8_t m_pinned = 0;
    uint8_t m_visible = 1;
    uint8_t m_wrongMark = 0;
};
