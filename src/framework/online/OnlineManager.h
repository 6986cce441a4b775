// The online manager, one of the Global mode's managers: it follows the published session with the
// page follower, the players watcher and the load synchroniser; and its entry points that actions call:
// whether a user may go online, and starting the online menus for that user.
#pragma once

#include <cstdint>

#include "framework/mode/FrameworkManager.h"

class CUser;
class OnlineLoadSync;
class OnlinePageFollower;
class SessionPlayersWatcher;

class EventListener;
class FrameworkEvent;
struct OnlineState;

// Manager flags.
constexpr uint32_t ONLINE_MANAGER_SESSION_ENDED = 0x1; // the session ended: the game must be left
constexpr uint32_t ONLINE_MANAGER_TOLD_GAME_ENDED = 0x2;

class OnlineManager : public FrameworkManager
{
  public:
    explicit OnlineManager(CFMode* owner) : FrameworkManager(owner) {}
    ~OnlineManager() override;
    // Without online play only the manager itself exists and its update does nothing. With it the
    // session context gets the manager's callbacks and is handed to the online mode.
    void Initialise(Sector* mainSector, const FrameworkSectors& sectors) override;
    // Players watcher, page follower, the session flags' active word, the load synchroniser, then
    // leaving the game once the session has ended.
    void Update() override;
    // Leaves the game when the session has ended, as the framework state allows; true once done.
    bool LeaveEndedGame();

    OnlinePageFollower* pageFollower = nullptr;
    SessionPlayersWatcher* playersWatcher = nullptr;
    OnlineLoadSync* loadSync = nullptr;
    OnlineState* sessionContext = nullptr; // the record the online mode runs the session over
    EventListener* listener = nullptr;     // GameChannel
    uint32_t flags = 0;
    int32_t gameStartPending = 0;

    // The session context's callbacks (user: the manager).
    static void OnSessionReady(void* manager);
    static void OnSessionEnded(void* manager);

  private:
    static void OnEvent(const FrameworkEvent* event, void* owner);
};

// Hands the manager's session context to the online mode (installed by the game; none: not handed).
void SetOnlineContextHandover(void (*handover)(OnlineState* context));
// The framework state by which the manager leaves an ended game (tests give their own).
void SetOnlineManagerFrameworkState(int32_t (*state)());

// Installs the manager's creator in the Global mode's table.
void InstallOnlineManager();

// False at once for no user or with online play off, true at once for a remote user; a local user needs
// an available, signed-in slot whose online feature is not refused. When showDialog is set a false
// answer posts its dialog (22 unavailable, 25 refused, 16 not signed in) on the dialog channel.
bool CanUserGoOnline(CUser* user, bool showDialog);
// The same with multiplayer (dialogs 23 unavailable, 18 not signed in).
bool CanUserUseOnlineServices(CUser* user, bool showDialog);

// When the user may go online: it becomes the online user, the online layer starts its menus for the
// user's account, and the session flags' active word becomes 1.
void StartOnlineMenus(CUser* user);
int32_t GetOnlineSessionActiveWord();
void ResetOnlineSessionFlags();
