// Stand-in for the menu input controller until the input layer of the menus lands: it routes no input,
// its input delay is always over and it holds no items.
#pragma once

#include <cstdint>

class CUser;
class EventChannel;
class Sector;

namespace tarsktech::framework::menu
{
class MenuPage;
}

// The global input mode: 0 buttons, 1 pointer, 2 not yet known.
int32_t GetMenuInputMode();
// Stores the mode and, when it changes, posts InputModeChangedEvent on MenuChannel and InputNoticeEvent
// {mode != 0} on EnrolmentChannel.
void SetMenuInputMode(int32_t mode);
// Back to 2 (tests, and a game that starts over).
void ResetMenuInputMode();

class MenuInputController
{
  public:
    MenuInputController(EventChannel* channel, int32_t pool);
    virtual ~MenuInputController() = default;

    // The input mode to use from now on (the stand-in keeps the given one).
    int32_t Update(CUser* const* users, tarsktech::framework::menu::MenuPage* top, bool ready, int32_t inputMode);
    bool IsDelayOver() const { return true; }
    bool IsInputReady() const { return inputReady; }
    void DropItems(Sector* const* sectors, uint32_t count) {}

    EventChannel* channel = nullptr;
    bool inputReady = false;
};
