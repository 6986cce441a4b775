// The game main object's hooks. Registration, start, stop and shut-down are stand-ins until the
// framework and the game's modes exist.
#include "game/GameHooks.h"

#include "app/ConfigStore.h"
#include "app/GameIdentity.h"
#include "game/GameIdentity.h"
#include "kernel/qkPlatformRunner.h"
#include "animgraph/AnimGraphModule.h"
#include "framework/actions/FrameworkActions.h"
#include "framework/actions/FrameworkPools.h"
#include "framework/data/FrameworkDataTypes.h"
#include "framework/mode/FrameworkRegistration.h"
#include "behaviours/BehaviourClasses.h"
#include "scripting/lua/LuaModule.h"

namespace
{
uint8_t g_identityFlags = 0;

void SetUp(GameIdentityRecord** identity, void** settings, int32_t*, uint32_t*, void**)
{
    SetFrameworkPoolPolicy(nullptr); // before anything allocates from a framework pool
    FillIdentity(0x802, GetGameIdentity(), &g_identityFlags); // "uk" and "us"
    *identity = GetGameIdentity();
    *settings = nullptr;
}

void Configure(ConfigStore*)
{
    int32_t width = 0, height = 0;
    if (qkGetDesktopSize(&width, &height))
    {
        ConfigStore::SetInt("x", width, true);
        ConfigStore::SetInt("y", height, true);
    }
    ConfigStore::SetInt("fullscreen", 1, true);
}

// The engine's standard classes built so far, in the framework's row order; the world system has
// registered them already, so this changes nothing but keeps the order of the framework's entry.
void RegisterEngineStandardClasses()
{
    RegisterBehaviourClasses();
}

// Registers the framework's classes first, then the engine modules' and the game's.
void RegisterClasses()
{
    AddFrameworkRegistration(kRegisterTypeTable, RegisterFrameworkDataTypes);
    AddFrameworkRegistration(kRegisterActionTables, RegisterFrameworkActionTables);
    AddFrameworkRegistration(kRegisterEngineStandard, RegisterEngineStandardClasses);
    RegisterFrameworkLayer();
    RegisterLuaModule();
    RegisterAnimGraphModule();
}
// Pushes "tarsktech::framework::mode::BootLoad" and adds a pending start; with no mode stack yet,
// nothing is pushed and no start is pending, so the run ends on the window's quit request.
void Start() {}
// The main object's stop operation.
void Stop() {}
// Frees the game's own objects and the module tables registration made.
void Shutdown()
{
    UnregisterAnimGraphModule();
}

const GameHooks kGameHooks = {SetUp, Configure, RegisterClasses, Start, Stop, Shutdown};
} // namespace

const GameHooks* GetKorvoGameHooks()
{
    return &kGameHooks;
}
