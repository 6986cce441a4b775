// What the game hands the framework from its set-up hook before any mode exists: achievement count and
// hooks, the save data size and format byte, start-up hooks, the menu call-back and network settings.
#pragma once

#include <cstdint>

class FrameworkEvent;

using FrameworkHookFn = void (*)();
using FrameworkEventHookFn = void (*)(const FrameworkEvent* event);
using AchievementEndHookFn = void (*)(void* reporter);

struct FrameworkGameHooks
{
    int32_t achievementCount = 0;
    FrameworkEventHookFn achievementStart = nullptr;
    AchievementEndHookFn achievementEnd = nullptr;
    int32_t gameSaveDataSize = 0;
    uint8_t gameSaveFormat = 0;
    FrameworkHookFn startup = nullptr;
    FrameworkEventHookFn startupStep3 = nullptr;
    FrameworkHookFn shutdown = nullptr;
    void* menuCallback = nullptr;
    float networkTimeout = 0.0f;
    int32_t networkRetries = 0;
    int16_t frameworkSetting = 0; // handed over by the game; nothing reads it yet
};

const FrameworkGameHooks& GetFrameworkGameHooks();
void SetAchievementCount(int32_t count);
void SetAchievementHooks(FrameworkEventHookFn start, AchievementEndHookFn end);
void SetGameSaveFormat(int32_t dataSize, uint8_t formatByte);
void SetStartupHooks(FrameworkHookFn startup, FrameworkEventHookFn step3, FrameworkHookFn shutdown,
                     void* menuCallback);
void SetNetworkSettings(float timeout, int32_t retries);
void SetFrameworkSetting(int16_t value);
void* GetMenuCallback();
// Back to nothing set (tests).
void ResetFrameworkGameHooks();
