// The game session and its look-ups.
#include "game/flow/GameSession.h"

#include <new>

#include "game/core/GameState.h"
#include "game/play/GameComponent.h"
#include "game/flow/LevelPhases.h"
#include "game/flow/MiniGameFactories.h"
#include "game/play/MiniGame.h"
#include "game/play/SoloLevelPlan.h"
#include "kernel/services/qkLog.h"

namespace
{
// One session per profile slot, indexed by the game state's profile index; Instance fills the
// entries and only DestroyGameSessions frees them.
GameSession* g_sessions[GameState::kProfileCount] = {};

// Creation order of the mini-games: id 12 comes after 19.
const int32_t kBuildOrder[] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15, 16, 17, 18, 19, 12, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29};

template <class T> void Store(OwningArray<T>& list, int32_t index, T* object)
{
    // Storing over an occupied entry deletes the object already there, so a second Build frees the
    // first set.
    if (list.At(uint32_t(index)))
        DeleteOwnedElement(&list.At(uint32_t(index)));
    list.At(uint32_t(index)) = object;
}

int32_t PrepareSessionGame(int32_t gameId)
{
    GameSession* session = GameSession::Instance();
    if (MiniGame* game = dynamic_cast<MiniGame*>(session ? session->FindMiniGame(gameId) : nullptr))
        game->Prepare();
    // Returns 0 whether or not a game was found and prepared.
    return 0;
}
} // namespace

GameSession* GameSession::Instance()
{
    const int32_t profile = GameState::Instance()->GetProfileIndex();
    // An out-of-range profile index gives null, which the callers shown here check for.
    if (profile < 0 || profile >= GameState::kProfileCount)
        return nullptr;
    GameSession*& entry = g_sessions[profile];
    // If the nothrow allocation fails the entry stays null, and the next call tries again.
    if (!entry)
        entry = new (std::nothrow) GameSession();
    return entry;
}

void DestroyGameSessions()
{
    for (GameSession*& session : g_sessions)
    {
        // Clear runs first, so the components and phases get OnSessionEnd before the session is
        // deleted.
        if (session)
            session->Clear();
        delete session;
        session = nullptr;
    }
}

GameSession::GameSession()
{
    // The arrays are filled up front, so At is valid for sub-modes 0..4 and every game id without
    // growing later.
    for (int32_t i = 0; i < kSubModeCount; ++i)
        m_subModes.PushBack(nullptr);
    for (int32_t i = 0; i < kGameIdCount; ++i)
        m_miniGames.PushBack(nullptr);
}

void GameSession::Build(GameEventQueue* subModeContext, MusicChooser* gameContext, ScreenViewInterface* screenView)
{
    Build(subModeContext, gameContext, screenView, GetMiniGameFactories());
}

void GameSession::Build(GameEventQueue* subModeContext, MusicChooser* gameContext, ScreenViewInterface* screenView,
                        const MiniGameFactories& factories)
{
    // Each phase's index is its sub-mode number, and the game state's current sub-mode selects
    // from this array; a failed nothrow allocation leaves that entry null, and the loop below
    // skips it.
    Store<LevelPhase>(m_subModes, 0, new (std::nothrow) IntroPhase(subModeContext));
    Store<LevelPhase>(m_subModes, 1, new (std::nothrow) LevelLoadPhase(subModeContext));
    Store<LevelPhase>(m_subModes, 2, new (std::nothrow) MiniGamePhase(subModeContext));
    Store<LevelPhase>(m_subModes, 3, new (std::nothrow) GameEndPhase(subModeContext));
    Store<LevelPhase>(m_subModes, 4, new (std::nothrow) FixedGamePhase(subModeContext));
    for (int32_t i = 0; i < kSubModeCount; ++i)
        if (LevelPhase* phase = m_subModes.At(uint32_t(i)))
            phase->OnSessionStart();

    // The IQ test's factory also gets the queue and the session itself, and it is made before the
    // other games.
    if (factories.iqTest)
        Store(m_miniGames, kGameIdIqTest, factories.iqTest(gameContext, screenView, subModeContext, this));
    // Games are made in kBuildOrder, not id order. Ids not in the list, or without a factory, stay
    // empty and later answer the fallback game.
    for (int32_t id : kBuildOrder)
        if (factories.games[id])
            Store(m_miniGames, id, factories.games[id](gameContext, screenView));
    for (int32_t id = 0; id < kGameIdCount; ++id)
        if (GameComponent* game = m_miniGames.At(uint32_t(id)))
            game->OnSessionStart();

    // Installed on every build; the hook looks the session up again when it is called, so it
    // follows the current profile slot.
    SetPrepareMiniGameHook(PrepareSessionGame);
}

void GameSession::Clear()
{
    for (int32_t id = 0; id < kGameIdCount; ++id)
        if (GameComponent* game = m_miniGames.At(uint32_t(id)))
            game->OnSessionEnd();
    // Deleted from the highest id down, after every component has had OnSessionEnd; the phases are
    // handled the same way after them.
    for (int32_t id = kGameIdCount; id-- > 0;)
        DeleteOwnedElement(&m_miniGames.At(uint32_t(id)));
    for (int32_t i = 0; i < kSubModeCount; ++i)
        if (LevelPhase* phase = m_subModes.At(uint32_t(i)))
            phase->OnSessionEnd();
    for (int32_t i = kSubModeCount; i-- > 0;)
        DeleteOwnedElement(&m_subModes.At(uint32_t(i)));
}

GameComponent* GameSession::GetMiniGame(int32_t id)
{
    if (id == -1)
        id = GameState::Instance()->GetCurrentGameId();
    if (id < 0 || id >= kGameIdCount)
    {
        // Only the first bad id of the run is logged; later bad ids fall back silently.
        static bool logged = false;
        if (!logged)
            qkLog("GameSession: no game id %d; the fallback game answers\n", id);
        logged = true;
        id = kGameIdFallback;
    }
    GameComponent* game = m_miniGames.At(uint32_t(id));
    // An empty entry for a valid id also falls back, without a log, and the fallback entry may
    // itself be empty.
    return game ? game : m_miniGames.At(uint32_t(kGameIdFallback));
}

LevelPhase* GameSession::GetSubMode(int32_t index)
{
    if (index == -1)
        index = GameState::Instance()->GetCurrentSubMode();
    return index >= 0 && index < kSubModeCount ? m_subModes.At(uint32_t(index)) : nullptr;
}

void GameSession::SetSubMode(int32_t index, LevelPhase* phase)
{
    // An index outside 0..4 is ignored and the phase is not taken over, so the caller still owns
    // it.
    if (index >= 0 && index < kSubModeCount)
        Store(m_subModes, index, phase);
}
