// The online manager's user tests and the start of the online menus.
#include "framework/online/OnlineManager.h"

#include "framework/events/EventChannel.h"
#include "framework/events/EventListener.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/mode/CoreManager.h"
#include "framework/online/CFMode_Online.h"
#include "framework/mode/FrontEndModule.h"
#include "framework/mode/GameModule.h"
#include "framework/mode/GlobalManagers.h"
#include "framework/online/OnlineLoadSync.h"
#include "framework/online/OnlinePageFollower.h"
#include "framework/online/OnlineQueries.h"
#include "framework/online/SessionPlayersWatcher.h"
#include "framework/user/CUser.h"
#include "framework/user/UserManager.h"
#include "framework/user/UserSlot.h"
#include "framework/utils/FrameworkSettings.h"
#include "online/qOnlineClient.h"
#include "online/qOnlineP2P.h"
#include "online/qOnlineServices.h"
#include "online/qOnlineSession.h"

#include <new>

namespace
{
// Set to 1 by StartOnlineMenus, recomputed from the online layer on each Update and cleared by
// ResetOnlineSessionFlags.
int32_t g_sessionActiveWord = 0;
// Null means Initialise does not hand the context on.
void (*g_contextHandover)(OnlineState*) = nullptr;
// Never null: SetOnlineManagerFrameworkState falls back to GetFrameworkState.
int32_t (*g_managerFrameworkState)() = GetFrameworkState;
// Set by Initialise and cleared only by the destructor of the same manager.
OnlineManager* g_onlineManager = nullptr;

// The first user of the list that is active and has an online name (its slot signed in).
CUser* FirstActiveOnlineUser()
{
    UserManager* manager = GetUserManager();
    PoolVector<CUser*>* users = manager ? manager->GetAllUsers() : nullptr;
    for (uint32_t i = 0; users && i < users->Count(); ++i)
    {
        CUser* user = (*users)[i];
        // A sign-in state of 2 is the signed-in value the user tests below also require; null when
        // no user qualifies.
        if (user && user->IsActive() && user->SignInState() == 2)
            return user;
    }
    return nullptr;
}

bool OmRefuse(CUser* user, int32_t dialog, bool showDialog)
{
    if (showDialog)
    {
        ShowDialog show;
        show.user = AsLocalUser(user);
        show.dialogId = dialog;
        PostIfChannel(DialogChannel, show);
    }
    // Always false, so each refusal in OmUserTest can return its result directly.
    return false;
}

// Shared shape of the two tests; feature refusal asks the slot only for online play.
bool OmUserTest(CUser* user, bool feature, bool askFeature, int32_t unavailable, int32_t signedOut,
                bool showDialog)
{
    // Check order decides which dialog shows: no slot refuses silently, then an unavailable slot,
    // then one not signed in, then the refused feature. For example a local user whose slot is
    // available but in sign-in state 1 gets dialog 16 from CanUserGoOnline.
    if (!user || !feature)
        return false;
    // Remote users skip every slot check.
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
    // Passing the test also guarantees the user is not null below.
    if (!CanUserGoOnline(user, true))
        return;
    SetOnlineUser(user);
    uint32_t identity = 0;
    // A remote user may pass without a slot, so its identity stays 0.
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

void SetOnlineContextHandover(void (*handover)(OnlineState* context))
{
    g_contextHandover = handover;
}

void SetOnlineManagerFrameworkState(int32_t (*state)())
{
    g_managerFrameworkState = state ? state : GetFrameworkState;
}

OnlineManager::~OnlineManager()
{
    // The listener goes first so no GameExiting event reaches the manager while it is being torn
    // down.
    if (listener)
    {
        if (GameChannel)
            GameChannel->RemoveListener(listener);
        DestroyEventListener(listener);
    }
    DeleteFrameworkObject(loadSync);
    DeleteFrameworkObject(pageFollower);
    DeleteFrameworkObject(playersWatcher);
    // The online mode and the online layer forget the context before it goes.
    if (CFMode_Online* mode = qOnlineGetOnlineMode(); mode && sessionContext && mode->onlineState == sessionContext)
        mode->Start(nullptr);
    // The online layer is detached only when its state is this context, so no holder keeps the
    // pointer deleted on the next line.
    if (sessionContext && qOnlineGetOnlineState() == sessionContext)
        qOnlineDetach();
    delete sessionContext;
    if (g_onlineManager == this)
        g_onlineManager = nullptr;
    ResetOnlineSessionFlags();
}

void OnlineManager::Initialise(Sector* mainSector, const FrameworkSectors& sectors)
{
    FrameworkManager::Initialise(mainSector, sectors);
    // A second Initialise, with the load synchroniser already made, changes nothing.
    if (!qOnlineIsOnlinePlayEnabled() || loadSync)
        return;
    g_onlineManager = this;
    listener = CreateEventListener(0, 5);
    if (listener)
    {
        listener->Subscribe<GameExiting>(OnEvent, this);
        if (GameChannel)
            GameChannel->AddListener(listener, 0);
    }
    loadSync = NewFrameworkObject<OnlineLoadSync>(kPoolOnline);
    pageFollower = NewFrameworkObject<OnlinePageFollower>(kPoolOnline);
    playersWatcher = NewFrameworkObject<SessionPlayersWatcher>(kPoolOnline);
    sessionContext = new (std::nothrow) OnlineState();
    // Without a context the three helpers still run on Update, but the session's callbacks are
    // never set.
    if (!sessionContext)
        return;
    // Stopping the game and ending the session both lead to OnSessionEnded.
    sessionContext->gameStartedCallback = OnSessionReady;
    sessionContext->gameStoppedCallback = OnSessionEnded;
    sessionContext->sessionEndedCallback = OnSessionEnded;
    // The manager is the owner each callback receives back.
    sessionContext->user = this;
    if (g_contextHandover)
        g_contextHandover(sessionContext);
}

void OnlineManager::Update()
{
    if (!IsInitialised())
        return;
    if (playersWatcher)
        playersWatcher->Update();
    if (pageFollower)
        pageFollower->Update();
    // The active word follows the online layer here, overriding what StartOnlineMenus set.
    g_sessionActiveWord = qOnlineIsSessionActive() ? 1 : 0;
    if (loadSync)
        loadSync->Update();
    // Runs last, after the helpers have seen this frame's session state.
    LeaveEndedGame();
}

bool OnlineManager::LeaveEndedGame()
{
    // A false result leaves the mark set, so the leave is retried on every Update until the state
    // allows it.
    if (!(flags & ONLINE_MANAGER_SESSION_ENDED))
        return false;
    constexpr int32_t kFrontEnd = 1, kGame = 2, kTransition = 3;
    switch (g_managerFrameworkState())
    {
    case kFrontEnd:
    {
        // The front end leaves by itself unless it is busy with a game start (bit 2).
        const FrontEndModule* frontEnd = GetFrontEndModule();
        if (!frontEnd || (frontEnd->flags & 0x4))
            return false;
        break;
    }
    case kGame:
    {
        const GameModule* game = GetGameModule();
        // A game already leaving is not asked again.
        if (!game || game->state == GAME_LEAVING)
            return false;
        PostIfChannel(GameChannel, ExitGameRequest{});
        break;
    }
    case kTransition:
    {
        const GameModule* game = GetGameModule();
        // During a transition the game module must also be initialised before it is asked to exit.
        if (!game || !game->IsInitialised() || game->state == GAME_LEAVING)
            return false;
        PostIfChannel(GameChannel, ExitGameRequest{});
        break;
    }
    default:
        return false;
    }
    // Once the game has been left, both marks and the pending start are dropped, so later Updates
    // return false at once.
    flags &= ~(ONLINE_MANAGER_SESSION_ENDED | ONLINE_MANAGER_TOLD_GAME_ENDED);
    gameStartPending = 0;
    return true;
}

void OnlineManager::OnSessionReady(void* owner)
{
    auto* m = static_cast<OnlineManager*>(owner);
    if (!m)
        return;
    // With project flag 0x80 the front end is also told to start the game, for the first active
    // signed-in user, which may be null.
    if (GetProjectFlags() & 0x80)
    {
        FrontEndStartGame start;
        start.user = FirstActiveOnlineUser();
        PostIfChannel(FrontEndChannel, start);
    }
    // A pending start lets OnEvent tell the online layer when the game exits.
    m->gameStartPending = 1;
    PostIfChannel(OnlineChannel, OnlineSessionReady{});
}

void OnlineManager::OnSessionEnded(void* owner)
{
    auto* m = static_cast<OnlineManager*>(owner);
    if (!m)
        return;
    // Only marks the end; the game is left by LeaveEndedGame on a later Update.
    m->flags |= ONLINE_MANAGER_SESSION_ENDED;
    PostIfChannel(OnlineChannel, OnlineSessionEnded{});
}

void OnlineManager::OnEvent(const FrameworkEvent* event, void* owner)
{
    auto* m = static_cast<OnlineManager*>(owner);
    if (event->GetTypeId() != GameExiting::TypeId())
        return;
    const auto* exiting = static_cast<const GameExiting*>(event);
    // Only an exit with word 0, while a started game is pending and the session has not ended, is
    // reported.
    if (exiting->word != 0 || !m->gameStartPending || (m->flags & ONLINE_MANAGER_SESSION_ENDED))
        return;
    qOnlineGameEnded();
    // LeaveEndedGame and OnlineHookClearLobbyFlag clear this mark.
    m->flags |= ONLINE_MANAGER_TOLD_GAME_ENDED;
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
    // The Global mode's table creates the manager through OmCreate from the online pool.
    SetGlobalManagerCreator(kManagerOnline, OmCreate);
}
