// The script classes of the reflectable interfaces: the common base and the action runner.
#pragma once

struct lua_State;
class CFAction;
class CFWorldNode;
class LuaScriptContext;

// Registers ReflectableInterface and ActionInterface (no constructors in TarskTech).
void RegisterInterfaceClasses(lua_State* state);
// Replaces the generated Run of ActionInterface by the one that takes a table of parameters, also
// as "__call".
void InstallInterfaceExtras(lua_State* state);
// A new action interface for the script and node holding the action, owned by the script; nil for
// no action.
void PushAction(lua_State* state, LuaScriptContext* script, CFWorldNode* node, CFAction* action);
