// The game's input in its own button bits: eight controller records, of which only record 0 is
// written, fed from the pad buttons once an update; and the service that owns it and drives the
// per-frame listener. Main thread only.
#pragma once

#include <cstdint>

class GameFrameListener;

// Game button bits.
enum : uint32_t
{
    kGameButtonUp = 0x400,
    kGameButtonDown = 0x800,
    kGameButtonLeft = 0x1000,
    kGameButtonRight = 0x2000,
    kGameButtonSelect = 0x4000,
    kGameButtonStart = 0x8000,
    kGameButtonBack = 0x10000,
};

constexpr int32_t kGameControllerCount = 8;

struct ControllerRecord
{
    uint32_t previous;
    uint32_t held;
    uint32_t pressed;  // held now, not before
    uint32_t released; // held before, not now
    float sticks[2][2];
    float analogue[10];
    uint8_t flags[2];

    bool IsHeld(uint32_t mask) const { return (held & mask) == mask; }
    bool WasPressed(uint32_t mask) const { return (pressed & mask) == mask; }
    bool WasReleased(uint32_t mask) const { return (released & mask) == mask; }
};

class GameInput
{
  public:
    GameInput();
    virtual ~GameInput() = default;
    virtual void Begin() {}
    // Record 0 from the pad buttons' held channel bits.
    virtual void Update();
    virtual void End() {}
    // All players share the one pointer: the pad set's, normalised to the display.
    virtual float GetPointerX(int32_t controller) const;
    virtual float GetPointerY(int32_t controller) const;
    void GetPointer(float* out, int32_t controller) const;

    // Null outside 0..7.
    const ControllerRecord* GetRecord(int32_t controller) const;

  private:
    ControllerRecord m_records[kGameControllerCount];
};

class GameInputService
{
  public:
    // Made on first use; lives for the run.
    static GameInputService* Instance();

    // The input's update; with dt not 0 the listener's input and update; its draw always.
    void Update(float dt);
    void SetListener(GameFrameListener* listener) { m_listener = listener; }
    GameFrameListener* GetListener() const { return m_listener; }
    GameInput& Input() { return m_input; }

  private:
    GameInput m_input;
    GameFrameListener* m_listener = nullptr; // not owned
};

// The service's game input (null only when it could not be made).
GameInput* GetGameInput();
// Deletes the service; the next Instance makes a new one.
void DestroyGameInputService();
