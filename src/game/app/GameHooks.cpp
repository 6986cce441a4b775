// The six hooks through which the application reaches the game's main object.
#include "game/app/GameHooks.h"

#include "app/GameIdentity.h"
#include "game/app/GameApplication.h"

namespace
{
// The kernel takes no settings block from this game.
void HookConfigure(GameIdentityRecord** identity, void** settings, int32_t*, uint32_t*, void**)
{
    uint8_t* flags = nullptr;
    GetGameApplication()->Configure(identity, &flags);
    *settings = nullptr;
}

void HookApplyDisplayOverrides(ConfigStore* store)
{
    GetGameApplication()->ApplyDisplayOverrides(store);
}

void HookStart()
{
    GetGameApplication()->Start();
}

void HookPushBootMode()
{
    GetGameApplication()->PushBootMode();
}

void HookBeforeShutdown()
{
    GetGameApplication()->BeforeShutdown();
}

void HookCleanup()
{
    GetGameApplication()->Cleanup();
}

const GameHooks kGameHooks = {HookConfigure,    HookApplyDisplayOverrides, HookStart,
                              HookPushBootMode, HookBeforeShutdown,        HookCleanup};
} // namespace

const GameHooks* GetKorvoGameHooks()
{
    return &kGameHooks;
}
