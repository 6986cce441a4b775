// The game's own mode and display-context classes, registered under the framework's names so that every
// framework mode the stack creates is the game's.
#pragma once

#include "app/contexts/CFDisplayContext.h"
#include "app/managers/FullScreenToggleMode.h"
#include "framework/mode/FrameworkModes.h"
#include "game/level/GameLevelMode.h"

class EventListener;
class GlobalModeExtraListener;

// Its listener hears the storage and game channels.
class GameMode : public tarsktech::framework::mode::Game
{
  public:
    GameMode();
    ~GameMode() override;
    int32_t StartModules(int32_t prepareOnly) override;

  private:
    EventListener* m_listener = nullptr;
    EventListener* m_saveListener = nullptr; // the profiles' store requests and load results
};

// The stage mode while it lives; its listener hears the sign-in, online, storage, enrolment, front-end
// and menu channels (the front end's state changes for the music).
class GameFrontEndMode : public tarsktech::framework::mode::FrontEnd
{
  public:
    GameFrontEndMode();
    ~GameFrontEndMode() override;
    int32_t StartModules(int32_t prepareOnly) override;

  private:
    EventListener* m_listener = nullptr;
    EventListener* m_saveListener = nullptr; // the profiles' store requests and load results
};

// Holds the game audio, the music chooser and the game data files for as long as it lives (the game screen
// goes with it), and hands the game's leaderboard scores to the online layer.
class GameGlobalMode : public tarsktech::framework::mode::Global
{
  public:
    GameGlobalMode();
    ~GameGlobalMode() override;
    // The pads, the sounds and the pad buttons, the framework's update, then one widget pass unless the
    // game event controller holds the game.
    void Update() override;
    // The channels come with the main sector; the score listener joins them then.
    void InitialiseSectorStage(int32_t stage, Sector* sector) override;
    // The framework's start-up, then the extra listener (once).
    int32_t StartModules(int32_t prepareOnly) override;
    // Null until the modules have started.
    GlobalModeExtraListener* GetExtraListener() const { return m_extraListener; }

  private:
    EventListener* m_scoreListener = nullptr;
    GlobalModeExtraListener* m_extraListener = nullptr; // owned
};

// Chooses the edition's language before the framework's own start-up, once (its modules may start
// more than once).
class GameBootLoadMode : public tarsktech::framework::mode::BootLoad
{
  public:
    int32_t StartModules(int32_t prepareOnly) override;

  private:
    bool m_languageChosen = false;
};

// Starts on the game screen's 16:9 play area, set at once.
class GameDisplayContext : public CFDisplayContext
{
  public:
    GameDisplayContext();
};

class GameFullScreenToggleMode : public FullScreenToggleMode
{
};

// The seven classes above under their framework names (a name registered before keeps its one entry).
void RegisterGameModeClasses();
