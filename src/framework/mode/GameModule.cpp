// The game module: the game's transition states, the frozen game worlds and the leave to the front end.
#include "framework/mode/GameModule.h"

#include "framework/data/FrameworkDataTypes.h"
#include "framework/data/FrameworkSettingsTypes.h"
#include "framework/events/EventChannel.h"
#include "framework/events/EventListener.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/events/PoolVector.h"
#include "framework/mode/CoreManager.h"
#include "framework/mode/FrameworkModes.h"
#include "framework/mode/FrameworkModuleHooks.h"
#include "framework/mode/PauseMenuController.h"
#include "framework/mode/StateChangeManager.h"
#include "framework/user/UserManager.h"
#include "kernel/services/qkLog.h"
#include "world/CFMode_World.h"
#include "world/Sector.h"

using tarsktech::framework::mode::Game;
using tarsktech::framework::mode::GameLevel;

namespace
{
// Keeps at most one game module, reachable through g_game, and drives it from events: an exit
// request, a lost sign-in and the transition's covered, uncovered and ended events move it through
// the covered, uncovered, shown and leaving states. Each state is posted on GameChannel, and the
// game worlds stay frozen in every state but uncovered and shown. Leave closes the pause page,
// asks the state change manager for the front end, marks the module leaving and clears dialogs.
// Exits that come while a transition runs outside framework state 2 are held in flags and carried
// out when the transition uncovers.
GameModule* g_game = nullptr;

// The channels otherListener joins in Initialise and is withdrawn from in the destructor; one
// shared array keeps the two lists the same.
EventChannel** const kGmOtherChannels[] = {&UserChannel, &FrameworkChannel, &TransitionChannel};

// Freezing works through the world flag, so a null mode or one that is not a CFMode_World is left
// alone.
void GmSetFrozen(CFMode* mode, bool frozen)
{
    auto* world = dynamic_cast<CFMode_World*>(mode);
    if (!world)
        return;
    if (frozen)
        world->worldFlags |= WORLD_SECTORS_FROZEN;
    else
        world->worldFlags &= ~uint32_t(WORLD_SECTORS_FROZEN);
}

void GmPostState(int32_t state)
{
    GameStateChanged e;
    e.state = state;
    PostIfChannel(GameChannel, e);
}

void GmPostActive(int32_t active)
{
    GameActiveChanged e;
    e.active = active;
    PostIfChannel(GameChannel, e);
}
} // namespace

GameModule* GetGameModule()
{
    return g_game;
}

// runsWithoutUsers is fixed here from the joined users at construction; it later decides whether
// Leave and TransitionEnded post GameActiveChanged.
GameModule::GameModule(CFMode* ownerMode) : FrameworkManager(ownerMode)
{
    pauseMenu = CreatePauseMenuController(&state);
    UserManager* users = GetUserManager();
    PoolVector<CUser*>* joined = users ? users->GetJoinedUsers() : nullptr;
    runsWithoutUsers = !joined || joined->Count() == 0;
}

// g_game is cleared only if it still points here, so deleting an older module cannot hide a newer
// one.
GameModule::~GameModule()
{
    DestroyPauseMenuController(pauseMenu);
    pauseMenu = nullptr;
    EventChannel** const own[] = {&GameChannel};
    WithdrawEventListener(ownListener, own, 1);
    WithdrawEventListener(otherListener, kGmOtherChannels,
               int32_t(sizeof kGmOtherChannels / sizeof kGmOtherChannels[0]));
    if (g_game == this)
        g_game = nullptr;
}

