// The asset holders the framework's asset references create: custom, texture, string-table and data
// resources, each built from the package and the asset's name hash.
#include "framework/data/FrameworkAssetHolders.h"

#include <cstring>
#include <new>

#include "registry/ActionRegistry.h"
#include "runtime/resourcesystem/CFCustomResource.h"
#include "runtime/resourcesystem/CFTextureResource.h"
#include "runtime/resourcesystem/CFTypedResources.h"

void* CreateCustomAssetHolder(const void* metadata, int package, uint32_t nameHash)
{
    // The reference's descriptor starts with the resource type it wants; none means type 0.
    int32_t type = 0;
    if (metadata)
        std::memcpy(&type, metadata, sizeof type);
    if (type < 0 || type > 0xFFFE)
        return nullptr;
    return new (std::nothrow) CFCustomResource(uint32_t(package), nameHash, type);
}

void* CreateTextureAssetHolder(const void*, int package, uint32_t nameHash)
{
    return new (std::nothrow) CFTextureResource(uint32_t(package), nameHash);
}

void* CreateStringTableAssetHolder(const void*, int package, uint32_t nameHash)
{
    return new (std::nothrow) CFStringTableResource(uint32_t(package), nameHash);
}

void* CreateDataAssetHolder(const void*, int package, uint32_t nameHash)
{
    return new (std::nothrow) CFDataResource(uint32_t(package), nameHash);
}

void RegisterFrameworkAssetHolders()
{
    RegisterFactoryCallback(kAssetHolderCustom, CreateCustomAssetHolder);
    RegisterFactoryCallback(kAssetHolderTexture, CreateTextureAssetHolder);
    RegisterFactoryCallback(kAssetHolderStringTable, CreateStringTableAssetHolder);
    RegisterFactoryCallback(kAssetHolderData, CreateDataAssetHolder);
}
