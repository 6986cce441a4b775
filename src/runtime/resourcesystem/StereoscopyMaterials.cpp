// Stock stereoscopy materials registered with the resource manager.
#include "runtime/resourcesystem/StereoscopyMaterials.h"

#include "kernel/qkNameHash.h"
#include "kernel/services/qkResourceTable.h"
#include "runtime/resourcesystem/CFTypedResources.h"
#include "runtime/resourcesystem/ResourceManager.h"

namespace
{
CFMaterialResource* MakeStockMaterial(const char* name)
{
    ResourceManager* manager = ResourceManager::Instance();
    // A shared one already there, bound or waiting, is used (the registration's own check sees only
    // the table the newcomer would join).
    if (manager)
        if (auto* found = dynamic_cast<CFMaterialResource*>(
                manager->Find(qkNameHash(name), RES_TYPE_MATERIAL, RES_NO_PACKAGE, RES_FIND_SHARED_ONLY)))
        {
            found->AddRef();
            return found;
        }
    auto* material = new CFMaterialResource(RES_NO_PACKAGE, name);
    if (!manager)
        return material;
    CFResource* registered = manager->Register(material, true, true);
    if (!registered)
    {
        material->Release();
        return nullptr;
    }
    return static_cast<CFMaterialResource*>(registered); // the de-duplicated one is of the same class
}

void DropStockMaterial(CFMaterialResource*& material)
{
    if (!material)
        return;
    if (ResourceManager* manager = ResourceManager::Instance())
        manager->Unregister(material);
    material->Release();
    material = nullptr;
}
} // namespace

void StereoscopyMaterials::SwitchOn()
{
    if (!m_plain)
        m_plain = MakeStockMaterial("mat_stock_stereoscopy");
    if (!m_oscillating)
        m_oscillating = MakeStockMaterial("mat_stock_stereoscopy_oscillating");
    if (!m_specialClear)
        m_specialClear = MakeStockMaterial("mat_stock_specialclear");
    const QkResourceRecord* clear = m_specialClear ? m_specialClear->Record() : nullptr;
    m_specialClearOn = clear && clear->data;
}

void StereoscopyMaterials::SwitchOff()
{
    DropStockMaterial(m_plain);
    DropStockMaterial(m_oscillating);
    DropStockMaterial(m_specialClear);
    m_specialClearOn = false;
}
