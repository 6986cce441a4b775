// The framework's mode classes and their registration.
#include "framework/mode/FrameworkModes.h"

#include "app/ClassFactory.h"
#include "app/ModeStack.h"
#include "app/managers/DisplayManager.h"
#include "framework/data/RuntimeClassFactories.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/mode/CoreManager.h"
#include "framework/data/FrameworkDataTypes.h"
#include "framework/data/FrameworkSettingsTypes.h"
#include "framework/mode/FrameworkModuleHooks.h"
#include "framework/mode/FrameworkShutdown.h"
#include "framework/mode/FrontEndModule.h"
#include "framework/mode/GameModule.h"
#include "framework/mode/GlobalManagers.h"
#include "framework/mode/StartupSequencer.h"
#include "framework/utils/FrameworkSettings.h"
#include "kernel/services/qkLog.h"
#include "world/Sector.h"

namespace
{
// Created by BootLoad::StartModules, driven by BootLoad's Update and package events, and destroyed
// through FmDestroySequencer.
StartupSequencer* g_sequencer = nullptr;

// Used as the mask argument in every stage call in this file.
constexpr uint32_t kAllStageBits = 0x1FF;
// Global and GameLevel use kGlobalStages; Menu, Transition, FrontEnd and Game use kModeStages.
// Game uses kUpdateOnlyStages instead when its project flag is set.
constexpr uint32_t kGlobalStages = 0x8B;
constexpr uint32_t kModeStages = 0x8A;
constexpr uint32_t kUpdateOnlyStages = 0x82;
// Given as the exclusive stages by FrontEnd, Game, GameLevel and the transition-covered handler; 0
// is given to clear them.
constexpr uint32_t kBlockRender = 0x08;

void FmSetStages(CFMode* mode, uint32_t stages)
{
    mode->SetStageMask(stages, kAllStageBits);
}

void FmDestroySequencer()
{
    // The global is cleared before the delete, so GetStartupSequencer returns null from then on. A
    // null sequencer is ignored by DeleteFrameworkObject.
    StartupSequencer* s = g_sequencer;
    g_sequencer = nullptr;
    DeleteFrameworkObject(s);
}
} // namespace

StartupSequencer* GetStartupSequencer()
{
    return g_sequencer;
}

