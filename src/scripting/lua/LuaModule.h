// Registration of the Lua module with the engine, once at start-up from the game's class registration.
#pragma once

#include <cstdint>

constexpr uint32_t kLuaModuleGroup = 0x24D55A5E; // action and condition group of the module

// The module's condition table (its null record only) and action table ("faLuaFunction",
// "faRegisterEventResponseLua"), the script behaviour class, and the load and release handlers of
// LuaScript resources.
void RegisterLuaModule();
// Puts the kernel's handlers of type 27 back (tests and shut-down).
void UnregisterLuaModuleHandlers();
