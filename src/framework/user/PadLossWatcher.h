// The pad-loss watcher: when the pad of an active or joined local user is pulled it pauses the game
// and shows the controller dialog, one pad at a time.
#pragma once

#include <cstdint>

#include "framework/controller/PadMonitor.h"

class CUser;
class EventListener;

enum : uint8_t
{
    PAD_GONE = 0x1,
    PAD_DIALOG_SHOWN = 0x2,
};

constexpr int32_t kControllerDialogId = 6;

class PadLossWatcher : public PadWatcher
{
  public:
    PadLossWatcher();
    ~PadLossWatcher() override;

    void Update(const int32_t* oldStates, const int32_t* newStates, uint32_t changes) override;
    // Shows the dialog for the first gone pad of an active (outside lock modes 1 and 2) or joined user.
    void RaiseNext();
    void RaiseLoss(CUser* user);
    void OnDialogClosed(int32_t id, CUser* user);

    EventListener* listener = nullptr;
    uint8_t padFlags[kPadMonitorPads] = {};
    uint8_t modeFlag = 0;
    uint8_t pending = 0;
    CUser* user = nullptr;
};

// Writes the decimal pad number plus one of the user's default controller for the placeholder
// "controllerNumber"; answers the characters written (0 for any other placeholder or no controller).
// The context is the user.
int32_t GetControllerDialogText(uint32_t placeholderHash, const void* user, char16_t* out, uint32_t capacity);
using ControllerDialogTextFn = int32_t (*)(uint32_t, const void*, char16_t*, uint32_t);

// Makes the pad monitor create this watcher.
void InstallPadLossWatcher();
