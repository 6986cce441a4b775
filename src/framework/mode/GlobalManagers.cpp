// The Global mode's managers: creation table, globals and the three orders.
#include "framework/mode/GlobalManagers.h"

#include "framework/mode/AudioLevelsManager.h"
#include "framework/mode/CoreManager.h"
#include "framework/mode/ScreenFadeManager.h"

namespace
{
// Its destructor releases the cached "Framework_Strings" text; no text cache exists yet.
class FrameworkStringsManager : public FrameworkManager
{
  public:
    explicit FrameworkStringsManager(CFMode* ownerMode) : FrameworkManager(ownerMode) {}
};

// Each instantiation is a creator with its type and pool fixed at compile time, so a table row
// holds a plain function pointer that allocates T in pool Pool and passes the owning mode to T's
// constructor.
template <class T, int32_t Pool> FrameworkManager* GmCreate(CFMode* owner)
{
    return NewFrameworkObject<T>(Pool, owner);
}

// Rows follow the GlobalManagerSlot order, so a slot value is also its row index. Five rows (game
// save, online, users, dialogs, state change) start with no creator and make no manager until
// SetGlobalManagerCreator installs one.
GlobalManagerRow g_rows[kGlobalManagerCount] = {
    {"CoreManager", kPoolFrameworkCore, GmCreate<CoreManager, kPoolFrameworkCore>},
    {"FrameworkStringsManager", kPoolStrings, GmCreate<FrameworkStringsManager, kPoolStrings>},
    {"AudioLevelsManager", kPoolAudioLevels, GmCreate<AudioLevelsManager, kPoolAudioLevels>},
    {"GameSaveManager", kPoolStorage, nullptr},
    {"ScreenFadeManager", kPoolFadesDialogsOverlays, GmCreate<ScreenFadeManager, kPoolFadesDialogsOverlays>},
    {"OnlineManager", kPoolOnline, nullptr},
    {"UserManager", kPoolUsers, nullptr},
    {"DialogManager", kPoolFadesDialogsOverlays, nullptr},
    {"StateChangeManager", kPoolModeChanges, nullptr},
};

// Indexed by slot. A slot stays null until CreateGlobalManagers runs, and also when its row has no
// creator.
FrameworkManager* g_managers[kGlobalManagerCount] = {};
} // namespace

// Each slot appears exactly once. Core and audio levels come first, and strings and state change
// come last.
const GlobalManagerSlot kGlobalManagerInitialiseOrder[kGlobalManagerCount] = {
    kManagerCore,     kManagerAudioLevels, kManagerUsers,   kManagerOnline,     kManagerScreenFade,
    kManagerGameSave, kManagerDialogs,     kManagerStrings, kManagerStateChange};
// Game save goes first, and core goes only after every manager but state change.
const GlobalManagerSlot kGlobalManagerDestroyOrder[kGlobalManagerCount] = {
    kManagerGameSave,    kManagerOnline,  kManagerScreenFade, kManagerUsers,      kManagerDialogs,
    kManagerAudioLevels, kManagerStrings, kManagerCore,       kManagerStateChange};

const GlobalManagerRow& GetGlobalManagerRow(GlobalManagerSlot slot)
{
    // An out-of-range slot falls back to row 0, the core's row, so callers always receive a valid
    // reference.
    return g_rows[(slot >= 0 && slot < kGlobalManagerCount) ? slot : 0];
}

void SetGlobalManagerCreator(GlobalManagerSlot slot, GlobalManagerCreateFn create)
{
    // Out-of-range slots are ignored. The new creator only takes effect at the next
    // CreateGlobalManagers.
    if (slot >= 0 && slot < kGlobalManagerCount)
        g_rows[slot].create = create;
}

FrameworkManager* GetGlobalManager(GlobalManagerSlot slot)
{
    return (slot >= 0 && slot < kGlobalManagerCount) ? g_managers[slot] : nullptr;
}

CoreManager* GetCoreManager()
{
    // The cast is unchecked; the result is null when the core slot is empty.
    return static_cast<CoreManager*>(g_managers[kManagerCore]);
}

AudioLevelsManager* GetAudioLevelsManager()
{
    return static_cast<AudioLevelsManager*>(g_managers[kManagerAudioLevels]);
}

ScreenFadeManager* GetScreenFadeManager()
{
    return static_cast<ScreenFadeManager*>(g_managers[kManagerScreenFade]);
}

void CreateGlobalManagers(CFMode* owner)
{
    for (int32_t i = 0; i < kGlobalManagerCount; ++i)
    {
        if (g_managers[i])
        {
            FrameworkManager* old = g_managers[i];
            // The slot is cleared before deletion, so the old manager's destructor finds the slot
            // empty.
            g_managers[i] = nullptr;
            DeleteFrameworkObject(old);
        }
        // A slot whose row has no creator ends up null: its old manager was destroyed above and
        // nothing replaces it.
        if (g_rows[i].create)
            g_managers[i] = g_rows[i].create(owner);
    }
}

void InitialiseGlobalManagers(Sector* mainSector, const FrameworkSectors& sectors)
{
    // Slots with no manager are skipped.
    for (GlobalManagerSlot slot : kGlobalManagerInitialiseOrder)
        if (g_managers[slot])
            g_managers[slot]->Initialise(mainSector, sectors);
}

void DestroyGlobalManagers()
{
    for (GlobalManagerSlot slot : kGlobalManagerDestroyOrder)
    {
        FrameworkManager* m = g_managers[slot];
        g_managers[slot] = nullptr; // cleared first: a destructor that looks finds it gone
        DeleteFrameworkObject(m);
    }
}
