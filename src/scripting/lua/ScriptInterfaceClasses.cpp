// ReflectableInterface and ActionInterface as script classes: running actions and their text forms.
#include "scripting/lua/ScriptInterfaceClasses.h"

#include "registry/ActionTableRecord.h"
#include "registry/CFActionListEntry.h"
#include "scripting/lua/ActionInterface.h"
#include "scripting/lua/LuaBindingHelpers.h"
#include "scripting/lua/ScriptBinding.h"

#include <cstdio>

extern "C"
{
#include <lua.h>
}

using tarsktech::scripting::ActionInterface;
using tarsktech::scripting::ReflectableInterface;

namespace
{
constexpr ScriptParamSpec kAction{ScriptParam::Pointer, SCRIPT_TYPE_ACTION_INTERFACE,
                                  "tarsktech::scripting::ActionInterface *"};

int Run(lua_State*, const ScriptArgs& args)
{
    if (auto* action = static_cast<ActionInterface*>(args.object[0]))
        action->Run();
    return 0;
}

int ActionText(lua_State* state, const ScriptArgs& args)
{
    static char text[64];
    auto* action = static_cast<ActionInterface*>(args.object[0]);
    CFAction* held = action ? action->Action() : nullptr;
    if (!held)
        std::snprintf(text, sizeof text, "Action: NULL (missing?)");
    else
    {
        const char* name = held->m_record && held->m_record->name ? held->m_record->name : "Action";
        std::snprintf(text, sizeof text, "Action: %s", name);
    }
    lua_pushstring(state, text);
    return 1;
}

const ScriptSignature kRun{
    "tarsktech::scripting::ActionInterface::Run", "ActionInterface_Run", 1, {kAction}, Run};
const ScriptSignature kActionText{
    "tarsktech::scripting::ActionInterface::__str__", "ActionInterface___tostring", 1, {kAction}, ActionText};

// With the object and a table: TarskTech.RunAction; otherwise the generated Run.
int RunWithParams(lua_State* state)
{
    if (lua_gettop(state) == 2)
        return CallModuleLuaFunction(state, "TarskTech", "RunAction", 2, 2);
    return ScriptCall(state, kRun);
}

void DestroyReflectable(void* object)
{
    delete static_cast<ReflectableInterface*>(object);
}

void DestroyAction(void* object)
{
    delete static_cast<ActionInterface*>(object);
}

const ScriptMethod kNoMethods[] = {{nullptr, nullptr, nullptr}};
const ScriptMethod kActionMethods[] = {
    {"Run", &kRun, nullptr},
    {"__tostring", &kActionText, nullptr},
    {nullptr, nullptr, nullptr},
};

const ScriptClassDescriptor kReflectableClass{"ReflectableInterface",
                                              SCRIPT_TYPE_REFLECTABLE_INTERFACE,
                                              nullptr,
                                              DestroyReflectable,
                                              kNoMethods,
                                              nullptr,
                                              nullptr};
const ScriptClassDescriptor kActionClass{
    "ActionInterface", SCRIPT_TYPE_ACTION_INTERFACE, nullptr, DestroyAction, kActionMethods, nullptr,
    &kReflectableClass};
} // namespace

void RegisterInterfaceClasses(lua_State* state)
{
    ScriptRegisterClass(state, &kReflectableClass);
    ScriptRegisterClass(state, &kActionClass);
}

void InstallInterfaceExtras(lua_State* state)
{
    lua_getfield(state, LUA_REGISTRYINDEX, "SWIG");
    if (lua_istable(state, -1))
    {
        lua_getfield(state, -1, "ActionInterface");
        if (lua_istable(state, -1))
        {
            lua_pushcfunction(state, RunWithParams); // one function under both names
            lua_getfield(state, -2, ".fn");
            lua_pushvalue(state, -2);
            lua_setfield(state, -2, "Run");
            lua_pop(state, 1);
            lua_setfield(state, -2, "__call");
        }
        lua_pop(state, 1);
    }
    lua_pop(state, 1);
}

void PushAction(lua_State* state, LuaScriptContext* script, CFWorldNode* node, CFAction* action)
{
    if (!action)
    {
        lua_pushnil(state);
        return;
    }
    ScriptPush(state, new ActionInterface(script, node, action), SCRIPT_TYPE_ACTION_INTERFACE, true);
}
