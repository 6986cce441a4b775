// The front-end module: game starts, the exit to the system, the transition states and the return page.
#include "framework/mode/FrontEndModule.h"

#include "framework/data/FrameworkDataTypes.h"
#include "framework/data/FrameworkSettingsTypes.h"
#include "framework/events/EventChannel.h"
#include "framework/events/EventListener.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/mode/CoreManager.h"
#include "framework/mode/FrameworkModeBase.h"
#include "framework/mode/FrameworkModuleHooks.h"
#include "framework/mode/StateChangeManager.h"
#include "framework/user/CUser.h"
#include "framework/user/UserManager.h"
#include "kernel/services/qkLog.h"
#include "world/Sector.h"

namespace
{
// The one live module: StartFrontEndModule sets it before Initialise and refuses a second module
// while it is set.
FrontEndModule* g_frontEnd = nullptr;

// The message id that each ExitToSystemRequest queues before the exit can be confirmed.
constexpr int32_t kExitMessage = 12;

// otherListener joins these channels, except FrontEndChannel, which ownListener serves; the
// destructor withdraws it from them.
EventChannel** const kFeOtherChannels[] = {&OnlineChannel, &UserChannel,       &FrameworkChannel,
                                           &DialogChannel, &TransitionChannel, &FrontEndChannel};

CUser* FeLocalOrNone(CUser* user)
{
    return AsLocalUser(user);
}

// The joined-user count is 0 when the manager or its list is missing; StartGame picks the
// multiplayer transition at 2 or more.
int32_t FeUserCount()
{
    UserManager* manager = GetUserManager();
    PoolVector<CUser*>* joined = manager ? manager->GetJoinedUsers() : nullptr;
    return joined ? int32_t(joined->Count()) : 0;
}
} // namespace

FrontEndModule* GetFrontEndModule()
{
    return g_frontEnd;
}

FrontEndModule::FrontEndModule(CFMode* ownerMode) : FrameworkManager(ownerMode) {}

FrontEndModule::~FrontEndModule()
{
    EventChannel** const own[] = {&FrontEndChannel};
    WithdrawEventListener(ownListener, own, 1);
    WithdrawEventListener(otherListener, kFeOtherChannels,
               int32_t(sizeof kFeOtherChannels / sizeof kFeOtherChannels[0]));
    if (g_frontEnd == this)
        g_frontEnd = nullptr;
}

void FrontEndModule::Initialise(Sector* mainSector, const FrameworkSectors& sectors)
{
    FrameworkManager::Initialise(mainSector, sectors);
    auto* mode = dynamic_cast<FrameworkModeBase*>(owner);
    Sector* settings = mode ? mode->GetSettingsSector() : mainSector;
    CFEntityClass* data = settings ? settings->entityClass : nullptr;
    // Without Framework_FrontEnd_Mode settings the member defaults 7, 7 and 8 stay, and the reads
    // pass the same values as their defaults.
    if (data && IsOfDataType(data, "Framework_FrontEnd_Mode"))
    {
        using namespace FrameworkSettings;
        singlePlayerTransition = FrameworkDataValue<int32_t>(data, kFrontEndSinglePlayerTransition, 7);
        multiPlayerTransition = FrameworkDataValue<int32_t>(data, kFrontEndMultiPlayerTransition, 7);
        onlineTransition = FrameworkDataValue<int32_t>(data, kFrontEndOnlineTransition, 8);
    }
    // Both listeners give this module to OnEvent as its owner, so they are withdrawn in the
    // destructor before the module goes.
    ownListener = CreateEventListener(kPoolFrontEnd, 4);
    if (ownListener)
    {
        ownListener->Subscribe<StartGameRequest>(OnEvent, this);
        ownListener->Subscribe<ExitToSystemRequest>(OnEvent, this);
        ownListener->Subscribe<ExitToSystemConfirmed>(OnEvent, this);
        ownListener->Subscribe<FrontEndStartGame>(OnEvent, this);
        if (FrontEndChannel)
            FrontEndChannel->AddListener(ownListener, 0);
    }
    otherListener = CreateEventListener(kPoolFrontEnd, 5);
    if (otherListener)
    {
        otherListener->Subscribe<SystemMessageAnswered>(OnEvent, this);
        otherListener->Subscribe<UserSignInLost>(OnEvent, this);
        otherListener->Subscribe<TransitionUncovered>(OnEvent, this);
        otherListener->Subscribe<TransitionCovered>(OnEvent, this);
        otherListener->Subscribe<TransitionEnded>(OnEvent, this);
        for (EventChannel** c : kFeOtherChannels)
            if (*c && *c != FrontEndChannel)
                (*c)->AddListener(otherListener, 0);
    }
}

void FrontEndModule::SetState(int32_t newState)
{
    state = newState;
    FrontEndStateChanged changed;
    changed.state = newState;
    PostIfChannel(FrontEndChannel, changed);
}

