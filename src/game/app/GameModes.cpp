/*
 * Builds the game's versions of the framework's modes and registers them with the class factory
 * under the framework's mode names. The Global mode owns the game-wide services: it makes audio,
 * music chooser, data files and flow when constructed and the extra listener on start, and its
 * destructor tears down these along with the players, pads and screen made elsewhere. The Game and
 * FrontEnd modes each keep a profile-save listener for their lifetime and, once their modules
 * start, a pooled listener added to a fixed channel table and withdrawn in the destructor.
 */
#include "game/app/GameModes.h"

#include "app/ClassFactory.h"
#include "app/support/Ease.h"
#include "framework/actions/FrameworkPools.h"
#include "framework/events/EventChannel.h"
#include "framework/events/EventListener.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "game/audio/GameAudio.h"
#include "game/audio/GameAudioHolder.h"
#include "game/data/GameDataFiles.h"
#include "game/flow/GameEventController.h"
#include "game/engine/GameEventChannels.h"
#include "game/audio/GameFrontEndMusic.h"
#include "game/flow/GameFlow.h"
#include "game/app/GameLanguage.h"
#include "game/progress/GameLeaderboards.h"
#include "game/core/GameStageMode.h"
#include "game/core/GameState.h"
#include "game/app/GlobalModeExtraListener.h"
#include "game/progress/LeaderboardScoreEvent.h"
#include "game/audio/MusicChooser.h"
#include "game/progress/ProfileBlock.h"
#include "game/play/WidgetRegistry.h"
#include "game/play/ButtonState.h"
#include "game/play/GamePadSet.h"
#include "game/play/GameScreen.h"
#include "game/play/SoundPlayer.h"
#include "game/script/DisplayModeList.h"
#include "kernel/qkNameHash.h"

namespace
{
// The profiles' own listeners: the save handlers on the storage channel, the scores on the enrolment one.
EventListener* GmListenOn(EventChannel* channel, void (*subscribe)(EventListener*))
{
    // Handlers are subscribed before the listener joins the channel; with a null channel the
    // listener is returned detached, subscribed but on no channel, until GmStopListening destroys
    // it.
    EventListener* listener = CreateGameEventListener();
    if (!listener)
        return nullptr;
    subscribe(listener);
    if (channel)
        channel->AddListener(listener, 0);
    return listener;
}

void GmStopListening(EventChannel* channel, EventListener* listener)
{
    // A null listener is ignored; otherwise it leaves the channel before being destroyed, so the
    // channel keeps no freed listener.
    if (!listener)
        return;
    if (channel)
        channel->RemoveListener(listener);
    DestroyEventListener(listener);
}

void GmSubscribeScores(EventListener* listener)
{
    listener->Subscribe<LeaderboardScoreEvent>(OnGameLeaderboardScore, nullptr);
}
} // namespace

GameGlobalMode::GameGlobalMode()
{
    RegisterGameAudio(new GameAudio());
    RegisterMusicChooser(new MusicChooser());
    SetUpGameDataFiles();
    CreateGameFlow();
    // Each construction of the Global mode resets the game's difficulty to 0.
    GameState::Instance()->SetDifficulty(0);
}

GameGlobalMode::~GameGlobalMode()
{
    delete m_extraListener;
    m_extraListener = nullptr;
    GmStopListening(EnrolmentChannel, m_scoreListener);
    DestroyGameFlow();
    TearDownGameDataFiles();
    DestroyMusicChooser();
    DestroyGameAudio();
    // Made on first use by the update; gone with the game's services.
    DestroyGameMusicPlayer();
    DestroyPadButtons();
    DestroyGamePadSet();
    DestroyGameScreen();
    // Made by the video page in this run's heap: kept, it was freed into the next run's.
    DestroyDisplayModeList();
}

// The pads and the sounds move before the framework's update, so that menus and play read this frame's
// presses; the widget groups update after it, while the game is not held.
void GameGlobalMode::Update()
{
    GamePadSet::Instance()->Update();
    if (SoundPlayer* music = GetGameMusicPlayer())
        music->Update(); // the game audio's update too
    else if (GameAudio* audio = GetGameAudio())
        audio->Update();
    PadButtons::Instance()->Update();
    Global::Update();
    GameEventController* controller = GetGameEventController();
    // A missing controller counts as not held, so the widget passes still run.
    if (!controller || !controller->IsHeld())
        if (WidgetRegistry* registry = WidgetRegistry::Instance())
            registry->RunPasses(1);
}

void GameGlobalMode::InitialiseSectorStage(int32_t stage, Sector* sector)
{
    Global::InitialiseSectorStage(stage, sector);
    // The guard makes one score listener however many sector stages run; it is created at the
    // first stage reached while the enrolment channel exists.
    if (!m_scoreListener && EnrolmentChannel)
        m_scoreListener = GmListenOn(EnrolmentChannel, GmSubscribeScores);
}

int32_t GameGlobalMode::StartModules(int32_t prepareOnly)
{
    if (!Global::StartModules(prepareOnly))
        return 0;
    // Made only after the framework's modules start successfully, and only once.
    if (!m_extraListener)
        m_extraListener = new GlobalModeExtraListener();
    return 1;
}

