// Operations on parameter values that hold references, by type id.
#include "world/ParamValueOps.h"

#include <cstring>

#include "kernel/qkByteOrder.h"
#include "registry/ActionRegistry.h"
#include "registry/HookSlot.h"
#include "registry/ParamKindOperations.h"
#include "registry/ParamServices.h"
#include "registry/ParamValues.h"
#include "world/CFEntityClass.h"
#include "world/Transform.h"

namespace
{

ParamResourceHooks sResources{};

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
    const uint32_t left = sResources.release ? sResources.release(resource) : 1;
    if (!clearOnlyWhenFreed || left == 0)
        resource = nullptr;
}

uint32_t ResourceFactoryHash(const void* metadata)
{
    const uint32_t hash = metadata ? qkLoadU32(static_cast<const uint8_t*>(metadata) + 8) : 0;
    return hash ? hash : kDefaultResourceFactoryHash;
}

} // namespace

void InstallParamResourceHooks(const ParamResourceHooks& h)
{
    TakeHook(sResources.find, h.find);
    TakeHook(sResources.addRef, h.addRef);
    TakeHook(sResources.release, h.release);
    TakeHook(sResources.createCurve, h.createCurve);
    TakeHook(sResources.assignPackage, h.assignPackage);
}

void ResetParamResourceHooks()
{
    sResources = ParamResourceHooks{};
}

int32_t ResourceRefType(const void* metadata)
{
    return metadata ? int32_t(qkLoadU32(static_cast<const uint8_t*>(metadata))) : -1;
}

void CopyReferenceValue(const ReflectedParam& source, const ReflectedParam& target, const ParamCopyArgs& args)
{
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
    {
        auto* t = static_cast<ResourceRef*>(to);
        *t = *static_cast<const ResourceRef*>(from);
        if (!t->resource)
            return;
        // Shared only between two active owners; otherwise looked up again on activation.
        if (args.sourceUsers != 0 && args.targetUsers != 0)
        {
            if (sResources.addRef)
                sResources.addRef(t->resource);
        }
        else
            t->resource = nullptr;
        return;
    }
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
        auto* curve = static_cast<CurveRef*>(v);
        if (!curve->nameHash)
            return; // a constant
        void* found = sResources.find ? sResources.find(kCurveResourceType, curve->nameHash, 1) : nullptr;
        if (!found && sResources.createCurve)
            found = sResources.createCurve(curve->nameHash);
        curve->curve = found;
        return;
    }
    case ParamKindHash::Resource:
    {
        auto* r = static_cast<ResourceRef*>(v);
        if (!(param.flags & PARAM_RES_ACQUIRE) || !r->nameHash || !param.extra)
            return;
        r->resource = nullptr;
        const uint32_t factoryHash = ResourceFactoryHash(param.extra);
        if ((param.flags & PARAM_RES_FIND_FIRST) && sResources.find)
            r->resource = sResources.find(ResourceRefType(param.extra), r->nameHash,
                                          factoryHash == kDefaultResourceFactoryHash ? 3 : 1);
        if (!r->resource)
        {
            FactoryCallback create = FindFactoryCallback(factoryHash);
            r->resource = create ? create(param.extra, int32_t(r->packageWord), r->nameHash) : nullptr;
            if (r->resource && sResources.assignPackage)
                sResources.assignPackage(r->resource, int32_t(r->packageWord));
        }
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
        auto* curve = static_cast<CurveRef*>(v);
        if (curve->nameHash)
            ReleaseResource(curve->curve, true);
        return;
    }
    case ParamKindHash::Resource:
        if (param.flags & PARAM_RES_ACQUIRE)
            ReleaseResource(static_cast<ResourceRef*>(v)->resource,
                            (param.flags & PARAM_RES_KEEP_UNLESS_FREED) != 0);
        return;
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
    default:
        if (const ParamObjectOps* ops = ObjectOpsOf(param.kindHash); ops && ops->free)
            ops->free(param);
        return;
    }
}

void BlendReferenceValue(const ReflectedParam& target, const ReflectedParam& a, const ReflectedParam& b,
                         float t)
{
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
    s.blendParam = BlendReferenceValue;
    InstallParamServices(s);
}
