// The script classes of the reflectable interfaces: the common base, action runners and condition
// testers.
#pragma once

#include <cstdint>

struct lua_State;
class CFAction;
class CFEntityClass;
class CFWorldNode;
class LuaScriptContext;

// Registers the four interface classes (no constructors in TarskTech).
void RegisterInterfaceClasses(lua_State* state);
// Property access by name on the interface classes, and the Run and Test that take a table of
// parameters, each also as "__call".
void InstallInterfaceExtras(lua_State* state);
// A new action interface for the script and node holding the action, owned by the script; nil for
// no action.
void PushAction(lua_State* state, LuaScriptContext* script, CFWorldNode* node, CFAction* action);
// A new entity-class interface for the script and node, owned by the script; nil when both the class
// and the hash are empty.
void PushEntityClass(lua_State* state, LuaScriptContext* script, CFWorldNode* node,
                     CFEntityClass* entityClass, uint32_t hash);
