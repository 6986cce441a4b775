// One animal of the Zoo Capers parade: a stick with the animal's model on it that swings up at one edge
// of the screen, walks across and tips over at the other. The game owns it among its overlays.
#pragma once

#include <cstdint>

#include "game/play/SceneOverlay.h"
#include "kernel/qmTypes.h"

class AnswerBox;
class AnswerPropFactory;
class PropInterface;
class ScreenViewInterface;

// Parade animal states.
constexpr int32_t kParadeEntering = 0;
constexpr int32_t kParadeWalking = 1;
constexpr int32_t kParadeLeaving = 2;
constexpr int32_t kParadeGone = 3;

class ParadeAnimal : public SceneOverlay
{
  public:
    // Takes the model (may be null) and hangs it on a new stick; mirrored walks left to right.
    ParadeAnimal(int32_t index, float startTime, int32_t kind, bool mirrored, PropInterface* model,
                 ScreenViewInterface* view, AnswerPropFactory* factory);
    ~ParadeAnimal() override;

    void Update(float dt);
    void Draw() override;
    // The stick's transform from the position and angles.
    void ApplyTransform();

    int32_t GetState() const { return m_state; }
    int32_t GetKind() const { return m_kind; }
    int32_t GetIndex() const { return m_index; }
    bool IsMirrored() const { return m_mirrored; }
    float GetStateStartTime() const { return m_stateStartTime; }
    const Vec3& GetPosition() const { return m_position; }
    float GetRoll() const { return m_roll; }
    float GetTurn() const { return m_turn; }

  private:
    int32_t m_state = kParadeEntering;
    float m_stateStartTime;
    float m_time = 0.0f;
    Vec3 m_position{0.0f, -500.0f, 0.0f};
    float m_roll = 0.0f;
    float m_extraAngle = 0.0f;
    float m_turn = 0.0f;
    int32_t m_index;
    AnswerBox* m_stick = nullptr;
    int32_t m_kind;
    bool m_mirrored;
    PropInterface* m_model;
};
