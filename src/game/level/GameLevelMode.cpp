/*
 * Runs the game level: it loads the theatre world, or the IQ test's world when the play mode is
 * the IQ test's. It follows the level's state and hold events from the game channel, and each
 * frame drives the play flow until the level is ready. The constructor registers this object in
 * several globals (level mode, sector host, stage mode), and the destructor clears each one only
 * if it still points here. Play starts on the started state and stops on the stopped state, on
 * Exit or on destruction. In between, Update posts level-ready once per acquired sector set and
 * merges the sectors. Sector counting and loading are delegated to a SectorSet owned by this mode.
 */
#include "game/level/GameLevelMode.h"
#include "game/core/CurrentWorlds.h"

#include "app/Application.h"
#include "app/ModeStack.h"
#include "app/contexts/CFCamera.h"
#include "app/contexts/CFCameraContext.h"
#include "framework/actions/FrameworkPools.h"
#include "framework/events/EventChannel.h"
#include "framework/events/EventListener.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/menu/MenuSystem.h"
#include "framework/transition/MainMenuModule.h"
#include "game/core/PlayModes.h"
#include "game/level/GameFlowOps.h"
#include "game/engine/GameFrameworkEvents.h"
#include "game/level/GameModeIQTestUI.h"
#include "game/core/GameStageMode.h"
#include "game/core/GameState.h"
#include "game/audio/MusicChooser.h"
#include "game/level/SectorHide.h"
#include "game/level/SectorSet.h"
#include "kernel/services/qkLog.h"

namespace
{
// Set by the constructor and cleared by the destructor only if it still names that object;
// g_inLevel is true from the started state until a stop, exit or destruction.
GameLevelMode* g_levelMode = nullptr;
bool g_inLevel = false;

constexpr uint8_t kIQTestUIStage = 0xF1;
constexpr int32_t kLevelMusicCue = 21;
constexpr int32_t kIQTestMusicCue = 6;

enum : int32_t
{
    LEVEL_STOPPED = 0,
    LEVEL_STARTED = 1,
    LEVEL_SHOWN = 2,
    LEVEL_UNLOADING = 3,
};

// Read from GameState at every call, so a play-mode change takes effect at once.
bool InIQTest()
{
    return GameState::Instance()->GetPlayMode() == kPlayModeIqTest;
}

// Called before the base constructor runs, so the world is fixed by the play mode at construction.
const char* LevelWorld()
{
    return InIQTest() ? "W_IQ_Test_Game_Level" : "W_Theatre";
}

// Handler for the subscribed events the level takes without acting on them.
void IgnoreLevelEvent(const FrameworkEvent*, void*) {}

// Without a music chooser the request is dropped.
void RequestMusic(int32_t cue)
{
    if (MusicChooser* chooser = GetMusicChooser())
        chooser->Request(cue);
}
} // namespace

GameLevelMode* GetGameLevelMode()
{
    return g_levelMode;
}

bool IsGameInLevel()
{
    return g_inLevel;
}

GameLevelMode::GameLevelMode() : GameLevel("Mode_GameLevel", LevelWorld())
{
    g_levelMode = this;
    SetSectorHost(this);
    if (InIQTest())
    {
        // The extra reference keeps the UI mode alive for this level until RemoveIQTestUIMode
        // releases it, even after the stack lets it go.
        m_iqMode = new GameModeIQTestUI();
        m_iqMode->AddRef();
        m_iqMode->stageByte = kIQTestUIStage;
        if (ModeStack* stack = GetApplicationModeStack())
            stack->QueuePush(stack->FindModeByName("Menu", true, true), m_iqMode, 1, 0);
    }
    g_inLevel = false;
    // The listener may fail to be created; the level then gets no state or hold events and never
    // starts play through them.
    m_listener = CreateEventListener(kPoolGame, 4);
    if (m_listener)
    {
        m_listener->Subscribe<GameStateChanged>(OnLevelState, this);
        m_listener->Subscribe<GamePauseRequest>(OnHold, this);
        m_listener->Subscribe<PauseMenuBlocked>(IgnoreLevelEvent, this);
        m_listener->Subscribe<GameActiveChanged>(IgnoreLevelEvent, this);
        if (GameChannel)
            GameChannel->AddListener(m_listener, 0);
    }
    SetGameStageMode(this);
    // The default factory gives each slot a WorldSectorLoader; the owner is the world that merged
    // sectors join.
    m_sectors = new SectorSet();
    m_sectors->SetOwner(this);
}

GameLevelMode::~GameLevelMode()
{
    // Play stops while this level's world and sectors still exist, then the listener is withdrawn
    // so no state event reaches the object as it is torn down.
    StopPlayWithLevel();
    EventChannel** const channels[] = {&GameChannel};
    WithdrawEventListener(m_listener, channels, 1);
    // Deleting the set resets it, which closes every loader that is not idle.
    delete m_sectors;
    m_sectors = nullptr;
    if (m_iqMode)
        RemoveIQTestUIMode();
    g_inLevel = false;
    // Each global is cleared only if it still refers to this level, so a newer level registered
    // meanwhile is left in place.
    if (g_levelMode == this)
        g_levelMode = nullptr;
    if (GetSectorHost() == this)
        SetSectorHost(nullptr);
    if (GetCurrentWorld() == this)
        SetCurrentWorld(nullptr);
    if (GetGameStageMode() == this)
        SetGameStageMode(nullptr);
}

