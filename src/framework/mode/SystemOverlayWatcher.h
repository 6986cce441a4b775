// The system overlay watcher: follows the platform overlay every frame and tells the framework whether
// system messages may show (SystemMessagesAllowed on EnrolmentChannel).
#pragma once

#include "framework/mode/Updatable.h"

// The online layer's platform-overlay flag; installed by the online layer (null: never shown).
using SystemOverlayQuery = bool (*)();
void SetSystemOverlayQuery(SystemOverlayQuery query);

class SystemOverlayWatcher : public Updatable
{
  public:
    SystemOverlayWatcher();
    ~SystemOverlayWatcher() override;
    // Posts {0} when the overlay has just been shown, {1} when it has just been hidden.
    void Update() override;
    // The guide request: nothing on this platform.
    void ShowGuide() {}

    bool lastShown = false;
};

// The watcher's global; null while there is none.
SystemOverlayWatcher* GetSystemOverlayWatcher();
void CreateSystemOverlayWatcher();
void DestroySystemOverlayWatcher();
// The overlay flag; 0 while no watcher exists.
bool IsSystemOverlayActive();
