/*
 * A world mode that runs its registered FrameworkModeHandlers around the lit world mode's update:
 * first every PreUpdate, then the base Update, then every PostUpdate, then every LateUpdate.
 * Module start is tied to two loading steps, the world-file wait at loadState 1 and stage setup at
 * loadState 3 or 4, and it is recorded in the readiness bits. Handlers sit in a fixed array of at
 * most kMaxHandlers entries and are not owned by the mode.
 */
#include "game/engine/GameModeBase.h"

GameModeBase::GameModeBase(const char* modeName) : LitWorldMode(modeName) {}

void GameModeBase::Update()
{
    for (int32_t i = 0; i < handlerCount; ++i)
        handlers[i]->PreUpdate();
    LitWorldMode::Update();
    for (int32_t i = 0; i < handlerCount; ++i)
        handlers[i]->PostUpdate();
    for (int32_t i = 0; i < handlerCount; ++i)
        handlers[i]->LateUpdate();
}

void GameModeBase::WaitForWorldFile()
{
    LitWorldMode::WaitForWorldFile();
    if (loadState == 1)
        StartModules((readiness & FRAMEWORK_MODE_EARLY_START) ? 0 : 1);
}

void GameModeBase::InitialiseStages()
{
    LitWorldMode::InitialiseStages();
    if (loadState == 3 || loadState == 4)
        StartModules(0);
}

// With early start, both bits are set at once. Otherwise STARTED is set first, and MODULES_STARTED
// only on a call with prepareOnly 0, such as the one from InitialiseStages.
int32_t GameModeBase::StartModules(int32_t prepareOnly)
{
    if (readiness & FRAMEWORK_MODE_EARLY_START)
    {
        readiness |= FRAMEWORK_MODE_STARTED | FRAMEWORK_MODE_MODULES_STARTED;
        return 1;
    }
    readiness |= FRAMEWORK_MODE_STARTED;
    if (prepareOnly)
        return 0;
    readiness |= FRAMEWORK_MODE_MODULES_STARTED;
    return 1;
}

// A null handler or a full array returns false; a handler already present returns true without
// being added again.
bool GameModeBase::AddHandler(FrameworkModeHandler* handler)
{
    if (!handler)
        return false;
    for (int32_t i = 0; i < handlerCount; ++i)
        if (handlers[i] == handler)
            return true;
    if (handlerCount >= kMaxHandlers)
        return false;
    handlers[handlerCount++] = handler;
    return true;
}

void GameModeBase::RemoveHandler(FrameworkModeHandler* handler)
{
    // Later handlers shift down one place, keeping their order. A handler not present is ignored.
    for (int32_t i = 0; i < handlerCount; ++i)
        if (handlers[i] == handler)
        {
            for (int32_t j = i + 1; j < handlerCount; ++j)
                handlers[j - 1] = handlers[j];
            handlers[--handlerCount] = nullptr;
            return;
        }
}
