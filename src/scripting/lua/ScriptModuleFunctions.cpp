// TarskTech's own functions, each a bound signature or a dispatcher over several.
#include "scripting/lua/ScriptModuleFunctions.h"

#include "kernel/qmInterpolation.h"
#include "scripting/lua/ReflectableInterface.h"
#include "scripting/lua/LuaScriptContext.h"
#include "scripting/lua/ScriptBinding.h"
#include "scripting/lua/LuaBindingHelpers.h"
#include "scripting/lua/ScriptOverlayPick.h"
#include "scripting/lua/ScriptRayTest.h"
#include "scripting/lua/ScriptVectorColour.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"

extern "C"
{
#include <lua.h>
}

namespace
{
// The period passed to qmFindShortestAngleSigned by AngleDelta; it is 2π in single precision, one
// full turn in radians.
constexpr float kAnglePeriod = 6.2831855f;
// Each spec gives the kind of Lua argument, a script type id (-1 where the kind needs none) and
// the C type as text. The texts match the ones the dispatchers below spell out in their prototype
// lists.
constexpr ScriptParamSpec kModuleFloatConst{ScriptParam::Number, -1, "float const"};
constexpr ScriptParamSpec kModuleFloat{ScriptParam::Number, -1, "float"};
constexpr ScriptParamSpec kModuleVector{ScriptParam::Value, SCRIPT_TYPE_VECTOR3, "tarsktech::Vector const"};
constexpr ScriptParamSpec kModuleNode{ScriptParam::Pointer, SCRIPT_TYPE_WORLD_NODE, "CFWorldNode *"};
constexpr ScriptParamSpec kModuleText{ScriptParam::Text, -1, "char *"};

// The converted number in slot i, narrowed to the float precision that the qm angle functions and
// Clamp work in.
float ModuleFloatArg(const ScriptArgs& args, int i)
{
    return float(args.number[i]);
}

// Every numeric wrapper ends here, so each of them returns exactly one Lua result.
int PushModuleNumber(lua_State* state, float value)
{
    lua_pushnumber(state, lua_Number(value));
    return 1;
}

int AngleDelta(lua_State* s, const ScriptArgs& a)
{
    // Slots 0 and 1 are the two angles, and kAnglePeriod is the period they wrap at.
    return PushModuleNumber(
        s, qmFindShortestAngleSigned(ModuleFloatArg(a, 0), ModuleFloatArg(a, 1), kAnglePeriod));
}
int AngleSlerp(lua_State* s, const ScriptArgs& a)
{
    return PushModuleNumber(s,
                            qmAngleSlerp(ModuleFloatArg(a, 0), ModuleFloatArg(a, 1), ModuleFloatArg(a, 2)));
}
int AngleSlerpAtFixedSpeed4(lua_State* s, const ScriptArgs& a)
{
    return PushModuleNumber(s, qmAngleSlerpAtFixedSpeed(ModuleFloatArg(a, 0), ModuleFloatArg(a, 1),
                                                        ModuleFloatArg(a, 2), ModuleFloatArg(a, 3)));
}
int AngleSlerpAtFixedSpeed3(lua_State* s, const ScriptArgs& a)
{
    // The three-argument form is the four-argument call with 1.0f supplied as the last argument.
    return PushModuleNumber(
        s, qmAngleSlerpAtFixedSpeed(ModuleFloatArg(a, 0), ModuleFloatArg(a, 1), ModuleFloatArg(a, 2), 1.0f));
}
// At or above the maximum gives the maximum first, so a minimum above the maximum loses.
int Clamp(lua_State* s, const ScriptArgs& a)
{
    const float value = ModuleFloatArg(a, 0), minimum = ModuleFloatArg(a, 1), maximum = ModuleFloatArg(a, 2);
    // Clamp(12, 0, 10) gives 10, Clamp(-3, 0, 10) gives 0 and Clamp(5, 0, 10) gives 5. With
    // crossed bounds, Clamp(5, 8, 4) takes the first test and gives 4.
    return PushModuleNumber(s, value >= maximum ? maximum : (value <= minimum ? minimum : value));
}
// Both DebugDrawLine signatures bind to this handler. It takes the converted arguments, draws
// nothing and returns no Lua results.
int DrawNothing(lua_State*, const ScriptArgs&)
{
    return 0;
}
int ActionRunner(lua_State* s, const ScriptArgs& a)
{
    auto* node = static_cast<CFWorldNode*>(a.object[0]);
    // The runner gets the interpreter that is running the call, the node from slot 0 and the text
    // from slot 1.
    auto* runner = new tarsktech::scripting::ActionInterface(GetActiveLuaInterpreter(s), node, a.text[1]);
    // The object is pushed with the final flag true, the same as every interface object and the
    // new node made in these bindings.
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

// Shared by the four entity-class functions, which differ only in the EntityClassInterface factory
// they call.
int PushInterface(lua_State* s, tarsktech::scripting::EntityClassInterface* made)
{
    ScriptPush(s, made, SCRIPT_TYPE_ENTITY_CLASS_INTERFACE, true);
    return 1;
}
int NodeEntityClass(lua_State* s, const ScriptArgs& a)
{
    using tarsktech::scripting::EntityClassInterface;
    return PushInterface(
        s, EntityClassInterface::OfNode(GetActiveLuaInterpreter(s), static_cast<CFWorldNode*>(a.object[0])));
}
int NodeScriptEntityClass(lua_State* s, const ScriptArgs& a)
{
    using tarsktech::scripting::EntityClassInterface;
    // Kind 33 is also the kind GetScript in the node class uses for a node's first script
    // behaviour.
    return PushInterface(s, EntityClassInterface::OfBehaviourKind(
                                GetActiveLuaInterpreter(s), static_cast<CFWorldNode*>(a.object[0]), 33));
}
int BehaviourEntityClass(lua_State* s, const ScriptArgs&)
{
    using tarsktech::scripting::EntityClassInterface;
    // This form takes no arguments, so the factory gets neither a script nor a node.
    return PushInterface(s, EntityClassInterface::OfBehaviour(GetActiveLuaInterpreter(s), nullptr, nullptr));
}
int Event(lua_State* s, const ScriptArgs& a)
{
    using tarsktech::scripting::EntityClassInterface;
    return PushInterface(s, EntityClassInterface::OfClassName(GetActiveLuaInterpreter(s),
                                                              static_cast<CFWorldNode*>(a.object[0]),
                                                              a.text[1]));
}

// The node of that name in the given node's world, borrowed; nil when there is none.
int FindNode(lua_State* s, const ScriptArgs& a)
{
    auto* node = static_cast<CFWorldNode*>(a.object[0]);
    // A node without a page has no world to search, so the lookup yields nil instead of calling
    // World().
    CFMode_World* world = node && node->data ? node->World() : nullptr;
    // A null name also gives nil. The 0 passed to FindNodeByName is forwarded unchanged.
    PushNode(s, world && a.text[1] ? world->FindNodeByName(a.text[1], 0) : nullptr);
    return 1;
}

// The ray tests convert both vectors by value; an absent radius is 0 (a ray).
int ModuleRayTest(lua_State* s, const ScriptArgs& a, bool nearestOnly, float radius)
{
    // Slots 0 and 1 hold the converted vectors. Only their components are read here.
    const auto* from = static_cast<const tarsktech::maths::Vector3*>(a.object[0]);
    const auto* to = static_cast<const tarsktech::maths::Vector3*>(a.object[1]);
    // The w component is 1.0f, so both ends are passed as points.
    const Vec4 start = {from->x, from->y, from->z, 1.0f};
    const Vec4 end = {to->x, to->y, to->z, 1.0f};
    return RunScriptRayTest(s, GetActiveLuaInterpreter(s), nearestOnly, start, end, radius);
}
int RayTest3(lua_State* s, const ScriptArgs& a)
{
    // The radius is in slot 2, which only the three-argument signatures fill.
    return ModuleRayTest(s, a, false, ModuleFloatArg(a, 2));
}
int RayTest2(lua_State* s, const ScriptArgs& a)
{
    return ModuleRayTest(s, a, false, 0.0f);
}
int RayTestNearest3(lua_State* s, const ScriptArgs& a)
{
    return ModuleRayTest(s, a, true, ModuleFloatArg(a, 2));
}
int RayTestNearest2(lua_State* s, const ScriptArgs& a)
{
    return ModuleRayTest(s, a, true, 0.0f);
}
int PickOverlay(lua_State* s, const ScriptArgs& a)
{
    // The Lua result count is fixed at one, whatever ScriptPickOverlay finds at the screen point.
    ScriptPickOverlay(s, GetActiveLuaInterpreter(s), ModuleFloatArg(a, 0), ModuleFloatArg(a, 1));
    return 1;
}

// The fields are the C name, the Lua name, the argument count, the per-argument specs and the
// handler the converted arguments go to.
const ScriptSignature kAngleDelta{
    "qmFindShortestAngleSigned", "AngleDelta", 2, {kModuleFloatConst, kModuleFloatConst}, AngleDelta};
const ScriptSignature kAngleSlerp{
    "qmAngleSlerp", "AngleSlerp", 3, {kModuleFloatConst, kModuleFloatConst, kModuleFloat}, AngleSlerp};
const ScriptSignature kFixedSpeed4{"qmAngleSlerpAtFixedSpeed",
                                   "AngleSlerpAtFixedSpeed",
                                   4,
                                   {kModuleFloatConst, kModuleFloatConst, kModuleFloat, kModuleFloat},
                                   AngleSlerpAtFixedSpeed4};
const ScriptSignature kFixedSpeed3{"qmAngleSlerpAtFixedSpeed",
                                   "AngleSlerpAtFixedSpeed",
                                   3,
                                   {kModuleFloatConst, kModuleFloatConst, kModuleFloat},
                                   AngleSlerpAtFixedSpeed3};
const ScriptSignature kClamp{
    "qmBoundF", "Clamp", 3, {kModuleFloatConst, kModuleFloatConst, kModuleFloat}, Clamp};
const ScriptSignature kDrawLine3{
    "DebugDrawLine", "DebugDrawLine", 3, {kModuleVector, kModuleVector, kModuleFloatConst}, DrawNothing};
const ScriptSignature kDrawLine2{
    "DebugDrawLine", "DebugDrawLine", 2, {kModuleVector, kModuleVector}, DrawNothing};
const ScriptSignature kRayTest3{
    "RayTest", "RayTest", 3, {kModuleVector, kModuleVector, kModuleFloatConst}, RayTest3};
const ScriptSignature kRayTest2{"RayTest", "RayTest", 2, {kModuleVector, kModuleVector}, RayTest2};
const ScriptSignature kRayTestNearest3{"RayTestNearest",
                                       "RayTestNearest",
                                       3,
                                       {kModuleVector, kModuleVector, kModuleFloatConst},
                                       RayTestNearest3};
const ScriptSignature kRayTestNearest2{
    "RayTestNearest", "RayTestNearest", 2, {kModuleVector, kModuleVector}, RayTestNearest2};
const ScriptSignature kPickOverlay{
    "PickOverlay", "PickOverlay", 2, {kModuleFloatConst, kModuleFloatConst}, PickOverlay};
const ScriptSignature kActionRunner{
    "ActionRunner", "ActionRunner", 2, {kModuleNode, kModuleText}, ActionRunner};
const ScriptSignature kNodeEntityClass{
    "NodeEntityClass", "NodeEntityClass", 1, {kModuleNode}, NodeEntityClass};
const ScriptSignature kNodeScriptEntityClass{
    "NodeScriptEntityClass", "NodeScriptEntityClass", 1, {kModuleNode}, NodeScriptEntityClass};
const ScriptSignature kBehaviourEntityClass{
    "BehaviourEntityClass", "BehaviourEntityClass", 0, {}, BehaviourEntityClass};
// The C name carries the namespace, while Lua sees only FindNode.
const ScriptSignature kFindNode{
    "tarsktech::scripting::FindNode", "FindNode", 2, {kModuleNode, kModuleText}, FindNode};
const ScriptSignature kEvent{"Event", "Event", 2, {kModuleNode, kModuleText}, Event};
const ScriptSignature kFunctionTester{
    "FunctionTester", "FunctionTester", 2, {kModuleNode, kModuleText}, FunctionTester};

int DispatchFixedSpeed(lua_State* s)
{
    // The fuller form is listed first. Both share the Lua name, so only the argument count
    // separates them.
    static const ScriptSignature* const candidates[] = {&kFixedSpeed4, &kFixedSpeed3};
    // The null-terminated prototype list spells out each accepted form, in the same order as the
    // candidates.
    static const char* const prototypes[] = {"qmAngleSlerpAtFixedSpeed(float const,float const,float,float)",
                                             "qmAngleSlerpAtFixedSpeed(float const,float const,float)",
                                             nullptr};
    // The 2 is the number of candidates and must match the length of the candidates array.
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

int DispatchRayTest(lua_State* s)
{
    static const ScriptSignature* const candidates[] = {&kRayTest3, &kRayTest2};
    static const char* const prototypes[] = {
        "RayTest(tarsktech::Vector const,tarsktech::Vector const,float const)",
        "RayTest(tarsktech::Vector const,tarsktech::Vector const)", nullptr};
    return ScriptDispatch(s, candidates, 2, "RayTest", prototypes);
}

int DispatchRayTestNearest(lua_State* s)
{
    static const ScriptSignature* const candidates[] = {&kRayTestNearest3, &kRayTestNearest2};
    static const char* const prototypes[] = {
        "RayTestNearest(tarsktech::Vector const,tarsktech::Vector const,float const)",
        "RayTestNearest(tarsktech::Vector const,tarsktech::Vector const)", nullptr};
    return ScriptDispatch(s, candidates, 2, "RayTestNearest", prototypes);
}

// The module table must be on top of the stack. The key and value are pushed above it, and
// lua_rawset at -3 stores them without invoking metamethods, leaving the table on top again.
void SetModuleSignature(lua_State* state, const char* name, const ScriptSignature* signature)
{
    lua_pushstring(state, name);
    ScriptPushSignature(state, signature);
    lua_rawset(state, -3);
}

// Used for the overloaded names, whose plain C dispatcher chooses a signature at call time.
void SetModuleFunction(lua_State* state, const char* name, lua_CFunction function)
{
    lua_pushstring(state, name);
    lua_pushcfunction(state, function);
    lua_rawset(state, -3);
}
} // namespace

void RegisterModuleFunctions(lua_State* state)
{
    // The TarskTech table must already exist as a global. These functions only add entries to it.
    lua_getglobal(state, "TarskTech");
    if (!lua_istable(state, -1))
    {
        // Without the table nothing is registered, and the stack is left as it was found.
        lua_pop(state, 1);
        return;
    }
    // In the order the module lists them.
    SetModuleSignature(state, "AngleDelta", &kAngleDelta);
    SetModuleSignature(state, "AngleSlerp", &kAngleSlerp);
    // A Lua name with several forms is bound to its dispatcher, not to a single signature.
    SetModuleFunction(state, "AngleSlerpAtFixedSpeed", DispatchFixedSpeed);
    SetModuleSignature(state, "Clamp", &kClamp);
    SetModuleSignature(state, "FindNode", &kFindNode);
    SetModuleSignature(state, "NodeEntityClass", &kNodeEntityClass);
    SetModuleSignature(state, "NodeScriptEntityClass", &kNodeScriptEntityClass);
    SetModuleSignature(state, "BehaviourEntityClass", &kBehaviourEntityClass);
    SetModuleSignature(state, "ActionRunner", &kActionRunner);
    SetModuleSignature(state, "FunctionTester", &kFunctionTester);
    SetModuleSignature(state, "Event", &kEvent);
    SetModuleFunction(state, "RayTest", DispatchRayTest);
    SetModuleFunction(state, "RayTestNearest", DispatchRayTestNearest);
    SetModuleSignature(state, "PickOverlay", &kPickOverlay);
    SetModuleFunction(state, "DebugDrawLine", DispatchDrawLine);
    // Pops the module table fetched at the start.
    lua_pop(state, 1);
}
