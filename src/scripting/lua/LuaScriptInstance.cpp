// Script instances: threads of the shared state, calls and resumes, chunks, waits, errors and resets.
#include "scripting/lua/LuaScriptInstance.h"

#include "app/managers/DisplayManager.h"
#include "app/ConfigStore.h"
#include "display/qdDisplay.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkLog.h"
#include "registry/WorldSystem.h"
#include "scripting/lua/LuaBindingHelpers.h"
#include "scripting/lua/LuaChunkText.h"
#include "scripting/lua/LuaDebugHooks.h"
#include "scripting/lua/LuaVirtualMachine.h"
#include "scripting/lua/ScriptInterfaceClasses.h"
#include "world/CFBehaviour.h"
#include "world/CFMode_World.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>

extern "C"
{
#include <lauxlib.h>
#include <lua.h>
}

namespace
{
// Chunk run after the self table is built; the global self is set to that table for the duration
// of the chunk.
const char kSetupSelf[] = "WorldNode.SetupScriptMetamethod(self)";

// The outermost entry into an instance runs under the allocation category "Lua" with the instance's
// world as the active world; both are put back when it ends.
struct LuaEntryScope
{
    // Only the outermost entry (nesting going from 0 to 1) sets the category and pushes the world.
    // A script calling back into the same instance just counts to 2, and only the matching
    // outermost exit pops the world.
    LuaEntryScope(int32_t* nesting, CFMode_World* world) : m_nesting(nesting)
    {
        if ((*m_nesting)++ == 0)
        {
            qkSetGlobalNewCategory("Lua");
            PushActiveWorld(world);
        }
    }
    ~LuaEntryScope()
    {
        if (--*m_nesting == 0)
        {
            qkSetGlobalNewCategory(nullptr);
            PopActiveWorld();
        }
    }
    int32_t* m_nesting;
};

// Native bodies run through LuaProtect: a script's metamethods or a full heap may raise in any of them.
struct FunctionLookup
{
    const char* className;
    const char* name;
    CFBehaviour* behaviour; // whose self table is the self, else the class table
    // Left false when the class global is not a table.
    bool found;
};

// The class table's function of that name: found, and with pushSelf the function and self (2 results).
int LookUpFunction(lua_State* state, FunctionLookup* lookup, bool pushSelf)
{
    // Returns 0 or 2 results. With 2, the stack holds class table, function, self, and the last
    // two are the results.
    lua_getglobal(state, lookup->className);
    if (!lua_istable(state, -1))
        return 0;
    lua_getfield(state, -1, lookup->name);
    lookup->found = lua_isfunction(state, -1);
    if (!lookup->found || !pushSelf)
        return 0;
    // With a behaviour, self is the table BuildSelfTable stored in the registry under the
    // behaviour pointer. Without one, self is the class table itself.
    if (lookup->behaviour)
    {
        lua_pushlightuserdata(state, lookup->behaviour);
        lua_rawget(state, LUA_REGISTRYINDEX);
    }
    else
        lua_pushvalue(state, -2);
    return 2;
}

int FindFunction(lua_State* state, void* lookup)
{
    return LookUpFunction(state, static_cast<FunctionLookup*>(lookup), false);
}

int PushFunctionAndSelf(lua_State* state, void* lookup)
{
    return LookUpFunction(state, static_cast<FunctionLookup*>(lookup), true);
}

struct LookUpKeys
{
    const char* className;
    const char* name;
    // The value −2 is LUA_NOREF.
    int classRef; // -2: make one; else the slot is given the new text
    int nameRef;
};

// An existing ref slot is overwritten with the new text; a missing one is created. If the second
// string fails to push, the first ref is already stored in keys.
int KeepLookUpKeyStrings(lua_State* state, void* user)
{
    auto* keys = static_cast<LookUpKeys*>(user);
    const char* texts[2] = {keys->className, keys->name};
    int* refs[2] = {&keys->classRef, &keys->nameRef};
    for (int i = 0; i < 2; ++i)
    {
        lua_pushstring(state, texts[i]);
        if (*refs[i] >= 0)
            lua_rawseti(state, LUA_REGISTRYINDEX, *refs[i]);
        else
            *refs[i] = luaL_ref(state, LUA_REGISTRYINDEX);
    }
    return 0;
}

struct ThreadRequest
{
    void* key; // the instance: the registry keeps its thread under it
    bool collect;
    lua_State* thread;
};

// Storing the thread in the registry under the instance pointer keeps it from being collected.
// Setting a new thread under the same key drops the reference to the old one.
int MakeThread(lua_State* main, void* user)
{
    auto* request = static_cast<ThreadRequest*>(user);
    // Clearing the old entry before a full collection frees the dead thread before the new one is
    // allocated.
    if (request->collect) // after the cap was reached: let go of the dead thread and its garbage first
    {
        lua_pushlightuserdata(main, request->key);
        lua_pushnil(main);
        lua_rawset(main, LUA_REGISTRYINDEX);
        lua_gc(main, LUA_GCCOLLECT, 0);
    }
    lua_pushlightuserdata(main, request->key);
    request->thread = lua_newthread(main);
    lua_rawset(main, LUA_REGISTRYINDEX);
    return 0;
}

// luaL_newmetatable leaves the table pushed whether it is new or existing, and that table is the
// one result.
int MakeClassTable(lua_State* state, void* name)
{
    LuaScriptInstance::BuildClassTable(state, static_cast<const char*>(name));
    return 1;
}

int BuildSelf(lua_State*, void* instance)
{
    static_cast<LuaScriptInstance*>(instance)->BuildSelfTable();
    return 0;
}

// The global "self" for a chunk: the self table (user non-null), or nil.
int SetSelfGlobal(lua_State* state, void* behaviour)
{
    if (behaviour)
    {
        lua_pushlightuserdata(state, behaviour);
        lua_rawget(state, LUA_REGISTRYINDEX);
    }
    else
        lua_pushnil(state);
    lua_setglobal(state, "self");
    return 0;
}

// The list links and the instance share one allocation, so freeing the block frees both.
struct InstanceBlock
{
    InstanceBlock* previous;
    InstanceBlock* next;
    LuaScriptInstance instance;
};
// List of every instance made by CreateLuaScriptInstance, which DestroyLuaScriptInstance searches.
InstanceBlock* sFirstInstance = nullptr; // main thread only
InstanceBlock* sLastInstance = nullptr;
} // namespace

