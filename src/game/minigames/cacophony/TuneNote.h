// One note of a Cacophony tune: an instrument on a stick rises into its place in the row, plays its
// sound, rocks while it sounds and sinks away. The game owns it among its overlays.
#pragma once

#include <cstdint>

#include "game/play/SceneOverlay.h"
#include "kernel/qmTypes.h"

class AnswerBox;
class AnswerPropFactory;
class PropInterface;
class ScreenViewInterface;
class SoundPlayer;

// Note states.
constexpr int32_t kNoteRising = 0;
constexpr int32_t kNoteSounding = 1;
constexpr int32_t kNoteSinking = 2;
constexpr int32_t kNoteGone = 3;

class TuneNote : public SceneOverlay
{
  public:
    // Takes the model (may be null) and hangs it on a new stick. The sound player is not owned; null
    // means the game's.
    TuneNote(int32_t index, float startTime, int32_t sound, float slotX, PropInterface* model,
             ScreenViewInterface* view, AnswerPropFactory* factory, SoundPlayer* player);
    ~TuneNote() override;

    void Update(float dt);
    void Draw() override;
    void ApplyTransform();

    int32_t GetState() const { return m_state; }
    int32_t GetIndex() const { return m_index; }
    int32_t GetSound() const { return m_sound; }
    int32_t GetLane() const { return m_lane; }
    float GetSlotX() const { return m_slotX; }
    float GetStateStartTime() const { return m_stateStartTime; }
    const Vec3& GetPosition() const { return m_position; }

  private:
    int32_t m_state = kNoteRising;
    float m_stateStartTime;
    float m_time = 0.0f;
    Vec3 m_position{0.0f, -500.0f, 0.0f};
    float m_roll = 0.0f;
    float m_extraAngle = 0.0f;
    float m_turn = 0.0f;
    int32_t m_index;
    AnswerBox* m_stick = nullptr;
    float m_slotX;
    int32_t m_sound;
    PropInterface* m_model;
    int32_t m_lane;
    SoundPlayer* m_player;
};
