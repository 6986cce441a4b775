// The resource manager behind resource and curve references in parameter values.
#include "runtime/resourcesystem/CFResource.h"
#include "runtime/resourcesystem/ResourceManager.h"
#include "world/ParamValueOps.h"

namespace
{
// Mode 3 asks for what the default create function makes (custom resources, kept apart from the
// package-made ones), mode 1 for the others. The references name no package, so every table is searched.
void* FindReferencedResource(int32_t type, uint32_t nameHash, int32_t mode)
{
    ResourceManager* manager = ResourceManager::Instance();
    if (!manager || type < 0 || type > 0xfffe)
        return nullptr;
    CFResource* found = manager->FindResource(nameHash, type, mode == 3 ? RES_FIND_VARIANT : 0);
    if (found)
        found->AddRef();
    return found;
}

void AddReferencedResourceRef(void* resource)
{
    static_cast<CFResource*>(resource)->AddRef();
}

uint32_t ReleaseReferencedResource(void* resource)
{
    return static_cast<CFResource*>(resource)->Release();
}

// Registered in the package's table, not shared, so the pointer the reference holds stays the one made.
void AssignReferencedPackage(void* resource, int32_t packageWord)
{
    const uint32_t package = uint32_t(packageWord);
    static_cast<CFResource*>(resource)->AssignPackage(package, package, 1, false, true);
}
} // namespace

void WorldInstallResourceParamHooks()
{
    ParamResourceHooks hooks{};
    hooks.find = FindReferencedResource;
    hooks.addRef = AddReferencedResourceRef;
    hooks.release = ReleaseReferencedResource;
    hooks.assignPackage = AssignReferencedPackage;
    InstallParamResourceHooks(hooks);
}
