// Actor links to animation resources: anim tree, animation source and anim data, kept as dependencies.
#include "runtime/resourcesystem/CFActorResource.h"
#include "runtime/resourcesystem/CFTypedResources.h"
#include "runtime/resourcesystem/ResourceManager.h"

void CFActorResource::Relink(CFResource** slot, CFResource* next)
{
    ResourceManager* manager = ResourceManager::Instance();
    CFResource* old = *slot;
    *slot = nullptr;
    if (old && manager)
        manager->RemoveDependency(this, old);
    if (!next)
        return;
    // Without a manager the link cannot be followed; the pointer is kept only while linked.
    if (manager && manager->AddDependency(this, next, true) <= 1)
        *slot = next;
}

void CFActorResource::SetAnimTree(CFResource* tree, float blend)
{
    if (tree == m_animTree)
        return;
    Relink(&m_animTree, tree);
    m_animTreeBlend = blend;
}

void CFActorResource::SetAnimSource(CFResource* source)
{
    if (source != m_animSource)
        Relink(&m_animSource, source);
}

CFResource* CFActorResource::SetAnimData(uint32_t package, uint32_t nameHash, bool share)
{
    ResourceManager* manager = ResourceManager::Instance();
    if (!manager)
        return nullptr;
    CFResource* data = share ? manager->Find(nameHash, RES_TYPE_ANIM_DATA, package, RES_FIND_SHARED_ONLY) : nullptr;
    bool temporary = false; // a reference of ours to drop once linked
    if (!data)
    {
        auto* fresh = new CFAnimDataResource(package, nameHash);
        data = manager->Register(fresh, share, share);
        if (!data)
        {
            fresh->Release();
            return nullptr;
        }
        temporary = true;
    }
    if (data != m_animSource)
        Relink(&m_animSource, data);
    if (temporary)
        data->Release(); // the link keeps its own reference
    return m_animSource;
}
