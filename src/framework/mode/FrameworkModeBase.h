// The framework mode base: a lit world mode with framework flags, mode handlers, the mode events, and
// the start of its modules once its world file is ready and again once its stages are done.
#pragma once

#include <cstdint>

#include "render/lighting/LitWorldMode.h"

class Sector;
class FrameworkModeBase;

// An object updated around its mode's world (the menu system registers itself this way).
class FrameworkModeHandler
{
  public:
    virtual ~FrameworkModeHandler() = default;
    virtual void PreUpdate() {}
    virtual void PostUpdate() {}
    virtual void LateUpdate() {}
};

enum : uint8_t
{
    FRAMEWORK_MODE_STARTED = 0x1,
    FRAMEWORK_MODE_MODULES_STARTED = 0x2,
    FRAMEWORK_MODE_EARLY_START = 0x4,
};

// The folder of the framework's worlds: the option "frameworkworldpath", else "packages".
const char* GetFrameworkWorldFolder();

class FrameworkModeBase : public tarsktech::lighting::LitWorldMode
{
  public:
    // Names the world (the package option's value when given, else the default world) in the framework's
    // world folder. packageOption may be null.
    FrameworkModeBase(const char* modeName, const char* defaultWorld, const char* packageOption);
    // Frees the handler list's nodes (not the handlers).
    ~FrameworkModeBase() override;

    void Activate(int32_t value) override;  // the world's, then ModeActivatedEvent
    void OnRemoved(int32_t value) override; // the world's, then ModeRemovedEvent
    void OnPauseChanged(bool paused) override;
    // Handlers' PreUpdate, the world, handlers' PostUpdate and LateUpdate; a stopped world is reported.
    void Update() override;
    void WaitForWorldFile() override;
    void InitialiseStages() override;

    // The main sector when its settings are a Framework_Base_Mode, else the first listed sector whose
    // settings are one, else the main sector; null without a main sector.
    virtual Sector* GetSettingsSector();
    virtual bool IsStarted() { return (frameworkFlags & FRAMEWORK_MODE_STARTED) != 0; }
    virtual bool AreModulesStarted() { return (frameworkFlags & FRAMEWORK_MODE_MODULES_STARTED) != 0; }
    virtual bool CanBeRemoved() { return true; }
    // 1 when the modules start now, 0 when only prepared. Overrides begin with this and then build.
    virtual int32_t StartModules(int32_t prepareOnly);

    // Registered once; the list owns its nodes, not the handlers.
    bool AddHandler(FrameworkModeHandler* handler);
    void RemoveHandler(FrameworkModeHandler* handler);

    uint8_t frameworkFlags = 0;
    // The front end's modes draw their authored screen whole, scaled to the display with its aspect kept;
    // the game's modes fill the display.
    bool keepsAspect = false;
    struct HandlerNode
    {
        FrameworkModeHandler* handler;
        HandlerNode* next;
    };
    HandlerNode* handlerHead = nullptr;
    HandlerNode* handlerTail = nullptr;
    bool stopReported = false;
    bool removed = false;

  protected:
    // After the world file check: in load state 1 the modules are prepared (or started, early start).
    void AfterWorldFileCheck();
    // After the stages: in load state 3 or 4 the modules start.
    void AfterStagesFinished();
    // A world that stopped is reported once: log, exit code 1, shut-down.
    void ReportStoppedWorld();
};

// The is-a test of a sector's settings against Framework_Base_Mode.
bool IsFrameworkModeSettings(const Sector* sector);