void GameModule::Initialise(Sector* mainSector, const FrameworkSectors& sectors)
{
    FrameworkManager::Initialise(mainSector, sectors);
    // Settings come from the mode's settings sector, or from the main sector when the owner is not
    // a FrameworkModeBase; without Framework_Game_Mode data frontEndTransition keeps its default
    // of 5.
    auto* mode = dynamic_cast<FrameworkModeBase*>(owner);
    Sector* settings = mode ? mode->GetSettingsSector() : mainSector;
    CFEntityClass* data = settings ? settings->entityClass : nullptr;
    if (data && IsOfDataType(data, "Framework_Game_Mode"))
        frontEndTransition =
            FrameworkDataValue<int32_t>(data, FrameworkSettings::kGameToFrontEndTransition, 5);
    // ownListener takes only exit requests from GameChannel; the user and transition events come
    // through otherListener.
    ownListener = CreateEventListener(kPoolGame, 2);
    if (ownListener)
    {
        ownListener->Subscribe<ExitGameRequest>(OnEvent, this);
        if (GameChannel)
            GameChannel->AddListener(ownListener, 0);
    }
    otherListener = CreateEventListener(kPoolGame, 4);
    if (otherListener)
    {
        otherListener->Subscribe<UserSignInLost>(OnEvent, this);
        otherListener->Subscribe<TransitionUncovered>(OnEvent, this);
        otherListener->Subscribe<TransitionCovered>(OnEvent, this);
        otherListener->Subscribe<TransitionEnded>(OnEvent, this);
        for (EventChannel** c : kGmOtherChannels)
            if (*c)
                (*c)->AddListener(otherListener, 0);
    }
}

void GameModule::Update()
{
    if (pauseMenu)
        pauseMenu->Update();
}

// The level recorded at uncover time is preferred, so the level that was uncovered is the one
// thawed; once cover clears gameLevel it falls back to GameLevel::Instance.
void GameModule::SetWorldsFrozen(bool frozen)
{
    GmSetFrozen(Game::Instance(), frozen);
    GmSetFrozen(gameLevel ? gameLevel : GameLevel::Instance(), frozen);
}

// Example: SetState(GAME_LEAVING) posts 3 and freezes both worlds, while GAME_UNCOVERED or
// GAME_SHOWN thaw them.
void GameModule::SetState(int32_t newState)
{
    state = newState;
    GmPostState(newState);
    SetWorldsFrozen(newState != GAME_UNCOVERED && newState != GAME_SHOWN);
}

// GAME_LEAVING_FOR_FRONT_END stays set until a later TransitionUncovered arrives with no held
// exit.
void GameModule::Leave(int32_t exitValue)
{
    if (flags & GAME_LEAVING_FOR_FRONT_END)
        return; // one leave at a time
    PauseMenuRequest close;
    close.open = 0;
    close.user = nullptr;
    close.pageId = kPausePageId;
    close.flags = 0x2;
    PostIfChannel(GameChannel, close);
    if (StateChangeManager* changes = GetStateChangeManager())
        changes->RequestStateChange(kStateChangeFrontEnd, frontEndTransition);
    flags |= GAME_LEAVING_FOR_FRONT_END;
    qkLog("GameModule: leaving the game for the front end (transition %d)\n", int(frontEndTransition));
    GameExiting exiting;
    exiting.word = 0;
    // exitValue 1 becomes toMenu 1; any other value, including the 0 used by held exits and lost
    // users, gives 0.
    exiting.toMenu = exitValue == 1 ? 1 : 0;
    PostIfChannel(GameChannel, exiting);
    SetState(GAME_LEAVING);
    RemoveDialogsUpToPriority remove;
    remove.priority = 3;
    PostIfChannel(DialogChannel, remove);
    // Without joined users the game is reported inactive at once, which lets GameSaveManager make
    // a save it held back while the game was active.
    if (runsWithoutUsers)
    {
        GmPostActive(0);
        MarkFrontEndReturnPageUsed();
    }
}

// The lost-user bit is set before Leave and is not cleared here; after leaving, the front-end
// return page is cleared and the online session hook runs if one is installed.
void GameModule::LeaveForLostUser()
{
    flags |= GAME_LEFT_FOR_LOST_USER;
    Leave(0);
    ClearFrontEndReturnPage();
    if (const auto over = GetFrameworkModuleHooks().onlineSessionOver)
        over();
}

// Example: a sign-in loss while a transition runs outside framework state 2 only sets
// GAME_LOST_USER_PENDING; the TransitionUncovered branch of OnEvent later clears it and leaves.
void GameModule::LeaveOrHold(uint8_t pendingBit, bool lostUser)
{
    if (GetFrameworkState() == 2 || !FmhTransitionRunning())
    {
        if (lostUser)
            LeaveForLostUser();
        else
            Leave(0);
        return;
    }
    flags |= pendingBit;
}

