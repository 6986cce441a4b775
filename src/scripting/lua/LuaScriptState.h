// The script interface a new shared state gets: the module, the hand-written extras, the override scripts.
#pragma once

#include <cstdint>

struct lua_State;

// The bindings module, its extras, then the override scripts Node, Vector, Maths. Result 1.
int OpenScriptState(lua_State* state);
// The module table "TarskTech" with the binding runtime and the bound classes.
void OpenBindingsModule(lua_State* state);
void InstallBindingExtras(lua_State* state);

// The override texts, each opening with a comment line that names it.
extern const char kOverridesNode[];
extern const char kOverridesVector[];
extern const char kOverridesMaths[];

