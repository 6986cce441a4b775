// Setting up a new shared state: the module table, the extras, the runtime random numbers, the overrides.
#include "scripting/lua/LuaScriptState.h"

#include "kernel/qkTimer.h"
#include "kernel/services/qkLibraryRandom.h"
#include "scripting/lua/LuaBindingHelpers.h"
#include "scripting/lua/LuaScriptContext.h"
#include "scripting/lua/LuaVirtualMachine.h"
#include "scripting/lua/ScriptBehaviourHandles.h"
#include "scripting/lua/ScriptDataTable.h"
#include "scripting/lua/ScriptBinding.h"
#include "scripting/lua/ScriptInterfaceClasses.h"
#include "scripting/lua/ScriptModuleFunctions.h"
#include "scripting/lua/ScriptNodeClass.h"
#include "scripting/lua/ScriptVectorColour.h"

#include <cmath>

extern "C"
{
#include <lauxlib.h>
#include <lua.h>
}

namespace
{
// Yields the calling thread with one value, the last argument.
int Yield(lua_State* state)
{
    // Leaves exactly one value to yield. With no arguments it yields nil. With several,
    // lua_replace moves the top value into slot 1 and lua_settop drops the rest, so Yield(a, b, c)
    // yields c.
    int count = lua_gettop(state);
    if (count == 0)
        lua_pushnil(state);
    else if (count > 1)
    {
        lua_replace(state, 1);
        lua_settop(state, 1);
    }
    return lua_yield(state, 1);
}

int ResetScript(lua_State* state)
{
    // With no active interpreter for this state nothing happens, and the function returns no
    // values.
    if (LuaScriptContext* context = GetActiveLuaInterpreter(state))
        context->RequestReset();
    return 0;
}

// The text of an asset attribute's string in the current language, or nothing.
int String(lua_State* state)
{
    uint32_t nameHash = 0, id = 0;
    char text[1024];
    // Gives the script no values, so it reads nil, when argument 1 is not an asset attribute or
    // the string table has no text for it. The text is read into a 1024-byte buffer.
    if (!ToAssetAttribute(state, 1, &nameHash, &id) || !LuaStringTableText(nameHash, id, text, sizeof text))
        return 0;
    lua_pushstring(state, text);
    return 1;
}

int RandomSeedTime(lua_State*)
{
    // The tick count is cut to 32 bits for the seed.
    qkSeedLibraryRandom(uint32_t(qkGetTicks()));
    return 0;
}

int RandomSeed(lua_State* state)
{
    // luaL_checkint raises a Lua error when argument 1 is not a number.
    qkSeedLibraryRandom(uint32_t(luaL_checkint(state, 1)));
    return 0;
}

// math.random as Lua's own, over the library generator the game shares (RAND_MAX 32767).
int Random(lua_State* state)
{
    // r lies in [0, 1): the remainder is 0..32766, so it always divides to less than 1. A draw of
    // 16383 gives about 0.49997.
    lua_Number r = lua_Number(qkLibraryRandom() % 32767) / lua_Number(32767);
    switch (lua_gettop(state))
    {
    case 0:
        lua_pushnumber(state, r);
        break;
    case 1:
    {
        int upper = luaL_checkint(state, 1);
        luaL_argcheck(state, 1 <= upper, 1, "interval is empty");
        // Maps r onto 1..upper. With upper 6 and r 0.5: floor(3) + 1 = 4. With r just below 1:
        // floor(5.99) + 1 = 6.
        lua_pushnumber(state, std::floor(r * upper) + 1);
        break;
    }
    case 2:
    {
        int lower = luaL_checkint(state, 1);
        int upper = luaL_checkint(state, 2);
        luaL_argcheck(state, lower <= upper, 2, "interval is empty");
        // The width is worked out in lua_Number, so a range as wide as the whole int span does not
        // overflow int. With lower 3, upper 5 and r 0.9: width 3, floor(2.7) + 3 = 5.
        lua_pushnumber(state, std::floor(r * (lua_Number(upper) - lower + 1)) + lower);
        break;
    }
    default:
        return luaL_error(state, "wrong number of arguments");
    }
    return 1;
}

void SetTableFunction(lua_State* state, const char* table, const char* name, lua_CFunction function)
{
    lua_getglobal(state, table);
    // When the global is missing or not a table the function is not installed, and nothing is
    // reported. The pop keeps the stack balanced either way.
    if (!lua_istable(state, -1))
    {
        lua_pop(state, 1);
        return;
    }
    lua_pushcfunction(state, function);
    lua_setfield(state, -2, name);
    lua_pop(state, 1);
}
} // namespace

void OpenBindingsModule(lua_State* state)
{
    OpenScriptBindingRuntime(state);
    RegisterVectorColourClasses(state);
    RegisterInterfaceClasses(state);
    RegisterNodeClass(state);
    RegisterBehaviourHandleClasses(state);
    RegisterDataTableClass(state);
    RegisterModuleFunctions(state);
}

void InstallBindingExtras(lua_State* state)
{
    // Makes sure the registry holds a "SWIG" table even when no registration made one, so later
    // lookups of class metatables find a table.
    lua_getfield(state, LUA_REGISTRYINDEX, "SWIG"); // class metatables by class name
    if (!lua_istable(state, -1))
    {
        lua_newtable(state);
        lua_setfield(state, LUA_REGISTRYINDEX, "SWIG");
    }
    lua_pop(state, 1);
    // These go into the module table OpenBindingsModule made. The math entries replace the
    // standard library's random functions with ones over the shared generator.
    SetTableFunction(state, "TarskTech", "Yield", Yield);
    SetTableFunction(state, "TarskTech", "ResetScript", ResetScript);
    SetTableFunction(state, "TarskTech", "String", String);
    SetTableFunction(state, "math", "randomseedtime", RandomSeedTime);
    SetTableFunction(state, "math", "random", Random);
    SetTableFunction(state, "math", "randomseed", RandomSeed);
    InstallInterfaceExtras(state);
    InstallNodeExtras(state);
}

int OpenScriptState(lua_State* state)
{
    OpenBindingsModule(state);
    InstallBindingExtras(state);
    // Each override text serves as its own chunk name. Failures are dropped inside RunScriptText,
    // so a broken override does not stop the ones after it.
    RunScriptText(state, kOverridesNode, kOverridesNode);
    RunScriptText(state, kOverridesVector, kOverridesVector);
    RunScriptText(state, kOverridesMaths, kOverridesMaths);
    return 1;
}
