// A button state with auto-repeat over 32 raw bits read each update, and the pad buttons that read
// them from the pad set's current record. Main thread only.
#pragma once

#include <cstdint>

constexpr int32_t kButtonRepeatDelay = 45;    // updates before the first repeat
constexpr int32_t kButtonRepeatInterval = 25; // updates between the next three
constexpr int32_t kButtonRepeatFast = 5;      // updates between repeats after the fourth

class ButtonState
{
  public:
    virtual ~ButtonState() = default;

    // Reads the raw bits; a newly pressed bit restarts the repeat countdown, which runs only while
    // something is held.
    virtual void Update();
    virtual bool AnyRepeated() const { return AnyRepeatedOf(0xFFFFFFFFu); }
    virtual bool AnyHeld() const { return AnyHeldOf(0xFFFFFFFFu); }
    virtual bool AnyPressed() const { return AnyPressedOf(0xFFFFFFFFu); }
    virtual bool AnyRepeatedOf(uint32_t mask) const { return (m_repeated & mask) != 0; }
    virtual bool AnyHeldOf(uint32_t mask) const { return (m_held & mask) != 0; }
    virtual bool AnyPressedOf(uint32_t mask) const { return (m_pressed & mask) != 0; }
    virtual bool AllRepeatedOf(uint32_t mask) const { return (m_repeated & mask) == mask; }
    virtual bool AllHeldOf(uint32_t mask) const { return (m_held & mask) == mask; }
    virtual bool AllPressedOf(uint32_t mask) const { return (m_pressed & mask) == mask; }
    virtual bool HeldEquals(uint32_t mask) const { return m_held == mask; }
    virtual bool RepeatedEquals(uint32_t mask) const { return m_repeated == mask; }
    virtual bool PressedEquals(uint32_t mask) const { return m_pressed == mask; }
    // No analogue values.
    virtual float GetAnalogueA() const { return 2147483648.0f; }
    virtual float GetAnalogueB() const { return 2147483648.0f; }
    virtual uint32_t ReadRawBits() = 0;

    uint32_t GetHeld() const { return m_held; }
    uint32_t GetPressed() const { return m_pressed; }
    uint32_t GetRepeated() const { return m_repeated; }

  private:
    uint32_t m_previous = 0;
    uint32_t m_held = 0;
    uint32_t m_pressed = 0;
    uint32_t m_repeated = 0; // pressed or repeated this update
    int32_t m_countdown = kButtonRepeatDelay;
    int32_t m_repeatCount = 0;
};

// Raw bits from the pad set's current record; 0 without one.
class PadButtonState final : public ButtonState
{
  public:
    uint32_t ReadRawBits() override;
};

class PadButtons
{
  public:
    // Made on first use; lives for the run.
    static PadButtons* Instance();
    PadButtonState& State() { return m_state; }
    void Update() { m_state.Update(); }

  private:
    PadButtonState m_state;
};

// Deletes the pad buttons; the next Instance makes new ones.
void DestroyPadButtons();