LuaScriptInstance::LuaScriptInstance() = default;

LuaScriptInstance::~LuaScriptInstance()
{
    LuaScriptInstance::Close();
}

// Desc and the name are set before the machine check, so even a failed Init leaves them in place.
int LuaScriptInstance::Init(const char* name, AppGlobals* ownerMap, const AllocDesc* allocation)
{
    LuaScriptContext::Init(name, ownerMap, allocation);
    // A nonzero LuaStartPaused setting makes the script halt at its first line.
    if (ConfigStore::GetInt("LuaStartPaused", "LuaStartPaused", 0) != 0)
        stepMode = 1; // halt at the first line
    owner = ownerMap;
    // The machine is acquired here and released in Close.
    machine = AcquireLuaVirtualMachine(ownerMap, &desc);
    resource.type = kLuaVMResourceType;
    SetName(name);
    // A failed Init leaves no thread and LUA_CTX_LIVE clear.
    if (!machine || !machine->state)
        return 0;
    NewThread();
    flags |= LUA_CTX_LIVE;
    return 1;
}

void LuaScriptInstance::NewThread(bool collect)
{
    lua_State* main = machine->state;
    ThreadRequest request{this, collect, nullptr};
    // On failure the error value sits on the main stack and is popped before the warning is
    // logged.
    if (LuaProtect(main, &MakeThread, &request, 0, 0) != 0)
    {
        lua_pop(main, 1);
        qkLogPrint(QK_LOG_WARNING, 0, QK_LOG_CHANNEL_ENGINE, "Lua script on '%s': no thread could be made\n",
                   className ? className : Name());
    }
    thread = request.thread; // null when none could be made: every call then fails
}

void LuaScriptInstance::Close()
{
    // An ongoing debugger halt is ended first, with the state moved to running before LuaEndHalt
    // is called.
    if (runState == LUA_RUN_HALTED)
    {
        runState = LUA_RUN_RUNNING;
        LuaEndHalt(this);
    }
    FreeDeferred();
    // DropLookUpKeys needs machine->state, so it runs before the machine is released.
    DropLookUpKeys();
    flags &= uint8_t(~LUA_CTX_LIVE);
    LuaScriptContext::Close();
    if (machine)
        ReleaseLuaVirtualMachine(machine, owner);
    machine = nullptr;
    thread = nullptr;
}

