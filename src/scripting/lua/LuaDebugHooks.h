// The script debugger's hook: breakpoints and step modes on a script's thread, and the game pause.
#pragma once

class LuaScriptInstance;
struct lua_Debug;

// Before every entry into a script thread: installs or removes the debug hook (the budget's count hook
// stays either way). False when the script must not run now (halted in step mode 1).
bool LuaPrepareDebugHook(LuaScriptInstance* instance);
// The hook body for one event of the instance's thread; may halt and yield it (line events only).
void LuaDebugHook(LuaScriptInstance* instance, lua_Debug* ar);
// After an entry: take or release the game pause a halted script holds ("LuaBreakpointPauseGame"),
// for instances with an owner (wasHalted: the state before).
void LuaUpdateGamePause(LuaScriptInstance* instance, bool wasHalted);
// Releases the pause a halt took (closing a halted script).
void LuaEndHalt(LuaScriptInstance* instance);
// A tool's instruction count: at least 1 adds count events every that many instructions.
void LuaSetDebugInstructionCount(int count);
// Halted scripts that currently pause the game.
int LuaDebugPauseCount();
