// A game actor on a stick: a state, its own clock, a position and two tilts, with the stick model it
// owns. The games keep actors in their scene's drawn list (racers, parades, notes, face parts), so the
// scene draws them every frame and deletes them with its extra props.
#pragma once

#include <cstdint>
#include <memory>

#include "game/core/OwningArray.h"
#include "game/play/SceneOverlay.h"
#include "kernel/qmTypes.h"

class AnswerPropFactory;
class PropInterface;
class ScreenViewInterface;
class StickProp;

class StickActor : public SceneOverlay
{
  public:
    // State 0, time 0, position (0, -500, 0), no tilt; the stick is made of the model in the scene
    // (through the factory; null means the world's).
    StickActor(int32_t index, float stateStartTime, int32_t themeValue, const char* stickModel,
               ScreenViewInterface* scene, AnswerPropFactory* factory = nullptr);
    ~StickActor() override;
    StickActor(const StickActor&) = delete;
    StickActor& operator=(const StickActor&) = delete;

    virtual void Update(float dt) = 0;

    int32_t GetState() const { return m_state; }
    // The state begins now (at the actor's own time).
    void SetState(int32_t state)
    {
        m_state = state;
        m_stateStartTime = m_time;
    }
    float GetStateStartTime() const { return m_stateStartTime; }
    float GetTime() const { return m_time; }
    const Vec3& GetPosition() const { return m_position; }
    void SetPosition(const Vec3& position) { m_position = position; }
    float GetRoll() const { return m_roll; }
    float GetTurn() const { return m_turn; }
    int32_t GetIndex() const { return m_index; }
    StickProp* GetStick() const { return m_stick.get(); }

    // The stick placed at the position, rolled about Z and turned about Y (degrees); x moved by xOffset.
    void ApplyStickTransform(float xOffset);
    // Hangs a model at the stick's first prop node ("PROP00"); false when either is missing.
    bool AttachToStick(PropInterface* model);
    // Places and shows the stick (no x offset) while the state is at most lastShownState.
    void DrawStickUpTo(int32_t lastShownState);

  protected:
    int32_t m_state = 0;
    float m_stateStartTime;
    float m_time = 0.0f;
    Vec3 m_position = {0.0f, -500.0f, 0.0f};
    float m_roll = 0.0f;
    float m_tilt = 0.0f; // kept for actors that lean; no game here sets it
    float m_turn = 0.0f;
    int32_t m_index;
    std::unique_ptr<StickProp> m_stick;
};

// Row-vector transform: roll about Z, then turn about Y, then the translation.
void StickActorTransform(Matrix44* out, const Vec3& translation, float rollDegrees, float turnDegrees);
// The point of a board slot's lane: across 0 the left edge (the board's across runs the other way),
// height 0 the bottom, 1 the top. The origin while the board is not built.
Vec3 StickLanePoint(int32_t slot, float across, float height);
// Keeps a new actor in a scene's overlay list; a null one (out of memory) lets its model go instead.
void KeepStickActor(OwningArray<SceneOverlay>& actors, StickActor* actor, PropInterface* model);
// Steps every actor of an overlay list that holds only stick actors; true when all are in goneState.
bool UpdateStickActors(OwningArray<SceneOverlay>& actors, float dt, int32_t goneState);
