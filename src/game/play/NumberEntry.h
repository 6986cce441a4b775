// A number typed on the keypad: up to three digits from the digit keys' events, cleared by the clear
// key, handed on by the OK key. The keypad's group (its widget 11 is the OK key), the event set and what
// a change shows are the owner's.
#pragma once

#include <cstdint>

class GameEventQueue;
class WidgetGroup;

constexpr int32_t kNumberEntryEmpty = -1;
constexpr int32_t kNumberEntryMaxDigits = 3;
// The keypad's OK key in its group.
constexpr int32_t kNumberEntryOkWidget = 11;

class NumberEntry
{
  public:
    NumberEntry() = default;
    virtual ~NumberEntry() = default;
    NumberEntry(const NumberEntry&) = delete;
    NumberEntry& operator=(const NumberEntry&) = delete;

    virtual void SpareHookA() {}
    // The OK key came; the owner's entry commits the value.
    virtual void OnEnter() {}
    virtual void SetValue(int32_t value) { m_value = value; }
    // The keys' step: the OK key usable only with a value, the group's pointer reset, then the digit,
    // clear and OK keys seen in the event set.
    virtual void OnKey();
    virtual void SpareHookB() {}
    virtual WidgetGroup* GetButtonGroup() = 0;
    virtual GameEventQueue* GetEventSet() = 0;
    virtual void OnValueChanged() = 0;

    int32_t GetValue() const { return m_value; }
    // Empty, or fewer than three digits.
    bool CanTakeDigit() const;

  protected:
    int32_t m_value = kNumberEntryEmpty;

  private:
    void UpdateOkKey(WidgetGroup* group);
};
