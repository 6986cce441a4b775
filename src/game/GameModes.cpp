/*
 * Defines this game's versions of the framework's modes and registers them with the class factory
 * under the framework's mode names. The Global mode builds the game-wide audio, music chooser and
 * data files when constructed and frees them when destroyed. Listeners that need a channel to
 * exist are made lazily, in StartModules or at the first sector stage, and each is guarded by its
 * member so that only one is made.
 */
#include "game/GameModes.h"

#include "app/ClassFactory.h"
#include "framework/actions/FrameworkPools.h"
#include "framework/events/EventChannel.h"
#include "framework/events/EventListener.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "game/GameAudio.h"
#include "game/GameAudioHolder.h"
#include "game/GameDataFiles.h"
#include "game/GameFrontEndMusic.h"
#include "game/GameLanguage.h"
#include "game/MusicChooser.h"
#include "game/play/GameScreen.h"
#include "game/GameEventChannels.h"
#include "game/GameLeaderboards.h"
#include "game/LeaderboardScoreEvent.h"
#include "game/ProfileBlock.h"
#include "kernel/qkNameHash.h"

namespace
{
// Handlers are subscribed before the listener joins the channel; with a null channel the listener
// is still returned, subscribed but detached, and GmStopListening later destroys it.
EventListener* GmListenOn(EventChannel* channel, void (*subscribe)(EventListener*))
{
    EventListener* listener = CreateGameEventListener();
    if (!listener)
        return nullptr;
    subscribe(listener);
    if (channel)
        channel->AddListener(listener, 0);
    return listener;
}

// A null listener is ignored; otherwise it leaves the channel before it is destroyed, so the
// channel keeps no pointer to a freed listener.
void GmStopListening(EventChannel* channel, EventListener* listener)
{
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

GameMode::GameMode()
{
    m_saveListener = GmListenOn(StorageChannel, SubscribeProfileSaveHandlers);
}

GameMode::~GameMode()
{
    GmStopListening(StorageChannel, m_saveListener);
}

GameFrontEndMode::GameFrontEndMode()
{
    m_saveListener = GmListenOn(StorageChannel, SubscribeProfileSaveHandlers);
}


GameGlobalMode::GameGlobalMode()
{
    RegisterGameAudio(new GameAudio());
    RegisterMusicChooser(new MusicChooser());
    SetUpGameDataFiles();
}

// Frees the constructor's services in reverse order of creation, after dropping the score listener
// the first sector stage may have added.
GameGlobalMode::~GameGlobalMode()
{
    GmStopListening(EnrolmentChannel, m_scoreListener);
    TearDownGameDataFiles();
    DestroyMusicChooser();
    DestroyGameAudio();
    DestroyGameScreen(); // made on first use (the audio's frame rate), gone with the game's services
}

void GameGlobalMode::Update()
{
    // The audio updates before the framework's global update; a missing audio object is skipped.
    if (GameAudio* audio = GetGameAudio())
        audio->Update();
    Global::Update();
}

GameFrontEndMode::~GameFrontEndMode()
{
    GmStopListening(StorageChannel, m_saveListener);
    if (FrontEndChannel && m_listener)
        FrontEndChannel->RemoveListener(m_listener);
    DestroyEventListener(m_listener);
}

int32_t GameFrontEndMode::StartModules(int32_t prepareOnly)
{
    if (!FrontEnd::StartModules(prepareOnly))
        return 0;
    // Made on the first successful start while the front-end channel exists; later starts reuse
    // it.
    if (!m_listener && FrontEndChannel)
    {
        m_listener = CreateEventListener(kPoolFrontEnd, 1);
        if (m_listener)
        {
            m_listener->Subscribe<FrontEndStateChanged>(FrontEndMusicEvent, this);
            FrontEndChannel->AddListener(m_listener, 0);
        }
    }
    return 1;
}

void GameGlobalMode::InitialiseSectorStage(int32_t stage, Sector* sector)
{
    Global::InitialiseSectorStage(stage, sector);
    // Made at the first stage reached while the enrolment channel exists; later stages and sectors
    // keep the same listener.
    if (!m_scoreListener && EnrolmentChannel)
        m_scoreListener = GmListenOn(EnrolmentChannel, GmSubscribeScores);
}

int32_t GameBootLoadMode::StartModules(int32_t prepareOnly)
{
    if (!m_languageChosen)
        ChooseEditionLanguage(kGameEditionId);
    // The flag is set even when the language was already chosen, so each mode object picks the
    // edition language at most once, however often its modules start.
    m_languageChosen = true;
    return BootLoad::StartModules(prepareOnly);
}

GameLevelMode::GameLevelMode()
{
    name = "Mode_GameLevel";
    // The hash comes from the name just set, so the two must change together.
    nameHash = qkNameHash(name);
}

void RegisterGameModeClasses()
{
    // Registering under the framework's names makes a by-name request, such as PushBootMode's for
    // the BootLoad mode, build these game subclasses.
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