void LuaScriptInstance::FreeDeferred()
{
    qkFree(deferredText);
    deferredText = nullptr;
    deferredLength = 0;
}

void LuaScriptInstance::RequestReset()
{
    flags |= LUA_CTX_RESET;
    // Clearing both waits stops a wait in progress from resuming the script after the reset.
    requestedWait = 0.0;
    remainingWait = 0.0;
}

int LuaScriptInstance::RunActionAndYield(ActionInterface* action)
{
    pendingAction = action;
    // The lua_yield result must be returned from the C function that yields. With no thread, 0 is
    // returned and nothing yields.
    return thread ? lua_yield(thread, 0) : 0;
}

void LuaScriptInstance::SetScriptSource(const char* name, const char* text)
{
    className = name;
    source = text;
}

bool LuaScriptInstance::HasFunction(const char* name)
{
    if (!className || !machine || !machine->state)
        return false;
    lua_State* main = machine->state;
    FunctionLookup lookup{className, name, nullptr, false};
    // The lookup runs on the main state. An error is moved to the thread because ReportError reads
    // its message from the thread's top.
    if (LuaProtect(main, &FindFunction, &lookup, 0, 0) != 0)
    {
        if (thread)
        {
            lua_xmove(main, thread, 1);
            ReportError(false);
        }
        else
            lua_pop(main, 1);
        return false;
    }
    return lookup.found;
}

void LuaScriptInstance::EnsureClassTable(const char* name, bool keep)
{
    if (!thread || !name)
        return;
    // With keep set, the class table stays on the thread. On failure, nil is pushed so the caller
    // still finds exactly one value.
    if (LuaProtect(thread, &MakeClassTable, const_cast<char*>(name), 0, keep ? 1 : 0) != 0)
    {
        ReportError(false);
        if (keep)
            lua_pushnil(thread);
    }
}

void LuaScriptInstance::BuildClassTable(lua_State* state, const char* name)
{
    // luaL_newmetatable returns 0 for a name already in the registry, which leaves an existing
    // class table untouched.
    if (luaL_newmetatable(state, name))
    {
        lua_pushvalue(state, -1);
        lua_setglobal(state, name);
        // With WorldNode as its metatable, a field missing from the class falls through to the
        // shared node methods. __index pointing at the class itself lets tables whose metatable is
        // the class see its functions.
        lua_getglobal(state, "WorldNode"); // methods shared by every node script
        if (lua_istable(state, -1))
            lua_setmetatable(state, -2);
        else
            lua_pop(state, 1);
        lua_pushvalue(state, -1);
        lua_setfield(state, -2, "__index");
    }
}

void LuaScriptInstance::SetUpNodeSelf()
{
    if (!thread)
        return;
    // Without a behaviour there is no self table to build; only the class table is made.
    if (!actionContext.behaviour)
    {
        EnsureClassTable(className, false);
        return;
    }
    if (LuaProtect(thread, &BuildSelf, this, 0, 0) != 0)
    {
        ReportError(false);
        return;
    }
    if (className)
        RunChunk(kSetupSelf, int(sizeof kSetupSelf - 1), kSetupSelf);
}

void LuaScriptInstance::BuildSelfTable()
{
    // The stack is traced step by step. The self table is registered under the behaviour pointer
    // and gets node. When an entity class exists, it is pushed and duplicated, stored as
    // entityClass (the table sits at −3 under the two copies), then as _script_ec_fallback_. Next
    // the class table is pushed. An empty table becomes the self table's metatable (at −3 under
    // class and the new table), and the class is stored as _script_class_table_.
    // SetupScriptMetamethod later fills that metatable.
    lua_newtable(thread);
    lua_pushlightuserdata(thread, actionContext.behaviour);
    lua_pushvalue(thread, -2);
    lua_rawset(thread, LUA_REGISTRYINDEX);
    PushNode(thread, actionContext.node);
    lua_setfield(thread, -2, "node");
    if (CFEntityClass* own = actionContext.behaviour->GetEntityClass(0))
    {
        PushEntityClass(thread, this, actionContext.node, own, 0);
        lua_pushvalue(thread, -1);
        lua_setfield(thread, -3, "entityClass");
        lua_setfield(thread, -2, "_script_ec_fallback_");
    }
    if (className)
    {
        BuildClassTable(thread, className);
        lua_newtable(thread);
        lua_setmetatable(thread, -3);
        lua_setfield(thread, -2, "_script_class_table_");
    }
    lua_pop(thread, 1);
}

