// The binding error buffer: work functions record an error that their generated wrapper raises in Lua.
#pragma once

// When condition is false: formats the message (at most 511 characters) and sets the error flag.
// Gives the condition. Main thread only, like all script work.
bool ScriptErrorCheck(bool condition, const char* format, ...) __attribute__((format(printf, 2, 3)));
void ClearScriptError();
// The message while the flag is set, else null.
const char* GetScriptError();
