// Operations on parameter values that hold references, by type id.
#include "world/ParamValueOps.h"

#include <cstring>

#include "kernel/qkByteOrder.h"
#include "kernel/qkMemory.h"
#include "registry/ActionRegistry.h"
#include "registry/HookSlot.h"
#include "registry/ParamKindOperations.h"
#include "registry/ParamServices.h"
#include "registry/ParamValues.h"
#include "world/CFEntityClass.h"
#include "world/Transform.h"

namespace
{

// Filled by InstallParamResourceHooks. Every caller checks the hook it needs for null, so a
// missing hook only skips that step.
ParamResourceHooks sResources{};

// Only action lists, expressions and script objects map to service operations. Any other type id
// gives null, so the default branches below do nothing for it.
const ParamObjectOps* ObjectOpsOf(uint32_t typeId)
{
    const ParamServices& s = GetParamServices();
    switch (typeId)
    {
    case ParamKindHash::ActionList:
        return &s.actionList;
    case ParamKindHash::Expression:
        return &s.expression;
    case ParamKindHash::ScriptObject:
        return &s.scriptObject;
    default:
        return nullptr;
    }
}

void ReleaseResource(void*& resource, bool clearOnlyWhenFreed)
{
    if (!resource)
        return;
    // Without a release hook, the remaining count reads as 1. With clearOnlyWhenFreed set, the
    // pointer is kept unless the release reports 0 references left. For example, a result of 2
    // keeps it when the flag is set and clears it when it is not.
    const uint32_t left = sResources.release ? sResources.release(resource) : 1;
    if (!clearOnlyWhenFreed || left == 0)
        resource = nullptr;
}

uint32_t ResourceFactoryHash(const void* metadata)
{
    // The factory hash is the 32-bit word at byte 8 of the descriptor. A missing descriptor or a
    // zero word selects the default factory.
    const uint32_t hash = metadata ? qkLoadU32(static_cast<const uint8_t*>(metadata) + 8) : 0;
    return hash ? hash : kDefaultResourceFactoryHash;
}

// Descriptors are three 32-bit words: the type at 0, the second type at 4 and the factory hash at
// 8.
constexpr size_t kResourceDescriptorBytes = 12;

// A resource of the descriptor's type and that hash: with flag 0x200 an existing one with one more
// reference, else a new one from the descriptor's create function (*made set).
void* AcquireResource(const void* descriptor, uint32_t flags, uint32_t nameHash, int32_t packageWord,
                      bool* made)
{
    *made = false;
    const uint32_t factoryHash = ResourceFactoryHash(descriptor);
    // Only the default factory's resources are looked up with mode 3. A found resource already
    // carries the reference added by the find hook and never counts as made, so callers do not set
    // up a shared resource again.
    if ((flags & PARAM_RES_FIND_FIRST) && sResources.find)
        if (void* found = sResources.find(ResourceRefType(descriptor), nameHash,
                                          factoryHash == kDefaultResourceFactoryHash ? 3 : 1))
            return found;
    FactoryCallback create = FindFactoryCallback(factoryHash);
    void* resource = create ? create(descriptor, packageWord, nameHash) : nullptr;
    *made = resource != nullptr;
    return resource;
}

void AcquireResourceRef(const ReflectedParam& param, ResourceRef* r)
{
    bool made = false;
    r->resource = AcquireResource(param.extra, param.flags, r->nameHash, int32_t(r->packageWord), &made);
    ResourceRefExtended* x = ResourceRefExtension(r, param.flags);
    // Floats and package are applied only to a resource created here. The float loop is bounded by
    // both floatCount and kResourceRefMaxFloats.
    if (made)
    {
        if (x && (param.flags & PARAM_RES_NAMED_FLOATS) && sResources.setNamedFloat)
            for (uint32_t i = 0; i < x->floatCount && i < kResourceRefMaxFloats; ++i)
                sResources.setNamedFloat(r->resource, x->floatNames[i], x->floatValues[i]);
        if (sResources.assignPackage)
            sResources.assignPackage(r->resource, int32_t(r->packageWord));
    }
    if (!x || !(param.flags & PARAM_RES_SECOND) || !x->secondHash)
        return;
    // The second resource is made by the same create function from a descriptor of the second type.
    uint8_t second[kResourceDescriptorBytes];
    memcpy(second, param.extra, sizeof second);
    // The first word is overwritten with the second type while the factory hash at byte 8 stays.
    // For example, {A, B, h} becomes {B, B, h}.
    qkStoreU32(second, uint32_t(ResourceRefSecondType(param.extra)));
    x->second = AcquireResource(second, param.flags, x->secondHash, x->secondPackageWord, &made);
    if (made && sResources.assignPackage)
        sResources.assignPackage(x->second, x->secondPackageWord);
    // The word array is handed over, then freed, only once a second resource exists. Otherwise it
    // stays for a later activation.
    if (x->second && x->words)
    {
        if (sResources.handWords)
            sResources.handWords(x->second, x->words, x->wordCount);
        FreeResourceWords(x);
    }
}

void CopyResourceRef(const ReflectedParam& source, const ReflectedParam& target, const ParamCopyArgs& args)
{
    auto* t = static_cast<ResourceRef*>(target.Element());
    auto* s = static_cast<ResourceRef*>(source.Element());
    // Resources are shared only between two active owners; otherwise looked up again on activation.
    const bool share = args.sourceUsers != 0 && args.targetUsers != 0;
    auto shareOrClear = [share](void*& resource)
    {
        if (!resource)
            return;
        if (!share)
            resource = nullptr;
        else if (sResources.addRef)
            sResources.addRef(resource);
    };
    *t = *s;
    shareOrClear(t->resource);
    // The wider parts are copied only where both layouts have them.
    const uint32_t both = source.flags & target.flags;
    if (both & PARAM_RES_NAMED)
        memcpy(ResourceRefName(t, target.flags), ResourceRefName(s, source.flags), kResourceRefNameSize);
    ResourceRefExtended* tx = ResourceRefExtension(t, target.flags);
    ResourceRefExtended* sx = ResourceRefExtension(s, source.flags);
    // The extension parts need both layouts to have one.
    if (!tx || !sx)
        return;
    if (both & PARAM_RES_NAMED_FLOATS)
    {
        tx->floatCount = sx->floatCount;
        memcpy(tx->floatNames, sx->floatNames, sizeof tx->floatNames);
        memcpy(tx->floatValues, sx->floatValues, sizeof tx->floatValues);
    }
    if (both & PARAM_RES_SECOND)
    {
        tx->secondHash = sx->secondHash;
        tx->secondPackageWord = sx->secondPackageWord;
        tx->second = sx->second;
        shareOrClear(tx->second);
        // Each reference owns its word array: the target gets a copy of its own.
        FreeResourceWords(tx);
        if (sx->words && sx->wordCount)
            if (uint32_t* words = AllocateResourceWords(sx->wordCount))
            {
                memcpy(words, sx->words, size_t(sx->wordCount) * 4);
                tx->words = words;
                tx->wordCount = sx->wordCount;
            }
    }
}

} // namespace

