// One part of a Face Facts face (head, eyes, nose, mouth or background): it drops into the middle,
// stays for the show time, flies out, and later drops back on the left of the screen where the face is
// rebuilt. Its model is the game's extra prop at its index. The game owns it among its overlays.
#pragma once

#include <cstdint>

#include "game/play/SceneOverlay.h"
#include "kernel/qmTypes.h"

class MiniGame;

// Face part states.
constexpr int32_t kFacePartDropping = 0;
constexpr int32_t kFacePartShown = 1;
constexpr int32_t kFacePartFlying = 2;
constexpr int32_t kFacePartDroppingLeft = 3;
constexpr int32_t kFacePartOnLeft = 4;
constexpr int32_t kFacePartFlyingLeft = 5;
constexpr int32_t kFacePartGone = 6;

class FacePart : public SceneOverlay
{
  public:
    // The game is not owned; the show time is read from it at every update.
    FacePart(MiniGame* game, int32_t index, const float* showTime);

    void Update(float dt);
    void Draw() override;
    // State 3 or 5 from the start: time and state start time 0.
    void SendBack(int32_t state);
    // Another part's clock, so the two move together.
    void TakeTimes(const FacePart& other);

    int32_t GetState() const { return m_state; }
    int32_t GetIndex() const { return m_index; }
    const Vec3& GetPosition() const { return m_position; }
    float GetTurn() const { return m_turn; }
    void SetTurn(float degrees) { m_turn = degrees; }
    float GetTime() const { return m_time; }
    float GetStateStartTime() const { return m_stateStartTime; }

  private:
    MiniGame* m_game;
    int32_t m_state = kFacePartDropping;
    float m_stateStartTime = 0.0f;
    float m_time = 0.0f;
    Vec3 m_position{0.0f, -500.0f, 0.0f};
    float m_turn = 0.0f;
    int32_t m_index;
    const float* m_showTime;
    int32_t m_lane = 0;
};
