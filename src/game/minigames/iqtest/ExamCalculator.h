// The exam's on-screen number pad: digit, clear and OK keys typing a number of up to three digits into
// the total display, and animated between off, inactive and active by the UI world's action lists. A
// change of state runs a list and waits in "changing" until the UI reports the state it reached.
#pragma once

#include <cstdint>

#include "game/play/NumberEntry.h"

class ExamWorld;
class GameEventQueue;

enum ExamCalculatorState : int32_t
{
    kCalculatorOff = 0,
    kCalculatorInactive = 1,
    kCalculatorActive = 2,
    kCalculatorChanging = 3,
};

class ExamCalculator : public NumberEntry
{
  public:
    // Neither is owned.
    ExamCalculator(GameEventQueue* queue, ExamWorld* world);

    void Activate();
    void Deactivate();
    // The value, then the total display.
    void SetValue(int32_t value) override;
    // The keys of the previous frame.
    void Update() { OnKey(); }
    void RefreshTotal();
    void SetState(int32_t state) { m_state = state; }
    int32_t GetState() const { return m_state; }

    // ---- NumberEntry ----
    void OnEnter() override { Deactivate(); }
    WidgetGroup* GetButtonGroup() override { return nullptr; }
    GameEventQueue* GetEventSet() override { return m_queue; }
    void OnValueChanged() override { RefreshTotal(); }

  private:
    void SetKeysGreyed(bool greyed);
    void Change(bool greyed, const char* list);

    GameEventQueue* m_queue;
    ExamWorld* m_world;
    int32_t m_shownValue = 0; // so that the first refresh always writes
    int32_t m_state = kCalculatorOff;
};
