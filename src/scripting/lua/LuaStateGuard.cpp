// Script state limits: panic line, count hook, byte cap, protected native bodies, catchers.
#include "scripting/lua/LuaStateGuard.h"

#include "kernel/services/qkLog.h"

extern "C"
{
#include <lauxlib.h>
#include <lua.h>
}

namespace
{
const char kGuardKey = 0; // its address keys the guard in the registry

struct ProtectedCall
{
    LuaProtectedBody body;
    void* user;
};

// Reached only when an error escapes every protected call; Lua ends the process when it returns.
int PanicLine(lua_State* state)
{
    const char* text = lua_type(state, -1) == LUA_TSTRING ? lua_tostring(state, -1) : "(error object)";
    qkLogPrint(QK_LOG_ERROR, 0, QK_LOG_CHANNEL_ENGINE, "Lua error outside any protected call: %s\n", text);
    return 0;
}

void CountHook(lua_State* state, lua_Debug*)
{
    LuaStateGuard* guard = LuaFindStateGuard(state);
    if (!guard)
        return;
    // The budget is per entry from the engine: code the host runs with none open has no budget to spend,
    // and charging it to the last entry's count would end a later, healthy one.
    if (guard->entries == 0)
        luaL_error(state, "script code run outside an engine entry is refused (the host opens one per call)");
    guard->instructions += kLuaHookInterval;
    if (guard->spent == LUA_GUARD_MEMORY_SPENT)
        luaL_error(state, "not enough memory");
    if (guard->instructions < guard->instructionBudget && guard->spent == LUA_GUARD_OPEN)
        return;
    guard->spent = LUA_GUARD_BUDGET_SPENT;
    luaL_error(state, "script ran past its budget of %d instructions", int(guard->instructionBudget));
}

bool Spent(lua_State* state)
{
    LuaStateGuard* guard = LuaFindStateGuard(state);
    return guard && guard->spent != LUA_GUARD_OPEN;
}

int GuardedPcall(lua_State* state)
{
    luaL_checkany(state, 1);
    int status = lua_pcall(state, lua_gettop(state) - 1, LUA_MULTRET, 0);
    if (status != 0 && Spent(state))
        return lua_error(state);
    lua_pushboolean(state, status == 0);
    lua_insert(state, 1);
    return lua_gettop(state);
}

int GuardedXpcall(lua_State* state)
{
    luaL_checkany(state, 2);
    lua_settop(state, 2);
    lua_insert(state, 1); // the handler below the function
    int status = lua_pcall(state, 0, LUA_MULTRET, 1);
    if (status != 0 && Spent(state))
        return lua_error(state);
    lua_pushboolean(state, status == 0);
    lua_replace(state, 1);
    return lua_gettop(state);
}

// coroutine.resume over the library's own (upvalue 1).
int GuardedResume(lua_State* state)
{
    int count = lua_gettop(state);
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 1);
    lua_call(state, count, LUA_MULTRET);
    if (!lua_toboolean(state, 1) && Spent(state))
    {
        lua_settop(state, 2);
        return lua_error(state);
    }
    return lua_gettop(state);
}

int Trampoline(lua_State* state)
{
    auto* call = static_cast<ProtectedCall*>(lua_touserdata(state, 1));
    lua_remove(state, 1);
    return call->body(state, call->user);
}
} // namespace

bool LuaStateGuard::MayGrow(size_t had, size_t want)
{
    size_t limit = byteCap + (entries > 0 ? 0 : kLuaEngineReserve);
    if (bytes - had + want <= limit && want <= limit)
        return true;
    if (entries > 0)
        spent = LUA_GUARD_MEMORY_SPENT;
    return false;
}

void LuaGuardCountEvent(lua_State* state)
{
    CountHook(state, nullptr);
}

void LuaRestoreGuardHook(lua_State* thread)
{
    lua_sethook(thread, CountHook, LUA_MASKCOUNT, kLuaHookInterval);
}

void LuaInstallStateGuard(lua_State* state, LuaStateGuard* guard)
{
    lua_atpanic(state, PanicLine);
    lua_pushlightuserdata(state, const_cast<char*>(&kGuardKey));
    lua_pushlightuserdata(state, guard);
    lua_rawset(state, LUA_REGISTRYINDEX);
    lua_pushcfunction(state, Trampoline);
    guard->protectRef = luaL_ref(state, LUA_REGISTRYINDEX);
    lua_sethook(state, CountHook, LUA_MASKCOUNT, kLuaHookInterval);

    lua_pushcfunction(state, GuardedPcall);
    lua_setglobal(state, "pcall");
    lua_pushcfunction(state, GuardedXpcall);
    lua_setglobal(state, "xpcall");
    lua_getglobal(state, "coroutine");
    if (lua_istable(state, -1))
    {
        lua_getfield(state, -1, "resume");
        lua_pushcclosure(state, GuardedResume, 1);
        lua_setfield(state, -2, "resume");
    }
    lua_pop(state, 1);
    // A proxy's finalizer runs with hooks off and outside any protected call: scripts get none.
    lua_pushnil(state);
    lua_setglobal(state, "newproxy");
}

LuaStateGuard* LuaFindStateGuard(lua_State* state)
{
    lua_pushlightuserdata(state, const_cast<char*>(&kGuardKey));
    lua_rawget(state, LUA_REGISTRYINDEX);
    void* guard = lua_touserdata(state, -1);
    lua_pop(state, 1);
    return static_cast<LuaStateGuard*>(guard);
}

LuaGuardEntry::LuaGuardEntry(LuaStateGuard* guard) : m_guard(guard)
{
    if (m_guard && m_guard->entries++ == 0)
    {
        m_guard->instructions = 0;
        m_guard->spent = LUA_GUARD_OPEN;
    }
}

LuaGuardEntry::~LuaGuardEntry()
{
    if (m_guard)
        --m_guard->entries;
}

int LuaProtect(lua_State* state, LuaProtectedBody body, void* user, int args, int results)
{
    LuaStateGuard* guard = LuaFindStateGuard(state);
    ProtectedCall call{body, user};
    if (guard && guard->protectRef >= 0)
        lua_rawgeti(state, LUA_REGISTRYINDEX, guard->protectRef);
    else
        lua_pushcfunction(state, Trampoline);
    lua_pushlightuserdata(state, &call);
    lua_insert(state, -(args + 2));
    lua_insert(state, -(args + 2)); // trampoline, call, arguments
    LuaGuardEntry entry(guard);
    return lua_pcall(state, args + 1, results, 0);
}
