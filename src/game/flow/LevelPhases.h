// The five level phases of the game session, at sub-mode indexes 0..4: the intro that waits for the
// start of the game, the level load that waits for the sector, the mini-game that runs the current
// game's component, the game end, and a phase fixed on one game that no flow switches to.
#pragma once

#include <cstdint>

#include "game/flow/LevelPhase.h"
#include "game/core/OwnedPtr.h"

class GameComponent;
class GameEventQueue;

// Each phase raises its events into the game event queue and tests the queue's previous set; the queue
// is not owned.

class IntroPhase final : public LevelPhase
{
  public:
    explicit IntroPhase(GameEventQueue* events) : m_events(events) {}
    // The camera moves to the host unless this is the game's first question.
    void Enter() override;
    // Finished once the game was started; until then the level's target page is asked for, in the play
    // modes that have one.
    int32_t Update(float dt) override;

  private:
    UnownedPtr<GameEventQueue> m_events;
};

class LevelLoadPhase final : public LevelPhase
{
  public:
    explicit LevelLoadPhase(GameEventQueue* events) : m_events(events) {}
    // The game-level mode loads the current game's sector.
    void Enter() override;
    // Finished once the level is ready.
    int32_t Update(float dt) override;

  private:
    UnownedPtr<GameEventQueue> m_events;
};

class MiniGamePhase final : public LevelPhase
{
  public:
    explicit MiniGamePhase(GameEventQueue* events) : m_events(events) {}
    // Activates the current game's component.
    void Enter() override;
    void Exit() override;
    void Reset() override;
    void Stop() override;
    void HandleInput() override;
    // Without a component, finished at once.
    int32_t Update(float dt) override;
    void Draw() override;

    GameComponent* GetComponent() const { return m_component.Get(); }

  private:
    UnownedPtr<GameComponent> m_component;
    UnownedPtr<GameEventQueue> m_events;
};

class GameEndPhase final : public LevelPhase
{
  public:
    explicit GameEndPhase(GameEventQueue* events) : m_events(events) {}
    // Tells the flow the game ended, for the first player only.
    void Enter() override;
    int32_t Update(float) override { return 1; }

  private:
    UnownedPtr<GameEventQueue> m_events;
};

// Runs the game of id 1 (an empty entry, so the fallback game) with no checks.
class FixedGamePhase final : public LevelPhase
{
  public:
    explicit FixedGamePhase(GameEventQueue*) {}
    void Enter() override;
    void Exit() override;
    void Reset() override;
    void Stop() override;
    void HandleInput() override;
    int32_t Update(float dt) override;
    void Draw() override;

  private:
    GameComponent* m_component = nullptr;
};
