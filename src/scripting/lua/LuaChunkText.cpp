// Text chunks: the loader every script path uses, and load and loadstring over it.
#include "scripting/lua/LuaChunkText.h"

extern "C"
{
#include <lauxlib.h>
#include <lua.h>
}

const char kLuaBinaryRefused[] = "binary chunks are not accepted";

namespace
{
// nil and the message after a failed load, else the function.
int LoadResult(lua_State* state, int status)
{
    if (status == 0)
        return 1;
    // After a failed load the message is on top. nil goes under it, so the caller gets nil and the
    // message.
    lua_pushnil(state);
    lua_insert(state, -2);
    return 2;
}

int LoadString(lua_State* state)
{
    size_t size = 0;
    const char* text = luaL_checklstring(state, 1, &size);
    // The chunk name defaults to the text itself.
    const char* chunkName = luaL_optstring(state, 2, text);
    return LoadResult(state, LuaLoadText(state, text, size, chunkName));
}

// load(reader [, chunkname]): the reader's pieces joined, then loaded as one text.
int Load(lua_State* state)
{
    luaL_checktype(state, 1, LUA_TFUNCTION);
    const char* chunkName = luaL_optstring(state, 2, "=(load)");
    // Extra arguments are dropped, so the buffer starts from a known stack top.
    lua_settop(state, 2);
    luaL_Buffer buffer;
    luaL_buffinit(state, &buffer);
    for (;;)
    {
        lua_pushvalue(state, 1);
        // A reader error leaves its message on top, and it is returned as nil and the message.
        if (lua_pcall(state, 0, 1, 0) != 0)
            return LoadResult(state, LUA_ERRRUN);
        // nil or an empty string ends the reading.
        if (lua_isnil(state, -1) || (lua_type(state, -1) == LUA_TSTRING && lua_objlen(state, -1) == 0))
        {
            lua_pop(state, 1);
            break;
        }
        if (lua_type(state, -1) != LUA_TSTRING)
        {
            lua_pop(state, 1);
            lua_pushliteral(state, "reader function must return a string");
            return LoadResult(state, LUA_ERRRUN);
        }
        // Pops the piece into the buffer.
        luaL_addvalue(&buffer);
    }
    luaL_pushresult(&buffer);
    size_t size = 0;
    const char* text = lua_tolstring(state, -1, &size);
    return LoadResult(state, LuaLoadText(state, text, size, chunkName));
}
} // namespace

int LuaLoadText(lua_State* state, const char* text, size_t size, const char* chunkName)
{
    // Only the first byte is checked. An empty text goes straight to luaL_loadbuffer.
    if (size > 0 && text[0] == LUA_SIGNATURE[0])
    {
        lua_pushstring(state, kLuaBinaryRefused);
        return LUA_ERRSYNTAX;
    }
    return luaL_loadbuffer(state, text, size, chunkName);
}

void LuaInstallTextLoaders(lua_State* state)
{
    // Both globals are overwritten, so this must run after the base library is opened.
    lua_pushcfunction(state, LoadString);
    lua_setglobal(state, "loadstring");
    lua_pushcfunction(state, Load);
    lua_setglobal(state, "load");
}
