// The exam timer.
#include "game/minigames/iqtest/ExamTimer.h"

#include <string>

#include "game/minigames/iqtest/ExamWorld.h"
#include "game/play/GameEventQueue.h"

namespace
{
const char* const kExamTimerNode = "FE_030_01_Timer";
const char* const kExamTimerScreenNode = "FE_030_01_Timer_Screen";
const char* const kExamTimerDigitNodes[4] = {
    "FE_030_02_Timer_Digit_00",
    "FE_030_02_Timer_Digit_01",
    "FE_030_02_Timer_Digit_02",
    "FE_030_02_Timer_Digit_03",
};
} // namespace

ExamTimer::ExamTimer(GameEventQueue* queue, ExamWorld* world, const SequenceId& pauseEvent,
                     const SequenceId& resumeEvent)
    : m_queue(queue), m_world(world), m_pause(pauseEvent), m_resume(resumeEvent)
{
}

ExamTimer::~ExamTimer()
{
    if (m_world)
        m_world->SetUiNodeVisible(kExamTimerNode, false, true);
}

void ExamTimer::Start(int32_t seconds, int32_t warning, const SequenceId& timeUpEvent)
{
    m_timeUp = timeUpEvent;
    m_warning = warning;
    if (m_world)
        m_world->SetUiNodeVisible(kExamTimerNode, true, true);
    m_remaining = seconds;
    RefreshDisplay();
    // The tick countdown restarts at each start, and any earlier pause is dropped.
    m_second.Set(kExamTimerSecond);
    m_paused = false;
    m_running = true;
}

void ExamTimer::Update(float dt)
{
    if (!m_running)
        return;
    // Pause and resume in the same frame leave the timer running, because resume is checked
    // second.
    if (m_queue && m_queue->Previous().Contains(m_pause))
        m_paused = true;
    if (m_queue && m_queue->Previous().Contains(m_resume))
    {
        // The second under way starts again: only it is lost.
        m_paused = false;
        m_second.Set(kExamTimerSecond);
    }
    // A hidden clock stands still.
    if (m_paused || !m_world || !m_world->IsUiNodeVisible(kExamTimerNode))
        return;
    m_second.Update(dt);
    if (!m_second.HasFired())
        return;
    // The time-up event is raised as the last second ends. Running stops, so remaining settles at
    // 0 and no further tick comes.
    if (m_remaining == 1)
    {
        m_running = false;
        if (m_queue)
            m_queue->Raise(m_timeUp);
    }
    --m_remaining;
    RefreshDisplay();
    m_second.Set(kExamTimerSecond);
}

void ExamTimer::RefreshDisplay()
{
    if (!m_world)
        return;
    // The screen shows the top half of its texture above the warning and the bottom half at or
    // below it.
    if (m_remaining > m_warning)
        m_world->SetUiTextureRect(kExamTimerScreenNode, 0.0f, 0.0f, 1.0f, 0.5f);
    else
        m_world->SetUiTextureRect(kExamTimerScreenNode, 0.0f, 0.5f, 1.0f, 1.0f);
    const int32_t r = m_remaining < 0 ? 0 : m_remaining;
    // The digits are tens of minutes, minutes, tens of seconds and seconds. For example, r = 754
    // gives 1, 2 (154 / 60), 3 (34 / 10) and 4, which reads 12:34.
    const int32_t digits[4] = {r / 600, (r % 600) / 60, (r % 60) / 10, r % 10};
    for (int32_t i = 0; i < 4; ++i)
    {
        // The digits sit in a 4 by 4 grid of quarter cells; digit 6 takes u 0.5 and v 0.25.
        const float u = 0.25f * float(digits[i] % 4);
        const float v = 0.25f * float(digits[i] / 4);
        m_world->SetUiTextureRect(kExamTimerDigitNodes[i], u, v, u + 0.25f, v + 0.25f);
    }
}
