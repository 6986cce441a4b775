// Start-up, class registration, mode-stack wiring and shut-down of the resource layer.
#include "runtime/resourcesystem/ResourceSystem.h"

#include "app/CFMode.h"
#include "app/ConfigStore.h"
#include "app/ClassFactory.h"
#include "app/ModeStack.h"
#include "app/managers/DisplayManager.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkLog.h"
#include "runtime/resourcesystem/CFPackageHandler.h"
#include "runtime/resourcesystem/ResWarehouse.h"
#include "runtime/resourcesystem/ResourceManager.h"
#include "runtime/resourcesystem/StereoscopyMaterials.h"

namespace
{
// The stack that the three hooks below forward to. ConnectPackageHandlerToModeStack sets it and
// clears it, so each hook has to check it for null.
ModeStack* g_stack = nullptr;

// Passes the event and entry straight to the stack, with the name hash reinterpreted as int32_t.
// The event record is ignored. Once disconnected, events are dropped.
void ToModeStack(int32_t event, PackageEntry* entry, uint32_t nameHash, const PackageEventRecord&)
{
    if (g_stack)
        g_stack->OnPackageEvent(event, entry, int32_t(nameHash));
}

bool OwnerIsRendering(const void* owner)
{
    if (!g_stack || !owner)
        return false;
    // Owners are not always modes: only a mode found in the stack is looked at.
    int32_t index = g_stack->IndexOf(static_cast<const CFMode*>(owner));
    CFMode* mode = index >= 0 ? g_stack->ModeAt(index) : nullptr;
    // True only for a mode that is currently on the stack and carries MODE_FLAG_WORLD. A null
    // owner, or one not found on the stack, answers false.
    return mode && (mode->flags & MODE_FLAG_WORLD);
}
} // namespace

void RegisterResourceSystemClasses()
{
    // The handler is registered with its size, alignment, and both heap and placement
    // constructors, so the factory can build it either way.
    RegisterRefCountedFactory("CFPackageHandler", alignof(CFPackageHandler), true, 0,
                              sizeof(CFPackageHandler), FactoryCreateOf<CFPackageHandler>,
                              FactoryPlacementOf<CFPackageHandler>);
}

namespace
{
StereoscopyMaterials* g_stereoMaterials = nullptr;

// The display manager's stereoscopy switch brings the stock materials along.
void FollowStereoscopySwitch(bool on)
{
    if (!g_stereoMaterials)
        return;
    if (on)
        g_stereoMaterials->SwitchOn();
    else
        g_stereoMaterials->SwitchOff();
}
} // namespace

StereoscopyMaterials* GetStereoscopyMaterials()
{
    return g_stereoMaterials;
}

int ResourceSystemStartup()
{
    // The warehouse comes first, then the manager. The first failure answers 0, and any step
    // already taken stays done.
    if (!ResWarehouse::Create())
        return 0;
    if (!ResourceManager::Create())
        return 0;
    // A second start-up keeps the existing materials rather than making new ones.
    if (!g_stereoMaterials)
        g_stereoMaterials = new StereoscopyMaterials();
    // The hook is installed only after the materials exist, so a switch that arrives during
    // start-up still finds them.
    SetStereoscopySwitchHook(FollowStereoscopySwitch);
    return 1;
}

CFPackageHandler* CreatePackageHandlerByName()
{
    // An existing handler is answered as is; the factory and Init run only when no instance exists
    // yet.
    if (CFPackageHandler::Instance())
        return CFPackageHandler::Instance();
    const ClassFactoryEntry* entry = FindRefCountedFactory(qkNameHash("CFPackageHandler"));
    if (!entry || !entry->create)
    {
        qkLog("CreatePackageHandlerByName: CFPackageHandler is not registered\n");
        return nullptr;
    }
    auto* handler = static_cast<CFPackageHandler*>(entry->create(0, 0, nullptr, entry));
    if (!handler)
        return nullptr;
    if (!handler->Init())
    {
        // A handler whose Init fails is deleted rather than returned half-started.
        delete handler;
        return nullptr;
    }
    return handler;
}

namespace
{
// A destroyed mode no longer keeps its packages' priorities up.
void ReleaseOwnerOfMode(CFMode* mode)
{
    if (CFPackageHandler* h = CFPackageHandler::Instance())
        h->ReleaseOwner(mode);
}
} // namespace

void ConnectPackageHandlerToModeStack(ModeStack* stack)
{
    g_stack = stack;
    // A null stack removes all three hooks together with the stack pointer.
    CFMode::SetReleaseOwnerHook(stack ? ReleaseOwnerOfMode : nullptr);
    CFPackageHandler::SetModeEventHook(stack ? ToModeStack : nullptr);
    CFPackageHandler::SetOwnerIsRendering(stack ? OwnerIsRendering : nullptr);
}

int RequestPackagesFromOptions()
{
    CFPackageHandler* h = CFPackageHandler::Instance();
    if (!h)
        return 0;
    int accepted = 0;
    int32_t position = 0;
    while (const char* name = ConfigStore::GetNext("package", &position))
        accepted += h->LoadUserPackage(name, 4) ? 1 : 0;
    return accepted;
}

void LogPackageEvents(bool on)
{
    CFPackageHandler* h = CFPackageHandler::Instance();
    if (!h)
        return;
    if (on)
        h->AddGlobalCallback(PackageEventLogCallback, nullptr);
    else
        h->RemoveGlobalCallback(PackageEventLogCallback, nullptr);
}

void ResourceSystemShutdown()
{
    if (CFPackageHandler* h = CFPackageHandler::Instance())
    {
        // Packages are unloaded while the handler still exists. The handler itself goes before the
        // manager and warehouse it relies on.
        h->UnloadAll();
        CFPackageHandler::Destroy();
    }
    ConnectPackageHandlerToModeStack(nullptr);
    // The switch hook is removed before the materials are deleted, so a late switch can no longer
    // reach them.
    SetStereoscopySwitchHook(nullptr);
    delete g_stereoMaterials; // switched off: released before the manager goes
    g_stereoMaterials = nullptr;
    // The manager and warehouse are destroyed in reverse order of their creation in
    // ResourceSystemStartup.
    ResourceManager::Destroy();
    ResWarehouse::Destroy();
}
