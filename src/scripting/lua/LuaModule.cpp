// The Lua module's tables and resource handlers.
#include "scripting/lua/LuaModule.h"

#include "kernel/services/qkResourceTable.h"
#include "registry/ActionRegistry.h"
#include "registry/ActionTableRecord.h"
#include "scripting/lua/BehaviourLua.h"
#include "scripting/lua/LuaEventActions.h"
#include "scripting/lua/LuaScriptRecord.h"
#include "scripting/lua/ScriptObjectParam.h"

namespace
{
// The registry keeps the tables: they live for the program. Handlers and creators come with the Lua
// actions themselves (set when the module registers).
ActionTableRecord sConditions[1] = {{nullptr, 0, nullptr, nullptr}};
ActionTableRecord sActions[3] = {
    {nullptr, 0, nullptr, nullptr},
    {nullptr, 0, nullptr, "faLuaFunction"},
    {nullptr, 0, nullptr, "faRegisterEventResponseLua"},
};
} // namespace

void RegisterLuaModule()
{
    sActions[1] = LuaFunctionActionRecord();
    sActions[2] = RegisterEventResponseLuaRecord();
    RegisterConditionTable(kLuaModuleGroup, 1, sConditions);
    RegisterActionTable(kLuaModuleGroup, 3, sActions);
    tarsktech::lua::RegisterBehaviourLua();
    InstallScriptObjectParam();
    qkSetResourceLoadHandler(kLuaScriptType, LoadLuaScript);
    qkSetResourceReleaseHandler(kLuaScriptType, ReleaseLuaScript);
}

void UnregisterLuaModuleHandlers()
{
    qkSetResourceLoadHandler(kLuaScriptType, nullptr);
    qkSetResourceReleaseHandler(kLuaScriptType, nullptr);
}
