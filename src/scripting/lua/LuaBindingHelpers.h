// Native helpers that give engine values to scripts.
#pragma once

#include <cstddef>
#include <cstdint>

struct lua_State;
class CFWorldNode;

// The node for a script, borrowed (the script does not own it); nil for none.
void PushNode(lua_State* state, CFWorldNode* node);
// The node held at the index, or null.
CFWorldNode* ToNode(lua_State* state, int index);
// CallModuleLuaFunction: calls the global table's function with the arguments on the stack (raising
// "Error in %s expected %d..%d args, got %d" outside [minimum, maximum]); the number of results.
int CallModuleLuaFunction(lua_State* state, const char* table, const char* function, int minimum,
                          int maximum);
// The string-table name hash and string id of an asset attribute at the index (a text attribute gives
// the name hash of its text); 0 for any other value.
int ToAssetAttribute(lua_State* state, int index, uint32_t* nameHash, uint32_t* id);
// The text of string id in the loaded string table of that name hash in the current language, narrowed
// into out (at most capacity - 1 characters). 0 when either is 0, the table is not loaded or lacks the id.
int LuaStringTableText(uint32_t nameHash, uint32_t id, char* out, size_t capacity);
