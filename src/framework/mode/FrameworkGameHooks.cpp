// The game's hooks and settings held for the framework.
#include "framework/mode/FrameworkGameHooks.h"

namespace
{
// Starts with every member at its default, zero or null. It changes only through the setters below
// and the reset.
FrameworkGameHooks g_hooks;
}

const FrameworkGameHooks& GetFrameworkGameHooks()
{
    return g_hooks;
}

void SetAchievementCount(int32_t count)
{
    g_hooks.achievementCount = count;
}

// Both achievement hooks are replaced together, so passing null for one clears it.
void SetAchievementHooks(FrameworkEventHookFn start, AchievementEndHookFn end)
{
    g_hooks.achievementStart = start;
    g_hooks.achievementEnd = end;
}

void SetGameSaveFormat(int32_t dataSize, uint8_t formatByte)
{
    g_hooks.gameSaveDataSize = dataSize;
    g_hooks.gameSaveFormat = formatByte;
}

// All four start-up values are replaced at once, so a caller changing one must pass the other
// three again.
void SetStartupHooks(FrameworkHookFn startup, FrameworkEventHookFn step3, FrameworkHookFn shutdown,
                     void* menuCallback)
{
    g_hooks.startup = startup;
    g_hooks.startupStep3 = step3;
    g_hooks.shutdown = shutdown;
    g_hooks.menuCallback = menuCallback;
}

void SetNetworkSettings(float timeout, int32_t retries)
{
    g_hooks.networkTimeout = timeout;
    g_hooks.networkRetries = retries;
}

void* GetMenuCallback()
{
    return g_hooks.menuCallback;
}

void SetFrameworkSetting(int16_t value)
{
    g_hooks.frameworkSetting = value;
}

void ResetFrameworkGameHooks()
{
    // Assigns a value-initialised record over the old one, clearing every hook, count and setting.
    g_hooks = FrameworkGameHooks{};
}