void LuaScriptInstance::PerformReset()
{
    SetUpNodeSelf();
    // The flag is cleared before the callback, so a reset the callback requests stays pending.
    flags &= uint8_t(~LUA_CTX_RESET);
    if (resetCallback)
        resetCallback(this, resetUser);
}

uint32_t LuaScriptInstance::HashOfName(const char* name)
{
    // One-entry cache of the last name. Names too long for the buffer empty the cache, and an
    // empty cache never matches, so such names are always hashed again.
    if (std::strncmp(name, m_lastName, sizeof m_lastName) == 0 && m_lastName[0])
        return m_lastHash;
    m_lastHash = qkNameHash(name);
    if (std::strlen(name) < sizeof m_lastName)
        std::strcpy(m_lastName, name);
    else
        m_lastName[0] = 0;
    return m_lastHash;
}

bool LuaScriptInstance::LookUpKeysHold(const char* name) const
{
    // The cached refs only serve the same class and function name; empty key text means nothing is
    // cached.
    return m_nameKeyText[0] && std::strcmp(name, m_nameKeyText) == 0 &&
           std::strcmp(className, m_classKeyText) == 0;
}

bool LuaScriptInstance::PushFunctionAndSelfRaw(const char* name)
{
    if (!LookUpKeysHold(name))
        return false;
    // Raw gets cannot raise, so this fast path runs unprotected on the thread.
    lua_rawgeti(thread, LUA_REGISTRYINDEX, m_classKeyRef);
    lua_rawget(thread, LUA_GLOBALSINDEX);
    if (!lua_istable(thread, -1))
    {
        lua_pop(thread, 1);
        return false;
    }
    lua_rawgeti(thread, LUA_REGISTRYINDEX, m_nameKeyRef);
    lua_rawget(thread, -2);
    // A present field reads the same raw or not; an absent one may come through __index.
    if (!lua_isfunction(thread, -1))
    {
        lua_pop(thread, 2);
        return false;
    }
    // Stack is class, function, self; removing the class leaves function then self. Without a
    // behaviour, moving the function below the class makes the class table the self.
    if (actionContext.behaviour)
    {
        lua_pushlightuserdata(thread, actionContext.behaviour);
        lua_rawget(thread, LUA_REGISTRYINDEX);
        lua_remove(thread, -3);
    }
    else
        lua_insert(thread, -2);
    return true;
}

void LuaScriptInstance::KeepLookUpKeys(const char* name)
{
    // Kept already: the function came through __index, which only the protected look-up follows.
    if (LookUpKeysHold(name))
        return;
    // The name text is cleared first, so LookUpKeysHold fails if the refs are rewritten but this
    // call gives up part way.
    m_nameKeyText[0] = 0;
    // Names longer than the key buffers are never cached and keep using the protected lookup.
    if (std::strlen(name) >= sizeof m_nameKeyText || std::strlen(className) >= sizeof m_classKeyText)
        return;
    LookUpKeys keys{className, name, m_classKeyRef, m_nameKeyRef};
    lua_State* main = machine->state;
    const int status = LuaProtect(main, &KeepLookUpKeyStrings, &keys, 0, 0);
    // The refs are copied back even on failure, because each string pushed before the failure was
    // already stored under its ref.
    m_classKeyRef = keys.classRef; // made ones are kept for reuse even when the other failed
    m_nameKeyRef = keys.nameRef;
    if (status != 0)
    {
        lua_pop(main, 1); // out of room: the protected look-up goes on serving
        return;
    }
    std::strcpy(m_classKeyText, className);
    std::strcpy(m_nameKeyText, name);
}

void LuaScriptInstance::DropLookUpKeys()
{
    if (machine && machine->state)
    {
        luaL_unref(machine->state, LUA_REGISTRYINDEX, m_classKeyRef); // a negative one is passed over
        luaL_unref(machine->state, LUA_REGISTRYINDEX, m_nameKeyRef);
    }
    // −2 marks both as having no ref, so the next KeepLookUpKeys makes new ones.
    m_classKeyRef = -2;
    m_nameKeyRef = -2;
    m_classKeyText[0] = 0;
    m_nameKeyText[0] = 0;
}

