// The online manager's user tests and the start of the online menus.
#include "framework/online/OnlineManager.h"

#include "framework/events/EventChannel.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/mode/GlobalManagers.h"
#include "framework/online/OnlineLoadSync.h"
#include "framework/online/OnlinePageFollower.h"
#include "framework/online/OnlineQueries.h"
#include "framework/online/SessionPlayersWatcher.h"
#include "framework/user/CUser.h"
#include "framework/user/UserSlot.h"
#include "online/qOnlineClient.h"
#include "online/qOnlineServices.h"

namespace
{
int32_t g_sessionActiveWord = 0;

bool OmRefuse(CUser* user, int32_t dialog, bool showDialog)
{
    if (showDialog)
    {
        ShowDialog show;
        show.user = AsLocalUser(user);
        show.dialogId = dialog;
        PostIfChannel(DialogChannel, show);
    }
    return false;
}

// Shared shape of the two tests; feature refusal asks the slot only for online play.
bool OmUserTest(CUser* user, bool feature, bool askFeature, int32_t unavailable, int32_t signedOut,
                bool showDialog)
{
    if (!user || !feature)
        return false;
    if (user->isRemote)
        return true;
    if (!user->slot)
        return false;
    if (!user->slot->IsAvailable())
        return OmRefuse(user, unavailable, showDialog);
    if (user->slot->GetSignInState() != 2)
        return OmRefuse(user, signedOut, showDialog);
    if (askFeature && user->slot->QueryFeature(5, 0) != 0)
        return OmRefuse(user, 25, showDialog);
    return true;
}
} // namespace

bool CanUserGoOnline(CUser* user, bool showDialog)
{
    return OmUserTest(user, qOnlineIsOnlinePlayEnabled(), true, 22, 16, showDialog);
}

bool CanUserUseOnlineServices(CUser* user, bool showDialog)
{
    return OmUserTest(user, qOnlineIsMultiplayerEnabled(), false, 23, 18, showDialog);
}

void StartOnlineMenus(CUser* user)
{
    if (!CanUserGoOnline(user, true))
        return;
    SetOnlineUser(user);
    uint32_t identity = 0;
    if (user->slot)
        user->slot->GetAccountId(&identity);
    qOnlineStartMenus(identity);
    g_sessionActiveWord = 1;
}

int32_t GetOnlineSessionActiveWord()
{
    return g_sessionActiveWord;
}

void ResetOnlineSessionFlags()
{
    g_sessionActiveWord = 0;
    SetOnlineUser(nullptr);
}

OnlineManager::~OnlineManager()
{
    DeleteFrameworkObject(loadSync);
    DeleteFrameworkObject(pageFollower);
    DeleteFrameworkObject(playersWatcher);
    ResetOnlineSessionFlags();
}

void OnlineManager::Initialise(Sector* mainSector, const FrameworkSectors& sectors)
{
    FrameworkManager::Initialise(mainSector, sectors);
    if (!qOnlineIsOnlinePlayEnabled() || loadSync)
        return;
    loadSync = NewFrameworkObject<OnlineLoadSync>(kPoolOnline);
    pageFollower = NewFrameworkObject<OnlinePageFollower>(kPoolOnline);
    playersWatcher = NewFrameworkObject<SessionPlayersWatcher>(kPoolOnline);
}

void OnlineManager::Update()
{
    if (!IsInitialised())
        return;
    if (playersWatcher)
        playersWatcher->Update();
    g_sessionActiveWord = qOnlineIsSessionActive() ? 1 : 0;
    if (loadSync)
        loadSync->Update();
}

namespace
{
FrameworkManager* OmCreate(CFMode* owner)
{
    return NewFrameworkObject<OnlineManager>(kPoolOnline, owner);
}
} // namespace

void InstallOnlineManager()
{
    SetGlobalManagerCreator(kManagerOnline, OmCreate);
}
