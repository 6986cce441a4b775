// Entity classes: creation from type records, references and instantiation.
#include "world/CFEntityClass.h"

#include <cstring>
#include <new>

#include "kernel/qkMemory.h"
#include "kernel/services/qkResourceTable.h"
#include "registry/ReflectionDataHandlers.h"
#include "registry/TypeRegistry.h"
#include "registry/WorldSystemHooks.h"

CFEntityClass::~CFEntityClass() = default;

void CFEntityClass::operator delete(void* memory)
{
    qkFree(memory, QK_KIND_OBJECT);
}

int CFEntityClass::FindParam(uint32_t nameHash, ReflectedParam* out)
{
    return params.FindByHash(out, nameHash, ParamData());
}

int CFEntityClass::GetParamByIndex(uint32_t index, ReflectedParam* out)
{
    return params.GetByIndex(out, index, ParamData());
}

CFEntityClass* CFEntityClass::Clone(const AllocDesc* desc)
{
    if (!create)
        return nullptr;
    // The instance's own data size: its reference data may have laid out more than the class compiled.
    const uint32_t size = uint32_t(sizeof(CFEntityClass)) + dataSize;
    CFEntityClass* clone =
        create(desc ? desc : qkAllocDesc(QK_AD_ENTITY_CLASS), alignof(CFEntityClass), size);
    if (!clone)
        return nullptr;
    clone->classHash = classHash;
    clone->refData = refData;
    clone->params = params;
    clone->dataSize = dataSize;
    return clone;
}

void CFEntityClass::CopyParamsFrom(CFEntityClass* source, int, void*, void*, void*)
{
    if (!source || source == this || source->classHash != classHash)
        return;
    memcpy(ParamData(), source->ParamData(), dataSize < source->dataSize ? dataSize : source->dataSize);
}

uint16_t CFEntityClass::Release()
{
    if (refCount > 1)
        return --refCount;
    refCount = 0;
    delete this;
    return 0;
}

CFEntityClass* CFEntityClass::Instantiate(CFEntityClass* cls, void* a, void* b, void* c)
{
    if (!cls)
        return nullptr;
    if (cls->flags & 0x1)
    {
        cls->AddRef();
        return cls;
    }
    CFEntityClass* clone = cls->Clone(static_cast<const AllocDesc*>(c));
    if (!clone)
        return nullptr;
    clone->SetDefaults(c);
    clone->CopyParamsFrom(cls, 0, a, b, c);
    return clone;
}

CFEntityClass* CFEntityClass::InstantiateDefaults(CFEntityClass* cls, void* a)
{
    if (!cls)
        return nullptr;
    if (cls->flags & 0x1)
    {
        cls->AddRef();
        return cls;
    }
    CFEntityClass* clone = cls->Clone(static_cast<const AllocDesc*>(a));
    if (clone)
        clone->SetDefaults(a);
    return clone;
}

void* AllocateEntityClass(const AllocDesc* desc, uint32_t alignment, uint32_t size)
{
    if (alignment < alignof(CFEntityClass))
        alignment = alignof(CFEntityClass);
    return qkAllocate(size, desc, QK_KIND_OBJECT, alignment, "Unknown", 0);
}

CFEntityClass* CreateEntityClassInstance(const TypeTableRecord* record, uint32_t refDataHash, void*,
                                         int32_t mode, const AllocDesc* desc)
{
    if (!record || !record->create)
        return nullptr;
    const QkResourceRecord* refData =
        refDataHash ? qkFindResourceCurrentLanguage(refDataHash, kReflectionDataType) : nullptr;
    if (refDataHash && !refData)
        refData = qkFindResource(refDataHash, kReflectionDataType, 0);
    // The loaded layout can hold more than the compiled one.
    uint32_t dataSize = record->DataSize();
    uint32_t alignment = record->Alignment();
    if (refData)
    {
        // The record found by name may describe another class: never less than the compiled data.
        if (ReflectionRecordDataSize(refData) > dataSize)
            dataSize = ReflectionRecordDataSize(refData);
        if (ReflectionRecordAlignment(refData) > alignment)
            alignment = ReflectionRecordAlignment(refData);
    }
    const uint32_t size = uint32_t(sizeof(CFEntityClass)) + dataSize;
    CFEntityClass* instance = record->create(desc ? desc : qkAllocDesc(QK_AD_ENTITY_CLASS), alignment, size);
    if (!instance)
        return nullptr;
    instance->dataSize = dataSize;
    if (mode == 1)
    {
        memset(instance->ParamData(), 0, dataSize);
        instance->flags |= kEntityClassZeroed;
    }
    instance->SetDefaults(nullptr);
    if (refData)
    {
        instance->refData = refData;
        instance->params = ReflectionRecordParams(refData);
    }
    return instance;
}

void WorldInstallEntityClassHooks()
{
    WorldSystemHooks hooks = {};
    hooks.createEntityClass = CreateEntityClassInstance;
    hooks.setEntityClassFlags = [](CFEntityClass* e, uint32_t set, uint32_t clear)
    { e->flags = (e->flags | set) & ~clear; };
    hooks.setEntityClassHash = [](CFEntityClass* e, uint32_t hash) { e->classHash = hash; };
    hooks.addRefEntityClass = [](CFEntityClass* e) { e->AddRef(); };
    hooks.releaseEntityClass = [](CFEntityClass* e) { e->Release(); };
    InstallWorldSystemHooks(hooks);
    SetGenericEntityClassCreate(CreateEntityClassOf<CFEntityClass>);
}