int LuaScriptInstance::CallFunction(const char* name, int argCount, LuaCallDone done, void* user)
{
    if (!thread || !name)
        return 0;
    // The n arguments sit on top of the thread's stack; base is the slot just below them.
    int n = argCount;
    int base = lua_gettop(thread) - n;
    uint32_t hash = HashOfName(name);
    bool nested = false;
    bool resume = false;
    switch (runState)
    {
    case LUA_RUN_IDLE:
        if (flags & LUA_CTX_RESET)
        {
            lua_State* main = machine->state;
            lua_xmove(thread, main, n); // the arguments wait aside while Init runs again
            PerformReset();
            if (runState == LUA_RUN_SUSPENDED || runState == LUA_RUN_HALTED || !thread)
            {
                lua_pop(main, n);
                return 1;
            }
            lua_xmove(main, thread, n);
            base = lua_gettop(thread) - n;
        }
        break;
    // A script calling into its own instance while running is nested and runs with pcall on the
    // same thread.
    case LUA_RUN_RUNNING:
        nested = true;
        break;
    default:
        // While suspended or halted, only the function that yielded is resumed. For example, after
        // Update yields, a call to another function has its arguments dropped and returns 1, while
        // the next Update call resumes it with its arguments as the yield's results.
        if (hash != suspendedFunction)
        {
            lua_settop(thread, base);
            return 1;
        }
        resume = true;
        break;
    }
    // If the debug hook cannot be prepared, the arguments are dropped and the call still reports
    // 1.
    if (!LuaPrepareDebugHook(this))
    {
        lua_settop(thread, base);
        return 1;
    }
    if (!resume)
    {
        // Without a class name, no function can be looked up, and the call reports 0.
        if (!className)
        {
            lua_settop(thread, base);
            return 0;
        }
        if (!PushFunctionAndSelfRaw(name))
        {
            FunctionLookup lookup{className, name, actionContext.behaviour, false};
            if (LuaProtect(thread, &PushFunctionAndSelf, &lookup, 0, 2) != 0)
            {
                ReportError(false);
                lua_settop(thread, base);
                return 0;
            }
            // A function missing from the class gives 0 with the arguments dropped.
            if (!lookup.found)
            {
                lua_settop(thread, base);
                return 0;
            }
            KeepLookUpKeys(name);
        }
        // Stack before is args, function, self. After the first insert it reads self, args,
        // function; after the second, function, self, args. The extra slot for self is counted
        // below.
        lua_insert(thread, base + 1); // self, arguments, function
        lua_insert(thread, base + 1); // function, self, arguments
        ++n;
    }

    // These are kept for the game-pause update and, for nested calls, to restore which function a
    // yield belongs to.
    uint8_t previous = runState;
    uint32_t outerFunction = suspendedFunction;
    int status;
    {
        // Destruction goes in reverse order, so the budget and entry scopes end before the outer
        // active interpreter is put back.
        ActiveInterpreterScope scope(thread, this, machine->activeKeyRef);
        runState = LUA_RUN_RUNNING;
        suspendedFunction = hash;
        LuaEntryScope entry(&callNesting, actionContext.world);
        LuaGuardEntry budget(&machine->guard);
        // lua_resume cannot start a thread that is already running, so a nested call uses pcall on
        // it instead.
        status = nested ? lua_pcall(thread, n, LUA_MULTRET, 0) : lua_resume(thread, n);
    }
    // The callback runs on success and also on a yield, with the function's hash.
    if (done && (status == 0 || status == LUA_YIELD))
        done(hash, user);
    int result = HandleResult(status, nested, base);
    if (nested) // the outer call is still the one a yield would suspend
        suspendedFunction = outerFunction;
    LuaUpdateGamePause(this, previous == LUA_RUN_HALTED);
    return result;
}

