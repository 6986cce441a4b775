// The pause menu controller: opens and closes the pause page (19) of the main menus on a joined user's
// pause press, the system pause input, an interruption of play (platform overlay or dialog) and
// requests from the game. It never pauses anything itself. Main thread, from the game module's update.
#pragma once

#include <cstdint>

class CUser;
class CUserLocal;
class EventListener;

// What the controller asks of the main menus, the dialogs and the input layer. The menu hosts and the
// input layer install them; left null: the menus are idle with their page ready and know no page, no
// dialog shows, the system pause input is up, and a user's press is its first controller's edge on
// input channel 0.
struct PauseMenuHooks
{
    bool (*menusActive)();
    bool (*menusPageReady)();
    // Sets the page's announce value (the lock mode its entry asks for); false when there is no such page.
    bool (*setPageAnnounce)(int32_t pageId, int32_t mode);
    bool (*dialogShowing)();
    bool (*pauseCodeDown)();
    bool (*userPressed)(CUserLocal* user);
};
// null clears every hook.
void SetPauseMenuHooks(const PauseMenuHooks* hooks);

enum : uint8_t
{
    PAUSE_BUSY = 0x1,
    PAUSE_BLOCKED = 0x2,
    PAUSE_OPEN = 0x4,
    PAUSE_NO_JOINED_USERS = 0x8,
    PAUSE_PRESS_CLOSES = 0x20,
};

class PauseMenuController
{
  public:
    // gameState: the game module's (0 covered, 1 uncovered, 2 shown, 3 leaving); it outlives the controller.
    explicit PauseMenuController(const int32_t* gameState);
    virtual ~PauseMenuController();
    PauseMenuController(const PauseMenuController&) = delete;
    PauseMenuController& operator=(const PauseMenuController&) = delete;

    virtual void Update();
    // The only way the page opens (open 1) or closes (0); flags bit 0: a pause press may not close the
    // page, bit 1: force a close past the platform overlay or a dialog, bit 2: a page of the game's own
    // between its questions (a level's target), which opens while the pause is blocked.
    void Request(int32_t open, int32_t pageId, CUser* user, uint32_t flags);
    bool CanToggle(int32_t open, bool force) const;
    void AutoOpen();
    void PollButtons();

    const int32_t* gameState;
    EventListener* listener = nullptr;
    uint8_t flags = 0;

  private:
    bool PlayRuns(bool evenBlocked = false) const; // framework state 2, game state 1 or 2, not blocked
};

// A controller in framework pool 4 (null when memory runs out), and its destruction back to it.
PauseMenuController* CreatePauseMenuController(const int32_t* gameState);
void DestroyPauseMenuController(PauseMenuController* controller);
