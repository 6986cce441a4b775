// What the roaming prop motions share: put in place, the prop hides off screen and waits a while
// before each run; runs rise from and sink back to the ground line.
#pragma once

#include "game/play/PropMotion.h"

constexpr float kRoamHiddenX = -100.0f; // far off screen
constexpr float kRoamLow = -0.6f;       // hidden below the ground line
constexpr float kRoamHigh = 0.0f;
constexpr float kRoamRiseSpeed = 0.0075f; // per frame of 1/60 s

class RoamingMotion : public PropMotion
{
  public:
    void SetState(int32_t request) override;
    void Move(float dt) override;

    float GetWait() const { return m_wait; }
    float GetX() const { return m_x; }
    float GetHeight() const { return m_height; }

  protected:
    // longestWait: the wait before a run is drawn from 1 s to it. drawsSide: a side is drawn each time
    // the prop is put in place.
    RoamingMotion(int32_t propIndex, int32_t direction, int32_t style, float longestWait, bool drawsSide);

    // Called in place once the wait is over.
    virtual void StartRun() = 0;
    // One step up or down at the rise speed; true once the top or the ground line is reached.
    bool Rise(float frames);
    bool Sink(float frames);

    float m_wait = 0.0f;
    float m_x = kRoamHiddenX;
    float m_height = kRoamLow;
    bool m_side = false;

  private:
    float m_longestWait;
    bool m_drawsSide;
};
