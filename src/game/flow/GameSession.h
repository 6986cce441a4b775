// The game session: what lives while the player is inside the game. It owns the five level phases
// and one game component per game id, and finds them for the play flow. One per profile slot, made on
// first use and kept for the run. Main thread only.
#pragma once

#include <cstdint>

#include "game/core/GameNames.h"
#include "game/core/OwningArray.h"
#include "game/play/MiniGameLookup.h"

class GameComponent;
class GameEventQueue;
class LevelPhase;
struct MiniGameFactories;
class MusicChooser;
class ScreenViewInterface;

class GameSession final : public MiniGameLookup
{
  public:
    static constexpr int32_t kSubModeCount = 5;

    // The session of the current profile slot; null when it could not be made.
    static GameSession* Instance();

    // Five empty phase entries and one empty entry per game id.
    GameSession();
    ~GameSession() = default;
    GameSession(const GameSession&) = delete;
    GameSession& operator=(const GameSession&) = delete;

    // Makes the phases over the sub-mode context (the game event queue), the IQ test at id 2 and the
    // mini-games from the game's factories, and tells each it was made.
    void Build(GameEventQueue* subModeContext, MusicChooser* gameContext, ScreenViewInterface* screenView);
    void Build(GameEventQueue* subModeContext, MusicChooser* gameContext, ScreenViewInterface* screenView,
               const MiniGameFactories& factories);
    // Tells the components, deletes them, then the same for the phases; every entry is left empty.
    void Clear();

    // id -1: the game state's current game. An empty entry answers the game of id 3; an id outside
    // 0..29 does too, logged once.
    GameComponent* GetMiniGame(int32_t id);
    // The same look-up, where the game is read for its theme.
    GameComponent* FindMiniGame(int32_t id) override { return GetMiniGame(id); }
    // index -1: the game state's current sub-mode. No fallback; null outside 0..4.
    LevelPhase* GetSubMode(int32_t index);
    // Stands a phase in at index 0..4 (tests): owned from now on, the one replaced is deleted.
    void SetSubMode(int32_t index, LevelPhase* phase);

  private:
    OwningArray<LevelPhase> m_subModes;
    OwningArray<GameComponent> m_miniGames;
};

// Clears and deletes every profile slot's session; the next Instance makes a new one.
void DestroyGameSessions();
