// The game's main object: set-up of the framework's settings, registration of the framework's, the
// engine modules' and the game's classes, the start of the boot-load mode, and shut-down.
#include "game/app/GameApplication.h"

#include <cinttypes>
#include <cstdio>

#include "game/app/GameModes.h"
#include "game/app/NameEntry.h"
#include "game/app/StartOptions.h"
#include "kernel/qkModule.h"
#include "app/Application.h"
#include "app/ConfigStore.h"
#include "app/GameIdentity.h"
#include "app/ModeStack.h"
#include "app/managers/DisplayManager.h"
#include "game/progress/GameAchievements.h"
#include "game/audio/GameAudioLevels.h"
#include "game/progress/GameIdentity.h"
#include "kernel/qkPlatformRunner.h"
#include "animgraph/AnimGraphModule.h"
#include "animgraph/CFStateMachineAdapter.h"
#include "game/engine/AnimGraphMachines.h"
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
#include "game/progress/GameOnline.h"
#include "game/audio/GameSoundEventPlayer.h"
#include "game/app/SystemEventHooks.h"
#include "game/script/AudioVideoScripts.h"
#include "game/script/CertificateScripts.h"
#include "game/script/FrontEndMenuScripts.h"
#include "game/script/GameFlowScripts.h"
#include "game/script/HistoryPopulator.h"
#include "game/script/IqTestScripts.h"
#include "game/script/ResultScripts.h"
#include "game/script/SceneScripts.h"
#include "game/script/tables/GameScriptTables.h"

