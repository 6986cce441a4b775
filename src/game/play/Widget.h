// The base of every screen widget: its flags, its listener, the event it posts when activated, and how
// it reacts to the pointer and to button codes. Looks and hit tests are the derived widget's.
#pragma once

#include <cstdint>

#include "game/core/SequenceId.h"
#include "game/core/OwnedPtr.h"
#include "game/play/WidgetListener.h"

class GameEventQueue;

// A pointer in display pixels, the letter-box offset included (the same pixels views project to).
struct WidgetPointer
{
    int16_t x;
    int16_t y;
};

// No pointer: never hovers or leaves a widget.
constexpr int16_t kWidgetNoPointerCoord = -32768;
constexpr WidgetPointer kWidgetNoPointer = {kWidgetNoPointerCoord, kWidgetNoPointerCoord};
constexpr int32_t kWidgetNoCue = -1;
constexpr int32_t kWidgetHoverCue = 55;
// The button code that presses and activates a widget at once.
constexpr int32_t kWidgetButtonActivate = 3;

// True when the id was posted into the set (the events a set's readers see this frame).
bool WidgetEventSeen(GameEventQueue* set, const SequenceId& id);

class Widget
{
  public:
    Widget();
    // Deletes the listener.
    virtual ~Widget();
    Widget(const Widget&) = delete;
    Widget& operator=(const Widget&) = delete;

    // Out of use: not interactive, the closed look, pressed, armed and activated cleared.
    virtual void Close();
    // Back in use: the open look, enabled again, nothing pressed, armed, activated or cancelled.
    virtual void Open();
    virtual void SpareHook() {}
    virtual void Restart();
    // Not owned.
    virtual void SetEventSet(GameEventQueue* set) { m_eventSet = set; }
    virtual void SetOptions(int32_t, int32_t, int32_t) {}
    virtual void SetOption(int32_t) {}
    virtual void SetEventId(const SequenceId& id) { m_eventId = id; }
    virtual void SetLatched() { m_latched = 1; }
    virtual void ClearLatched() { m_latched = 0; }
    // Nothing while closed.
    virtual void MakeInteractive();
    virtual void Enable();
    virtual void EnsureEnabled();
    virtual void MakeNonInteractive() { m_interactive = 0; }
    virtual void Disable();
    virtual void SetPressSound(int32_t cue) { m_pressCue = cue; }
    virtual void SetHoverSound(int32_t cue) { m_hoverCue = cue; }
    // Arms the widget when the pointer is inside (else the gesture is cancelled); answers whether it is.
    virtual bool Arm(const WidgetPointer& pointer);
    virtual void OnPointerPress(const WidgetPointer& pointer);
    virtual void OnPointerRelease(const WidgetPointer& pointer);
    virtual void OnPointerMove(const WidgetPointer& pointer);
    // Only kWidgetButtonActivate: pressed and activated at once, with no event and no cue.
    virtual void OnButton(int32_t button);
    virtual bool IsInteractive() const { return m_interactive != 0; }
    virtual bool IsHovered() const { return m_hovered != 0; }
    virtual bool Contains(const WidgetPointer& pointer) = 0;
    virtual bool IsArmed() const { return m_armed != 0; }
    // (-32768, -32768) unless the widget has a place on screen.
    virtual void GetScreenPosition(int16_t* x, int16_t* y);
    virtual void Update() {}
    virtual void SpareHookB() {}
    // While pressed: the event posted, the press cue when armed, activated. Disarms.
    virtual void Activate();
    virtual void ShowHoverLook() = 0;
    virtual void ShowUnhoverLook() = 0;
    virtual void ShowPressedLook() = 0;
    virtual void ShowDisabledLook() = 0;
    virtual void ShowEnabledLook() = 0;
    virtual void ShowOpenLook() = 0;
    virtual void ShowClosedLook() = 0;
    // The pointer came back after the gesture was cancelled.
    virtual void OnRehover() = 0;
    virtual void OnActivated() = 0;
    virtual void OnListenerSet() {}
    virtual bool ActivatesOnRelease() const { return false; }

    // Deletes the listener held before and takes this one over (may be null).
    void SetListener(WidgetListener* listener);
    WidgetListener* GetListener() const { return m_listener.Get(); }
    GameEventQueue* GetEventSet() const { return m_eventSet; }
    const SequenceId& GetEventId() const { return m_eventId; }
    int32_t GetPressSound() const { return m_pressCue; }
    int32_t GetHoverSound() const { return m_hoverCue; }
    bool IsClosed() const { return m_closed != 0; }
    bool IsPressed() const { return m_pressed != 0; }
    bool IsActivated() const { return m_activated != 0; }
    bool IsLatched() const { return m_latched != 0; }
    bool IsCancelled() const { return m_cancelled != 0; }

  protected:
    // The hover look, the hover cue and the listener's hover.
    void HoverStep();
    // Unpressed; a hovered widget that is not held by its activation (or is latched) goes back to normal.
    void LeaveStep();
    void PlayCue(int32_t cue);

    OwningPtr<WidgetListener> m_listener;
    GameEventQueue* m_eventSet = nullptr;
    SequenceId m_eventId{kInvalidSequenceValue};
    int32_t m_pressCue = kWidgetNoCue;
    int32_t m_hoverCue = kWidgetHoverCue;
    uint8_t m_closed = 0;
    uint8_t m_interactive = 1;
    uint8_t m_pressed = 0;
    uint8_t m_hovered = 0;
    uint8_t m_armed = 0;
    uint8_t m_activated = 0;
    uint8_t m_latched = 0;
    uint8_t m_cancelled = 0;
};
