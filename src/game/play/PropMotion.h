// A scene prop's motion: slides the prop in from a screen edge and out again, and gives it one of the
// idle movements (sway, bob, spin, hop, walk) while it is shown.
#pragma once

#include <cstdint>

#include "game/audio/SoundHandle.h"
#include "kernel/qmTypes.h"

class PropInterface;

// The level scene's prop table as the motions see it.
class PropMotionScene
{
  public:
    virtual ~PropMotionScene() = default;
    virtual PropInterface* GetProp(int32_t index) = 0;
};

class PropMotion
{
  public:
    // States: 0 away, 1 entering, 2 in place, 3 leaving. Directions: 0 from below, 1 from above,
    // 2 from the left, 3 from the right.
    PropMotion(int32_t propIndex, int32_t direction, int32_t style);
    virtual ~PropMotion() = default;
    PropMotion(const PropMotion&) = delete;
    PropMotion& operator=(const PropMotion&) = delete;

    virtual void SetState(int32_t request);
    virtual void Move(float dt);
    // Fills position x, y, z and rotations about x, y, z (degrees) for the current style.
    virtual void IdleCurve(float dt, float out[6]);

    int32_t GetState() const { return m_state; }
    void SetStyle(int32_t code);
    void SetStyleParameters();
    void Update(float dt);
    void Apply();
    // The prop of the prop index in the board's scene; null without a scene.
    PropInterface* GetProp() const;
    PropInterface* GetPropHidden() const;

    int32_t GetStyle() const { return m_style; }
    int32_t GetDirection() const { return m_direction; }
    int32_t GetPropIndex() const { return m_propIndex; }
    float GetDelay() const { return m_delay; }
    void SetDelay(float delay) { m_delay = delay; }
    float GetGate() const { return m_gate; }
    void SetGate(float gate) { m_gate = gate; }
    float GetPhase() const { return m_phase; }
    void SetPhase(float phase) { m_phase = phase; }
    float GetPosition() const { return m_position; }
    void SetPosition(float position) { m_position = position; }
    float GetFacing() const { return m_facing; }
    float GetWalkX() const { return m_walkX; }
    const Matrix43& GetIdleTransform() const { return m_idle; }
    const Matrix43& GetMoveTransform() const { return m_move; }

  protected:
    void SetAwayOffset();
    // One step of a walking style; turns into turnStyle at the edge or when chance says so.
    void Walk(float dt, float speed, float frequency, bool left, int32_t turnStyle, bool randomTurn,
              float out[6]);
    void Turn(int32_t style);

    int32_t m_state = 0;
    int32_t m_direction = 0;
    int32_t m_style = 0;
    float m_delay = 0.0f;
    float m_gate = 0.5f;
    float m_phase = 0.0f;
    float m_position = 0.0f;
    float m_facing = 0.0f;
    float m_walkX = 0.0f;
    Matrix43 m_idle;
    Matrix43 m_move;
    int32_t m_propIndex = 0;
    SoundHandle m_sound;
    bool m_armed = false; // style 20: set by a dip to -1.5 or below, so the cue plays on the rise after it
};

class SoundPlayer;
// The player style 20's cue goes through; null (the default) means the game music player.
void SetPropMotionSoundPlayer(SoundPlayer* player);
