// The functions of the module table TarskTech: angle arithmetic, clamping, action runners, ray tests,
// overlay picking and the debug line.
#pragma once

struct lua_State;

void RegisterModuleFunctions(lua_State* state);
