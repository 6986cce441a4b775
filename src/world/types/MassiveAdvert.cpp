// Default objects of entity classes.
#include "world/types/MassiveAdvert.h"

#include <cstring>

#include "kernel/qkMemory.h"
#include "kernel/qkNameHash.h"
#include "registry/ParamServices.h"
#include "registry/ReflectionDataHandlers.h"
#include "world/types/EngineTypeRows.h"
#include "world/CFEntityClass.h"

namespace
{

// The class's parameters may be touched only when its reference data is loaded and says so.
bool Acts(CFEntityClass* cls)
{
    // Answers false for a null class, for a class with no reference data loaded, and when bit 0 of
    // that data's flags is clear.
    return cls && cls->refData && (ReflectionRecordFlags(cls->refData) & 1);
}

// Indices run from 0 until GetParamByIndex answers false. The same ReflectedParam is refilled on
// each pass.
template <class F> void ForEachParam(CFEntityClass* cls, F&& fn)
{
    ReflectedParam p{};
    for (uint32_t i = 0; cls->GetParamByIndex(i, &p); ++i)
        fn(p);
}

} // namespace

// Being noexcept, this answers null instead of throwing when qkAllocate fails; objects are
// 16-aligned.
void* EntityDefaultObject::operator new(std::size_t size) noexcept
{
    return qkAllocate(size, qkAllocDesc(QK_AD_ENTITY_CLASS), QK_KIND_OBJECT, 16, "EntityDefaultObject",
                      __LINE__);
}

void EntityDefaultObject::operator delete(void* memory)
{
    qkFree(memory, QK_KIND_OBJECT);
}

// comment gets at most 63 characters, so its last byte keeps the zero from the member initializer.
void MassiveAdvertDefaultObject::InitParams()
{
    zone = 0;
    placement[0] = 0;
    width = height = 0;
    mode = 4;
    strncpy(comment, "comment", sizeof comment - 1);
    impressions = 0;
    enabled = 1;
}

uint32_t MassiveAdvertDefaultObject::TypeHash()
{
    static const uint32_t hash = qkNameHash("MassiveAdvert");
    return hash;
}

void MassiveAdvertDefaultObject::UpdateParams(CFEntityClass* cls, void* a, void* b, void* c)
{
    const ParamServices& s = GetParamServices();
    if (Acts(cls) && s.updateParam)
        ForEachParam(cls, [&](const ReflectedParam& p) { s.updateParam(p, a, b, c); });
}

void MassiveAdvertDefaultObject::ReleaseParamRefs(CFEntityClass* cls)
{
    const ParamServices& s = GetParamServices();
    if (Acts(cls) && s.releaseParam)
        ForEachParam(cls, [&](const ReflectedParam& p) { s.releaseParam(p); });
}

void* CreateDefaultObjectOf(uint32_t row)
{
    // The row is matched by its name string rather than by its hash.
    if (row >= kEngineTypeCount || strcmp(kEngineTypeRows[row].name, "MassiveAdvert") != 0)
        return nullptr;
    auto* object = new MassiveAdvertDefaultObject();
    // This null test is needed because the class's operator new is noexcept and can answer null.
    if (object)
        object->InitParams();
    return object;
}