void GameModule::OnEvent(const FrameworkEvent* event, void* owner)
{
    auto* self = static_cast<GameModule*>(owner);
    const EventTypeId type = event->GetTypeId();
    if (type == ExitGameRequest::TypeId())
    {
        const int32_t value = static_cast<const ExitGameRequest*>(event)->value;
        if (GetFrameworkState() == 2 || !FmhTransitionRunning())
            self->Leave(value);
        else
            self->flags |= GAME_EXIT_PENDING;
    }
    else if (type == UserSignInLost::TypeId())
        self->LeaveOrHold(GAME_LOST_USER_PENDING, true);
    else if (type == TransitionUncovered::TypeId())
    {
        // Held exits come before a normal uncover, a lost user first and then a plain exit; in
        // both cases the state stays as Leave set it.
        if (self->flags & GAME_LOST_USER_PENDING)
        {
            self->flags &= uint8_t(~GAME_LOST_USER_PENDING);
            self->LeaveForLostUser();
        }
        else if (self->flags & GAME_EXIT_PENDING)
        {
            self->flags &= uint8_t(~GAME_EXIT_PENDING);
            self->Leave(0);
        }
        else
        {
            self->gameLevel = GameLevel::Instance();
            self->SetState(GAME_UNCOVERED);
            self->flags &= uint8_t(~GAME_LEAVING_FOR_FRONT_END);
        }
    }
    else if (type == TransitionCovered::TypeId())
    {
        // gameLevel is dropped on cover; GAME_COVERED is taken only from GAME_LEAVING and is set
        // directly, without going through SetState.
        self->gameLevel = nullptr;
        if (self->state == GAME_LEAVING)
        {
            self->state = GAME_COVERED;
            GmPostState(GAME_COVERED);
            self->SetWorldsFrozen(true);
        }
    }
    else if (type == TransitionEnded::TypeId())
    {
        if (!FmhTransitionsIdle())
            return; // another transition follows: the shown state waits for it
        qkLog("GameModule: the game is shown\n");
        // Framework state 2 posted here is the value that lets later exit requests and sign-in
        // losses leave at once instead of being held.
        FrameworkStateChanged changed;
        changed.state = 2;
        PostIfChannel(FrameworkChannel, changed);
        self->state = GAME_SHOWN;
        GmPostState(GAME_SHOWN);
        self->SetWorldsFrozen(false);
        if (self->runsWithoutUsers)
            GmPostActive(1);
    }
}

// Any existing module is destroyed first, and g_game is set before Initialise. The main menus get
// the mode's sectors only when the hook exists, the menus are ready, a settings sector exists and
// its flag, default 1, is nonzero.
void StartGameModule(CFMode_World* gameMode, Sector* mainSector)
{
    DestroyGameModule();
    auto* mode = dynamic_cast<FrameworkModeBase*>(gameMode);
    if (!mode)
        return;
    GameModule* module = NewFrameworkObject<GameModule>(kPoolGame, static_cast<CFMode*>(mode));
    if (!module)
        return;
    g_game = module;
    qkLog("GameModule: started%s\n", module->runsWithoutUsers ? " without joined users" : "");
    FrameworkSectors sectors;
    GatherFrameworkSectors(gameMode, &sectors);
    module->Initialise(mainSector, sectors);
    Sector* settings = mode->GetSettingsSector();
    const FrameworkModuleHooks& hooks = GetFrameworkModuleHooks();
    if (hooks.joinMainMenus && FmhMainMenusReady() && settings &&
        FrameworkDataValue<uint8_t>(settings->entityClass, FrameworkSettings::kModeSectorsToMainMenus, 1) !=
            0)
        hooks.joinMainMenus(gameMode, sectors.sectors, sectors.count);
}

// g_game is cleared before the delete, so the destructor's own check finds nothing left to clear.
void DestroyGameModule()
{
    GameModule* old = g_game;
    g_game = nullptr;
    DeleteFrameworkObject(old);
}
