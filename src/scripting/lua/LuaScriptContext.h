// The common base of script contexts: the small-block allocator Lua runs on, the output buffer, the
// registry key of the running script and the text form of Lua values.
#pragma once

#include "behaviours/ActionContext.h"
#include "scripting/lua/LuaStateGuard.h"
#include "kernel/qkMemory.h"
#include "kernel/services/qkResourceTable.h"
#include "kernel/pools/ObjectPool.h"
#include "kernel/pools/UInt16Array.h"

#include <cstddef>
#include <cstdint>

struct lua_State;
class AppGlobals;
namespace tarsktech::scripting
{
class ActionInterface;
}
using tarsktech::scripting::ActionInterface;

constexpr int kLuaVMResourceType = 28;
constexpr uint32_t kLuaSmallBlockBytes = 36; // blocks up to this size come from the context's pool
constexpr uint32_t kLuaSmallEntryBytes = 40; // block, then u16 page and u16 slot
constexpr uint16_t kLuaSmallEntriesPerPage = 100;

enum : uint8_t
{
    LUA_RUN_IDLE = 0,
    LUA_RUN_RUNNING = 1,
    LUA_RUN_SUSPENDED = 2, // the thread yielded
    LUA_RUN_HALTED = 3,    // stopped by the debugger
};

enum : uint8_t
{
    LUA_CTX_SKIP_HOOK = 0x01,
    LUA_CTX_LIVE = 0x02,         // owns a thread
    LUA_CTX_RESTART_WAIT = 0x04, // the next update starts the wait clock afresh
    LUA_CTX_RESET = 0x08,        // reset requested
};

class LuaScriptContext;
using LuaResetCallback = int (*)(LuaScriptContext* context, void* user);

// The action context of a script: actions and conditions the script makes run with it.
class LuaActionContext : public ActionContext
{
  public:
    LuaScriptContext* owner = nullptr;
};

class LuaScriptContext
{
  public:
    LuaScriptContext();
    virtual ~LuaScriptContext();
    LuaScriptContext(const LuaScriptContext&) = delete;
    LuaScriptContext& operator=(const LuaScriptContext&) = delete;

    // Remembers desc (the default descriptor when null) for blocks past the small size. 1 on success.
    virtual int Init(const char* name, AppGlobals* owner, const AllocDesc* desc);
    // Releases the pool, the breakpoints and the output buffer.
    virtual void Close();
    virtual int Resume() { return 1; }
    virtual void RequestReset() { flags |= LUA_CTX_RESET; }
    virtual void SetResetCallback(LuaResetCallback callback, void* user);
    // Stores the action to run when the script is next woken; the base does not yield (0).
    virtual int RunActionAndYield(ActionInterface* action);
    virtual int16_t GetHaltLine() const { return haltLine; }
    virtual const char* GetClassTableName() const { return ""; }
    virtual const char* GetSourceName() const { return "No Source"; }
    virtual int EvaluateExpression(const char*, char*, int) { return 0; }
    virtual void SetVariable(const char*, const char*) {}
    virtual int CountLocals() { return 0; }
    virtual int GetLocal(int, char*, int, char*, int) { return 0; }
    virtual int CountMembers(const char*) { return 0; }
    virtual int GetMember(const char*, int, char*, int, char*, int) { return 0; }
    virtual int GetCallStackText(char*, int) { return 0; }
    virtual int RunText(const char*, int) { return 0; }
    // Copies the other context's behaviour, node and world (nothing for null).
    virtual void SetActionContext(const ActionContext* other);

    // The allocation function given to Lua; user is the context whose pool and heap serve the state.
    static void* Reallocate(void* user, void* block, size_t oldSize, size_t newSize);
    // Refuses growth past the guard's byte cap (Lua then raises its memory error).
    void* ReallocateBlock(void* block, size_t oldSize, size_t newSize);

    // Attaches a text buffer of capacity bytes (terminator included) for print and error reports; the
    // caller owns it. Null detaches.
    void SetOutputBuffer(char* buffer, uint16_t capacity);
    void AppendOutput(const char* text);
    const char* Name() const { return resource.displayName ? resource.displayName : ""; }

    QkResourceRecord resource; // type 28, so tools can list the contexts
    uint8_t runState = LUA_RUN_IDLE;
    uint8_t stepMode = 0;
    uint8_t flags = 0;
    UInt16Array breakpoints;
    int16_t haltLine = 0;
    uint32_t errorFrame = 0xFFFFFFFFu;
    AllocDesc desc;
    uint32_t blockCount = 0; // heap blocks held for Lua
    uint32_t byteTotal = 0;
    uint64_t allocatedSinceStep = 0; // bytes Lua asked for since the last paced collection step
    LuaActionContext actionContext;
    uint32_t suspendedFunction = 0;
    char* output = nullptr;
    uint16_t outputCapacity = 0;
    uint16_t outputLength = 0;
    ActionInterface* pendingAction = nullptr;
    LuaResetCallback resetCallback = nullptr;
    void* resetUser = nullptr;
    ObjectPool smallBlocks;
    LuaStateGuard guard; // of the state this context's allocator serves

  protected:
    void SetName(const char* name);

  private:
    void* ReallocateHeld(void* block, size_t oldSize, size_t newSize);
};

// The context stored under the registry key "ActiveLuaInterpreter", or null.
LuaScriptContext* GetActiveLuaInterpreter(lua_State* state);

// Makes a context the active interpreter for the scope and puts the previous one back at its end, so
// nested entries into scripts restore the outer script.
class ActiveInterpreterScope
{
  public:
    // keyRef: a registry reference to the key text (LuaAnchorActiveKey), which spares hashing the key on
    // every entry; LUA_NOREF (-2) looks the key up by its text.
    ActiveInterpreterScope(lua_State* state, LuaScriptContext* context, int keyRef = -2);
    ~ActiveInterpreterScope();
    ActiveInterpreterScope(const ActiveInterpreterScope&) = delete;
    ActiveInterpreterScope& operator=(const ActiveInterpreterScope&) = delete;

  private:
    void Store(void* value);

    lua_State* m_state;
    void* m_previous;
    int m_keyRef;
};

// Anchors the key text "ActiveLuaInterpreter" in the registry and gives its reference.
int LuaAnchorActiveKey(lua_State* state);

// Pushes the text form of the value at index (the "__tostring" result when it has one) and gives it. The
// metamethod runs protected and guarded: when it fails the text is kLuaErrorObjectText.
const char* LuaValueToText(lua_State* state, int index);
extern const char kLuaErrorObjectText[]; // "(error object)"
// The body of print (mode 0) and printout (mode 1): the arguments' text forms into the active
// interpreter's output buffer, blank-separated, with a line end.
int LuaPrint(lua_State* state, int mode);
