// The game main object's hooks: set-up of the framework's settings, registration, and the start of the
// framework's boot-load mode. Stop and shut-down are stand-ins until the game's modes exist.
#include "game/GameHooks.h"

#include "app/Application.h"
#include "app/ConfigStore.h"
#include "app/GameIdentity.h"
#include "app/ModeStack.h"
#include "app/managers/DisplayManager.h"
#include "game/GameAchievements.h"
#include "game/GameAudioLevels.h"
#include "game/GameIdentity.h"
#include "kernel/qkPlatformRunner.h"
#include "animgraph/AnimGraphModule.h"
#include "animgraph/CFStateMachineAdapter.h"
#include "game/AnimGraphMachines.h"
#include "framework/actions/FrameworkActions.h"
#include "framework/actions/FrameworkPools.h"
#include "framework/data/FrameworkDataTypes.h"
#include "framework/mode/DebugSettings.h"
#include "framework/mode/FrameworkGameHooks.h"
#include "framework/mode/FrameworkModes.h"
#include "framework/boot/BootLoadState.h"
#include "framework/mode/FrameworkRegistration.h"
#include "framework/mode/GameSaveManager.h"
#include "framework/cursor/CursorSet.h"
#include "framework/online/OnlineManager.h"
#include "framework/user/UserManager.h"
#include "framework/mode/StateChangeManager.h"
#include "framework/menu/MenuPage.h"
#include "framework/menu/MenuPageLocalLobby.h"
#include "framework/overlays/FrameworkOverlayClasses.h"
#include "framework/overlays/EnrolmentDisplay.h"
#include "framework/transition/CTransition.h"
#include "framework/transition/MenuHosts.h"
#include "framework/utils/BuildInformation.h"
#include "framework/utils/CScreenFade.h"
#include "behaviours/BehaviourClasses.h"
#include "navigation/NavigationBehaviours.h"
#include "scripting/lua/LuaModule.h"
#include "scripting/lua/ScriptEvents.h"
#include "online/qOnlineClient.h"
#include "framework/online/CFMode_Online.h"
#include "game/GameOnline.h"
#include "game/GameSoundEventPlayer.h"

namespace
{
uint8_t g_identityFlags = 0;

void SetUp(GameIdentityRecord** identity, void** settings, int32_t*, uint32_t*, void**)
{
    SetFrameworkPoolPolicy(nullptr); // before anything allocates from a framework pool
    FillIdentity(0x802, GetGameIdentity(), &g_identityFlags); // "uk" and "us"
    SetGameSaveFormat(6048, 2);
    SetAchievementCount(12);
    SetNetworkSettings(3000.0f, 5);
    SetStartupHooks(nullptr, nullptr, nullptr, nullptr); // the game's own hooks come with its shell
    SetAchievementHooks(nullptr, nullptr);
    DebugSettings game; // transition 9, one player
    ApplyDebugSettings(&game);
    *identity = GetGameIdentity();
    *settings = nullptr;
    SetBuildInformation(nullptr, 1, 1, __DATE__, __TIME__, "Korvo", 0, nullptr);
    SetBuildIdentity(GetGameIdentity());
    PrepareGameSoundEventPlayer(); // before the kernel starts the audio layer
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
    ApplyDebugSettings(GetDebugSettings()); // the command line is read now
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
    AddFrameworkRegistration(kRegisterModes, RegisterFrameworkModes);
    AddFrameworkRegistration(kRegisterOnlineClasses, qOnlineRegisterClasses);
    InstallGameOnline();
    AddFrameworkRegistration(kRegisterEngineStandard, RegisterEngineStandardClasses);
    InstallUserManager(); // users and controllers, and the Global mode's user manager
    InstallOnlineManager(); // the Global mode's online manager over the published session
    InstallCursors();     // the cursor set of the user manager and the system cursor
    AddFrameworkRegistration(kRegisterTransitions, RegisterTransitionClasses);
    AddFrameworkRegistration(kRegisterBootStates, RegisterBootStateClasses);
    AddFrameworkRegistration(kRegisterMenus, RegisterMenuClasses);
    AddFrameworkRegistration(kRegisterMenus, RegisterLocalLobbyClasses);
    AddFrameworkRegistration(kRegisterOverlays, RegisterFrameworkOverlayClasses);
    AddFrameworkRegistration(kRegisterOverlays, RegisterEnrolmentDisplayClasses);
    AddFrameworkRegistration(kRegisterScreenFade, RegisterScreenFadeClasses);
    InstallStateChangeManager();
    InstallGameSaveManager(); // the save file of the options and the game
    InstallGameAudioLevels(); // the four levels applied to the sound
    InstallGameSoundEventPlayer(); // the sounds' path when "legacyaudio" is off
    InstallMenuHosts(); // the main menus, the transition module and the dialog manager
    RegisterFrameworkLayer();
    RegisterLuaModule();
    RegisterEventModule(); // script events and their responses
    RegisterAnimGraphModule();
    InstallAnimGraphMachineSource();
    tarsktech::gameai::RegisterNavigationClasses();
}
// True when the command line started a world itself ("world", "package" or "mode", even empty): the
// world viewer runs instead of the framework.
bool CommandLineStartedAWorld()
{
    static const char* const kOptions[] = {"world", "package", "mode"};
    for (const char* option : kOptions)
    {
        int32_t position = 0;
        if (ConfigStore::FindEntry(option, &position))
            return true;
    }
    return false;
}

// Pushes "tarsktech::framework::mode::BootLoad" at the top and adds a pending start, which the framework's
// shut-down gives back.
void Start()
{
    StartGameOnline();
    RegisterAchievements();
    ModeStack* stack = GetApplicationModeStack();
    DisplayManager* display = GetDisplayManager();
    if (!stack || !display || CommandLineStartedAWorld())
    {
        StartGamePCOnline(); // without the framework its online manager hands no context over
        return;
    }
    if (stack->CreateModeByName(nullptr, "tarsktech::framework::mode::BootLoad", 1, 0))
        ++display->pendingStarts;
}
// The main object's stop operation.
void Stop() {}
// Frees the game's own objects and the module tables registration made.
void Shutdown()
{
    SetAnimStateMachineSource(nullptr, nullptr);
    UnregisterAnimGraphModule();
    RemoveGameSoundEventPlayer();
    if (qOnlineIsInitialised())
        qOnlineSteamShutdown();
}

const GameHooks kGameHooks = {SetUp, Configure, RegisterClasses, Start, Stop, Shutdown};
} // namespace

const GameHooks* GetKorvoGameHooks()
{
    return &kGameHooks;
}
