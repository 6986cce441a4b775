// TarskTech's own functions, each a bound signature or a dispatcher over several.
#include "scripting/lua/ScriptModuleFunctions.h"

#include "kernel/qmInterpolation.h"
#include "scripting/lua/ActionInterface.h"
#include "scripting/lua/LuaScriptContext.h"
#include "scripting/lua/ScriptBinding.h"
#include "scripting/lua/ScriptVectorColour.h"

extern "C"
{
#include <lua.h>
}

namespace
{
constexpr float kPeriod = 6.2831855f;
constexpr ScriptParamSpec kFloatConst{ScriptParam::Number, -1, "float const"};
constexpr ScriptParamSpec kFloat{ScriptParam::Number, -1, "float"};
constexpr ScriptParamSpec kVector{ScriptParam::Value, SCRIPT_TYPE_VECTOR3, "tarsktech::Vector const"};
constexpr ScriptParamSpec kNode{ScriptParam::Pointer, SCRIPT_TYPE_WORLD_NODE, "CFWorldNode *"};
constexpr ScriptParamSpec kText{ScriptParam::Text, -1, "char *"};

float F(const ScriptArgs& args, int i)
{
    return float(args.number[i]);
}

int Number(lua_State* state, float value)
{
    lua_pushnumber(state, lua_Number(value));
    return 1;
}

int AngleDelta(lua_State* s, const ScriptArgs& a)
{
    return Number(s, qmFindShortestAngleSigned(F(a, 0), F(a, 1), kPeriod));
}
int AngleSlerp(lua_State* s, const ScriptArgs& a)
{
    return Number(s, qmAngleSlerp(F(a, 0), F(a, 1), F(a, 2)));
}
int AngleSlerpAtFixedSpeed4(lua_State* s, const ScriptArgs& a)
{
    return Number(s, qmAngleSlerpAtFixedSpeed(F(a, 0), F(a, 1), F(a, 2), F(a, 3)));
}
int AngleSlerpAtFixedSpeed3(lua_State* s, const ScriptArgs& a)
{
    return Number(s, qmAngleSlerpAtFixedSpeed(F(a, 0), F(a, 1), F(a, 2), 1.0f));
}
// At or above the maximum gives the maximum first, so a minimum above the maximum loses.
int Clamp(lua_State* s, const ScriptArgs& a)
{
    const float value = F(a, 0), minimum = F(a, 1), maximum = F(a, 2);
    return Number(s, value >= maximum ? maximum : (value <= minimum ? minimum : value));
}
int DrawNothing(lua_State*, const ScriptArgs&)
{
    return 0;
}
int ActionRunner(lua_State* s, const ScriptArgs& a)
{
    auto* node = static_cast<CFWorldNode*>(a.object[0]);
    auto* runner = new tarsktech::scripting::ActionInterface(GetActiveLuaInterpreter(s), node, a.text[1]);
    ScriptPush(s, runner, SCRIPT_TYPE_ACTION_INTERFACE, true);
    return 1;
}

int FunctionTester(lua_State* s, const ScriptArgs& a)
{
    auto* node = static_cast<CFWorldNode*>(a.object[0]);
    auto* tester = new tarsktech::scripting::FunctionInterface(GetActiveLuaInterpreter(s), node, a.text[1]);
    ScriptPush(s, tester, SCRIPT_TYPE_FUNCTION_INTERFACE, true);
    return 1;
}

const ScriptSignature kAngleDelta{
    "qmFindShortestAngleSigned", "AngleDelta", 2, {kFloatConst, kFloatConst}, AngleDelta};
const ScriptSignature kAngleSlerp{
    "qmAngleSlerp", "AngleSlerp", 3, {kFloatConst, kFloatConst, kFloat}, AngleSlerp};
const ScriptSignature kFixedSpeed4{"qmAngleSlerpAtFixedSpeed",
                                   "AngleSlerpAtFixedSpeed",
                                   4,
                                   {kFloatConst, kFloatConst, kFloat, kFloat},
                                   AngleSlerpAtFixedSpeed4};
const ScriptSignature kFixedSpeed3{"qmAngleSlerpAtFixedSpeed",
                                   "AngleSlerpAtFixedSpeed",
                                   3,
                                   {kFloatConst, kFloatConst, kFloat},
                                   AngleSlerpAtFixedSpeed3};
const ScriptSignature kClamp{"qmBoundF", "Clamp", 3, {kFloatConst, kFloatConst, kFloat}, Clamp};
const ScriptSignature kDrawLine3{
    "DebugDrawLine", "DebugDrawLine", 3, {kVector, kVector, kFloatConst}, DrawNothing};
const ScriptSignature kDrawLine2{"DebugDrawLine", "DebugDrawLine", 2, {kVector, kVector}, DrawNothing};
const ScriptSignature kActionRunner{"ActionRunner", "ActionRunner", 2, {kNode, kText}, ActionRunner};
const ScriptSignature kFunctionTester{"FunctionTester", "FunctionTester", 2, {kNode, kText}, FunctionTester};

int DispatchFixedSpeed(lua_State* s)
{
    static const ScriptSignature* const candidates[] = {&kFixedSpeed4, &kFixedSpeed3};
    static const char* const prototypes[] = {"qmAngleSlerpAtFixedSpeed(float const,float const,float,float)",
                                             "qmAngleSlerpAtFixedSpeed(float const,float const,float)",
                                             nullptr};
    return ScriptDispatch(s, candidates, 2, "AngleSlerpAtFixedSpeed", prototypes);
}

int DispatchDrawLine(lua_State* s)
{
    static const ScriptSignature* const candidates[] = {&kDrawLine3, &kDrawLine2};
    static const char* const prototypes[] = {
        "DebugDrawLine(tarsktech::Vector const,tarsktech::Vector const,float const)",
        "DebugDrawLine(tarsktech::Vector const,tarsktech::Vector const)", nullptr};
    return ScriptDispatch(s, candidates, 2, "DebugDrawLine", prototypes);
}

void SetSignature(lua_State* state, const char* name, const ScriptSignature* signature)
{
    lua_pushstring(state, name);
    ScriptPushSignature(state, signature);
    lua_rawset(state, -3);
}

void SetFunction(lua_State* state, const char* name, lua_CFunction function)
{
    lua_pushstring(state, name);
    lua_pushcfunction(state, function);
    lua_rawset(state, -3);
}
} // namespace

void RegisterModuleFunctions(lua_State* state)
{
    lua_getglobal(state, "TarskTech");
    if (!lua_istable(state, -1))
    {
        lua_pop(state, 1);
        return;
    }
    SetSignature(state, "AngleDelta", &kAngleDelta);
    SetSignature(state, "AngleSlerp", &kAngleSlerp);
    SetFunction(state, "AngleSlerpAtFixedSpeed", DispatchFixedSpeed);
    SetSignature(state, "Clamp", &kClamp);
    SetSignature(state, "ActionRunner", &kActionRunner);
    SetSignature(state, "FunctionTester", &kFunctionTester);
    SetFunction(state, "DebugDrawLine", DispatchDrawLine);
    lua_pop(state, 1);
}