namespace
{
uint8_t g_identityFlags = 0;

// The engine's standard classes built so far, in the framework's row order; the world system has
// registered them already, so this changes nothing but keeps the order of the framework's entry.
void RegisterEngineStandardClasses()
{
    RegisterBehaviourClasses();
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

// The framework's hooks into the game's online lists. Both lists are idempotent, so the direct calls of
// the world-viewer path may run as well.
void HookAchievementsStart(const FrameworkEvent*)
{
    RegisterAchievements();
}

void HookAchievementsEnd(void*) {}

void HookStartup()
{
    RegisterLeaderboards();
}

void HookStartupStep3(const FrameworkEvent*)
{
    PublishLeaderboards();
}

void HookShutdown() {}

// Rewrites the identity's title with the signed-in user's id, so that each user has their own save file.
void AppendUserToTitle(GameIdentityRecord* identity)
{
    char title[sizeof identity->title];
    FormatUserTitle(title, sizeof title, identity->title, uint32_t(qOnlineGetLocalSteamId()));
    std::snprintf(identity->title, sizeof identity->title, "%s", title);
}
} // namespace

void FormatUserTitle(char* out, size_t size, const char* title, uint32_t userId)
{
    if (!out || size == 0)
        return;
    char digits[16];
    const int digitCount = std::snprintf(digits, sizeof digits, "%" PRId32, int32_t(userId));
    // At most 23 characters of the title, fewer when the id would not fit whole into 31.
    size_t keep = size > 32 ? 31 : size - 1;
    keep = keep > size_t(digitCount) ? keep - size_t(digitCount) : 0;
    if (keep > 23)
        keep = 23;
    std::snprintf(out, size, "%.*s%s", int(keep), title ? title : "", digits);
}

void GameApplication::Configure(GameIdentityRecord** identity, uint8_t** flags)
{
    FillIdentity(identity, flags);
    PlatformSetUp();
    SetUp();
}

void GameApplication::ApplyDisplayOverrides(ConfigStore*)
{
    int32_t width = 0, height = 0;
    if (qkGetDesktopSize(&width, &height))
    {
        ConfigStore::SetInt("x", width, true);
        ConfigStore::SetInt("y", height, true);
    }
    ConfigStore::SetInt("fullscreen", 1, true);
    ApplyStartOptions();
    ApplyDebugSettings(GetDebugSettings()); // the command line is read now
}

// The kernel made the main thread's record when it started, so registration begins with the framework.
void GameApplication::Start()
{
    AddFrameworkRegistration(kRegisterTypeTable, RegisterFrameworkDataTypes);
    AddFrameworkRegistration(kRegisterActionTables, RegisterFrameworkActionTables);
    AddFrameworkRegistration(kRegisterModes, RegisterFrameworkModes);
    AddFrameworkRegistration(kRegisterOnlineClasses, qOnlineRegisterClasses);
    InstallGameOnline();
    AddFrameworkRegistration(kRegisterEngineStandard, RegisterEngineStandardClasses);
    InstallUserManager();   // users and controllers, and the Global mode's user manager
    InstallOnlineManager(); // the Global mode's online manager over the published session
    InstallCursors();       // the cursor set of the user manager and the system cursor
    AddFrameworkRegistration(kRegisterTransitions, RegisterTransitionClasses);
    AddFrameworkRegistration(kRegisterBootStates, RegisterBootStateClasses);
    AddFrameworkRegistration(kRegisterMenus, RegisterMenuClasses);
    AddFrameworkRegistration(kRegisterMenus, RegisterLocalLobbyClasses);
    AddFrameworkRegistration(kRegisterOverlays, RegisterFrameworkOverlayClasses);
    AddFrameworkRegistration(kRegisterOverlays, RegisterEnrolmentDisplayClasses);
    AddFrameworkRegistration(kRegisterOverlays, RegisterHistoryPopulatorClass);
    AddFrameworkRegistration(kRegisterScreenFade, RegisterScreenFadeClasses);
    InstallStateChangeManager();
    InstallGameSaveManager();      // the save file of the options and the game
    InstallGameAudioLevels();      // the four levels applied to the sound
    InstallGameSoundEventPlayer(); // the sounds' path when "legacyaudio" is off
    InstallMenuHosts();            // the main menus, the transition module and the dialog manager
    RegisterFrameworkLayer();
    RegisterClasses();
}

// The online client starts and the title takes the user's id here, not during registration: the
// application titles the window from the identity after registration, and no save is read before the
// boot-load mode runs.
void GameApplication::PushBootMode()
{
    StartGameOnline();
    AppendUserToTitle(GetGameIdentity());
    RegisterAchievements();
    ModeStack* stack = GetApplicationModeStack();
    DisplayManager* display = GetDisplayManager();
    if (!stack || !display || CommandLineStartedAWorld())
    {
        StartGamePCOnline(); // without the framework its online manager hands no context over
        return;
    }
    CreateSystemEventHooks();
    if (stack->CreateModeByName(nullptr, "tarsktech::framework::mode::BootLoad", 1, 0))
        ++display->pendingStarts;
}

// The Global mode starts the framework's shut-down on any quit, so nothing is posted here.
void GameApplication::BeforeShutdown() {}

int GameApplication::Cleanup()
{
    SetAnimStateMachineSource(nullptr, nullptr);
    UnregisterAnimGraphModule();
    DestroySystemEventHooks();
    RemoveGameSoundEventPlayer();
    if (qOnlineIsInitialised())
        qOnlineSteamShutdown();
    return 1;
}

void GameApplication::FillIdentity(GameIdentityRecord** identity, uint8_t** flags)
{
    ::FillIdentity(0x802, GetGameIdentity(), &g_identityFlags); // "uk" and "us"
    if (identity)
        *identity = GetGameIdentity();
    if (flags)
        *flags = &g_identityFlags;
}

void GameApplication::PlatformSetUp() {}

void GameApplication::SetUp()
{
    static const uint32_t kProductIds[3] = {700001, 700001, 700001};
    SetFrameworkPoolPolicy(nullptr); // before anything allocates from a framework pool
    SetBuildInformation(kProductIds, 1, 1, "Jul 20 2012", "16:30:27", "Korvo", 0, nullptr);
    SetBuildIdentity(GetGameIdentity());
    SetGameSaveFormat(6048, 2);
    SetFrameworkSetting(1);
    SetAchievementCount(12);
    SetNetworkSettings(3000.0f, 5);
    SetStartupHooks(HookStartup, HookStartupStep3, HookShutdown, nullptr);
    SetAchievementHooks(HookAchievementsStart, HookAchievementsEnd);
    DebugSettings game; // transition 9, one player
    ApplyDebugSettings(&game);
    PrepareGameSoundEventPlayer(); // before the kernel starts the audio layer
}

void GameApplication::RegisterClasses()
{
    RegisterAppCoreModule();
    RegisterLuaModule();
    RegisterEventModule(); // script events and their responses
    tarsktech::gameai::RegisterNavigationClasses();
    RegisterAnimGraphModule();
    InstallAnimGraphMachineSource();
    RegisterGameModeClasses();
    RegisterGameScriptTables();
    RegisterGameFlowScripts();
    RegisterFrontEndMenuScripts();
    RegisterSceneScriptHandlers();
    RegisterHistoryScriptHandlers();
    RegisterResultScriptHandlers();
    RegisterAudioVideoScriptHandlers();
    RegisterIqTestScriptHandlers();
    RegisterNameEntryScripts(); // after the audio and video ones: the keyboard action is ours
}

GameApplication* GetGameApplication()
{
    static GameApplication application;
    return &application;
}