int LuaScriptInstance::HandleResult(int status, bool nested, int base)
{
    int result = 1;
    if (status == LUA_YIELD)
    {
        // A debugger halt reached during the run takes precedence over being suspended.
        if (runState != LUA_RUN_HALTED)
            runState = LUA_RUN_SUSPENDED;
        lua_settop(thread, 0); // the yielded values; a resume brings new ones
    }
    else
    {
        haltLine = 0;
        // callNesting above zero means an outer entry is still running on this thread.
        runState = callNesting > 0 ? LUA_RUN_RUNNING : LUA_RUN_IDLE;
        suspendedFunction = 0;
        if (status != 0)
        {
            // A failed resume leaves a dead thread; a failed nested call was unwound by its pcall.
            ReportError(!nested, status == LUA_ERRMEM || machine->guard.spent == LUA_GUARD_MEMORY_SPENT);
            result = 0;
        }
        if (thread)
            lua_settop(thread, nested ? base : 0);
    }
    // A chunk deferred while the script was suspended runs once it is neither suspended nor
    // halted. It is detached first, so running it may defer a new chunk without freeing this one.
    if (deferredText && runState != LUA_RUN_SUSPENDED && runState != LUA_RUN_HALTED)
    {
        char* text = deferredText;
        int32_t length = deferredLength;
        deferredText = nullptr;
        deferredLength = 0;
        RunChunk(text, length, text);
        qkFree(text);
    }
    if (machine)
        machine->StepGarbageCollector();
    return result;
}

void LuaScriptInstance::ReportError(bool replaceThread, bool collect)
{
    errorFrame = qdGetFrameCounter();
    lua_State* main = machine->state;
    // The text is made on the main state: a thread that failed is dead and must not run metamethods.
    if (lua_gettop(thread) > 0)
        lua_xmove(thread, main, 1);
    else
        lua_pushliteral(main, "");
    const char* text = LuaValueToText(main, -1);

    lua_Debug ar;
    int line = -1;
    // The line comes from the innermost Lua frame; frames of C functions are passed over. Without
    // a Lua frame, the line stays −1 and the report has no line.
    for (int level = 0; lua_getstack(thread, level, &ar); ++level)
    {
        if (!lua_getinfo(thread, "nSlu", &ar))
            continue;
        if (ar.what && strcasecmp(ar.what, "Lua") == 0)
        {
            line = ar.currentline;
            break;
        }
    }
    const char* name = className ? className : Name();
    char report[kLuaReportMax];
    // snprintf cuts the report to kLuaReportMax.
    if (line >= 0)
        std::snprintf(report, sizeof report, "Lua script on '%s':(%d) %s\n", name, line, text);
    else
        std::snprintf(report, sizeof report, "Lua script on '%s': %s\n", name, text);
    AppendOutput("ERROR: ");
    AppendOutput(report);
    size_t length = std::strlen(report);
    if (length && report[length - 1] == '\n')
        report[length - 1] = 0; // the log line gets its own line end
    qkLogPrint(QK_LOG_WARNING, 0, QK_LOG_CHANNEL_ENGINE, "%s\n", report);
    lua_pop(main, 2);
    if (replaceThread)
        NewThread(collect); // stock Lua cannot unwind a dead thread: a fresh one takes its registry slot
}

int LuaScriptInstance::RunChunk(const char* text, int length, const char* chunkName)
{
    // Empty text succeeds without running; a negative length or null text fails.
    if (length == 0)
        return 1;
    if (!thread || !text || length < 0)
        return 0;
    if (runState != LUA_RUN_SUSPENDED && runState != LUA_RUN_HALTED && LuaPrepareDebugHook(this))
    {
        bool nested = runState == LUA_RUN_RUNNING;
        uint8_t previous = runState;
        uint32_t outerFunction = suspendedFunction;
        int top = lua_gettop(thread);
        size_t size = size_t(length);
        // A trailing terminator counted in the length is not loaded. For example, "x=1" given with
        // length 4 loads 3 bytes.
        if (text[size - 1] == 0)
            --size;
        int status;
        {
            ActiveInterpreterScope scope(thread, this, machine->activeKeyRef);
            if (LuaLoadText(thread, text, size, chunkName ? chunkName : text) != 0 ||
                (actionContext.behaviour &&
                 LuaProtect(thread, &SetSelfGlobal, actionContext.behaviour, 0, 0) != 0))
            {
                // A load or self-setting failure is reported, and the stack is put back to its top
                // before the chunk.
                ReportError(false);
                lua_settop(thread, top);
                return 0;
            }
            runState = LUA_RUN_RUNNING;
            lua_State* main = machine->state;
            {
                LuaEntryScope entry(&callNesting, actionContext.world);
                LuaGuardEntry budget(&machine->guard);
                status = nested ? lua_pcall(thread, 0, 0, 0) : lua_resume(thread, 0);
            }
            // After the run, self is set back to nil through the main state; a failure there only
            // drops its error.
            if (actionContext.behaviour && LuaProtect(main, &SetSelfGlobal, nullptr, 0, 0) != 0)
                lua_pop(main, 1);
        }
        int result = HandleResult(status, nested, top);
        if (nested)
            suspendedFunction = outerFunction;
        LuaUpdateGamePause(this, previous == LUA_RUN_HALTED);
        return result;
    }
    // Suspended or halted: the text runs when the current call ends (only the latest is kept).
    auto* copy = static_cast<char*>(qkAllocate(size_t(length) + 1, &desc, QK_KIND_RAW, 0, "Lua", 0));
    if (!copy)
        return 0;
    std::memcpy(copy, text, size_t(length));
    copy[length] = 0;
    FreeDeferred();
    deferredText = copy;
    deferredLength = length;
    return 1;
}