namespace tarsktech::framework::mode
{
// ---- BootLoad ----

BootLoad::BootLoad() : FrameworkModeSingleton("BootLoad", "w_BootLoad", nullptr)
{
    // Each mode class records its own instance in s_instance when it is built.
    s_instance = this;
    keepsAspect = true;
}

BootLoad::~BootLoad()
{
    // Destroying BootLoad also destroys the sequencer its StartModules made.
    FmDestroySequencer();
}

namespace
{
void (*g_bootLoadFrameHook)() = nullptr;
}

void SetBootLoadFrameHook(void (*hook)())
{
    g_bootLoadFrameHook = hook;
}

void BootLoad::Update()
{
    // The order each frame is the base update (handlers and world), then the frame hook, then the
    // sequencer.
    FrameworkModeBase::Update();
    if (g_bootLoadFrameHook)
        g_bootLoadFrameHook();
    if (g_sequencer)
        g_sequencer->Update();
    // Nobody else honours a quit before the Global mode exists.
    if (!Global::Instance() && IsFrameworkQuitRequested())
        StartShutdown();
}

void BootLoad::Render()
{
    // Nothing is drawn while the mode is only prepared.
    if (AreModulesStarted())
        FrameworkModeBase::Render();
}

void BootLoad::OnPackageEvent(int32_t code, const PackageEventBlock& details)
{
    // Package events go only to the sequencer and are dropped when there is none.
    if (g_sequencer)
        g_sequencer->OnPackageEvent(code, details);
}

int32_t BootLoad::StartModules(int32_t prepareOnly)
{
    // Builds only when the base reports a full start.
    if (!FrameworkModeBase::StartModules(prepareOnly))
        return 0;
    // Any earlier sequencer is destroyed first, so at most one exists.
    FmDestroySequencer();
    // If the pool is exhausted, the mode stays started without a sequencer and still returns 1.
    g_sequencer = NewFrameworkObject<StartupSequencer>(kPoolBoot, static_cast<CFMode*>(this));
    if (g_sequencer)
    {
        FrameworkSectors sectors;
        GatherFrameworkSectors(this, &sectors);
        g_sequencer->Initialise(mainSector, sectors);
    }
    return 1;
}

// ---- Global ----

Global::Global() : FrameworkModeSingleton("Global", "w_Global", nullptr)
{
    s_instance = this;
    keepsAspect = true;
    FmSetStages(this, kGlobalStages);
    SetExclusiveStages(0, kAllStageBits);
    states[MODE_STAGE_UPDATE] = MODE_STATE_ALWAYS;
}

Global::~Global()
{
    // A forced pop skips the shut-down mode: menus still up let go of the channels while they exist.
    ReleaseMenus release;
    PostIfChannel(FrameworkChannel, release);
    // Managers are destroyed while the channels still exist, and the channels go last.
    DestroyGlobalManagers();
    DestroyFrameworkEventChannels();
}

void Global::Update()
{
    FrameworkModeBase::Update();
    // The manager list updates after the mode's own update every frame.
    managerList.Update();
    if (IsFrameworkQuitRequested())
        StartShutdown();
}

void Global::InitialiseSectorStage(int32_t stage, Sector* sector)
{
    FrameworkModeSingleton::InitialiseSectorStage(stage, sector);
    // Only stage 0 of the main sector creates the channels and managers; every other stage and
    // sector runs just the base step.
    if (stage != 0 || !sector || sector != mainSector)
        return;
    // The channels come first, so each manager's constructor finds ManagerChannel for its
    // ManagerCreated post.
    CreateFrameworkEventChannels();
    managerList.Prepare();
    CreateGlobalManagers(this);
    // This flag is read by IsStarted below.
    managersCreated = true;
}

bool Global::IsStarted()
{
    const CoreManager* core = GetCoreManager();
    // Prepared alone comes before the channels exist: the first step events would go nowhere.
    return FrameworkModeBase::IsStarted() && managersCreated && (!core || core->IsInitialised());
}

int32_t Global::StartModules(int32_t prepareOnly)
{
    if (!FrameworkModeBase::StartModules(prepareOnly))
        return 0;
    FrameworkSectors sectors;
    GatherFrameworkSectors(this, &sectors);
    // The global managers get the main sector and the gathered sectors only on a full start.
    InitialiseGlobalManagers(mainSector, sectors);
    return 1;
}

// ---- Menu ----

Menu::Menu() : FrameworkModeSingleton("Menu", "w_Menu", "menuPackage")
{
    s_instance = this;
    keepsAspect = true;
    FmSetStages(this, kModeStages);
    SetExclusiveStages(0, kAllStageBits);
    states[MODE_STAGE_UPDATE] = MODE_STATE_ALWAYS;
}

// Set by SetMenuModuleHooks. A null hook means nothing is called.
MenuModuleHook g_menuModuleStarted = nullptr;
MenuModuleHook g_menuModuleEnded = nullptr;

Menu::~Menu()
{
    // Called from the destructor while the Menu is still whole.
    if (g_menuModuleEnded)
        g_menuModuleEnded(this);
}

int32_t Menu::StartModules(int32_t prepareOnly)
{
    if (!FrameworkModeBase::StartModules(prepareOnly))
        return 0;
    // The started hook runs only on a full start.
    if (g_menuModuleStarted)
        g_menuModuleStarted(this);
    return 1;
}

// ---- Transition ----

namespace
{
void TmCovered(const FrameworkEvent*, void* owner)
{
    // Sets kBlockRender as the exclusive stages, the same value FrontEnd and Game set at
    // construction.
    static_cast<CFMode*>(owner)->SetExclusiveStages(kBlockRender, kAllStageBits);
}

void TmUncovered(const FrameworkEvent*, void* owner)
{
    // Until the transitions exist no transition can still be running here.
    static_cast<CFMode*>(owner)->SetExclusiveStages(0, kAllStageBits);
}

void TmIdle(const FrameworkEvent*, void* owner)
{
    // Clears both the update and render bits; TmRequested sets them again.
    static_cast<CFMode*>(owner)->ClearStages((1u << MODE_STAGE_UPDATE) | (1u << MODE_STAGE_RENDER));
}

void TmRequested(const FrameworkEvent*, void* owner)
{
    const uint32_t bits = (1u << MODE_STAGE_UPDATE) | (1u << MODE_STAGE_RENDER);
    // The same bits serve as value and mask, so update and render are switched back on.
    static_cast<CFMode*>(owner)->SetStageMask(bits, bits);
}
} // namespace

TransitionModuleHook g_transitionModuleStarted = nullptr;
TransitionModuleHook g_transitionModuleEnded = nullptr;
// Transition forwards its package events to this hook, and drops them when it is null.
TransitionPackageHook g_transitionPackage = nullptr;

void Transition::OnPackageEvent(int32_t code, const PackageEventBlock& details)
{
    if (g_transitionPackage)
        g_transitionPackage(code, details);
}

Transition::Transition() : FrameworkModeSingleton("Transition", "w_Transition", nullptr)
{
    s_instance = this;
    keepsAspect = true;
    FmSetStages(this, kModeStages);
    // Unlike Global and Menu, the update stage is not forced to MODE_STATE_ALWAYS, so the idle and
    // requested handlers govern it.
    SetExclusiveStages(0, kAllStageBits);
}

Transition::~Transition()
{
    // The ended hook runs first. The listener is then detached from TransitionChannel, if that
    // channel still exists, and destroyed.
    if (g_transitionModuleEnded)
        g_transitionModuleEnded(this);
    if (listener)
    {
        if (TransitionChannel)
            TransitionChannel->RemoveListener(listener);
        DestroyEventListener(listener);
        listener = nullptr;
    }
}

int32_t Transition::StartModules(int32_t prepareOnly)
{
    if (!FrameworkModeBase::StartModules(prepareOnly))
        return 0;
    // Created on the first full start and kept until the destructor.
    if (!listener)
        listener = CreateEventListener(kPoolTransitions, 4);
    if (listener)
    {
        // Stored as a CFMode pointer, so the handlers' static_cast back to CFMode gets the same
        // object.
        CFMode* self = this;
        listener->Subscribe<TransitionCovered>(TmCovered, self);
        listener->Subscribe<TransitionUncovered>(TmUncovered, self);
        listener->Subscribe<TransitionsIdle>(TmIdle, self);
        listener->Subscribe<TransitionRequested>(TmRequested, self);
        // Without TransitionChannel, the listener is built but is never added to a channel.
        if (TransitionChannel)
            TransitionChannel->AddListener(listener, 0);
    }
    if (g_transitionModuleStarted)
        g_transitionModuleStarted(this);
    return 1;
}

// ---- FrontEnd, Game, GameLevel ----

namespace
{
// The sectors of a started mode join the main menus when its settings flag asks for it.
void FmJoinMainMenus(FrameworkModeBase* mode)
{
    const FrameworkModuleHooks& hooks = GetFrameworkModuleHooks();
    Sector* settings = mode->GetSettingsSector();
    // Returns early if there is no join hook, the main menus are not ready, there is no settings
    // sector, or the settings value reads 0.
    if (!hooks.joinMainMenus || !FmhMainMenusReady() || !settings ||
        FrameworkDataValue<uint8_t>(settings->entityClass, FrameworkSettings::kModeSectorsToMainMenus, 1) == 0)
        return;
    FrameworkSectors sectors;
    // The mode's sectors, at most 200, are handed to the join hook.
    GatherFrameworkSectors(mode, &sectors);
    hooks.joinMainMenus(mode, sectors.sectors, sectors.count);
}

void FmLeaveMainMenus(FrameworkModeBase* mode)
{
    // Called with no readiness check; a null hook does nothing.
    if (const auto leave = GetFrameworkModuleHooks().leaveMainMenus)
        leave(mode);
}
} // namespace

FrontEnd::FrontEnd() : FrameworkModeSingleton("FrontEnd", "w_FrontEnd", "frontendPackage")
{
    s_instance = this;
    keepsAspect = true;
    FmSetStages(this, kModeStages);
    // Starts with kBlockRender exclusive, whereas Menu and Transition clear theirs.
    SetExclusiveStages(kBlockRender, kAllStageBits);
}

FrontEnd::~FrontEnd()
{
    FmLeaveMainMenus(this);
    // The module is destroyed only when this FrontEnd owns it, so a module owned by another mode
    // survives.
    if (GetFrontEndModule() && GetFrontEndModule()->owner == static_cast<CFMode*>(this))
        DestroyFrontEndModule();
}

void FrontEnd::Update()
{
    FrameworkModeBase::Update();
    StartFrontEndModule(this, mainSector);
}

int32_t FrontEnd::StartModules(int32_t prepareOnly)
{
    if (!FrameworkModeBase::StartModules(prepareOnly))
        return 0;
    StartFrontEndModule(this, mainSector);
    return 1;
}

void FrontEnd::OnRemoved(int32_t value)
{
    // Leaves the main menus before the base posts ModeRemovedEvent; the destructor leaves them
    // again.
    FmLeaveMainMenus(this);
    FrameworkModeBase::OnRemoved(value);
}

bool FrontEnd::CanBeRemoved()
{
    // FrontEnd, Game and GameLevel can be removed only when the main menus page is ready, whereas
    // the base always allows it.
    return FmhMainMenusPageReady();
}

Game::Game() : FrameworkModeSingleton("Game", "w_GameCommon", "gamePackage")
{
    s_instance = this;
    // With the project flag set, Game takes kUpdateOnlyStages and no exclusive stages are set.
    if (GetProjectFlags() & 0x2)
        FmSetStages(this, kUpdateOnlyStages);
    else
    {
        FmSetStages(this, kModeStages);
        SetExclusiveStages(kBlockRender, kAllStageBits);
    }
}

Game::~Game()
{
    FmLeaveMainMenus(this);
    if (GetGameModule() && GetGameModule()->owner == static_cast<CFMode*>(this))
        DestroyGameModule();
}

int32_t Game::StartModules(int32_t prepareOnly)
{
    if (!FrameworkModeBase::StartModules(prepareOnly))
        return 0;
    StartGameModule(this, mainSector);
    return 1;
}

void Game::OnRemoved(int32_t value)
{
    FmLeaveMainMenus(this);
    FrameworkModeBase::OnRemoved(value);
}

bool Game::CanBeRemoved()
{
    return FmhMainMenusPageReady();
}

// Delegates with the default name and world; the two-argument form lets a derived mode give its
// own.
GameLevel::GameLevel() : GameLevel("GameLevel", "w_GameLevel") {}

GameLevel::GameLevel(const char* modeName, const char* defaultWorld)
    : FrameworkModeSingleton(modeName, defaultWorld, "gameLevelPackage")
{
    s_instance = this;
    FmSetStages(this, kGlobalStages);
    SetExclusiveStages(kBlockRender, kAllStageBits);
    // Of the modes here, only GameLevel freezes its world sectors.
    worldFlags |= WORLD_SECTORS_FROZEN;
}

int32_t GameLevel::StartModules(int32_t prepareOnly)
{
    if (!FrameworkModeBase::StartModules(prepareOnly))
        return 0;
    // GameLevel is the only mode here that joins the main menus; FrontEnd and Game only leave
    // them.
    FmJoinMainMenus(this);
    return 1;
}

void GameLevel::OnRemoved(int32_t value)
{
    FmLeaveMainMenus(this);
    FrameworkModeBase::OnRemoved(value);
}

bool GameLevel::CanBeRemoved()
{
    return FmhMainMenusPageReady();
}

// ---- ShutdownMode ----

ShutdownMode::ShutdownMode() : CFMode("ShutdownMode")
{
    // Clears some requested stage bits and requests the update stage, so Update runs each frame.
    requestedStages &= ~uint32_t(0x1 | 0x8 | 0x80 | 0x100);
    requestedStages |= 1u << MODE_STAGE_UPDATE;
    // Incremented here and decremented in the destructor, so pendingStarts counts this mode for
    // its whole life.
    if (DisplayManager* d = GetDisplayManager())
        ++d->pendingStarts;
}

ShutdownMode::~ShutdownMode()
{
    if (DisplayManager* d = GetDisplayManager())
        --d->pendingStarts;
}

void ShutdownMode::Update()
{
    CFMode::Update();
    CloseMenus close;
    // The menus are told to close every frame until the mode removes itself.
    close.value = 1;
    PostIfChannel(MenuChannel, close);
    // Without an owning stack, nothing can be queued for removal.
    if (!owner)
        return;
    // The game-side modes go first: GameLevel, then Game, then any online mode.
    if (GameLevel* m = GameLevel::Instance())
        owner->QueueRemove(m, 0);
    if (Game* m = Game::Instance())
        owner->QueueRemove(m, 0);
    if (owner->FindModeByName("CFMode_Online", false, true))
        owner->QueueRemoveByName("CFMode_Online", 0);
    // While any removal is still queued, the rest wait for a later frame. For example, frame 1
    // queues GameLevel and Game and returns; once the queue is empty, the second phase runs.
    if (owner->QueuedActions() > 0)
        return;
    // Posted before Global is queued for removal.
    ReleaseMenus release;
    PostIfChannel(FrameworkChannel, release);
    // Missing modes are skipped. BootLoad is queued last of these, then the shut-down mode itself.
    CFMode* rest[] = {Transition::Instance(), Menu::Instance(), FrontEnd::Instance(), Global::Instance(),
                      BootLoad::Instance()};
    for (CFMode* m : rest)
        if (m)
            owner->QueueRemove(m, 0);
    owner->QueueRemove(this, 0);
}
} // namespace tarsktech::framework::mode

