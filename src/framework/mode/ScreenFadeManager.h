// The screen fade manager as far as the fades exist: a fade request is answered with ScreenFadeDone on
// the next update (no fade is drawn yet), and the running-time text is refreshed every frame.
#pragma once

#include <cstddef>

#include "framework/events/EventListener.h"
#include "framework/mode/FrameworkManager.h"

class ScreenFadeManager : public FrameworkManager
{
  public:
    explicit ScreenFadeManager(CFMode* owner);
    ~ScreenFadeManager() override;
    void Update() override;

    EventListener* listener = nullptr;
    bool fadeRunning = false;
    char runningTimeText[32] = {};
};

// "Running Time %d:%.2d.%.2d" with hours, minutes and seconds of the elapsed seconds.
void FormatRunningTime(char* out, size_t size, float seconds);
