// Debugger entry points with no debugger attached: running is always allowed.
#include "scripting/lua/LuaDebugHooks.h"

bool LuaPrepareDebugHook(LuaScriptInstance*)
{
    return true;
}

void LuaUpdateGamePause(LuaScriptInstance*, bool) {}

void LuaEndHalt(LuaScriptInstance*) {}
