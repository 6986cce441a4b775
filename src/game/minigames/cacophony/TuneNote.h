// One note of a Cacophony tune: an instrument on a stick rises into its place in the row, plays its
// sound, rocks while it sounds and sinks away. The game owns it among its overlays.
#pragma once

#include <cstdint>

#include "game/minigames/shared/StickActor.h"

class SoundPlayer;

// Note states.
constexpr int32_t kNoteRising = 0;
constexpr int32_t kNoteSounding = 1;
constexpr int32_t kNoteSinking = 2;
constexpr int32_t kNoteGone = 3;

class TuneNote : public StickActor
{
  public:
    // Takes the model (may be null) and hangs it on a new stick. The sound player is not owned; null
    // means the game's.
    TuneNote(int32_t index, float startTime, int32_t sound, float slotX, PropInterface* model,
             ScreenViewInterface* view, AnswerPropFactory* factory, SoundPlayer* player);
    ~TuneNote() override;

    void Update(float dt) override;
    void Draw() override;

    int32_t GetSound() const { return m_sound; }
    int32_t GetLane() const { return m_lane; }
    float GetSlotX() const { return m_slotX; }

  private:
    float m_slotX;
    int32_t m_sound;
    PropInterface* m_model;
    int32_t m_lane;
    SoundPlayer* m_player;
};