void FrontEndModule::StartGame(CUser* user)
{
    // The state leaves Leaving only through TransitionCovered (to covered), TransitionUncovered
    // (to uncovered) or TransitionEnded (to shown).
    if (state == FRONTEND_LEAVING)
        return; // one start at a time
    SetState(FRONTEND_LEAVING);
    flags |= FRONTEND_REPORTED;
    UserJoined joined;
    joined.user = user;
    PostIfChannel(FrontEndChannel, joined);
    CloseMenus close;
    close.value = 1;
    PostIfChannel(MenuChannel, close);
    LockRequestPushed push;
    push.key = 0;
    PostIfChannel(UserChannel, push);
    LockRequestSet set;
    set.target = nullptr;
    set.mode = user ? 7 : 1;
    set.key = 0;
    PostIfChannel(UserChannel, set);
    RemoveDialogsUpToPriority remove;
    remove.priority = 3;
    PostIfChannel(DialogChannel, remove);
    // An active online session takes the online transition even with two joined users; otherwise 2
    // or more users take the multiplayer transition, and one user or none takes the single-player
    // one.
    int32_t transition = singlePlayerTransition;
    if (FmhOnlineSessionActive())
        transition = onlineTransition;
    else if (FeUserCount() >= 2)
        transition = multiPlayerTransition;
    if (StateChangeManager* changes = GetStateChangeManager())
        changes->RequestStateChange(kStateChangeGame, transition);
}

void FrontEndModule::OpenReturnPage()
{
    // The lock pop uses key 0, the key of the push that StartGame posts.
    UserFlagsReset reset;
    PostIfChannel(UserChannel, reset);
    LockRequestPopped pop;
    pop.key = 0;
    PostIfChannel(UserChannel, pop);
    const FrameworkModuleHooks& hooks = GetFrameworkModuleHooks();
    if (hooks.clearOnlineLobbyFlag)
        hooks.clearOnlineLobbyFlag();
    // Page order: the online layer's page while a session is active, then pendingPage, then a
    // noted page once it is marked used (and then cleared), then the home page.
    int32_t page = 0;
    if (FmhOnlineSessionActive() && hooks.onlineReturnPage)
        page = hooks.onlineReturnPage();
    if (page == 0)
        page = pendingPage;
    FrontEndReturnPage* noted = GetFrontEndReturnPage();
    // For example, a noted page {5, used 0} is skipped and stays noted, while {5, used 2} opens
    // page 5 and resets the note to {0, 0}.
    if (page == 0 && noted->page != 0 && noted->used == 2)
    {
        page = noted->page;
        ClearFrontEndReturnPage();
    }
    if (page == 0)
        page = kFrontEndHomePage;
    qkLog("FrontEndModule: the front end is shown; page %d opens\n", int(page));
    MoveToPage move;
    move.pageId = page;
    move.user = nullptr; // no item record is kept for the page
    move.replace = 0;
    PostIfChannel(MenuChannel, move);
    // Cleared after each opening, so the home page noted on a lost sign-in is applied once.
    pendingPage = 0;
}

