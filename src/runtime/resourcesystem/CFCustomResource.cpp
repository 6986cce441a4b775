// Custom resources: binding by type, the shared get-or-create, and the typed resources' factories.
#include "runtime/resourcesystem/CFCustomResource.h"

#include <cstring>
#include <iterator>
#include <new>

#include "actor/qActorMaterials.h"
#include "display/qdTexture.h"
#include "kernel/services/qkResourceTable.h"
#include "registry/ActionRegistry.h"
#include "runtime/resourcesystem/CFTextureResource.h"
#include "runtime/resourcesystem/CFTypedResources.h"
#include "runtime/resourcesystem/ResourceManager.h"

CFCustomResource::CFCustomResource()
{
    // Every constructor sets RESF_VARIANT.
    m_flags |= RESF_VARIANT;
}

CFCustomResource::CFCustomResource(uint32_t package, uint32_t nameHash, int type)
    : CFResource(package, nameHash, type)
{
    m_flags |= RESF_VARIANT; // custom resources are found apart from package-made ones
}

CFCustomResource::CFCustomResource(uint32_t package, const char* name, int type) : CFResource(package, name, type)
{
    m_flags |= RESF_VARIANT;
}

int CFCustomResource::BindWarehouse(QkPackage* context)
{
    // The base bind always runs first; its answer is used only in the fallback below.
    const int inWarehouse = CFResource::BindWarehouse(context);
    // String tables look nothing up: they bind only when m_data is already set.
    if (m_type == QK_RES_STRINGTABLE)
        return m_data ? 1 : 0;
    if (m_type == QK_RES_TEXTURE)
    {
        QkResourceRecord* r = nullptr;
        // With a package the texture is found by hash; the white texture is still stored but
        // counts as not bound.
        if (!(m_flags & RESF_NO_PACKAGE))
        {
            r = qFindTextureByHash(m_nameHash);
            m_data = r;
            return r && r != static_cast<QkResourceRecord*>(qdGetWhiteTexture()) ? 1 : 0;
        }
        // Without a package: the typed record first, then the localised one.
        r = FindTypedRecord(m_nameHash, QK_RES_TEXTURE);
        if (!r)
            r = qkFindLocalisedResource(QK_RES_TEXTURE, m_nameHash);
        m_data = r;
        return r ? 1 : 0;
    }
    m_data = FindTypedRecord(m_nameHash, m_type);
    // Records that only the warehouse holds (made at run time) bind as well.
    if (!m_data && inWarehouse)
        m_data = Data();
    return m_data ? 1 : 0;
}

CFResource* CFCustomResource::Clone(CFResource* target)
{
    // Only m_data is copied here; CloneAs handles the rest.
    auto copyFields = [this](CFCustomResource* t) { t->m_data = m_data; };
    return CloneAs<CFCustomResource>(target, copyFields);
}

ResourceCallback* ResourceManager::GetOrCreateCustom(ResourceCallbackFn fn, void* user, ResourceCallback* record,
                                                     uint32_t package, uint32_t nameHash, int type)
{
    // Plain custom types are searched among shared resources only, others among variants too.
    const bool plain = type == QK_RES_CUSTOM;
    // Package data types are kept without their package (see the CFResource constructor).
    const uint32_t table = type > QK_RES_DICTIONARY ? package : RES_NO_PACKAGE;
    CFResource* r = Find(nameHash, type, table,
                         plain ? uint8_t(RES_FIND_SHARED_ONLY) : uint8_t(RES_FIND_SHARED_ONLY | RES_FIND_VARIANT));
    // A resource found gains a reference; otherwise a new one is made and registered.
    if (r)
        r->AddRef();
    else
    {
        if (plain)
        {
            // The plain custom type is made as a base CFResource without the existence check.
            r = new CFResource(package, nameHash, type);
            r->m_flags |= RESF_NO_EXIST_CHECK;
        }
        else
        {
            r = new CFCustomResource(package, nameHash, type);
            if (type > QK_RES_DICTIONARY)
                r->m_flags |= RESF_NO_EXIST_CHECK;
        }
        // Register's answer replaces r; a null answer gives a null callback record.
        r = Register(r, true, false);
    }
    return r ? r->AddLoadCallback(record, fn, user) : nullptr;
}

namespace
{
template <class T> void* Make(int package, uint32_t nameHash)
{
    // nothrow: a failed allocation answers null to the factory's caller.
    return new (std::nothrow) T(uint32_t(package), nameHash);
}

void* MakeAnimData(const void*, int package, uint32_t hash)
{
    return Make<CFAnimDataResource>(package, hash);
}
void* MakeAnimTree(const void*, int package, uint32_t hash)
{
    return Make<CFAnimTreeResource>(package, hash);
}
void* MakeMaterial(const void*, int package, uint32_t hash)
{
    return Make<CFMaterialResource>(package, hash);
}
void* MakeTexture(const void*, int package, uint32_t hash)
{
    return Make<CFTextureResource>(package, hash);
}
void* MakeCustom(const void* metadata, int package, uint32_t hash)
{
    if (!metadata)
        return nullptr;
    int32_t type = 0;
    // The first four bytes of the metadata hold the type; memcpy makes no alignment assumption,
    // and only 0 to 0xfffe are accepted.
    std::memcpy(&type, metadata, sizeof type);
    if (type < 0 || type > 0xfffe)
        return nullptr;
    return new (std::nothrow) CFCustomResource(uint32_t(package), hash, type);
}
void* MakeData(const void*, int package, uint32_t hash)
{
    return Make<CFDataResource>(package, hash);
}
void* MakeStringTable(const void*, int package, uint32_t hash)
{
    return Make<CFStringTableResource>(package, hash);
}

// Each entry pairs a hash key with its maker.
const StockFactoryCallback kTypedFactories[] = {
    {0x9D9C419D, MakeAnimData}, {0xD4004675, MakeAnimTree}, {0x83EBBF40, MakeMaterial},
    {0x5E0AEE79, MakeTexture},  {0xC96EEA9F, MakeCustom},   {0x6CD4233D, MakeData},
    {0x1FD34868, MakeStringTable},
};
} // namespace

void RegisterTypedResourceFactories()
{
    // The count comes from the array itself.
    SetStockFactoryCallbacks(kTypedFactories, uint32_t(std::size(kTypedFactories)));
}
