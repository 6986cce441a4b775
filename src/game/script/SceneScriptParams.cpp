// Parameter readers of the game's script actions.
#include "game/script/SceneScriptParams.h"

#include "behaviours/ActionContext.h"
#include "world/CFEntityClass.h"
#include "world/NodeReferences.h"

const char* ScriptParamText(CFActionListEntry* entry, uint32_t key, char* out, uint32_t size)
{
    // Without a usable buffer this returns a static literal rather than out.
    if (!out || size == 0)
        return "";
    out[0] = 0;
    ReflectedParam p{};
    if (!entry || !entry->FindParam(key, &p) || !p.value)
        return out;
    const uint32_t stored = p.count ? p.count : p.Size(); // a string's count is its capacity
    uint32_t n = 0;
    const char* text = static_cast<const char*>(p.value);
    // At most size - 1 characters are copied, never beyond the stored count, and copying stops at
    // a terminator. With a 33-character buffer at most 32 characters come back.
    while (n + 1 < size && n < stored && text[n])
    {
        out[n] = text[n];
        ++n;
    }
    out[n] = 0;
    return out;
}

CFWorldNode* ScriptContextNode(CFActionListEntry* entry)
{
    return entry && entry->m_context ? entry->m_context->GetNode() : nullptr;
}

Sector* ScriptPageSector(CFActionListEntry* entry)
{
    CFWorldNode* node = ScriptContextNode(entry);
    // A node that is not valid gives no sector.
    return node && node->IsValid() ? node->NodeSector() : nullptr;
}

CFWorldNode* ScriptParamNode(CFActionListEntry* entry, uint32_t key)
{
    auto* reference = static_cast<NodeReference*>(ScriptParamValue(entry, key));
    // A reference whose name hash is zero names no node.
    if (!reference || reference->nameHash == 0)
        return nullptr;
    CFMode_World* world = entry->m_context ? entry->m_context->GetWorld() : nullptr;
    // The reference is resolved relative to the action's own node, and in the context's world when
    // the action has one.
    return NodeReferenceResolve(reference, ScriptContextNode(entry), world);
}

CFBehaviour* ScriptParamBehaviour(CFActionListEntry* entry, uint32_t key, uint32_t kind)
{
    CFWorldNode* node = ScriptParamNode(entry, key);
    // Kinds above 0xFF are refused because the search past the first block takes the kind as one
    // byte.
    if (!node || kind > 0xFF)
        return nullptr;
    const BehaviourBlock& first = node->Behaviours();
    // The four slots of the node's first behaviour block are searched first. The rest of the node
    // is searched only when none of them matches.
    for (int32_t i = 0; i < 4; ++i)
        if (first.kinds[i] == kind && first.behaviours[i])
            return first.behaviours[i];
    return NodeReferenceFindBeyondFirstBlock(node, uint8_t(kind));
}

EntityClassList* ScriptParamList(CFActionListEntry* entry, uint32_t key)
{
    return ScriptParam<EntityClassList*>(entry, key, nullptr);
}

void MarkScriptActionRepeating(CFActionListEntry* entry)
{
    // Entries that are not a CFAction are left untouched here and in the two functions below.
    if (auto* action = dynamic_cast<CFAction*>(entry))
        action->m_flags |= ACTION_REPEAT_FOREVER;
}

void MarkScriptActionDone(CFActionListEntry* entry)
{
    if (auto* action = dynamic_cast<CFAction*>(entry))
        action->m_flags = (action->m_flags & ~ACTION_REPEAT_FOREVER) | ACTION_DONE;
}

bool IsScriptActionDone(CFActionListEntry* entry)
{
    auto* action = dynamic_cast<CFAction*>(entry);
    return action && (action->m_flags & ACTION_DONE) != 0;
}
