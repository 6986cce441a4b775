// Native helpers that give engine values to scripts.
#pragma once

#include <cstdint>

struct lua_State;
class CFWorldNode;

// The node for a script; nil for none. Until the node class is bound a node travels as a light
// userdata (its identity only).
void PushNode(lua_State* state, CFWorldNode* node);
// CallModuleLuaFunction: calls the global table's function with the arguments on the stack (raising
// "Error in %s expected %d..%d args, got %d" outside [minimum, maximum]); the number of results.
int CallModuleLuaFunction(lua_State* state, const char* table, const char* function, int minimum,
                          int maximum);
