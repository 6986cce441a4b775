// A runner of Hare and Tortoise: rises into its lane, runs (or sprints) along its path, stops, celebrates
// at the finish or sinks away. Its distance along the path moves it across the screen.
#pragma once

#include <cstdint>
#include <memory>

#include "game/minigames/shared/StickActor.h"

struct RacePath;

enum RacerState : int32_t
{
    kRacerRising = 0,
    kRacerRunning = 1,
    kRacerSprinting = 2,
    kRacerStopped = 3,
    kRacerFinished = 4,
    kRacerSinking = 5,
    kRacerGone = 6,
};

class Racer : public StickActor
{
  public:
    static constexpr int32_t kTortoise = 0;
    static constexpr int32_t kHare = 1;
    // Sprint steps stop adding distance here.
    static constexpr float kSprintLimit = 3000.0f;

    // The model is owned and hung on the stick; it may be null.
    Racer(int32_t index, PropInterface* model, ScreenViewInterface* scene, AnswerPropFactory* factory);
    ~Racer() override;

    void Update(float dt) override;
    // Drawn up to state 5; gone (state 6) it is hidden.
    void Draw() override;
    void ApplyTransform() { ApplyStickTransform(m_xOffset); }

    // New race: clock, speed and distance back to the start, top speed 1.
    void ResetRace();
    void SetPath(const RacePath* path) { m_path = path; }
    const RacePath* GetPath() const { return m_path; }
    float GetSpeed() const { return m_speed; }
    float GetTopSpeed() const { return m_topSpeed; }
    void SetTopSpeed(float speed) { m_topSpeed = speed; }
    float GetDistance() const { return m_distance; }
    void SetDistance(float distance) { m_distance = distance; }
    float GetXOffset() const { return m_xOffset; }
    PropInterface* GetModel() const { return m_model.get(); }

  private:
    float m_speed = 0.0f;
    float m_topSpeed = 1.0f;
    float m_distance = 0.0f;
    const RacePath* m_path = nullptr;
    std::unique_ptr<PropInterface> m_model;
    float m_xOffset;
};

// The board slot of a racer's lane: 12 the hare's, 8 the tortoise's.
int32_t RacerLaneSlot(int32_t index);
