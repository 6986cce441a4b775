// CFDataTable for scripts: the engine's data tables with their row count and rows as entity classes.
#pragma once

#include "world/CFDataTable.h"

#include <cstdint>

struct lua_State;

// Registers CFDataTable with its constructor in TarskTech.
void RegisterDataTableClass(lua_State* state);
// Pushes a new entity-class interface over row index (from 1), owned by the script; outside 1..count
// reports the range message through the binding error buffer (and pushes nothing).
int PushDataTableRow(lua_State* state, const CFDataTable& table, int32_t index);
