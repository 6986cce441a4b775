// Shared set-up of the Lua tests: an owner map, instances loaded with a class table and its text.
#pragma once

#include "LuaEval.h"
#include "app/AppGlobals.h"
#include "scripting/lua/LuaScriptInstance.h"
#include "scripting/lua/LuaVirtualMachine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

extern "C"
{
#include <lauxlib.h>
#include <lua.h>
}

struct LuaInstanceDeleter
{
    void operator()(LuaScriptInstance* instance) const { DestroyLuaScriptInstance(instance); }
};
using LuaInstancePtr = std::unique_ptr<LuaScriptInstance, LuaInstanceDeleter>;

// A script loaded as a script behaviour would: class table, its text, then Init.
inline LuaInstancePtr LoadScript(AppGlobals* owner, const char* className, const char* text, bool init = true)
{
    LuaInstancePtr instance(CreateLuaScriptInstance(owner, nullptr, ""));
    EXPECT_NE(instance->Thread(), nullptr);
    instance->SetScriptSource(className, text);
    instance->EnsureClassTable(className, false);
    EXPECT_EQ(instance->RunChunk(text, int(std::strlen(text)), className), 1);
    if (init && instance->HasFunction("Init"))
        instance->CallFunction("Init", 0);
    return instance;
}

// Reads a global number of the shared state.
inline double GlobalNumber(LuaScriptInstance* instance, const char* name)
{
    lua_State* state = instance->Machine()->state;
    lua_getglobal(state, name);
    double value = lua_tonumber(state, -1);
    lua_pop(state, 1);
    return value;
}

// The script behaviour's frame step: due now? then Update(dt), a number returned or yielded is the wait.
inline int StepUpdate(LuaScriptInstance* instance, double now)
{
    if (!instance->HasFunction("Update") || !instance->AdvanceWait(now))
        return -1;
    return instance->CallFunction(
        "Update", 1,
        [](uint32_t, void* user)
        {
            auto* self = static_cast<LuaScriptInstance*>(user);
            if (lua_gettop(self->thread) > 0 && lua_type(self->thread, -1) == LUA_TNUMBER)
                self->requestedWait = self->remainingWait = lua_tonumber(self->thread, -1);
        },
        instance);
}
