// libFuzzer target: script text through the script loader into a guarded state (instruction budget,
// byte cap, protected catchers, text-only loaders), run, and closed.
#include "scripting/lua/LuaChunkText.h"
#include "scripting/lua/LuaStateGuard.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C"
{
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

namespace
{
// The process allocator under the guard's cap, as the engine's script contexts keep it.
void* FuzzLuaAllocate(void* user, void* block, size_t oldSize, size_t newSize)
{
    auto* guard = static_cast<LuaStateGuard*>(user);
    size_t had = block ? oldSize : 0;
    if (newSize == 0)
    {
        std::free(block);
        guard->Account(had, 0);
        return nullptr;
    }
    if (newSize > had && !guard->MayGrow(had, newSize))
        return nullptr;
    void* result = std::realloc(block, newSize);
    if (result)
        guard->Account(had, newSize);
    return result;
}

void FuzzLuaOpenLibrary(lua_State* state, lua_CFunction open, const char* name)
{
    lua_pushcfunction(state, open);
    lua_pushstring(state, name);
    lua_call(state, 1, 0);
}

// The libraries a game state gets, the guard and the loaders; no files.
int FuzzLuaOpen(lua_State* state)
{
    auto* guard = static_cast<LuaStateGuard*>(lua_touserdata(state, 1));
    lua_settop(state, 0);
    FuzzLuaOpenLibrary(state, luaopen_base, "");
    FuzzLuaOpenLibrary(state, luaopen_string, LUA_STRLIBNAME);
    FuzzLuaOpenLibrary(state, luaopen_math, LUA_MATHLIBNAME);
    FuzzLuaOpenLibrary(state, luaopen_table, LUA_TABLIBNAME);
    LuaInstallStateGuard(state, guard);
    LuaInstallTextLoaders(state);
    lua_pushnil(state);
    lua_setglobal(state, "dofile");
    lua_pushnil(state);
    lua_setglobal(state, "loadfile");
    return 0;
}

// The error value as a report would show it: its __tostring, protected and guarded.
int FuzzLuaErrorText(lua_State* state, void*)
{
    if (luaL_callmeta(state, 1, "__tostring"))
        lua_tostring(state, -1);
    return 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The engine's checks at a tenth of their size: a script that spends them must end well inside the
    // fuzzer's hang limit even on a slow, loaded machine and with every line instrumented.
    LuaStateGuard guard;
    guard.instructionBudget = kLuaInstructionBudget / 10;
    guard.byteCap = kLuaStateByteCap / 8;
    lua_State* state = lua_newstate(FuzzLuaAllocate, &guard);
    if (!state)
        return 0;
    if (lua_cpcall(state, FuzzLuaOpen, &guard) == 0)
    {
        const char* text = reinterpret_cast<const char*>(data);
        if (LuaLoadText(state, text, size, "=fuzz") == 0)
        {
            int status;
            {
                LuaGuardEntry entry(&guard);
                status = lua_pcall(state, 0, 0, 0);
            }
            if (status != 0 && LuaProtect(state, FuzzLuaErrorText, nullptr, 1, 0) != 0)
                lua_pop(state, 1);
        }
    }
    lua_close(state);
    return 0;
}
