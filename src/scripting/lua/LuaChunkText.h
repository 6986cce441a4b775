// Loading script text as a chunk. Precompiled chunks are refused everywhere: Lua 5.1 runs bytecode
// unchecked, so a crafted one reads and writes outside its own values.
#pragma once

#include <cstddef>

struct lua_State;

// The message a refused precompiled chunk gets.
extern const char kLuaBinaryRefused[]; // "binary chunks are not accepted"

// luaL_loadbuffer for text only: a chunk Lua would read as precompiled (first byte ESC, as in "\033Lua")
// is refused with kLuaBinaryRefused on top and LUA_ERRSYNTAX. Else the compiled function or the error
// message is on top, with Lua's status.
int LuaLoadText(lua_State* state, const char* text, size_t size, const char* chunkName);
// Replaces the base library's load and loadstring with ones over LuaLoadText.
void LuaInstallTextLoaders(lua_State* state);
