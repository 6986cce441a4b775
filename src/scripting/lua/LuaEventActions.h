// The event actions of the script modules: their table records.
#pragma once

#include "registry/ActionTableRecord.h"

// faTriggerEvent and faRegisterEventResponse, with an empty condition table (the event module's group).
void RegisterEventModuleTables();
// faLuaFunction and faRegisterEventResponseLua, for the Lua module's table.
ActionTableRecord LuaFunctionActionRecord();
ActionTableRecord RegisterEventResponseLuaRecord();
