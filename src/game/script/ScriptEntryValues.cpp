// Reading a game script entry's parameters and context.
#include "game/script/ScriptEntryValues.h"

#include <cstring>

#include "registry/CFActionListEntry.h"
#include "registry/ParamValues.h"
#include "registry/stock/StockEntry.h"
#include "world/CFWorldNode.h"

namespace
{
// The search mode of a node reference that names the node running the list itself, whatever name
// or handle the reference also holds.
constexpr int32_t kEntrySearchSelf = 6;
}

int32_t ScriptEntryInt(CFActionListEntry* entry, uint32_t key, int32_t fallback)
{
    ReflectedParam p{};
    // Missing entry, missing key and a parameter without a value pointer all give the caller's
    // fallback, so a handler can pass its default straight through.
    if (!entry || !entry->FindParam(key, &p) || !p.value)
        return fallback;
    int32_t v = 0;
    // The parameter value is raw storage, so the four bytes are copied out rather than read
    // through an int32 pointer.
    std::memcpy(&v, p.value, sizeof v);
    return v;
}

CFWorldNode* ScriptEntryNode(CFActionListEntry* entry, uint32_t key)
{
    ReflectedParam p{};
    if (!entry || !entry->FindParam(key, &p) || !p.value)
        return nullptr;
    NodeReference* reference = p.GetNodeReference(0);
    if (!reference)
        return nullptr;
    CFWorldNode* context = StockContextNode(entry);
    // A self reference is checked before the name and handle, so it resolves even when both are
    // empty.
    if (reference->searchMode == kEntrySearchSelf)
        return context && context->IsValid() ? context : nullptr;
    // With no name hash and no usable handle the reference names nothing, so no search is
    // attempted.
    if (!reference->nameHash && (reference->handle == 0 || reference->handle == kNoNodeHandle))
        return nullptr;
    CFWorldNode* node = StockResolve(*reference, context);
    return node && node->IsValid() ? node : nullptr;
}

CFWorldNode* ScriptEntryContextNode(CFActionListEntry* entry)
{
    CFWorldNode* node = entry ? StockContextNode(entry) : nullptr;
    return node && node->IsValid() ? node : nullptr;
}

Sector* ScriptEntrySector(CFActionListEntry* entry)
{
    CFWorldNode* node = ScriptEntryContextNode(entry);
    return node ? node->NodeSector() : nullptr;
}
