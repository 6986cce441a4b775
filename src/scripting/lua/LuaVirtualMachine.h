// The one Lua state shared by the scripts of an owner: its libraries, print, and GC pacing.
#pragma once

#include "scripting/lua/LuaScriptContext.h"

class LuaVirtualMachine : public LuaScriptContext
{
  public:
    LuaVirtualMachine();
    ~LuaVirtualMachine() override;

    int Init(const char* name, AppGlobals* owner, const AllocDesc* allocation) override
    {
        return Open(name, owner, allocation);
    }
    void Close() override;

    // Creates the state on this context's allocator with the base (and coroutine), string, math and
    // table libraries, the guard, print and printout, then the script interface. 0 (error frame set, a
    // warning logged when the set-up failed) on failure.
    int Open(const char* name, AppGlobals* owner, const AllocDesc* allocation);
    // Called after every script call or resume: one incremental step every 50 to 100 calls. A step
    // falls due but is passed over when the last one finished its cycle and Lua has allocated nothing
    // since: the heap cannot have grown, and on a small heap every step is a whole cycle.
    void StepGarbageCollector();

    lua_State* state = nullptr;
    uint16_t gcCountdown;
    int32_t refCount = 1;  // script contexts sharing the state
    bool cycleOpen = true; // the last step left a collection cycle unfinished
    uint32_t stepsRun = 0; // paced steps taken
    int activeKeyRef = -2; // registry reference of the active-interpreter key text

  private:
    static int OpenState(lua_State* state); // the set-up, run protected (the machine is argument 1)
};

// The owner-map key under which an owner keeps its shared state.
const void* LuaVirtualMachineKey();
// Sharing through an owner: the state in the owner's map (its count raised), else a new one opened as
// "Global Lua Virtual Machine" and stored there. Without an owner a state of its own. Null when the
// heap refused; a state that failed to open is still given (its state pointer is null).
LuaVirtualMachine* AcquireLuaVirtualMachine(AppGlobals* owner, const AllocDesc* allocation);
// Drops one use; the last destroys the state and clears the owner's entry.
void ReleaseLuaVirtualMachine(LuaVirtualMachine* machine, AppGlobals* owner);

// Loads text (at most 100000 characters, never a precompiled chunk) as a chunk named chunkName and calls
// it, guarded, under the allocation category "Lua"; errors are dropped. 1 when it ran.
int RunScriptText(lua_State* state, const char* text, const char* chunkName);
