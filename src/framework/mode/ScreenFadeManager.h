// The screen fade manager: drives the full-screen fade of the main sector's "Framework_ScreenRender_
// Properties" node on fade requests, answers ScreenFadeDone once it has finished (on the next update
// when there is no fade), covers the screen with a second fade while the platform overlay shows, and keeps
// the state reporter's build lines and running time.
#pragma once

#include <cstddef>

#include "framework/events/EventListener.h"
#include "framework/mode/FrameworkManager.h"
#include "framework/utils/BuildInformation.h"

class CScreenFade;
namespace tarsktech::framework::overlays
{
class CStateReporter;
}

class ScreenFadeManager : public FrameworkManager
{
  public:
    explicit ScreenFadeManager(CFMode* owner);
    ~ScreenFadeManager() override;
    // Finds the fade and the state reporter; the reporter gets the build lines.
    void Initialise(Sector* mainSector, const FrameworkSectors& sectors) override;
    void Update() override;
    // Starts the fade over that time (from its level) and marks a fade running.
    void StartFade(int32_t direction, float seconds);

    EventListener* listener = nullptr;
    bool fadeRunning = false;
    char runningTimeText[32] = {};
    CScreenFade* fade = nullptr;
    CScreenFade* overlayFade = nullptr; // shown over the platform overlay
    tarsktech::framework::overlays::CStateReporter* reporter = nullptr;
    BuildLines buildLines;
};

// "Running Time %d:%.2d.%.2d" with hours, minutes and seconds of the elapsed seconds.
void FormatRunningTime(char* out, size_t size, float seconds);
