// The framework's mode classes: BootLoad, Global, Menu, Transition, FrontEnd, Game and GameLevel (lit
// world modes with one instance each) and the ShutdownMode, which has no world.
#pragma once

#include <cstdint>

#include "app/CFMode.h"
#include "framework/mode/FrameworkModeBase.h"
#include "framework/mode/ManagerList.h"

class EventListener;
class StartupSequencer;

// One instance pointer per concrete class: stored by the constructor and again at every initialisation
// stage, cleared by the destructor (when it is still this one).
template <class T> class FrameworkModeSingleton : public FrameworkModeBase
{
  public:
    FrameworkModeSingleton(const char* modeName, const char* defaultWorld, const char* packageOption)
        : FrameworkModeBase(modeName, defaultWorld, packageOption)
    {
        s_created = this; // not yet a T here
    }
    ~FrameworkModeSingleton() override
    {
        if (s_instance == this)
            s_instance = nullptr;
        if (s_created == this)
            s_created = nullptr;
    }
    void InitialiseSectorStage(int32_t stage, Sector* sector) override
    {
        FrameworkModeBase::InitialiseSectorStage(stage, sector);
        s_instance = static_cast<T*>(this);
    }
    static T* Instance() { return s_instance; }
    // The mode from its creation on, while its world still loads (Instance() is set once it has loaded).
    static FrameworkModeBase* Created() { return s_created; }

  protected:
    static inline T* s_instance = nullptr;
    static inline FrameworkModeBase* s_created = nullptr;
};

namespace tarsktech::framework::mode
{
class BootLoad : public FrameworkModeSingleton<BootLoad>
{
  public:
    BootLoad();
    ~BootLoad() override; // the sequencer goes with it
    // Base update, then the sequencer; a quit while no Global mode exists starts the shut-down.
    void Update() override;
    void Render() override; // only once its modules have started
    void OnPackageEvent(int32_t code, const PackageEventBlock& details) override;
    int32_t StartModules(int32_t prepareOnly) override;
};

// Run by BootLoad's update every frame (the system cursor's layer installs it); null runs nothing.
void SetBootLoadFrameHook(void (*hook)());

class Global : public FrameworkModeSingleton<Global>
{
  public:
    Global();
    ~Global() override; // the managers, then the channels, then the manager list
    // Base update, the manager list, then the quit check.
    void Update() override;
    // At stage 0 of the main sector: the channels, the list's listener and the nine managers.
    void InitialiseSectorStage(int32_t stage, Sector* sector) override;
    // Prepared, its channels and managers made, and its core manager initialised (when there is one).
    bool IsStarted() override;
    int32_t StartModules(int32_t prepareOnly) override;

    ManagerList managerList;
    bool managersCreated = false;
};

class Menu : public FrameworkModeSingleton<Menu>
{
  public:
    Menu();
    ~Menu() override; // the main menus' module goes with it
    int32_t StartModules(int32_t prepareOnly) override;
};

class Transition : public FrameworkModeSingleton<Transition>
{
  public:
    Transition();
    ~Transition() override;
    // Its listener on TransitionChannel for the four transition events.
    int32_t StartModules(int32_t prepareOnly) override;
    // Handed to the transition module (its transitions wait for their sectors' packages).
    void OnPackageEvent(int32_t code, const PackageEventBlock& details) override;

    EventListener* listener = nullptr;
};

// The three modes whose sectors may join the main menus: the menus give them back before the world
// goes, and the mode is not removed while a menu page still settles.
class FrontEnd : public FrameworkModeSingleton<FrontEnd>
{
  public:
    FrontEnd();
    ~FrontEnd() override; // the front-end module goes with it
    // Base update, then another try at the front-end module (the main menus usually start later).
    void Update() override;
    int32_t StartModules(int32_t prepareOnly) override;
    void OnRemoved(int32_t value) override;
    bool CanBeRemoved() override;
};

class Game : public FrameworkModeSingleton<Game>
{
  public:
    Game();
    ~Game() override; // the game module goes with it
    int32_t StartModules(int32_t prepareOnly) override;
    void OnRemoved(int32_t value) override;
    bool CanBeRemoved() override;
};

class GameLevel : public FrameworkModeSingleton<GameLevel>
{
  public:
    GameLevel();
    int32_t StartModules(int32_t prepareOnly) override;
    void OnRemoved(int32_t value) override;
    bool CanBeRemoved() override;

  protected:
    // A game's own level mode: its name and default world in the framework's world folder.
    GameLevel(const char* modeName, const char* defaultWorld);
};

// Removes the game modes and the online mode, waits for the stack's queue, announces the shut-down and
// removes the remaining framework modes and itself. Holds one pending start while it exists.
class ShutdownMode : public CFMode
{
  public:
    ShutdownMode();
    ~ShutdownMode() override;
    void Update() override;
};
} // namespace tarsktech::framework::mode

// The main menus' module start (on every start of the Menu mode's modules) and end with the mode;
// installed by the menu hosts (null: none).
using MenuModuleHook = void (*)(tarsktech::framework::mode::Menu* mode);
void SetMenuModuleHooks(MenuModuleHook started, MenuModuleHook ended);

// The transition module's start (its world loaded, modules starting) and end with the Transition mode;
// installed by the transition layer (null: none).
using TransitionModuleHook = void (*)(tarsktech::framework::mode::Transition* mode);
void SetTransitionModuleHooks(TransitionModuleHook started, TransitionModuleHook ended);
using TransitionPackageHook = void (*)(int32_t code, const PackageEventBlock& details);
void SetTransitionPackageHook(TransitionPackageHook hook);

// The BootLoad mode's sequencer, or null.
StartupSequencer* GetStartupSequencer();

// Registers the eight mode classes with the mode class factory (replacing earlier ones of those names).
void RegisterFrameworkModes();
