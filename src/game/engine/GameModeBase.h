// The base of the game's own lit modes: readiness flags in the framework's shape and handlers updated
// around the world.
#pragma once

#include <cstdint>

#include "framework/mode/FrameworkModeBase.h"

class GameModeBase : public tarsktech::lighting::LitWorldMode
{
  public:
    explicit GameModeBase(const char* modeName);

    // Handlers' PreUpdate, the world, then their PostUpdate and LateUpdate.
    void Update() override;
    void WaitForWorldFile() override;
    void InitialiseStages() override;
    // Ready, and modules started unless only prepared; 1 when the modules start now.
    virtual int32_t StartModules(int32_t prepareOnly);

    bool AddHandler(FrameworkModeHandler* handler);
    void RemoveHandler(FrameworkModeHandler* handler);

    static constexpr int32_t kMaxHandlers = 8;
    // The stack's stage byte for this mode (kept for the stack; nothing reads it yet).
    uint8_t stageByte = 0;
    uint8_t readiness = 0; // FRAMEWORK_MODE_STARTED, _MODULES_STARTED, _EARLY_START
    FrameworkModeHandler* handlers[kMaxHandlers] = {};
    int32_t handlerCount = 0;
};
