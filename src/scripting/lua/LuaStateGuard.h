// The limits every script state runs under: a panic line, an instruction budget for each entry from the
// engine, a byte cap, protected native bodies, and catchers that cannot swallow a spent budget.
#pragma once

#include <cstddef>
#include <cstdint>

struct lua_State;

constexpr uint64_t kLuaInstructionBudget = 10000000;  // VM instructions one entry from the engine may run
constexpr int kLuaHookInterval = 1000;                // instructions between two looks at the budget
constexpr size_t kLuaStateByteCap = size_t(64) << 20; // bytes one state may hold while a script runs
// Above the cap, outside script entries only: room for the engine's report of a script that hit the cap.
constexpr size_t kLuaEngineReserve = size_t(1) << 20;

enum : uint8_t
{
    LUA_GUARD_OPEN = 0,
    LUA_GUARD_BUDGET_SPENT = 1, // the entry ran out of instructions
    LUA_GUARD_MEMORY_SPENT = 2, // the entry reached the byte cap
};

// Per state; the allocator's owner keeps it and the state's registry points at it.
struct LuaStateGuard
{
    // Whether a block of had bytes (0: a new block) may become want bytes. A refusal inside a script
    // entry spends the entry.
    bool MayGrow(size_t had, size_t want);
    // Counts a reallocation that took place.
    void Account(size_t had, size_t now) { bytes = bytes - had + now; }

    // The limits; kept per state so a harness can run the same checks smaller.
    uint64_t instructionBudget = kLuaInstructionBudget;
    size_t byteCap = kLuaStateByteCap;

    size_t bytes = 0; // what Lua holds
    uint64_t instructions = 0;
    int32_t entries = 0; // script entries open
    uint8_t spent = LUA_GUARD_OPEN;
    int protectRef = -2; // registry reference of the native trampoline LuaProtect calls
};

// Sets the panic line, points the registry at guard, sets the count hook (threads made later inherit
// it), and replaces pcall, xpcall and coroutine.resume with catchers that raise a spent entry's error
// again. Run protected, after the base library is open.
void LuaInstallStateGuard(lua_State* state, LuaStateGuard* guard);
// The guard of a state, or null.
LuaStateGuard* LuaFindStateGuard(lua_State* state);
// The guard's look at the budget, for a hook that stands in for the guard's on a thread (it raises when
// the entry is spent). Call on count events.
void LuaGuardCountEvent(lua_State* state);
// Puts the guard's own count hook back on a thread.
void LuaRestoreGuardHook(lua_State* thread);

// One entry from the engine into script code: the outermost starts a fresh budget.
class LuaGuardEntry
{
  public:
    explicit LuaGuardEntry(LuaStateGuard* guard);
    ~LuaGuardEntry();
    LuaGuardEntry(const LuaGuardEntry&) = delete;
    LuaGuardEntry& operator=(const LuaGuardEntry&) = delete;

  private:
    LuaStateGuard* m_guard;
};

// A native body run protected: it finds its args arguments at 1..args and gives the count of results it
// pushed, as a lua_CFunction does.
using LuaProtectedBody = int (*)(lua_State* state, void* user);
// Runs body protected as one guarded entry: args values on top of state are its arguments; results
// values are left in their place (missing ones nil). 0 on success, else Lua's status with the error
// value on top instead.
int LuaProtect(lua_State* state, LuaProtectedBody body, void* user, int args, int results);
