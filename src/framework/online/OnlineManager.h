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

class OnlineManager : public FrameworkManager
{
  public:
    explicit OnlineManager(CFMode* owner) : FrameworkManager(owner) {}
    ~OnlineManager() override;
    // Without online play only the manager itself exists and its update does nothing.
    void Initialise(Sector* mainSector, const FrameworkSectors& sectors) override;
    // Players watcher, the session flags' active word, then the load synchroniser.
    void Update() override;

    OnlinePageFollower* pageFollower = nullptr;
    SessionPlayersWatcher* playersWatcher = nullptr;
    OnlineLoadSync* loadSync = nullptr;
};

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