int LuaScriptInstance::RunText(const char* text, int length)
{
    if (!text)
        return 0;
    // A length below 1 means the text is measured, up to 1000000 bytes.
    if (length < 1)
        length = int(strnlen(text, 1000000));
    return RunChunk(text, length, text);
}

int LuaScriptInstance::Resume()
{
    // Nothing is resumed unless the script is suspended or halted; the result is then 1.
    if ((runState != LUA_RUN_SUSPENDED && runState != LUA_RUN_HALTED) || !thread ||
        !LuaPrepareDebugHook(this))
        return 1;
    uint8_t previous = runState;
    int status;
    {
        ActiveInterpreterScope scope(thread, this, machine->activeKeyRef);
        runState = LUA_RUN_RUNNING;
        LuaEntryScope entry(&callNesting, actionContext.world);
        LuaGuardEntry budget(&machine->guard);
        status = lua_resume(thread, 0);
    }
    int result = HandleResult(status, false, 0);
    LuaUpdateGamePause(this, previous == LUA_RUN_HALTED);
    return result;
}

int LuaScriptInstance::AdvanceWait(double now)
{
    double dt;
    // The first update, or one after a restart request, uses the frame's delta time rather than
    // the gap since an old clock value.
    if (waitClock == 0.0 || (flags & LUA_CTX_RESTART_WAIT))
    {
        dt = FrameDeltaTime;
        flags &= uint8_t(~LUA_CTX_RESTART_WAIT);
    }
    else
        dt = now - waitClock;
    remainingWait -= dt;
    waitClock = now;
    if (remainingWait > 0.0)
        return 0;
    // On completion, the pushed value is the time actually waited. For example, with 1.0
    // requested, 0.3 left and 0.5 passed, remaining becomes −0.2 and 1.2 is pushed.
    if (thread)
        lua_pushnumber(thread, requestedWait - remainingWait);
    requestedWait = 0.0;
    remainingWait = 0.0;
    return 1;
}

LuaScriptInstance* CreateLuaScriptInstance(AppGlobals* owner, const AllocDesc* allocation, const char* name)
{
    void* memory =
        qkAllocate(sizeof(InstanceBlock), allocation, QK_KIND_OBJECT, alignof(InstanceBlock), "Lua", 0);
    if (!memory)
        return nullptr;
    auto* block = static_cast<InstanceBlock*>(memory);
    // The block is linked at the tail before Init runs. The instance is returned whatever Init
    // gives, and a failed one has no thread.
    block->previous = sLastInstance;
    block->next = nullptr;
    new (&block->instance) LuaScriptInstance();
    (sLastInstance ? sLastInstance->next : sFirstInstance) = block;
    sLastInstance = block;
    block->instance.Init(name, owner, allocation);
    return &block->instance;
}

int DestroyLuaScriptInstance(LuaScriptInstance* instance)
{
    for (InstanceBlock* block = sFirstInstance; block; block = block->next)
    {
        if (&block->instance != instance)
            continue;
        (block->previous ? block->previous->next : sFirstInstance) = block->next;
        (block->next ? block->next->previous : sLastInstance) = block->previous;
        instance->Close();
        instance->~LuaScriptInstance();
        qkFree(block);
        return 1;
    }
    // An instance not in the list is deleted, and 0 is returned.
    delete instance; // not one of ours: made with new
    return 0;
}
