// The shared Lua state: opening, closing, sharing through the owner's map and GC pacing.
#include "scripting/lua/LuaVirtualMachine.h"

#include "app/AppGlobals.h"
#include "display/qdDisplay.h"
#include "kernel/qkMemory.h"
#include "kernel/services/qkLog.h"
#include "kernel/services/qkSharedRandom.h"
#include "scripting/lua/LuaChunkText.h"
#include "scripting/lua/LuaScriptState.h"

#include <cstring>
#include <new>

extern "C"
{
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

namespace
{
// The most characters strnlen reads from a text. A longer text is loaded cut at this length.
constexpr size_t kRunScriptTextMax = 100000;

uint16_t NextCountdown()
{
    // % 51 gives 0..50, so the countdown is 50..100 inclusive.
    return uint16_t(qkSharedRandom() % 51 + 50);
}

int Print(lua_State* state)
{
    return LuaPrint(state, 0);
}

int PrintOut(lua_State* state)
{
    return LuaPrint(state, 1);
}

// A step can shrink the string table, which allocates.
int GcStep(lua_State* state, void* finished)
{
    *static_cast<int*>(finished) = lua_gc(state, LUA_GCSTEP, 200);
    // lua_gc with LUA_GCSTEP gives 1 when this step finished a collection cycle. It runs through
    // LuaProtect because a step can allocate and so raise a memory error.
    return 0;
}

void OpenLibrary(lua_State* state, lua_CFunction open, const char* name)
{
    // The library opener is called through Lua with its name as the argument, rather than called
    // directly from C, as Lua 5.1 requires.
    lua_pushcfunction(state, open);
    lua_pushstring(state, name);
    lua_call(state, 1, 0);
}
} // namespace

// The first paced step falls due after a random 50 to 100 calls.
LuaVirtualMachine::LuaVirtualMachine() : gcCountdown(NextCountdown()) {}

LuaVirtualMachine::~LuaVirtualMachine()
{
    LuaVirtualMachine::Close();
}

int LuaVirtualMachine::Open(const char* name, AppGlobals* owner, const AllocDesc* allocation)
{
    // The context is set up before the state, because the state's allocator callback is Reallocate
    // with this machine as its user data.
    LuaScriptContext::Init(name, owner, allocation);
    state = lua_newstate(&LuaScriptContext::Reallocate, this);
    if (!state)
    {
        errorFrame = qdGetFrameCounter();
        return 0;
    }
    // Everything a new state is given allocates: a memory error there fails the open, not the process.
    if (lua_cpcall(state, &OpenState, this) != 0)
    {
        // lua_cpcall leaves the error value on top. A value that is not a string is logged as
        // empty text.
        const char* text = lua_type(state, -1) == LUA_TSTRING ? lua_tostring(state, -1) : "";
        qkLogPrint(QK_LOG_WARNING, 0, QK_LOG_CHANNEL_ENGINE, "Lua state '%s' could not be opened: %s\n",
                   name ? name : "", text);
        lua_close(state);
        // Puts the guard, the state and the key reference back to their closed values. Close then
        // sees no state and does not release the resource, which was never added.
        guard = LuaStateGuard();
        state = nullptr;
        activeKeyRef = -2;
        errorFrame = qdGetFrameCounter();
        return 0;
    }
    // Clears whatever lua_cpcall left on the stack.
    lua_settop(state, 0);
    resource.type = kLuaVMResourceType;
    SetName(name);
    // The resource is added only on success, matching the release in Close, which runs only while
    // state is set.
    qkAddResource(&resource, 0, 212, 0);
    return 1;
}

int LuaVirtualMachine::OpenState(lua_State* state)
{
    // lua_cpcall passes the machine as light user data in slot 1.
    auto* machine = static_cast<LuaVirtualMachine*>(lua_touserdata(state, 1));
    lua_settop(state, 0);
    lua_gc(state, LUA_GCCOLLECT, 0);
    machine->activeKeyRef = LuaAnchorActiveKey(state);
    // The base library is opened with an empty name because it fills the globals. In Lua 5.1 it
    // also opens coroutine.
    OpenLibrary(state, luaopen_base, ""); // with coroutine
    OpenLibrary(state, luaopen_string, LUA_STRLIBNAME);
    OpenLibrary(state, luaopen_math, LUA_MATHLIBNAME);
    OpenLibrary(state, luaopen_table, LUA_TABLIBNAME);
    // Comes after the base library, because the guard replaces pcall, xpcall and coroutine.resume,
    // which the base library defines.
    LuaInstallStateGuard(state, &machine->guard);
    LuaInstallTextLoaders(state);
    // Scripts come with data: nothing that names files.
    lua_pushnil(state);
    lua_setglobal(state, "dofile");
    lua_pushnil(state);
    lua_setglobal(state, "loadfile");
    lua_pushcfunction(state, Print);
    lua_setglobal(state, "print");
    lua_pushcfunction(state, PrintOut);
    lua_setglobal(state, "printout");
    OpenScriptState(state);
    return 0;
}

void LuaVirtualMachine::Close()
{
    if (state)
    {
        lua_close(state);
        // A fresh guard, so a state opened again starts with zero bytes, entries and instructions.
        guard = LuaStateGuard();
        state = nullptr;
        activeKeyRef = -2;
        qkReleaseResource(&resource);
    }
    // The context is closed even when no state was ever opened.
    LuaScriptContext::Close();
}

void LuaVirtualMachine::StepGarbageCollector()
{
    if (!state)
        return;
    if (--gcCountdown != 0)
        return;
    gcCountdown = NextCountdown();
    // Nothing to do when the last step finished its cycle and the allocator has counted no bytes
    // since.
    if (!cycleOpen && allocatedSinceStep == 0)
        return;
    int finished = 0;
    if (LuaProtect(state, &GcStep, &finished, 0, 0) != 0)
        lua_pop(state, 1); // a failed step leaves the cycle open
    cycleOpen = finished == 0;
    allocatedSinceStep = 0;
    ++stepsRun;
}

const void* LuaVirtualMachineKey()
{
    return AppGlobalsKey<LuaVirtualMachine>();
}

LuaVirtualMachine* AcquireLuaVirtualMachine(AppGlobals* owner, const AllocDesc* allocation)
{
    // A machine already in the owner's map is shared and its count raised, even when its own open
    // failed.
    if (owner)
        if (AppGlobals::Entry* entry = owner->Find(LuaVirtualMachineKey()); entry && entry->value)
        {
            auto* machine = static_cast<LuaVirtualMachine*>(entry->value);
            ++machine->refCount;
            return machine;
        }
    void* block = qkAllocate(sizeof(LuaVirtualMachine), allocation, QK_KIND_OBJECT,
                             alignof(LuaVirtualMachine), "Lua", 0);
    if (!block)
        return nullptr;
    auto* machine = new (block) LuaVirtualMachine();
    // The result of Open is not checked, so a machine whose state failed to open is still stored
    // and returned.
    machine->Open("Global Lua Virtual Machine", owner, allocation);
    if (owner)
        owner->Set(LuaVirtualMachineKey(), machine);
    return machine;
}

void ReleaseLuaVirtualMachine(LuaVirtualMachine* machine, AppGlobals* owner)
{
    if (!machine || --machine->refCount > 0)
        return;
    // The machine was made by placement new in a qkAllocate block, so its destructor runs
    // explicitly before the block is freed.
    machine->~LuaVirtualMachine();
    qkFree(machine);
    if (owner)
        if (AppGlobals::Entry* entry = owner->Find(LuaVirtualMachineKey()); entry && entry->value == machine)
            owner->Set(LuaVirtualMachineKey(), nullptr);
}

int RunScriptText(lua_State* state, const char* text, const char* chunkName)
{
    if (!state || !text)
        return 0;
    // The top is remembered so lua_settop can later drop the loaded chunk or the error value.
    int top = lua_gettop(state);
    qkSetGlobalNewCategory("Lua");
    const size_t length = strnlen(text, kRunScriptTextMax);
    int status = LuaLoadText(state, text, length, chunkName ? chunkName : text);
    if (status == 0)
    {
        // The entry opens only around the call. The guard's count hook refuses script code run
        // with no entry open.
        LuaGuardEntry entry(LuaFindStateGuard(state));
        status = lua_pcall(state, 0, 0, 0);
    }
    qkSetGlobalNewCategory(nullptr);
    lua_settop(state, top);
    return status == 0;
}
