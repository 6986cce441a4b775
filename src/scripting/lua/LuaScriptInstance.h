// One running script: a thread of the shared state, its class table and self table, calls that may
// yield and resume, waits measured in world time, errors and resets.
#pragma once

#include "scripting/lua/LuaScriptContext.h"

class LuaVirtualMachine;

// Runs while a call's results are still on the thread (name hash of the function called).
using LuaCallDone = void (*)(uint32_t nameHash, void* user);

constexpr int kLuaReportMax = 200; // bytes of an error report

class LuaScriptInstance : public LuaScriptContext
{
  public:
    LuaScriptInstance();
    ~LuaScriptInstance() override;

    // Finds or creates the owner's shared state and a thread in it. 0 when the state could not be had
    // (the instance then stays idle and every call fails).
    int Init(const char* name, AppGlobals* owner, const AllocDesc* allocation) override;
    void Close() override;
    int Resume() override;
    void RequestReset() override;
    // Stores the action and yields the thread; call only from a native function the script called, and
    // give its result back to Lua.
    int RunActionAndYield(ActionInterface* action) override;
    const char* GetClassTableName() const override { return className ? className : ""; }
    const char* GetSourceName() const override { return source ? source : ""; }
    // length below 1: the text's own length (at most 1000000).
    int RunText(const char* text, int length) override;

    // Debugger queries: inside the thread of a halted or suspended script (its halted function's
    // locals), else directly on the thread. Paths and literals only; nothing is compiled.
    int EvaluateExpression(const char* expression, char* buffer, int size) override;
    void SetVariable(const char* name, const char* value) override;
    int CountLocals() override;
    int GetLocal(int index, char* name, int nameSize, char* value, int valueSize) override;
    int CountMembers(const char* expression) override;
    int GetMember(const char* expression, int index, char* key, int keySize, char* value,
                  int valueSize) override;
    int GetCallStackText(char* buffer, int size) override;

    bool HasFunction(const char* name);
    // Calls or resumes the named function of the class table; its argCount arguments are already on
    // the thread. 1 on success (a dropped call of another function while suspended counts as one).
    int CallFunction(const char* name, int argCount, LuaCallDone done = nullptr, void* user = nullptr);
    // Runs text (length may count a final terminator) as a chunk; deferred while suspended or halted.
    int RunChunk(const char* text, int length, const char* chunkName);
    // Ensures the registry/global class table of that name; leaves it on the thread when keep is set (nil
    // after an error, which is reported).
    void EnsureClassTable(const char* name, bool keep);
    // The class table of that name on top of state, made (global, registry, WorldNode methods) when new.
    // Unprotected: call inside LuaProtect.
    static void BuildClassTable(lua_State* state, const char* name);
    // The self table with its node, entity class and class table, unprotected (SetUpNodeSelf protects it).
    void BuildSelfTable();
    // Builds the behaviour's self table anew (only the class table without a behaviour).
    void SetUpNodeSelf();
    // 1 (elapsed seconds pushed) when the script is due at world time now.
    int AdvanceWait(double now);
    // Sets the class table name and source text (neither copied).
    void SetScriptSource(const char* name, const char* text);

    lua_State* Thread() const { return thread; }
    LuaVirtualMachine* Machine() const { return machine; }

    LuaVirtualMachine* machine = nullptr;
    lua_State* thread = nullptr;
    const char* className = nullptr;
    const char* source = nullptr;
    int16_t stepDepth = 0;
    double waitClock = 0.0;
    double requestedWait = 0.0;
    double remainingWait = 0.0;
    char* deferredText = nullptr;
    int32_t deferredLength = 0;
    AppGlobals* owner = nullptr;
    int32_t callNesting = 0;

  private:
    // Reports the error on top of the thread; a failed outer entry also gets a fresh thread (collect:
    // after a full collection, when the state reached its byte cap).
    void ReportError(bool replaceThread, bool collect = false);
    void NewThread(bool collect = false);
    // After an entry: state, report, deferred text, GC step. 1 on success.
    int HandleResult(int status, bool nested, int base);
    void PerformReset();
    void FreeDeferred();
    // Runs the pending debugger query (LuaDebugQueries); false when its resume failed.
    bool RunDebugQuery(bool reportsError);
    uint32_t HashOfName(const char* name); // the name hash, kept for the last name called
    // The function and self of a new call read raw through the registry's copies of the two names: no
    // metamethod and no allocation, so nothing can raise. False, the stack untouched, when a copy is
    // missing or a read misses; the protected look-up then decides.
    bool PushFunctionAndSelfRaw(const char* name);
    // After a protected look-up found the function: the registry keeps the two names for the raw one.
    void KeepLookUpKeys(const char* name);
    bool LookUpKeysHold(const char* name) const;
    void DropLookUpKeys();

    char m_lastName[32] = {};
    uint32_t m_lastHash = 0;
    // Registry references (-2: none) of the class table name and the last function name looked up, and
    // their texts (empty: not usable).
    char m_classKeyText[32] = {};
    char m_nameKeyText[32] = {};
    int m_classKeyRef = -2;
    int m_nameKeyRef = -2;
};

// Instances made here are in one global list, which destroy searches.
LuaScriptInstance* CreateLuaScriptInstance(AppGlobals* owner, const AllocDesc* allocation, const char* name);
// 1 when the instance was in the list (closed, destroyed and freed); else an instance given is
// destroyed through its destructor and the result is 0.
int DestroyLuaScriptInstance(LuaScriptInstance* instance);