void InstallParamResourceHooks(const ParamResourceHooks& h)
{
    // The world's resource link supplies find, addRef, release and assignPackage. The other fields
    // are passed through the same call with whatever the caller's struct holds.
    TakeHook(sResources.find, h.find);
    TakeHook(sResources.addRef, h.addRef);
    TakeHook(sResources.release, h.release);
    TakeHook(sResources.createCurve, h.createCurve);
    TakeHook(sResources.assignPackage, h.assignPackage);
    TakeHook(sResources.setNamedFloat, h.setNamedFloat);
    TakeHook(sResources.handWords, h.handWords);
}

void ResetParamResourceHooks()
{
    // All hooks become null, after which every resource step above is skipped.
    sResources = ParamResourceHooks{};
}

int32_t ResourceRefType(const void* metadata)
{
    // -1 for missing metadata is a negative type, which the resource link's find rejects.
    return metadata ? int32_t(qkLoadU32(static_cast<const uint8_t*>(metadata))) : -1;
}

int32_t ResourceRefSecondType(const void* metadata)
{
    return metadata ? int32_t(qkLoadU32(static_cast<const uint8_t*>(metadata) + 4)) : -1;
}

uint32_t* AllocateResourceWords(uint32_t count)
{
    // Zero is refused, and so is any count whose byte size (count × 4) would pass 32 bits.
    // 0x3FFFFFFF × 4 is 0xFFFFFFFC.
    if (count == 0 || count > 0x3FFFFFFFu)
        return nullptr;
    return static_cast<uint32_t*>(qkAllocate(size_t(count) * 4, nullptr, QK_KIND_RAW, 4));
}

