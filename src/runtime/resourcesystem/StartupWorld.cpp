// Start-up options: the world class, the first modes and worlds, packages and screen-space culling.
#include "runtime/resourcesystem/StartupWorld.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "app/CFMode.h"
#include "app/ClassFactory.h"
#include "app/ConfigStore.h"
#include "app/ModeStack.h"
#include "app/StartupOptions.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkLog.h"
#include "runtime/resourcesystem/ResourceSystem.h"

namespace
{
// Installed by SetWorldStartHook; while it is null, StartWorld starts nothing and answers false.
WorldStartHook g_worldStart = nullptr;
// Filled in by ApplyStartupOptions and read through GetScreenSpaceCulling.
ScreenSpaceCulling g_culling;
// Kept in place: a string's heap block would outlive the kernel heap it came from.
char g_worldClass[128] = "CFMode_World";

// World paths of 512 characters or more are rejected.
constexpr size_t kMaxWorldName = 512;

void StartMode(ModeStack* stack, const char* className)
{
    ClassFactoryEntry* entry = FindModeFactory(qkNameHash(className));
    if (!entry || !entry->create)
    {
        qkLogPrint(7, 0, 0, "ApplyStartupOptions: no mode class \"%s\"\n", className);
        return;
    }
    auto* mode = static_cast<CFMode*>(entry->create(0, 0, nullptr, entry));
    if (!mode)
        return;
    // A mode marked as rejected is deleted outright instead of being released or queued.
    if (mode->flags & MODE_FLAG_REJECTED)
    {
        delete mode;
        return;
    }
    // The queued push holds its own reference; a mode that finds no room is let go.
    if (!stack || !stack->QueuePush(nullptr, mode, 0, 0))
        mode->Release();
}

// Answers false for values that name no world (empty, a lone separator, too long).
bool StartWorld(const char* value, int32_t mode)
{
    if (!value || !value[0])
        return false;
    std::string path(value);
    if (path.size() >= kMaxWorldName)
    {
        qkLogPrint(7, 0, 0, "ApplyStartupOptions: world name too long\n");
        return false;
    }
    // Both separators are accepted. For example, "/levels/town" becomes "\levels\town", then
    // "levels\town", which starts folder "levels" with name "town". A plain "town" is passed with
    // a null folder.
    for (char& c : path)
        if (c == '/')
            c = '\\';
    if (path == "\\")
        return false;
    if (path[0] == '\\')
        path.erase(0, 1);
    if (path.empty())
        return false;
    const size_t split = path.rfind('\\');
    const uint32_t classHash = qkNameHash(g_worldClass);
    if (!g_worldStart)
        return false;
    if (split == std::string::npos)
        g_worldStart(classHash, path.c_str(), nullptr, mode);
    else
    {
        std::string folder = path.substr(0, split);
        std::string name = path.substr(split + 1);
        g_worldStart(classHash, name.c_str(), folder.c_str(), mode);
    }
    return true;
}
} // namespace

void SetWorldStartHook(WorldStartHook hook)
{
    g_worldStart = hook;
}

const ScreenSpaceCulling& GetScreenSpaceCulling()
{
    return g_culling;
}

const char* GetWorldClassName()
{
    return g_worldClass;
}

int ApplyStartupOptions(ModeStack* stack)
{
    const char* worldClass = StartupOptionString("worldclass");
    // An unset or empty option falls back to "CFMode_World". Longer names are cut to fit the
    // 128-byte buffer.
    snprintf(g_worldClass, sizeof g_worldClass, "%s", worldClass && worldClass[0] ? worldClass : "CFMode_World");

    int32_t position = 0;
    while (const char* name = ConfigStore::GetNext("mode", &position))
        if (name[0])
            StartMode(stack, name);

    int started = 0;
    bool any = false;
    position = 0;
    while (const char* value = ConfigStore::GetNext("world", &position))
    {
        // Any "world" value at all, even one that fails to start, keeps the option's text default
        // from being used. Listed worlds start with mode 1 and the default with mode 2.
        any = true;
        started += StartWorld(value, 1) ? 1 : 0;
    }
    if (!any)
    {
        const StartupOption* option = FindStartupOption("world");
        if (option && option->textDefault && option->textDefault[0])
            started += StartWorld(option->textDefault, 2) ? 1 : 0;
    }

    // Packages are requested after the modes and worlds have been queued. The number accepted is
    // not added to the count returned.
    RequestPackagesFromOptions();

    g_culling.globalCull = StartupOptionFloat("screenspaceareaglobalcull");
    const float inner = StartupOptionFloat("screenspaceareainnerradiussqr");
    const float outer = StartupOptionFloat("screenspaceareaouterradiussqr");
    g_culling.innerRadiusSqr = inner > 0 ? inner : 0;
    g_culling.outerRadiusSqr = outer > 0 ? outer : 0;
    // Radii below zero are clamped to 0 first. With inner 100 and outer 400 the factor is
    // 1/(100−400) ≈ −0.00333. When outer does not exceed inner, the factor is 0.
    g_culling.factor = g_culling.outerRadiusSqr > g_culling.innerRadiusSqr
                           ? 1.0f / (g_culling.innerRadiusSqr - g_culling.outerRadiusSqr)
                           : 0.0f;
    // Answers how many worlds were handed to the world-start hook.
    return started;
}