int32_t GameLevelMode::StartModules(int32_t prepareOnly)
{
    // On a base failure nothing is hidden and the world does not become current.
    if (!GameLevel::StartModules(prepareOnly))
        return 0;
    HideSectorByName("Sector_64PixFont01");
    HideSectorByName("Sector_Divezedavorez");
    PostIfChannel(GameChannel, MakeGamePauseBlocked(1));
    // The game's props and lists look their nodes up in the level's world.
    SetCurrentWorld(this);
    return 1;
}

void GameLevelMode::Update()
{
    // While held, neither the flow's frame nor the level-ready step runs, but the base update
    // always does.
    if (g_inLevel && !GameFlowIsHeld())
    {
        GameFlowFrameUpdate();
        // The flag is set before posting so the step runs once; AcquireGameSector clears it, so a
        // newly acquired sector triggers it again. Without a sector set the level-ready step never
        // runs.
        if (!InIQTest() && HasCamera() && !m_levelReadyPosted && m_sectors && m_sectors->AllLoaded())
        {
            m_levelReadyPosted = true;
            qkLogPrint(QK_LOG_PLAIN, 0, QK_LOG_CHANNEL_ENGINE, "GameLevelMode: level ready (game %d)\n",
                       int(GameState::Instance()->GetCurrentGameId()));
            GameFlowPostLevelReady();
            // Merging waits until after level-ready is posted; every merged sector's root nodes
            // are then hidden by the set.
            m_sectors->ActivateLoaded();
        }
    }
    GameLevel::Update();
}

void GameLevelMode::Exit(int32_t value)
{
    StopPlayWithLevel();
    GameLevel::Exit(value);
    // The reset zeroes every count and closes the open loaders, so a later start reloads from
    // scratch.
    if (m_sectors)
        m_sectors->Reset();
}

// A level removed while it still plays (a quit from inside a game) stops the play first: the game's props
// and texts are nodes of this level's world and must go before it does.
void GameLevelMode::StopPlayWithLevel()
{
    // The guard makes repeated calls harmless: destructor and Exit both call this. In the IQ test
    // no flow play was started, so none is stopped.
    if (!g_inLevel)
        return;
    g_inLevel = false;
    if (!InIQTest())
        GameFlowStopPlay();
}

// The engine's current camera is set while a mode renders; between frames the level's own active camera
// stands for it.
bool GameLevelMode::HasCamera() const
{
    // Example: between frames CurrentCamera may be null, yet a camera context with an active
    // camera still counts.
    return CurrentCamera || (cameraContext && cameraContext->activeCamera);
}

// The stack asks before removing the mode: a sector still on its way is let finish first; one whose
// package failed, and a level world still loading, hold nothing back.
bool GameLevelMode::IsReady(int32_t)
{
    // With no set, or with every acquired sector arrived or failed, removal may proceed.
    return !m_sectors || !m_sectors->AnyLoading();
}

void GameLevelMode::RemoveIQTestUIMode()
{
    GameModeIQTestUI* mode = m_iqMode;
    if (!mode)
        return;
    // The member is cleared before closing and removing, so a nested call during removal returns
    // early; the final Release drops the constructor's reference.
    m_iqMode = nullptr;
    mode->CloseMenu();
    if (mode->owner)
        mode->owner->QueueRemove(mode, 0);
    mode->Release();
}

void GameLevelMode::SetIQTestMenuOpen(bool open)
{
    if (!m_iqMode)
        return;
    if (open)
        m_iqMode->OpenMenu();
    else
        m_iqMode->CloseMenu();
}

void GameLevelMode::AcquireGameSector(int32_t gameId)
{
    // A new sector must arrive before level-ready is posted again.
    m_levelReadyPosted = false;
    if (m_sectors)
        m_sectors->AcquireForGame(gameId);
}

void GameLevelMode::ReleaseGameSector(int32_t gameId)
{
    if (m_sectors)
        m_sectors->ReleaseForGame(gameId);
}

void GameLevelMode::OnLevelState(const FrameworkEvent* event, void* owner)
{
    // The owner is the this pointer given at Subscribe.
    auto* self = static_cast<GameLevelMode*>(owner);
    switch (static_cast<const GameStateChanged*>(event)->state)
    {
    // Stop drops every sector and clears the posted flag, so the next start waits for its sectors
    // afresh.
    case LEVEL_STOPPED:
        g_inLevel = false;
        if (!InIQTest())
            GameFlowStopPlay();
        if (self->m_sectors)
            self->m_sectors->Reset();
        self->m_levelReadyPosted = false;
        break;
    // In the IQ test only the music starts; the GameFlowStartPlay fallback would acquire a sector
    // for the current game.
    case LEVEL_STARTED:
        g_inLevel = true;
        if (InIQTest())
        {
            RequestMusic(kIQTestMusicCue);
            break;
        }
        GameFlowStartPlay();
        HideSectorByName("common_sector");
        RequestMusic(kLevelMusicCue);
        break;
    case LEVEL_SHOWN:
        GameFlowSetPlayInput(true);
        break;
    case LEVEL_UNLOADING:
        // The menu system gives up its reference to this level's world, the IQ UI mode goes, and
        // the music fades out.
        if (MainMenuModule* menus = GetMainMenuModule())
            if (menus->menuSystem)
                menus->menuSystem->ReleaseWorld(self);
        self->RemoveIQTestUIMode();
        if (MusicChooser* chooser = GetMusicChooser())
            chooser->StopFaded();
        break;
    // Unknown states are ignored.
    default:
        break;
    }
}

// No press from before the change may survive it: the pads and the game input are read twice.
void GameLevelMode::OnHold(const FrameworkEvent* event, void*)
{
    // Any nonzero pause value holds the flow; zero releases it.
    GameFlowSetHold(static_cast<const GamePauseRequest*>(event)->paused != 0);
}