void FreeResourceWords(ResourceRefExtended* reference)
{
    if (!reference)
        return;
    if (reference->words)
        qkFree(reference->words, QK_KIND_RAW);
    // Pointer and count are reset even when no array was held, so the reference always ends empty.
    reference->words = nullptr;
    reference->wordCount = 0;
}

void CopyReferenceValue(const ReflectedParam& source, const ReflectedParam& target, const ParamCopyArgs& args)
{
    // Values of different kinds are never copied, and neither is a value onto itself.
    if (source.kindHash != target.kindHash)
        return;
    void* from = source.Element();
    void* to = target.Element();
    if (!from || !to || from == to)
        return;
    switch (target.kindHash)
    {
    case ParamKindHash::EntityClass:
    {
        auto* t = static_cast<EntityClassRef*>(to);
        const auto* s = static_cast<const EntityClassRef*>(from);
        // The old instance is released only when releaseOld is set. The new one comes from
        // Instantiate with the source's instance and the copy's world, node and context.
        if (args.releaseOld && t->instance)
        {
            t->instance->Release();
            t->instance = nullptr;
        }
        t->nameHash = s->nameHash;
        t->instance = CFEntityClass::Instantiate(s->instance, args.world, args.node, args.context);
        return;
    }
    case ParamKindHash::EntityClassList:
    {
        auto*& t = *static_cast<EntityClassList**>(to);
        auto* s = *static_cast<EntityClassList**>(from);
        // The target gets a new list filled by CopyTo, or stays null when the source has none.
        if (args.releaseOld && t)
            delete t;
        t = nullptr;
        if (!s)
            return;
        t = new EntityClassList();
        if (t)
            s->CopyTo(t, nullptr);
        return;
    }
    case ParamKindHash::Transform:
    {
        Transform* t = *static_cast<Transform**>(to);
        const Transform* s = *static_cast<Transform**>(from);
        // Both transforms must already exist; none is created here. Position (with w forced to 1),
        // rotation and scale are copied, and of the flags only bit 0x800 comes from the source.
        if (!t || !s)
            return;
        Vec4 position = s->position;
        position.w = 1.0f;
        t->SetPosition(position);
        t->SetRotationComponents(s->rotation.x, s->rotation.y, s->rotation.z, s->rotation.w);
        t->SetScale(s->scale.x, s->scale.y, s->scale.z);
        t->flags = uint16_t((t->flags & ~0x800u) | (s->flags & 0x800u));
        return;
    }
    case ParamKindHash::Resource:
        CopyResourceRef(source, target, args);
        return;
    default:
        if (const ParamObjectOps* ops = ObjectOpsOf(target.kindHash); ops && ops->copy)
            ops->copy(source, target, args);
        return;
    }
}

void ActivateReferenceValue(const ReflectedParam& param, void* a, void* b, void* c)
{
    void* v = param.Element();
    if (!v)
        return;
    switch (param.kindHash)
    {
    case ParamKindHash::EntityClass:
        if (CFEntityClass* e = static_cast<EntityClassRef*>(v)->instance)
            e->Activate(a, b, c);
        return;
    case ParamKindHash::EntityClassList:
        if (EntityClassList* list = *static_cast<EntityClassList**>(v))
            list->Activate(a, b, c);
        return;
    case ParamKindHash::Curve:
    {
        auto* pairs = static_cast<CurveRef*>(v);
        // A pair flag makes this handle two curve references instead of one.
        for (int i = 0; i < ((param.flags & kParamFlagCurvePair) ? 2 : 1); ++i)
        {
            CurveRef& curve = pairs[i];
            if (!curve.nameHash)
                continue; // a constant
            // A curve is looked up first with mode 1. If none is found, the createCurve hook makes
            // one from the name hash. Without either, the pointer becomes null.
            void* found = sResources.find ? sResources.find(kCurveResourceType, curve.nameHash, 1) : nullptr;
            if (!found && sResources.createCurve)
                found = sResources.createCurve(curve.nameHash);
            curve.curve = found;
        }
        return;
    }
    case ParamKindHash::Resource:
    {
        auto* r = static_cast<ResourceRef*>(v);
        // Only acquiring references with a name and a descriptor are activated.
        if (!(param.flags & PARAM_RES_ACQUIRE) || !r->nameHash || !param.extra)
            return;
        // The pointers are cleared before acquiring, not released; DeactivateReferenceValue is
        // what releases them.
        r->resource = nullptr;
        if (ResourceRefExtended* x = ResourceRefExtension(r, param.flags);
            x && (param.flags & PARAM_RES_SECOND))
            x->second = nullptr;
        AcquireResourceRef(param, r);
        return;
    }
    default:
        if (const ParamObjectOps* ops = ObjectOpsOf(param.kindHash); ops && ops->activate)
            ops->activate(param, a, b, c);
        return;
    }
}

