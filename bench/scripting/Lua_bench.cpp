// Script calls through an instance against a raw lua_getfield and lua_call, and the context's pooled
// allocator against Lua's default one on a script that makes small strings and tables.
#include "app/AppGlobals.h"
#include "scripting/lua/LuaScriptInstance.h"
#include "scripting/lua/LuaStateGuard.h"
#include "scripting/lua/LuaVirtualMachine.h"

#include <benchmark/benchmark.h>

#include <cstring>

extern "C"
{
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

namespace
{
const char kDoor[] = "function Door:Update(dt) end";
const char kChurn[] = "return function()\n"
                      "  local list = {}\n"
                      "  for i = 1, 200 do list[i] = { x = i, name = 's' .. i, tag = 't' .. i % 7 } end\n"
                      "  return #list\n"
                      "end\n";

LuaScriptInstance* LoadDoor(AppGlobals* owner)
{
    LuaScriptInstance* door = CreateLuaScriptInstance(owner, nullptr, "");
    door->SetScriptSource("Door", kDoor);
    door->EnsureClassTable("Door", false);
    door->RunChunk(kDoor, int(sizeof kDoor - 1), "Door");
    return door;
}

void BM_CallFunctionUpdate(benchmark::State& state)
{
    AppGlobals owner;
    LuaScriptInstance* door = LoadDoor(&owner);
    for (auto _ : state)
    {
        lua_pushnumber(door->Thread(), 1.0 / 60.0);
        benchmark::DoNotOptimize(door->CallFunction("Update", 1));
    }
    DestroyLuaScriptInstance(door);
}
BENCHMARK(BM_CallFunctionUpdate)->MinWarmUpTime(0.2);

// The same without the garbage-collection pacing, to show its share: on a small heap each paced step
// would finish a whole cycle, so a due step is passed over while the script allocates nothing.
void BM_CallFunctionUpdateWithoutGcStep(benchmark::State& state)
{
    AppGlobals owner;
    LuaScriptInstance* door = LoadDoor(&owner);
    for (auto _ : state)
    {
        lua_pushnumber(door->Thread(), 1.0 / 60.0);
        benchmark::DoNotOptimize(door->CallFunction("Update", 1));
        door->Machine()->gcCountdown = 1000;
    }
    DestroyLuaScriptInstance(door);
}
BENCHMARK(BM_CallFunctionUpdateWithoutGcStep)->MinWarmUpTime(0.2);

void BM_RawGetFieldCallUpdate(benchmark::State& state)
{
    AppGlobals owner;
    LuaScriptInstance* door = LoadDoor(&owner);
    lua_State* L = door->Machine()->state;
    LuaStateGuard* guard = LuaFindStateGuard(L);
    for (auto _ : state)
    {
        // One entry per call, as the engine opens for each: the budget is counted per call on both sides.
        LuaGuardEntry entry(guard);
        lua_getglobal(L, "Door");
        lua_getfield(L, -1, "Update");
        lua_pushvalue(L, -2);
        lua_pushnumber(L, 1.0 / 60.0);
        lua_call(L, 2, 0);
        lua_pop(L, 1);
    }
    DestroyLuaScriptInstance(door);
}
BENCHMARK(BM_RawGetFieldCallUpdate)->MinWarmUpTime(0.2);

void Churn(benchmark::State& state, lua_State* L)
{
    LuaStateGuard* guard = LuaFindStateGuard(L); // none on the default allocator's plain state
    luaL_loadstring(L, kChurn);
    {
        LuaGuardEntry entry(guard);
        lua_call(L, 0, 1);
    }
    for (auto _ : state)
    {
        LuaGuardEntry entry(guard);
        lua_pushvalue(L, -1);
        lua_call(L, 0, 1);
        benchmark::DoNotOptimize(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

void BM_ChurnContextAllocator(benchmark::State& state)
{
    LuaVirtualMachine* machine = AcquireLuaVirtualMachine(nullptr, nullptr);
    Churn(state, machine->state);
    ReleaseLuaVirtualMachine(machine, nullptr);
}
BENCHMARK(BM_ChurnContextAllocator)->MinWarmUpTime(0.2);

void BM_ChurnDefaultAllocator(benchmark::State& state)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    Churn(state, L);
    lua_close(L);
}
BENCHMARK(BM_ChurnDefaultAllocator)->MinWarmUpTime(0.2);
} // namespace
