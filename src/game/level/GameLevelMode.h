// The game level: the theatre world (the IQ test's own world in play mode 4, with its UI mode beside
// the menus), the sectors the games are played in, and the play flow's frame while a level runs.
#pragma once

#include <cstdint>

#include "framework/mode/FrameworkModes.h"
#include "game/core/GameEventIds.h"
#include "game/play/SectorHost.h"

class EventListener;
class FrameworkEvent;
class GameModeIQTestUI;
class SectorSet;

class GameLevelMode : public tarsktech::framework::mode::GameLevel, public SectorHost
{
  public:
    GameLevelMode();
    ~GameLevelMode() override;

    // Hides the glyph and symbol sectors and blocks the pause menu's sub-mode change.
    int32_t StartModules(int32_t prepareOnly) override;
    // The flow's frame and the level-ready step while in a level and not held, then the base update.
    void Update() override;
    // Play still running stops before the level's world goes.
    void Exit(int32_t value) override;
    // Removable: no acquired sector still on its way.
    bool IsReady(int32_t value) override;

    GameModeIQTestUI* GetIQTestUIMode() const { return m_iqMode; }
    void RemoveIQTestUIMode();
    void SetIQTestMenuOpen(bool open) override;
    // The level-ready step runs again for the new sector.
    void AcquireGameSector(int32_t gameId) override;
    void ReleaseGameSector(int32_t gameId) override;

    SectorSet* Sectors() const { return m_sectors; }
    bool LevelReadyPosted() const { return m_levelReadyPosted; }

  private:
    bool HasCamera() const;
    void StopPlayWithLevel();
    static void OnLevelState(const FrameworkEvent* event, void* owner);
    static void OnHold(const FrameworkEvent* event, void* owner);

    EventListener* m_listener = nullptr;
    SectorSet* m_sectors = nullptr;
    bool m_levelReadyPosted = false;
    GameModeIQTestUI* m_iqMode = nullptr;
};

// The level mode while one lives.
GameLevelMode* GetGameLevelMode();
// Set while a level runs (between its start and its stop).
bool IsGameInLevel();
