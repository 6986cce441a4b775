/*
 * Implements the game state as one static instance that owns up to four players and deletes any
 * player it replaces or cannot place. It keeps one flow record per profile slot, and every flow
 * accessor goes through the record at the current profile index. A sub-mode change takes two
 * steps: RequestSubMode stores the target, then AdvanceSubMode shifts it in and posts
 * PauseMenuBlocked on the game channel. Difficulty queries pass the current record's difficulty to
 * the random helpers.
 */
#include "game/core/GameState.h"

#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "game/core/GamePlayerBase.h"
#include "game/core/GameRandom.h"

GameState* GameState::Instance()
{
    // Held in static storage: a block made on first use would stay live in the default heap at exit.
    static GameState s_instance;
    return &s_instance;
}

GameState::~GameState()
{
    DeletePlayers();
}

void GameState::DeletePlayers()
{
    for (GamePlayerBase*& player : m_players)
    {
        delete player;
        player = nullptr;
    }
}

void GameState::SetPlayer(int32_t index, GamePlayerBase* player)
{
    if (index < 0 || index >= kPlayerCount)
    {
        // An index outside 0..3 has no slot, so the object passed in is deleted at once rather
        // than leaked, and the caller's pointer to it is left dangling.
        delete player;
        return;
    }
    // When the slot already holds this same object it is kept; deleting it first would leave the
    // slot pointing at freed memory.
    if (m_players[index] != player)
        delete m_players[index];
    m_players[index] = player;
}

void GameState::Reset(GameEventQueue* eventQueue)
{
    m_eventQueue = eventQueue;
    m_playerCount = 0;
    m_profileIndex = 0;
    for (GameFlowRecord& record : m_records)
    {
        // The game id survives the reset. For example, a record with game id 7 and counter 4 comes
        // back with counter 0, limit 10, run length 10, coach tier 1 and game id 7.
        const int32_t gameId = record.currentGameId;
        record = GameFlowRecord{};
        record.currentGameId = gameId;
    }
}

void GameState::Teardown()
{
    m_profileSaveRecord = nullptr;
    DeletePlayers();
}

int32_t GameState::GetDifficultyIndex() const
{
    return DifficultyForLevel(GetDifficulty());
}

int32_t GameState::GetRandomGrade() const
{
    return RandomGradeForLevel(GetDifficulty());
}

void GameState::SetPlayerCount(int32_t count)
{
    m_playerCount = count;
    // Players past the count keep their input index. A count above 4 updates only slots 0..3,
    // while m_playerCount keeps the full value.
    for (int32_t i = 0; i < count && i < kPlayerCount; ++i)
    {
        if (m_players[i])
            m_players[i]->SetInputIndex(i);
    }
}

void GameState::StartSinglePlayer()
{
    m_playerCount = 1;
    if (m_players[0])
        m_players[0]->SetInputIndex(0);
    m_activePlayer = 0;
    m_profileIndex = 0;
}

GamePlayerBase* GameState::GetActivePlayer() const
{
    return m_activePlayer >= 0 && m_activePlayer < kPlayerCount ? m_players[m_activePlayer] : nullptr;
}

GamePlayerBase* GameState::GetPlayer(int32_t index) const
{
    // kActivePlayer (0x7fffffff) is checked before the range test, because it lies outside 0..3.
    if (index == kActivePlayer)
        return GetActivePlayer();
    return index >= 0 && index < kPlayerCount ? m_players[index] : nullptr;
}

void GameState::RequestSubMode(int32_t index, bool advanceNow)
{
    Current().requestedSubMode = index;
    if (advanceNow)
        AdvanceSubMode();
}

void GameState::AdvanceSubMode()
{
    GameFlowRecord& record = Current();
    record.previousSubMode = record.currentSubMode;
    record.currentSubMode = record.requestedSubMode;
    record.requestedSubMode = -1;
    PauseMenuBlocked changed;
    // blocked is 0 only when the new sub-mode is 2, so moving from 1 to 2 posts 0 and moving from
    // 2 to 3 posts 1.
    changed.blocked = record.currentSubMode != 2 ? 1 : 0;
    PostIfChannel(GameChannel, changed);
}
