// Binding parameters by kind: node references, lists, expressions and sub-objects.
#include "registry/BindParamByKind.h"

#include "registry/ParamServices.h"
#include "registry/ParamValues.h"

namespace
{

// Search modes below this value are resolved to a handle when bound. From this value up the handle
// is not touched, so mode 5 gets a fresh handle and mode 6 keeps whatever it held.
constexpr int32_t kFirstSpecialSearchMode = 6;

// Returns null when there is no world or no findNode hook. Callers assign the result, so a
// NodeName or NodeIndex value's node becomes null in that case instead of keeping an earlier node.
CFWorldNode* FindNodeInWorld(const ParamServices& s, CFMode_World* world, uint32_t nameHash,
                             CFWorldNode* node)
{
    return world && s.findNode ? s.findNode(world, nameHash, node) : nullptr;
}

void BindNodeReference(const ParamServices& s, const ReflectedParam& param, NodeReference* ref,
                       CFWorldNode* node)
{
    // A sector reference is looked up only while nothing is cached. A sector found on an earlier
    // bind is kept, and a failed or hookless lookup leaves it null for the next bind to retry.
    if (param.flags & kParamFlagSectorRef)
    {
        if (!ref->cached)
            ref->cached = s.findActiveSector ? s.findActiveSector(ref->nameHash) : nullptr;
        return;
    }
    if (param.flags & kParamFlagResolveLate)
        return; // the handler resolves it when it runs
    // When the resolver hook is missing, the handle is set to kNoNodeHandle rather than left as it
    // was.
    if (ref->searchMode < kFirstSpecialSearchMode)
        ref->handle = s.resolveNodeHandle ? s.resolveNodeHandle(ref, node) : kNoNodeHandle;
}

} // namespace

void BindParamByKind(const ReflectedParam& param, CFMode_World* world, CFWorldNode* node, int detach)
{
    void* value = param.Element();
    // A parameter whose element pointer is null has nothing to bind, for any kind.
    if (!value)
        return;
    // Each case checks its own hook, so a layer that installed no hook for a kind turns that kind
    // into a no-op.
    const ParamServices& s = GetParamServices();
    switch (param.kindHash)
    {
    case ParamKindHash::EntityClass:
    {
        auto* ref = static_cast<EntityClassRef*>(value);
        if (ref->instance && s.resolveEntityClassReferences)
            s.resolveEntityClassReferences(ref->instance, world, node, detach);
        break;
    }
    case ParamKindHash::ActionList:
    {
        // The value slot holds the list head pointer, not the list itself. The list is bound only
        // on a binding pass and skipped on a detach pass.
        auto* head = *static_cast<CFActionListEntry**>(value);
        if (!detach && head && s.bindActionList)
            s.bindActionList(head, world, node);
        break;
    }
    case ParamKindHash::EntityClassList:
    {
        void* list = *static_cast<void**>(value);
        if (list && s.bindEntityClassList)
            s.bindEntityClassList(list, world, node, detach);
        break;
    }
    case ParamKindHash::Node:
        if (!detach)
            BindNodeReference(s, param, static_cast<NodeReference*>(value), node);
        break;
    case ParamKindHash::NodeName:
    {
        auto* v = static_cast<NodeNameValue*>(value);
        if (!detach)
            v->node = FindNodeInWorld(s, world, v->nameHash, node);
        break;
    }
    case ParamKindHash::Expression:
        if (!detach && s.bindConditionExpression)
            s.bindConditionExpression(value, world, node);
        break;
    case ParamKindHash::NodeIndex:
    {
        auto* v = static_cast<NodeIndexValue*>(value);
        // The node is looked up first. A tile-mesh entry is fetched only for a found node with a
        // non-negative index. Flag 0x20 passes 0 and flag 0x40 passes 1; 0x20 wins when both are
        // set. With neither set, entry keeps its old value.
        if (detach)
            break;
        v->node = FindNodeInWorld(s, world, v->nameHash, node);
        if (!v->node || v->index < 0 || !s.tileMeshEntry)
            break;
        if (param.flags & 0x20)
            v->entry = s.tileMeshEntry(v->node, 0, v->index);
        else if (param.flags & 0x40)
            v->entry = s.tileMeshEntry(v->node, 1, v->index);
        break;
    }
    case ParamKindHash::ScriptObject:
    {
        void* object = *static_cast<void**>(value);
        // Like entity classes and entity-class lists, script objects receive the detach value and
        // handle both passes themselves.
        if (object && s.bindScriptObject)
            s.bindScriptObject(object, world, node, detach);
        break;
    }
    default:
        break;
    }
}
