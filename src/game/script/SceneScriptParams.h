// Reading a script action's parameters by key: each reader answers the fallback when the record has no
// such parameter, so a handler on a record of another layout does nothing harmful.
#pragma once

#include <cstdint>
#include <cstring>

#include "registry/CFActionListEntry.h"
#include "registry/ParamValues.h"

class CFBehaviour;
class CFEntityClass;
class CFWorldNode;
class EntityClassList;
class Sector;

// The address of the parameter's value, or null.
inline void* ScriptParamValue(CFActionListEntry* entry, uint32_t key)
{
    ReflectedParam p{};
    return entry && entry->FindParam(key, &p) ? p.value : nullptr;
}

template <class T> T ScriptParam(CFActionListEntry* entry, uint32_t key, T fallback)
{
    const void* at = ScriptParamValue(entry, key);
    if (!at)
        return fallback;
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

template <class T> void SetScriptParam(CFActionListEntry* entry, uint32_t key, T value)
{
    if (void* at = ScriptParamValue(entry, key))
        std::memcpy(at, &value, sizeof value);
}

// A text parameter of that many characters, always terminated; "" without one.
const char* ScriptParamText(CFActionListEntry* entry, uint32_t key, char* out, uint32_t size);

// The node a node parameter names, resolved from the action's context node; null when none.
CFWorldNode* ScriptParamNode(CFActionListEntry* entry, uint32_t key);
// The node's first behaviour of the kind, found as a node reference finds it; null when none.
CFBehaviour* ScriptParamBehaviour(CFActionListEntry* entry, uint32_t key, uint32_t kind);
// The data list a list parameter holds, or null.
EntityClassList* ScriptParamList(CFActionListEntry* entry, uint32_t key);

// The node the running action belongs to, or null.
CFWorldNode* ScriptContextNode(CFActionListEntry* entry);
// The sector of that node: the page that runs the action. Null without one.
Sector* ScriptPageSector(CFActionListEntry* entry);

// The action's own flags (an action list entry): done, and run every frame until done.
void MarkScriptActionRepeating(CFActionListEntry* entry);
void MarkScriptActionDone(CFActionListEntry* entry);
bool IsScriptActionDone(CFActionListEntry* entry);
