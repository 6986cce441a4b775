// Where script entry meets the debugger; until it exists every entry may run and nothing pauses.
#pragma once

class LuaScriptInstance;

// True when the script may run now (the debugger may decline while halted).
bool LuaPrepareDebugHook(LuaScriptInstance* instance);
// After an entry: take or release the game pause the debugger holds (wasHalted: the state before).
void LuaUpdateGamePause(LuaScriptInstance* instance, bool wasHalted);
// Releases the pause a halt took (closing a halted script).
void LuaEndHalt(LuaScriptInstance* instance);