// owner is the module given when subscribing; each branch handles one of the nine subscribed event
// types.
void FrontEndModule::OnEvent(const FrameworkEvent* event, void* owner)
{
    auto* self = static_cast<FrontEndModule*>(owner);
    const EventTypeId type = event->GetTypeId();
    if (type == StartGameRequest::TypeId())
    {
        const auto* e = static_cast<const StartGameRequest*>(event);
        // A remote user's request starts nothing; only a FrontEndNotice is posted.
        if (e->user && e->user->isRemote)
        {
            FrontEndNotice notice;
            PostIfChannel(FrontEndChannel, notice);
            return;
        }
        self->messageCount = 0;
        self->messageCursor = 0;
        const FrameworkModuleHooks& hooks = GetFrameworkModuleHooks();
        // With a session active the online layer takes over the start; otherwise the request is
        // posted again as FrontEndStartGame, which this module also hears and turns into
        // StartGame.
        if (FmhOnlineSessionActive() && hooks.onlineStartGame)
        {
            hooks.onlineStartGame(e->user);
            return;
        }
        FrontEndStartGame start;
        start.user = e->user;
        PostIfChannel(FrontEndChannel, start);
    }
    else if (type == FrontEndStartGame::TypeId())
        self->StartGame(static_cast<const FrontEndStartGame*>(event)->user);
    else if (type == ExitToSystemRequest::TypeId())
    {
        const auto* e = static_cast<const ExitToSystemRequest*>(event);
        // Past ten queued messages nothing more is added, but each request still restarts the
        // cursor and shows messages[0] again.
        if (self->messageCount < kFrontEndMessageLimit)
            self->messages[self->messageCount++] = kExitMessage;
        self->messageCursor = 0;
        ShowSystemMessage show;
        show.user = FeLocalOrNone(e->user);
        show.messageId = self->messages[0];
        PostIfChannel(DialogChannel, show);
        // The flag makes SystemMessageAnswered act only while an exit waits for its confirmation.
        self->exitReason = e->reason;
        self->flags |= FRONTEND_EXIT_WAITS;
    }
    else if (type == SystemMessageAnswered::TypeId())
    {
        if (!(self->flags & FRONTEND_EXIT_WAITS))
            return;
        const auto* e = static_cast<const SystemMessageAnswered*>(event);
        // A non-zero answer cancels the exit with a FrontEndNotice. A zero answer shows the next
        // queued message, and after the last one confirms the exit: with one message queued, the
        // cursor becomes 1, which equals the count, so the exit is confirmed.
        if (e->answer != 0)
        {
            FrontEndNotice notice;
            PostIfChannel(FrontEndChannel, notice);
        }
        else if (++self->messageCursor < self->messageCount)
        {
            ShowSystemMessage show;
            show.user = FeLocalOrNone(e->user);
            show.messageId = self->messages[self->messageCursor];
            PostIfChannel(DialogChannel, show);
            return;
        }
        else
        {
            ExitToSystemConfirmed confirmed;
            confirmed.reason = self->exitReason;
            PostIfChannel(FrontEndChannel, confirmed);
        }
        // Reached only on cancel or confirm, so the next exit request starts with an empty queue.
        self->flags &= uint8_t(~FRONTEND_EXIT_WAITS);
        self->messageCount = 0;
        self->messageCursor = 0;
    }
    else if (type == ExitToSystemConfirmed::TypeId())
    {
        // Forwards the confirmed reason to the framework as a numbered system exit (byName 0).
        self->flags |= FRONTEND_REPORTED;
        SystemExitRequest exit;
        exit.byName = 0;
        exit.numberOrName = static_cast<const ExitToSystemConfirmed*>(event)->reason;
        PostIfChannel(FrameworkChannel, exit);
    }
    else if (type == UserSignInLost::TypeId())
    {
        // In framework state 1 the menus are reset to the home page at once; otherwise the page
        // waits in pendingPage for OpenReturnPage.
        if (GetFrameworkState() == 1)
        {
            ResetMenuSystem reset;
            reset.pageId = kFrontEndHomePage;
            PostIfChannel(MenuChannel, reset);
        }
        else
            self->pendingPage = kFrontEndHomePage;
    }
    else if (type == TransitionUncovered::TypeId())
        self->SetState(FRONTEND_UNCOVERED);
    else if (type == TransitionCovered::TypeId())
    {
        // Covered counts only while leaving; at other times the state stays as it is.
        if (self->state == FRONTEND_LEAVING)
            self->SetState(FRONTEND_COVERED);
    }
    else if (type == TransitionEnded::TypeId())
    {
        if (!FmhTransitionsIdle())
            return; // another transition follows: the shown state waits for it
        // Posts framework state 1, the state in which UserSignInLost resets the menus directly
        // instead of noting a page.
        FrameworkStateChanged changed;
        changed.state = 1;
        PostIfChannel(FrameworkChannel, changed);
        self->SetState(FRONTEND_SHOWN);
        self->OpenReturnPage();
    }
}

bool StartFrontEndModule(CFMode_World* frontEndMode, Sector* mainSector)
{
    auto* mode = dynamic_cast<FrameworkModeBase*>(frontEndMode);
    // Refused while a module exists, when the mode is not a started framework mode, or when the
    // main menus are not ready; the FrontEnd mode's update tries again.
    if (g_frontEnd || !mode || !mode->IsStarted() || !FmhMainMenusReady())
        return false;
    FrontEndModule* module = NewFrameworkObject<FrontEndModule>(kPoolFrontEnd, static_cast<CFMode*>(mode));
    if (!module)
        return false;
    // Set before Initialise, so GetFrontEndModule already returns the module while it joins its
    // channels.
    g_frontEnd = module;
    qkLog("FrontEndModule: started\n");
    FrameworkSectors sectors;
    GatherFrameworkSectors(frontEndMode, &sectors);
    module->Initialise(mainSector, sectors);
    Sector* settings = mode->GetSettingsSector();
    const FrameworkModuleHooks& hooks = GetFrameworkModuleHooks();
    // The sectors join the main menus only when there is a join hook and a settings sector, and
    // the setting, read with default 1, is not zero.
    if (hooks.joinMainMenus && settings &&
        FrameworkDataValue<uint8_t>(settings->entityClass, FrameworkSettings::kModeSectorsToMainMenus, 1) !=
            0)
        hooks.joinMainMenus(frontEndMode, sectors.sectors, sectors.count);
    return true;
}

void DestroyFrontEndModule()
{
    // Nulled before the delete, so the destructor finds the global already cleared and anything
    // run during the delete sees no module.
    FrontEndModule* old = g_frontEnd;
    g_frontEnd = nullptr;
    DeleteFrameworkObject(old);
}
