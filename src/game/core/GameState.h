// The one record of who plays what: the players, the play mode and category, the profile in use and, for
// each of the four profile slots, the flow of the game in progress.
#pragma once

#include <cstdint>

#include "game/core/PlayModes.h"

class GameEventQueue;
class GamePlayerBase;
struct ProfileSaveRecord;

// The flow of the game in progress in one profile slot.
struct GameFlowRecord
{
    int32_t previousSubMode = 0;
    int32_t currentSubMode = 0;
    int32_t requestedSubMode = 0; // -1: none
    int32_t questionCounter = 0;
    int32_t questionLimit = 10;
    int32_t currentGameId = 0;
    int32_t runLength = 10;
    int32_t difficulty = 0;
    int32_t coachTier = 1; // 1 bronze, 2 silver, 3 gold
};

class GameState
{
  public:
    static constexpr int32_t kPlayerCount = 4;
    static constexpr int32_t kProfileCount = 4;
    static constexpr int32_t kActivePlayer = 0x7fffffff; // GetPlayer's index for the active player
    static constexpr int32_t kNoCertificate = 0x7fffffff;

    // Made on first use, kept for the run (its players go with Teardown).
    static GameState* Instance();

    GameState() = default;
    ~GameState();
    GameState(const GameState&) = delete;
    GameState& operator=(const GameState&) = delete;

    // Counts to 0 and every flow record to its defaults but for the current game id. The players and the
    // texts are the flow's to make (MakeGamePlayers, the language's texts and the word caches).
    void Reset(GameEventQueue* eventQueue);
    // Forgets the profile save record and deletes the players.
    void Teardown();

    // Takes the player for slot index (0..3), deleting the one there before.
    void SetPlayer(int32_t index, GamePlayerBase* player);

    void SetPlayerCount(int32_t count); // players below the count read inputs 0, 1, ...
    void StartSinglePlayer();

    GamePlayerBase* GetActivePlayer() const; // null when the active index is outside 0..3
    GamePlayerBase* GetPlayer(int32_t index) const;
    int32_t GetActivePlayerIndex() const { return m_activePlayer; }
    void SetActivePlayerIndex(int32_t index) { m_activePlayer = index; }
    int32_t GetPlayerCount() const { return m_playerCount; }
    bool IsMultiplayer() const { return m_playerCount > 1; }
    int32_t GetProfileIndex() const { return m_profileIndex; }
    void SetProfileIndex(int32_t index) { m_profileIndex = index; }
    int32_t GetPlayMode() const { return m_playMode; }
    void SetPlayMode(int32_t mode) { m_playMode = mode; }
    int32_t GetCategory() const { return m_category; }
    void SetCategory(int32_t category) { m_category = category; }

    int32_t GetCurrentSubMode() const { return Current().currentSubMode; }
    int32_t GetPreviousSubMode() const { return Current().previousSubMode; }
    int32_t GetRequestedSubMode() const { return Current().requestedSubMode; }
    int32_t GetCurrentGameId() const { return Current().currentGameId; }
    void SetCurrentGameId(int32_t id) { Current().currentGameId = id; }
    int32_t GetQuestionLimit() const { return Current().questionLimit; }
    void SetQuestionLimit(int32_t limit) { Current().questionLimit = limit; }
    int32_t GetRunLength() const { return Current().runLength; }
    void SetRunLength(int32_t length) { Current().runLength = length; }
    int32_t GetDifficulty() const { return Current().difficulty; }
    void SetDifficulty(int32_t grade) { Current().difficulty = grade; }
    // The current profile's difficulty as a question's difficulty, and a grade drawn from it (one draw).
    int32_t GetDifficultyIndex() const;
    int32_t GetRandomGrade() const;
    int32_t GetCoachTier() const { return Current().coachTier; }
    void SetCoachTier(int32_t tier) { Current().coachTier = tier; }
    int32_t GetQuestionCounter() const { return Current().questionCounter; }
    void SetQuestionCounter(int32_t count) { Current().questionCounter = count; }
    void IncrementQuestionCounter() { ++Current().questionCounter; }
    void DecrementQuestionCounter() { --Current().questionCounter; }

    ProfileSaveRecord* GetProfileSaveRecord() const { return m_profileSaveRecord; }
    void SetProfileSaveRecord(ProfileSaveRecord* record) { m_profileSaveRecord = record; }
    GameEventQueue* GetEventQueue() const { return m_eventQueue; }
    int32_t GetSelectedCertificate() const { return m_selectedCertificate; }
    void SetSelectedCertificate(int32_t index) { m_selectedCertificate = index; }
    const GameFlowRecord& GetFlowRecord(int32_t profile) const { return m_records[profile]; }

    // Stores the sub-mode to switch to; with advanceNow the switch happens at once.
    void RequestSubMode(int32_t index, bool advanceNow);
    // previous = current, current = requested, requested = -1; tells the listeners whether play left the
    // question sub-mode 2.
    void AdvanceSubMode();

  private:
    GameFlowRecord& Current() { return m_records[m_profileIndex]; }
    const GameFlowRecord& Current() const { return m_records[m_profileIndex]; }
    void DeletePlayers();

    int32_t m_playerCount = 0;
    int32_t m_activePlayer = 0;
    int32_t m_profileIndex = 0;
    int32_t m_playMode = kPlayModeStartUp; // none chosen yet
    int32_t m_category = 0;
    GameFlowRecord m_records[kProfileCount];
    GamePlayerBase* m_players[kPlayerCount] = {};
    ProfileSaveRecord* m_profileSaveRecord = nullptr;
    GameEventQueue* m_eventQueue = nullptr; // not owned
    int32_t m_selectedCertificate = kNoCertificate;
};
