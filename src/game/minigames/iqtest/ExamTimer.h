// The exam's clock: counts seconds down on four digits while its node is visible, turns its screen to
// the warning look from the threshold down, pauses and resumes on events, and posts time-up at zero.
#pragma once

#include <cstdint>

#include "game/core/SequenceId.h"
#include "game/core/Countdown.h"

class ExamWorld;
class GameEventQueue;

constexpr float kExamTimerSecond = 1.0f;

class ExamTimer
{
  public:
    // Neither is owned.
    ExamTimer(GameEventQueue* queue, ExamWorld* world, const SequenceId& pauseEvent,
              const SequenceId& resumeEvent);
    // Hides the timer.
    ~ExamTimer();
    ExamTimer(const ExamTimer&) = delete;
    ExamTimer& operator=(const ExamTimer&) = delete;

    void Start(int32_t seconds, int32_t warning, const SequenceId& timeUpEvent);
    // The events of the previous frame, then the frame's time.
    void Update(float dt);
    void RefreshDisplay();
    // The clock stands at the time it shows and posts no time-up (the paper was handed in).
    void Stop() { m_running = false; }

    int32_t GetRemaining() const { return m_remaining; }
    bool IsRunning() const { return m_running; }

  private:
    GameEventQueue* m_queue;
    ExamWorld* m_world;
    Countdown m_second;
    bool m_paused = false;
    bool m_running = false;
    int32_t m_remaining = -1;
    int32_t m_warning = -1;
    SequenceId m_timeUp{kInvalidSequenceValue};
    SequenceId m_pause;
    SequenceId m_resume;
};