void RegisterFrameworkModes()
{
    using namespace tarsktech::framework::mode;
    // All eight modes are registered with the same arguments apart from name, size and factory.
    RegisterModeFactory("tarsktech::framework::mode::BootLoad", 16, true, 0, sizeof(BootLoad),
                        CreateFrameworkMode<BootLoad>, nullptr);
    RegisterModeFactory("tarsktech::framework::mode::Global", 16, true, 0, sizeof(Global),
                        CreateFrameworkMode<Global>, nullptr);
    RegisterModeFactory("tarsktech::framework::mode::Menu", 16, true, 0, sizeof(Menu),
                        CreateFrameworkMode<Menu>, nullptr);
    RegisterModeFactory("tarsktech::framework::mode::Game", 16, true, 0, sizeof(Game),
                        CreateFrameworkMode<Game>, nullptr);
    RegisterModeFactory("tarsktech::framework::mode::GameLevel", 16, true, 0, sizeof(GameLevel),
                        CreateFrameworkMode<GameLevel>, nullptr);
    RegisterModeFactory("tarsktech::framework::mode::FrontEnd", 16, true, 0, sizeof(FrontEnd),
                        CreateFrameworkMode<FrontEnd>, nullptr);
    RegisterModeFactory("tarsktech::framework::mode::Transition", 16, true, 0, sizeof(Transition),
                        CreateFrameworkMode<Transition>, nullptr);
    RegisterModeFactory("tarsktech::framework::mode::ShutdownMode", 16, true, 0, sizeof(ShutdownMode),
                        CreateFrameworkMode<ShutdownMode>, nullptr);
}

void SetMenuModuleHooks(MenuModuleHook started, MenuModuleHook ended)
{
    // Both hooks are replaced together, so null clears either one.
    tarsktech::framework::mode::g_menuModuleStarted = started;
    tarsktech::framework::mode::g_menuModuleEnded = ended;
}

void SetTransitionModuleHooks(TransitionModuleHook started, TransitionModuleHook ended)
{
    tarsktech::framework::mode::g_transitionModuleStarted = started;
    tarsktech::framework::mode::g_transitionModuleEnded = ended;
}

void SetTransitionPackageHook(TransitionPackageHook hook)
{
    tarsktech::framework::mode::g_transitionPackage = hook;
}
