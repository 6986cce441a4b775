// The script debugger's hook: breakpoints, the step modes, halting a script's thread, and the game
// pause a halted script holds.
#include "scripting/lua/LuaDebugHooks.h"

#include "app/Application.h"
#include "app/ConfigStore.h"
#include "app/ModeStack.h"
#include "kernel/services/qkLog.h"
#include "scripting/lua/LuaScriptInstance.h"
#include "scripting/lua/LuaStateGuard.h"

#include <cstring>
#include <strings.h>

extern "C"
{
#include <lua.h>
}

namespace
{
int sDebugInstructionCount = 0; // 0: no count events of the debugger's own
int sDebugPauseCount = 0;       // halted scripts that pause the game
constexpr uint32_t kDebugPauseGroup = 2;

// The class table's name within the first ten characters of the chunk name, without case.
bool DebugEventOfScript(const LuaScriptInstance* instance, const lua_Debug* ar)
{
    const char* name = instance->className;
    if (!name || !*name || !ar->source)
        return false;
    const size_t length = std::strlen(name);
    const size_t sourceLength = std::strlen(ar->source);
    for (size_t at = 0; at < 10 && at + length <= sourceLength; ++at)
        if (strncasecmp(ar->source + at, name, length) == 0)
            return true;
    return false;
}

// Halts the script at the event's line and logs where; the caller yields at once.
void DebugHalt(lua_State* thread, LuaScriptInstance* instance, lua_Debug* ar)
{
    instance->runState = LUA_RUN_HALTED;
    instance->stepMode = 1;
    lua_getinfo(thread, "nSlu", ar);
    const int line = ar->currentline < 0 ? 0 : ar->currentline;
    instance->haltLine = int16_t(line);
    qkLogPrint(QK_LOG_PLAIN, 0, QK_LOG_CHANNEL_ENGINE,
               "Lua Script on '%s' halted for debugging at line %d in function '%s'\n",
               instance->actionContext.node ? "" : "NULL", line, ar->name ? ar->name : "Unknown");
}

void DebugHookFunction(lua_State* thread, lua_Debug* ar)
{
    if (ar->event == LUA_HOOKCOUNT)
    {
        LuaGuardCountEvent(thread); // the budget still holds while the debugger's hook stands
        return;
    }
    auto* instance = dynamic_cast<LuaScriptInstance*>(GetActiveLuaInterpreter(thread));
    if (instance && instance->thread == thread)
        LuaDebugHook(instance, ar);
}

void DebugSetGamePause(bool on)
{
    if (ModeStack* stack = GetApplicationModeStack())
        stack->SetPausedGroups(on, kDebugPauseGroup);
}
} // namespace

bool LuaPrepareDebugHook(LuaScriptInstance* instance)
{
    if (!instance || !instance->thread)
        return true;
    if (instance->stepMode == 1 && instance->runState == LUA_RUN_HALTED)
    {
        instance->flags |= LUA_CTX_RESTART_WAIT;
        return false; // stays halted until a tool lets it go
    }
    if (instance->stepMode != 0 || instance->breakpoints.Size() > 0)
        lua_sethook(instance->thread, DebugHookFunction,
                    LUA_MASKCALL | LUA_MASKRET | LUA_MASKLINE | LUA_MASKCOUNT,
                    sDebugInstructionCount >= 1 ? sDebugInstructionCount : kLuaHookInterval);
    else
        LuaRestoreGuardHook(instance->thread); // only the budget's own hook
    return true;
}

void LuaDebugHook(LuaScriptInstance* instance, lua_Debug* ar)
{
    lua_State* thread = instance->thread;
    lua_getinfo(thread, "Sl", ar);
    const uint8_t mode = instance->stepMode;
    if (mode == 3 || mode == 4)
    {
        if (ar->event == LUA_HOOKCALL)
            ++instance->stepDepth;
        else if (ar->event == LUA_HOOKRET || ar->event == LUA_HOOKTAILRET)
            --instance->stepDepth;
    }
    else
        instance->stepDepth = 0;
    const bool own = DebugEventOfScript(instance, ar);
    // Only line events may yield a thread from its hook.
    const bool lineEvent = ar->event == LUA_HOOKLINE;

    if (instance->flags & LUA_CTX_SKIP_HOOK)
        instance->flags &= uint8_t(~LUA_CTX_SKIP_HOOK);
    else if (own && lineEvent && (mode == 0 || mode == 3 || mode == 4) && ar->currentline > 0 &&
             instance->breakpoints.Contains(uint16_t(ar->currentline)))
    {
        if (ar->currentline == instance->haltLine)
            return;
        DebugHalt(thread, instance, ar);
        instance->flags |= LUA_CTX_SKIP_HOOK;
        lua_yield(thread, 0);
        return;
    }

    switch (mode)
    {
    case 1:
        if (lineEvent && own)
        {
            DebugHalt(thread, instance, ar);
            lua_yield(thread, 0);
        }
        return;
    case 2:
        if (lineEvent)
            instance->stepMode = 1;
        return;
    case 3:
        if (!lineEvent || ar->currentline == -1 || instance->stepDepth > 0)
            return;
        if (own && ar->currentline == instance->haltLine)
            return;
        if (own)
        {
            DebugHalt(thread, instance, ar);
            instance->stepDepth = 0;
            lua_yield(thread, 0);
        }
        else
            instance->stepMode = 1;
        return;
    case 4:
        if (instance->stepDepth < 0)
            instance->stepMode = 1;
        return;
    default:
        return;
    }
}

void LuaUpdateGamePause(LuaScriptInstance* instance, bool wasHalted)
{
    if (!instance || !instance->owner)
        return;
    const bool halted = instance->runState == LUA_RUN_HALTED;
    // Most entries neither halt nor end a halt: the option is read only when one does.
    if (halted == wasHalted || ConfigStore::GetInt("LuaBreakpointPauseGame", "LuaPauseGame", 0) == 0)
        return;
    if (halted && !wasHalted)
    {
        if (sDebugPauseCount++ == 0)
            DebugSetGamePause(true);
    }
    else if (!halted && wasHalted && sDebugPauseCount > 0)
    {
        if (--sDebugPauseCount == 0)
            DebugSetGamePause(false);
    }
}

void LuaEndHalt(LuaScriptInstance* instance)
{
    LuaUpdateGamePause(instance, true);
}

void LuaSetDebugInstructionCount(int count)
{
    sDebugInstructionCount = count;
}

int LuaDebugPauseCount()
{
    return sDebugPauseCount;
}
