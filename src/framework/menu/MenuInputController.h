// The menu input controller: once a frame it picks at most one button of the local users' controllers
// and routes it to the top page, the page's and item's button rules, and the button's action list. It
// keeps the global input mode and makes input wait for pages to settle.
#pragma once

#include <cstdint>

#include "framework/menu/MenuCursorList.h"
#include "framework/menu/MenuTimer.h"

class CUser;
class EventChannel;
class EventListener;
class FrameworkEvent;
class Sector;

namespace tarsktech::framework::menu
{
class MenuPage;
class MenuItem;
}

// The global input mode: 0 buttons, 1 pointer, 2 not yet known.
int32_t GetMenuInputMode();
// Stores the mode and, when it changes, posts InputModeChangedEvent on MenuChannel and InputNoticeEvent
// {mode != 0} on EnrolmentChannel.
void SetMenuInputMode(int32_t mode);
// Back to 2 (tests, and a game that starts over).
void ResetMenuInputMode();

// The online session's state word that the second gate of the button rules reads; the online menus
// install their source. Without one the word reads 0, and the gate passes.
void SetMenuSessionStateSource(int32_t (*source)());

// Controller flags.
enum : uint8_t
{
    INPUT_BLOCKED = 0x01,
    INPUT_READY = 0x02,
    INPUT_HANDLED = 0x04,
    INPUT_CURSORS = 0x08,
    INPUT_REPLAY_PENDING = 0x10,
    INPUT_DIALOG_WAIT = 0x20,
    INPUT_SKIP_BINDING = 0x40,
};

constexpr int32_t kMenuButtonCount = 16;
constexpr int32_t kNoMenuButton = 16;
constexpr int32_t kMaxFocusRequests = 20;
constexpr int32_t kMaxMaskedChannels = 5;
// Seconds of the input delay.
constexpr float kMenuInputDelay = 0.25f;

struct MenuHeldButton
{
    CUser* user = nullptr;
    int32_t button = kNoMenuButton;
    float value = 0.0f;
    int32_t modeResult = 2;
};

struct MenuFocusRequest
{
    CUser* user;
    tarsktech::framework::menu::MenuItem* item;
    int32_t kind; // 1 take, 0 release
    int32_t notify;
};

class MenuInputController
{
  public:
    MenuInputController(EventChannel* channel, int32_t pool);
    virtual ~MenuInputController();

    // localUsers: null-terminated, or null for none. Answers the input mode to use from now on.
    int32_t Update(CUser* const* localUsers, tarsktech::framework::menu::MenuPage* top, bool ready, int32_t inputMode);
    void HandleButton(CUser* user, int32_t button, float value);
    bool IsInputDelayActive();
    bool IsDelayOver() { return !IsInputDelayActive(); }
    bool IsInputReady() const { return (flags & INPUT_READY) != 0; }
    // Drops every focus request whose item lies in one of the sectors.
    void DropItems(Sector* const* sectors, uint32_t count);

    // The page answers the button itself (its page-enable bool).
    static bool IsButtonEnabledOnPage(tarsktech::framework::menu::MenuPage* page, int32_t button, float value);

    EventListener* listener = nullptr;
    EventChannel* channel = nullptr;
    tarsktech::framework::menu::MenuPage* page = nullptr;
    uint8_t flags = 0;
    tarsktech::framework::menu::MenuItem* lastHovered = nullptr;
    MenuTimer delay;
    MenuHeldButton replay;
    MenuHeldButton dialogPending;
    MenuFocusRequest focus[kMaxFocusRequests] = {};
    int32_t focusCount = 0;
    int32_t masked[kMaxMaskedChannels] = {};
    int32_t maskedCount = 0;
    int32_t modeResult = 2;
    int32_t blockCount = 0;

  private:
    void UpdateReadiness(bool ready);
    bool ProcessFocusRequest();
    void GatherCursors(CUser* const* users, tarsktech::framework::menu::MenuCursorList* out);
    // Moves the highlight to the item under a cursor; true when the pointer took the frame. keyDown: a
    // key has an edge this frame, so a press over no item is the key's, not the pointer's.
    bool PointerUpdate(tarsktech::framework::menu::MenuCursorList* cursors, int32_t* mode, bool keyDown);
    // The first edge of the users' controllers, one button per frame; false when there is none.
    bool FindKey(CUser* const* users, MenuHeldButton* out);
    // A key on a page the pointer left without a highlight takes the highlight back; true when it did.
    bool ReclaimHighlight(CUser* user);
    bool IsMasked(int32_t channel) const;
    bool DialogBinding(CUser* user, int32_t button, float value, bool enabledOnPage);
    int32_t ButtonCondition(CUser* user, int32_t button, bool enabledOnPage);
    void ActivateButton(CUser* user, int32_t button, float value, bool enabledOnPage);
    static void OnEvent(const FrameworkEvent* event, void* owner);
};