void DeactivateReferenceValue(const ReflectedParam& param)
{
    void* v = param.Element();
    if (!v)
        return;
    switch (param.kindHash)
    {
    case ParamKindHash::EntityClass:
        if (CFEntityClass* e = static_cast<EntityClassRef*>(v)->instance)
            e->Deactivate();
        return;
    case ParamKindHash::EntityClassList:
        if (EntityClassList* list = *static_cast<EntityClassList**>(v))
            list->Deactivate();
        return;
    case ParamKindHash::Curve:
    {
        auto* pairs = static_cast<CurveRef*>(v);
        for (int i = 0; i < ((param.flags & kParamFlagCurvePair) ? 2 : 1); ++i)
            if (pairs[i].nameHash)
                ReleaseResource(pairs[i].curve, true);
        return;
    }
    case ParamKindHash::Resource:
    {
        if (!(param.flags & PARAM_RES_ACQUIRE))
            return;
        // With the keep flag, a resource that others still reference stays in the value.
        const bool keep = (param.flags & PARAM_RES_KEEP_UNLESS_FREED) != 0;
        ReleaseResource(static_cast<ResourceRef*>(v)->resource, keep);
        if (ResourceRefExtended* x = ResourceRefExtension(v, param.flags);
            x && (param.flags & PARAM_RES_SECOND))
            ReleaseResource(x->second, keep);
        return;
    }
    default:
        if (const ParamObjectOps* ops = ObjectOpsOf(param.kindHash); ops && ops->deactivate)
            ops->deactivate(param);
        return;
    }
}

void FreeReferenceValue(const ReflectedParam& param)
{
    void* v = param.Element();
    if (!v)
        return;
    switch (param.kindHash)
    {
    case ParamKindHash::EntityClass:
    {
        auto* e = static_cast<EntityClassRef*>(v);
        if (e->instance)
            e->instance->Release();
        e->instance = nullptr;
        return;
    }
    case ParamKindHash::EntityClassList:
    {
        auto*& list = *static_cast<EntityClassList**>(v);
        delete list;
        list = nullptr;
        return;
    }
    case ParamKindHash::Transform:
    {
        auto*& t = *static_cast<Transform**>(v);
        if (t)
            t->Release(0);
        t = nullptr;
        return;
    }
    case ParamKindHash::Resource:
        // Only the word array is freed. Resource pointers are left to deactivation.
        if (param.flags & PARAM_RES_SECOND)
            FreeResourceWords(ResourceRefExtension(v, param.flags));
        return;
    default:
        if (const ParamObjectOps* ops = ObjectOpsOf(param.kindHash); ops && ops->free)
            ops->free(param);
        return;
    }
}

void BlendReferenceValue(const ReflectedParam& target, const ReflectedParam& a, const ReflectedParam& b,
                         float t)
{
    // Only stored entity-class values blend. The target instance mixes parameters from the two
    // sources' instances by t.
    if (target.kindHash != ParamKindHash::EntityClass || (target.flags & kParamFlagNotStored))
        return;
    auto* to = static_cast<EntityClassRef*>(target.Element());
    auto* x = static_cast<EntityClassRef*>(a.Element());
    auto* y = static_cast<EntityClassRef*>(b.Element());
    if (to && x && y && to->instance)
        to->instance->BlendParamsFrom(x->instance, y->instance, t);
}

void WorldInstallParamValueOps()
{
    ParamServices s{};
    s.copyParam = CopyReferenceValue;
    s.updateParam = ActivateReferenceValue;
    s.releaseParam = DeactivateReferenceValue;
    s.freeParam = FreeReferenceValue;
    // Entries detach their parameters just before they are destroyed: what a value owns goes too.
    s.detachParam = FreeReferenceValue;
    s.blendParam = BlendReferenceValue;
    InstallParamServices(s);
}
