// Running Lua text in tests and comparing what it gives, and a script state for tests that cannot
// include the script contexts (their pool names clash with the world's).
#pragma once

#include "scripting/lua/LuaStateGuard.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

extern "C"
{
#include <lauxlib.h>
#include <lua.h>
}

// Runs a chunk as one entry from the host, as the engine does: its results joined by commas (tostring of
// each), or "error: " and the message.
inline std::string LuaEval(lua_State* L, const std::string& code)
{
    LuaGuardEntry entry(LuaFindStateGuard(L));
    const int top = lua_gettop(L);
    std::string out;
    if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0)
    {
        size_t length = 0;
        const char* message = lua_tolstring(L, -1, &length);
        out.append("error: ");
        out.append(message ? message : "?", message ? length : 1);
    }
    else
        for (int i = top + 1; i <= lua_gettop(L); ++i)
        {
            lua_getglobal(L, "tostring");
            lua_pushvalue(L, i);
            lua_call(L, 1, 1);
            size_t length = 0;
            const char* text = lua_tolstring(L, -1, &length);
            if (i > top + 1)
                out.push_back(',');
            out.append(text ? text : "", text ? length : 0);
            lua_pop(L, 1);
        }
    lua_settop(L, top);
    return out;
}

struct LuaEvalCase
{
    const char* code;
    const char* expected;
};

inline void ExpectLuaResults(lua_State* L, std::initializer_list<LuaEvalCase> cases)
{
    for (const LuaEvalCase& c : cases)
        EXPECT_EQ(LuaEval(L, c.code), c.expected) << c.code;
}

// A shared script state of its own (no owner), opened like the game's; close it with the handle.
lua_State* OpenTestScriptState(void** handle);
void CloseTestScriptState(void* handle);
