// The nine managers the Global mode creates, each in a global of its own: the creation table, and the
// orders in which they are created, initialised and destroyed.
#pragma once

#include <cstdint>

#include "framework/mode/FrameworkManager.h"

class AudioLevelsManager;
class CoreManager;
class ScreenFadeManager;

enum GlobalManagerSlot : int32_t
{
    kManagerCore,
    kManagerStrings,
    kManagerAudioLevels,
    kManagerGameSave,
    kManagerScreenFade,
    kManagerOnline,
    kManagerUsers,
    kManagerDialogs,
    kManagerStateChange,
    kGlobalManagerCount,
};

using GlobalManagerCreateFn = FrameworkManager* (*)(CFMode* owner);

struct GlobalManagerRow
{
    const char* name;
    int32_t pool;
    GlobalManagerCreateFn create; // null while the manager's layer is not built
};

// The table in creation order. The layers that build a manager install its creator (null removes it).
const GlobalManagerRow& GetGlobalManagerRow(GlobalManagerSlot slot);
void SetGlobalManagerCreator(GlobalManagerSlot slot, GlobalManagerCreateFn create);

// The manager in a slot, or null.
FrameworkManager* GetGlobalManager(GlobalManagerSlot slot);
CoreManager* GetCoreManager();
AudioLevelsManager* GetAudioLevelsManager();
ScreenFadeManager* GetScreenFadeManager();

// In table order, each replacing (destroying) the slot's previous manager.
void CreateGlobalManagers(CFMode* owner);
// Core, audio levels, users, online, screen fade, game save, dialogs, strings, state change.
void InitialiseGlobalManagers(Sector* mainSector, const FrameworkSectors& sectors);
// Game save, online, screen fade, users, dialogs, audio levels, strings, core, state change.
void DestroyGlobalManagers();
extern const GlobalManagerSlot kGlobalManagerInitialiseOrder[kGlobalManagerCount];
extern const GlobalManagerSlot kGlobalManagerDestroyOrder[kGlobalManagerCount];
