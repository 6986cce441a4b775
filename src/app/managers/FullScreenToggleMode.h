// The engine's full-screen toggle mode: its two input channels switch full screen and ask to quit.
#pragma once

#include "app/CFMode.h"

struct InputChannel;
struct InputMap;

class FullScreenToggleMode : public CFMode
{
  public:
    // Kept through pop-all, runs only its controller stage and is never paused.
    FullScreenToggleMode();
    ~FullScreenToggleMode() override;

    void Activate(int32_t) override;
    void OnRemoved(int32_t value) override;
    void UpdateControllers(float) override;

  private:
    static bool Pressed(const InputChannel* c);
    void DestroyMap();
    InputMap* m_map = nullptr;
    InputChannel* m_fullscreen = nullptr;
    InputChannel* m_quit = nullptr;
};