namespace
{
// The channels the front end's listener hears: sign-in, online, storage, enrolment, front end, menus.
EventChannel** const kFrontEndChannels[] = {&SignInChannel,    &OnlineChannel,   &StorageChannel,
                                            &EnrolmentChannel, &FrontEndChannel, &MenuChannel};
// The counts come from the array sizes, so adding a channel to a table updates its count.
constexpr int32_t kFrontEndChannelCount = int32_t(sizeof kFrontEndChannels / sizeof kFrontEndChannels[0]);
// The game mode's: storage and the game's commands.
EventChannel** const kGameModeChannels[] = {&StorageChannel, &GameChannel};
constexpr int32_t kGameModeChannelCount = int32_t(sizeof kGameModeChannels / sizeof kGameModeChannels[0]);

void AddToChannels(EventListener* listener, EventChannel** const* channels, int32_t count)
{
    // Each entry is dereferenced at call time because the tables hold the addresses of the channel
    // variables, so channels created after static initialisation are seen, and null ones are
    // skipped.
    for (int32_t i = 0; i < count; ++i)
        if (*channels[i])
            (*channels[i])->AddListener(listener, 0);
}
} // namespace

GameFrontEndMode::GameFrontEndMode()
{
    // Registers itself as the stage mode on construction; the destructor clears that only if it
    // still points at this mode, so a later mode's registration is left intact.
    SetGameStageMode(this);
    m_saveListener = GmListenOn(StorageChannel, SubscribeProfileSaveHandlers);
}

GameFrontEndMode::~GameFrontEndMode()
{
    GmStopListening(StorageChannel, m_saveListener);
    WithdrawEventListener(m_listener, kFrontEndChannels, kFrontEndChannelCount);
    if (GetGameStageMode() == this)
        SetGameStageMode(nullptr);
}

int32_t GameFrontEndMode::StartModules(int32_t prepareOnly)
{
    if (!FrontEnd::StartModules(prepareOnly))
        return 0;
    // Made on the first successful start only; the music handler is subscribed, with this mode as
    // its user data, before the listener joins the channels.
    if (!m_listener)
    {
        m_listener = CreateEventListener(kPoolFrontEnd, 11);
        if (m_listener)
        {
            m_listener->Subscribe<FrontEndStateChanged>(FrontEndMusicEvent, this);
            AddToChannels(m_listener, kFrontEndChannels, kFrontEndChannelCount);
        }
    }
    return 1;
}

GameMode::GameMode()
{
    m_saveListener = GmListenOn(StorageChannel, SubscribeProfileSaveHandlers);
}

GameMode::~GameMode()
{
    GmStopListening(StorageChannel, m_saveListener);
    WithdrawEventListener(m_listener, kGameModeChannels, kGameModeChannelCount);
}

int32_t GameMode::StartModules(int32_t prepareOnly)
{
    if (!Game::StartModules(prepareOnly))
        return 0;
    if (!m_listener)
    {
        // Added to the storage and game channels on the first successful start; the destructor
        // withdraws it using the same table.
        m_listener = CreateEventListener(kPoolGame, 4);
        if (m_listener)
            AddToChannels(m_listener, kGameModeChannels, kGameModeChannelCount);
    }
    return 1;
}

int32_t GameBootLoadMode::StartModules(int32_t prepareOnly)
{
    if (!m_languageChosen)
        ChooseEditionLanguage(kGameEditionId);
    // The flag is set whether or not the language was just chosen, so each boot-load mode object
    // applies the edition language at most once across repeated starts.
    m_languageChosen = true;
    return BootLoad::StartModules(prepareOnly);
}

GameDisplayContext::GameDisplayContext()
{
    int32_t width = 0, height = 0;
    DisplayContextScreenSize(&width, &height);
    // The viewport moves at once to the play area computed from the display context's screen size;
    // zero sizes are passed on if the query leaves them unset.
    const PlayArea area = ComputePlayArea(width, height);
    SetViewport(area.x, area.y, area.width, area.height, EASE_AT_ONCE, 60.0f);
}

void RegisterGameModeClasses()
{
    // Registering under the framework's mode names makes by-name creation, such as PushBootMode's
    // request for the BootLoad mode, build these game classes.
    RegisterModeFactory("tarsktech::framework::mode::Game", 16, true, 0, sizeof(GameMode),
                        FactoryCreateOf<GameMode>, FactoryPlacementOf<GameMode>);
    RegisterModeFactory("tarsktech::framework::mode::FrontEnd", 16, true, 0, sizeof(GameFrontEndMode),
                        FactoryCreateOf<GameFrontEndMode>, FactoryPlacementOf<GameFrontEndMode>);
    RegisterModeFactory("tarsktech::framework::mode::Global", 16, true, 0, sizeof(GameGlobalMode),
                        FactoryCreateOf<GameGlobalMode>, FactoryPlacementOf<GameGlobalMode>);
    RegisterModeFactory("tarsktech::framework::mode::BootLoad", 16, true, 0, sizeof(GameBootLoadMode),
                        FactoryCreateOf<GameBootLoadMode>, FactoryPlacementOf<GameBootLoadMode>);
    RegisterModeFactory("tarsktech::framework::mode::GameLevel", 16, true, 0, sizeof(GameLevelMode),
                        FactoryCreateOf<GameLevelMode>, FactoryPlacementOf<GameLevelMode>);
    RegisterRefCountedFactory("CFDisplayContext", 16, true, 0, sizeof(GameDisplayContext),
                              FactoryCreateOf<GameDisplayContext>, FactoryPlacementOf<GameDisplayContext>);
    RegisterModeFactory("CFMode_FullScreenToggle", alignof(GameFullScreenToggleMode), true, 0,
                        sizeof(GameFullScreenToggleMode), FactoryCreateOf<GameFullScreenToggleMode>,
                        FactoryPlacementOf<GameFullScreenToggleMode>);
}
