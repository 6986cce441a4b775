// ReflectableInterface and ActionInterface as script classes: running actions and their text forms.
#include "scripting/lua/ScriptInterfaceClasses.h"

#include "registry/ActionTableRecord.h"
#include "registry/CFActionListEntry.h"
#include "scripting/lua/ReflectableInterface.h"
#include "scripting/lua/LuaBindingHelpers.h"
#include "registry/ParamKinds.h"
#include "world/CFDataTable.h"
#include "world/CFEntityClass.h"
#include "world/CFWorldNode.h"
#include "registry/ParamValues.h"
#include "registry/ReflectedParam.h"
#include "scripting/lua/ScriptAssetTypes.h"
#include "scripting/lua/ScriptBinding.h"
#include "scripting/lua/ScriptParams.h"
#include "scripting/lua/ScriptVectorColour.h"

#include <cstdio>
#include <initializer_list>

extern "C"
{
#include <lua.h>
}

using tarsktech::scripting::ActionInterface;
using tarsktech::scripting::EntityClassInterface;
using tarsktech::scripting::FunctionInterface;
using tarsktech::scripting::ReflectableInterface;

namespace
{
constexpr ScriptParamSpec kAction{ScriptParam::Pointer, SCRIPT_TYPE_ACTION_INTERFACE,
                                  "tarsktech::scripting::ActionInterface *"};

// Runs the action held by the first argument, which the binding has already converted into
// args.object[0]. A null interface does nothing, and no value is returned to Lua.
int RunWork(lua_State*, const ScriptArgs& args)
{
    if (auto* action = static_cast<ActionInterface*>(args.object[0]))
        action->Run();
    return 0;
}

// The text is built in one static buffer that every call overwrites; lua_pushstring copies it into
// Lua before the function returns. Names too long for 64 bytes are cut short by snprintf. For
// example, a record named Spawn yields "Action: Spawn".
int ActionText(lua_State* state, const ScriptArgs& args)
{
    static char text[64];
    auto* action = static_cast<ActionInterface*>(args.object[0]);
    // held is null both when the interface is null and when it no longer has an action, and both
    // cases print the NULL text.
    CFAction* held = action ? action->Action() : nullptr;
    if (!held)
        std::snprintf(text, sizeof text, "Action: NULL (missing?)");
    else
    {
        // The text falls back to "Action" when the action has no record or the record has no name.
        const char* name = held->m_record && held->m_record->name ? held->m_record->name : "Action";
        std::snprintf(text, sizeof text, "Action: %s", name);
    }
    lua_pushstring(state, text);
    return 1;
}

constexpr ScriptParamSpec kFunction{ScriptParam::Pointer, SCRIPT_TYPE_FUNCTION_INTERFACE,
                                    "tarsktech::scripting::FunctionInterface *"};

// The && stops early, so a null interface pushes false without calling Test.
int TestWork(lua_State* state, const ScriptArgs& args)
{
    auto* function = static_cast<FunctionInterface*>(args.object[0]);
    lua_pushboolean(state, function && function->Test());
    return 1;
}

int FunctionText(lua_State* state, const ScriptArgs& args)
{
    static char text[64];
    auto* function = static_cast<FunctionInterface*>(args.object[0]);
    // An interface whose Condition is gone prints the same NULL text as a missing interface.
    if (!function || !function->Condition())
        std::snprintf(text, sizeof text, "Function: NULL (missing?)");
    else
    {
        // The text falls back to "Simple Function" when the function has no record or no record
        // name.
        const char* name =
            function->record && function->record->name ? function->record->name : "Simple Function";
        std::snprintf(text, sizeof text, "Function: %s", name);
    }
    lua_pushstring(state, text);
    return 1;
}

// The two signatures for the function interface each take one argument, the receiver.
const ScriptSignature kTest{
    "tarsktech::scripting::FunctionInterface::Test", "FunctionInterface_Test", 1, {kFunction}, TestWork};
const ScriptSignature kFunctionText{"tarsktech::scripting::FunctionInterface::__str__",
                                    "FunctionInterface___tostring",
                                    1,
                                    {kFunction},
                                    FunctionText};

constexpr ScriptParamSpec kEntityClass{ScriptParam::Pointer, SCRIPT_TYPE_ENTITY_CLASS_INTERFACE,
                                       "tarsktech::scripting::EntityClassInterface *"};

int EntityClassText(lua_State* state, const ScriptArgs& args)
{
    static char text[64];
    auto* entity = static_cast<EntityClassInterface*>(args.object[0]);
    // As with actions, a null interface and an interface with no class both print the NULL text. A
    // class without a className prints "Entity Class".
    CFEntityClass* held = entity ? entity->EntityClass() : nullptr;
    if (!held)
        std::snprintf(text, sizeof text, "Entity Class: NULL (missing?)");
    else
        std::snprintf(text, sizeof text, "Entity Class: %s",
                      held->className ? held->className : "Entity Class");
    lua_pushstring(state, text);
    return 1;
}

const ScriptSignature kEntityClassText{"tarsktech::scripting::EntityClassInterface::__str__",
                                       "EntityClassInterface___tostring",
                                       1,
                                       {kEntityClass},
                                       EntityClassText};

// With the object and a table: TarskTech.TestFunction; otherwise the generated Test.
int TestWithParams(lua_State* state)
{
    // Exactly two values on the stack (the object and a table) go to the Lua function
    // TarskTech.TestFunction. Any other count goes through the generated argument check of kTest.
    if (lua_gettop(state) == 2)
        return CallModuleLuaFunction(state, "TarskTech", "TestFunction", 2, 2);
    return ScriptCall(state, kTest);
}

// These are the signatures that Run and __tostring on the action class are bound to. Each takes
// only the receiver.
const ScriptSignature kRun{
    "tarsktech::scripting::ActionInterface::Run", "ActionInterface_Run", 1, {kAction}, RunWork};
const ScriptSignature kActionText{
    "tarsktech::scripting::ActionInterface::__str__", "ActionInterface___tostring", 1, {kAction}, ActionText};

// ---- Set: twelve candidates in dispatch order ----

constexpr ScriptParamSpec kReflectable{ScriptParam::Pointer, SCRIPT_TYPE_REFLECTABLE_INTERFACE,
                                       "tarsktech::scripting::ReflectableInterface *"};
// The parameter name is the second argument. A type of -1 goes with the plain kinds (Text, Number,
// Bool), which carry no script class.
constexpr ScriptParamSpec kSetName{ScriptParam::Text, -1, "char *"};
// Used three times, by the five-argument candidate that takes separate x, y and z values.
constexpr ScriptParamSpec kSetFloat{ScriptParam::Number, -1, "float"};

// Returns the engine object behind the first argument, or null when the interface itself is null.
CFReflectable* HeldOf(const ScriptArgs& args)
{
    auto* object = static_cast<ReflectableInterface*>(args.object[0]);
    return object ? object->held : nullptr;
}

// The value is the third argument, args.object[2], and the parameter name is args.text[1].
int SetNode(lua_State*, const ScriptArgs& args)
{
    auto* node = static_cast<CFWorldNode*>(args.object[2]);
    if (!node) // nil clears whatever reference the parameter is
    {
        ClearReflectableParamRef(HeldOf(args), args.text[1]);
        return 0;
    }
    ReflectedParam p{};
    CFReflectable* held = HeldOf(args);
    // Any failed check returns silently, and the parameter is left as it was. The parameter must
    // have the Node kind and at least one element, and the node must have data.
    if (!held || !args.text[1] || !held->FindParam(ParamPathHash(args.text[1]), &p) ||
        p.kindHash != ParamKindHash::Node || !p.count || !p.Element() || !node->data)
        return 0;
    // Only the first element of the parameter is written.
    auto* ref = static_cast<NodeReference*>(p.Element());
    ref->nameHash = node->NameHash(); // by name, and by handle while the node lives
    ref->searchMode = 0;
    ref->handle = node->Handle();
    return 0;
}
// Unlike a nil node, a nil asset ref leaves the parameter untouched. Only the hash is copied, into
// the first element.
int SetAssetRef(lua_State*, const ScriptArgs& args)
{
    auto* ref = static_cast<TFAssetRef*>(args.object[2]);
    ReflectedParam p{};
    CFReflectable* held = HeldOf(args);
    if (ref && held && args.text[1] && held->FindParam(ParamPathHash(args.text[1]), &p) &&
        p.kindHash == ParamKindHash::Resource && p.count && p.Element())
        static_cast<ResourceRef*>(p.Element())->nameHash = ref->hash;
    return 0;
}
// A nil attribute leaves the parameter unchanged. Otherwise both the hash and the attribute value
// are handed to the helper.
int SetAssetAttribute(lua_State*, const ScriptArgs& args)
{
    if (auto* attribute = static_cast<TFAssetAttribute*>(args.object[2]))
        SetReflectableParamAssetAttribute(HeldOf(args), args.text[1], attribute->hash, attribute->attribute);
    return 0;
}
int SetAssetAttributeStr(lua_State*, const ScriptArgs& args)
{
    if (auto* attribute = static_cast<TFAssetAttributeStr*>(args.object[2]))
        SetReflectableParamAssetAttributeStr(HeldOf(args), args.text[1], attribute->hash, attribute->text);
    return 0;
}
// The three components are passed separately, to the same helper that the three-float form uses.
int SetVector(lua_State*, const ScriptArgs& args)
{
    auto* v = static_cast<tarsktech::maths::Vector3*>(args.object[2]);
    SetReflectableParamVector(HeldOf(args), args.text[1], v->x, v->y, v->z);
    return 0;
}
// The reference argument arrives as a pointer in args.object[2], and the colour is passed on
// dereferenced.
int SetColour(lua_State*, const ScriptArgs& args)
{
    SetReflectableParamColour(HeldOf(args), args.text[1], *static_cast<TFColour*>(args.object[2]));
    return 0;
}
int SetEntityClass(lua_State*, const ScriptArgs& args)
{
    auto* entity = static_cast<EntityClassInterface*>(args.object[2]);
    ReflectedParam p{};
    CFReflectable* held = HeldOf(args);
    if (!held || !args.text[1] || !held->FindParam(ParamPathHash(args.text[1]), &p) ||
        p.kindHash != ParamKindHash::EntityClass || !p.count || !p.Element())
        return 0;
    auto* ref = static_cast<EntityClassRef*>(p.Element());
    // The new class gains its reference before the old one is released. When a parameter is set to
    // the class it already holds, the count goes up by one and then down by one. Releasing first
    // could drop the last reference to the very class being stored.
    CFEntityClass* stored = entity ? entity->EntityClass() : nullptr;
    if (stored)
        stored->AddRef();
    if (ref->instance)
        ref->instance->Release();
    ref->instance = stored;
    // The hash comes from the class instance when there is one. Otherwise it comes from the
    // interface's own classHash, which covers a class known only by name. It is 0 when the
    // argument is nil.
    ref->nameHash = stored ? stored->classHash : (entity ? entity->classHash : 0);
    return 0;
}
int SetAction(lua_State*, const ScriptArgs& args)
{
    auto* action = static_cast<ActionInterface*>(args.object[2]);
    ReflectedParam p{};
    CFReflectable* held = HeldOf(args);
    if (!action || !held || !args.text[1] || !held->FindParam(ParamPathHash(args.text[1]), &p) ||
        p.kindHash != ParamKindHash::ActionList || !p.count || !p.Element())
        return 0;
    CFAction* stored = action->Action();
    // The same order applies here: the new list's count is raised before the old list is released,
    // so assigning a list to itself keeps it alive.
    if (stored)
        ++stored->m_refCount;
    if (auto* old = *static_cast<CFAction**>(p.Element())) // the list it replaces is given back
        old->Release();
    *static_cast<CFAction**>(p.Element()) = stored;
    return 0;
}
int SetBool(lua_State*, const ScriptArgs& args)
{
    SetReflectableParamBool(HeldOf(args), args.text[1], args.boolean[2]);
    return 0;
}
// The number arrives as a double and is passed on unchanged.
int SetNumber(lua_State*, const ScriptArgs& args)
{
    SetReflectableParamNumber(HeldOf(args), args.text[1], args.number[2]);
    return 0;
}
// A nil string clears the parameter's reference, just as a nil node does.
int SetText(lua_State*, const ScriptArgs& args)
{
    if (args.text[2])
        SetReflectableParamText(HeldOf(args), args.text[1], args.text[2]);
    else
        ClearReflectableParamRef(HeldOf(args), args.text[1]);
    return 0;
}
// The three doubles are narrowed to float.
int SetThreeFloats(lua_State*, const ScriptArgs& args)
{
    SetReflectableParamVector(HeldOf(args), args.text[1], float(args.number[2]), float(args.number[3]),
                              float(args.number[4]));
    return 0;
}

// These macros shorten the twelve identical name fields and are undefined right after the table.
#define SET_CHECK "tarsktech::scripting::ReflectableInterface::Set"
#define SET_BINDING "ReflectableInterface_Set"
// Eleven candidates take three arguments (the object, the name and one value). The last takes
// five: the object, the name and three numbers.
const ScriptSignature kSetCandidates[] = {
    {SET_CHECK,
     SET_BINDING,
     3,
     {kReflectable, kSetName, {ScriptParam::Pointer, SCRIPT_TYPE_WORLD_NODE, "CFWorldNode *"}},
     SetNode},
    {SET_CHECK,
     SET_BINDING,
     3,
     {kReflectable, kSetName, {ScriptParam::Pointer, SCRIPT_TYPE_ASSET_REF, "TFAssetRef *"}},
     SetAssetRef},
    {SET_CHECK,
     SET_BINDING,
     3,
     {kReflectable, kSetName, {ScriptParam::Pointer, SCRIPT_TYPE_ASSET_ATTRIBUTE, "TFAssetAttribute *"}},
     SetAssetAttribute},
    {SET_CHECK,
     SET_BINDING,
     3,
     {kReflectable,
      kSetName,
      {ScriptParam::Pointer, SCRIPT_TYPE_ASSET_ATTRIBUTE_STR, "TFAssetAttributeStr *"}},
     SetAssetAttributeStr},
    {SET_CHECK,
     SET_BINDING,
     3,
     {kReflectable,
      kSetName,
      {ScriptParam::Reference, SCRIPT_TYPE_VECTOR3, "tarsktech::maths::Vector3 const &"}},
     SetVector},
    {SET_CHECK,
     SET_BINDING,
     3,
     {kReflectable, kSetName, {ScriptParam::Reference, SCRIPT_TYPE_COLOUR, "TFColour &"}},
     SetColour},
    {SET_CHECK,
     SET_BINDING,
     3,
     {kReflectable,
      kSetName,
      {ScriptParam::Pointer, SCRIPT_TYPE_ENTITY_CLASS_INTERFACE,
       "tarsktech::scripting::EntityClassInterface *"}},
     SetEntityClass},
    {SET_CHECK,
     SET_BINDING,
     3,
     {kReflectable,
      kSetName,
      {ScriptParam::Pointer, SCRIPT_TYPE_ACTION_INTERFACE, "tarsktech::scripting::ActionInterface *"}},
     SetAction},
    {SET_CHECK, SET_BINDING, 3, {kReflectable, kSetName, {ScriptParam::Bool, -1, "bool"}}, SetBool},
    {SET_CHECK, SET_BINDING, 3, {kReflectable, kSetName, {ScriptParam::Number, -1, "double"}}, SetNumber},
    {SET_CHECK, SET_BINDING, 3, {kReflectable, kSetName, {ScriptParam::Text, -1, "char *"}}, SetText},
    {SET_CHECK, SET_BINDING, 5, {kReflectable, kSetName, kSetFloat, kSetFloat, kSetFloat}, SetThreeFloats},
};
#undef SET_CHECK
#undef SET_BINDING

int DispatchSet(lua_State* state)
{
    // The pointer array keeps the same order as kSetCandidates. It is static, so it is built only
    // once.
    static const ScriptSignature* const candidates[] = {
        &kSetCandidates[0], &kSetCandidates[1], &kSetCandidates[2],  &kSetCandidates[3],
        &kSetCandidates[4], &kSetCandidates[5], &kSetCandidates[6],  &kSetCandidates[7],
        &kSetCandidates[8], &kSetCandidates[9], &kSetCandidates[10], &kSetCandidates[11]};
    // The prototype strings list the same twelve overloads in a different order than the
    // candidates, and the list ends with a null entry.
    static const char* const prototypes[] = {
        "tarsktech::scripting::ReflectableInterface::Set(char *,double)",
        "tarsktech::scripting::ReflectableInterface::Set(char *,bool)",
        "tarsktech::scripting::ReflectableInterface::Set(char *,char *)",
        "tarsktech::scripting::ReflectableInterface::Set(char *,CFWorldNode *)",
        "tarsktech::scripting::ReflectableInterface::Set(char *,TFAssetRef *)",
        "tarsktech::scripting::ReflectableInterface::Set(char *,TFAssetAttribute *)",
        "tarsktech::scripting::ReflectableInterface::Set(char *,TFAssetAttributeStr *)",
        "tarsktech::scripting::ReflectableInterface::Set(char *,float,float,float)",
        "tarsktech::scripting::ReflectableInterface::Set(char *,tarsktech::maths::Vector3 const &)",
        "tarsktech::scripting::ReflectableInterface::Set(char *,TFColour &)",
        "tarsktech::scripting::ReflectableInterface::Set(char *,tarsktech::scripting::EntityClassInterface "
        "*)",
        "tarsktech::scripting::ReflectableInterface::Set(char *,tarsktech::scripting::ActionInterface *)",
        nullptr};
    // The count of 12 must match the candidate array; changing the table means changing this
    // number too.
    return ScriptDispatch(state, candidates, 12, "ReflectableInterface_Set", prototypes);
}

// The interface object at the index when it holds an engine object, else null.
ReflectableInterface* HoldingInterfaceAt(lua_State* state, int index)
{
    void* object = nullptr;
    // A value that is not userdata returns null without any conversion being tried.
    if (!lua_isuserdata(state, index))
        return nullptr;
    // The entity class conversion is tried first, and Refresh is called before the held check
    // below. Any other userdata must convert as a plain reflectable interface.
    if (ScriptConvert(state, index, SCRIPT_TYPE_ENTITY_CLASS_INTERFACE, &object) && object)
        static_cast<EntityClassInterface*>(object)->Refresh(); // the node or behaviour may have a new class
    else if (!ScriptConvert(state, index, SCRIPT_TYPE_REFLECTABLE_INTERFACE, &object))
        return nullptr;
    auto* reflectable = static_cast<ReflectableInterface*>(object);
    // An interface that no longer holds an engine object is treated like a missing one.
    return reflectable && reflectable->held ? reflectable : nullptr;
}

// Set with an object and a table of name-value pairs; otherwise the generated dispatcher.
int SetWithTable(lua_State* state)
{
    // Two values (the object and a table of name-value pairs) go to
    // TarskTech.SetReflectableParams. Every other count goes to the overload dispatch.
    if (lua_gettop(state) == 2)
        return CallModuleLuaFunction(state, "TarskTech", "SetReflectableParams", 2, 2);
    return DispatchSet(state);
}

// Parameters that refer to other objects: classes and actions as new interfaces for the same script
// and node, asset values as views into the parameter. 0 for any other kind.
int PushReferenceParam(lua_State* state, ReflectableInterface* object, const char* path)
{
    // A null path returns 0 without a lookup. The caller must pass an object with a held engine
    // object, because held is used without a check.
    ReflectedParam p{};
    if (!path || !object->held->FindParam(ParamPathHash(path), &p) || !p.count || !p.Element())
        return 0;
    void* e = p.Element();
    switch (p.kindHash)
    {
    // A class reference with no instance but with a name hash still pushes an interface, because
    // PushEntityClass gives nil only when both are missing.
    case ParamKindHash::EntityClass:
    {
        auto* ref = static_cast<EntityClassRef*>(e);
        PushEntityClass(state, object->script, object->node, ref->instance, ref->nameHash);
        return 1;
    }
    case ParamKindHash::ActionList:
        // A null action in the list pushes nil through PushAction.
        PushAction(state, object->script, object->node, *static_cast<CFAction**>(e));
        return 1;
    case ParamKindHash::EntityClassList: // the class's own table, borrowed
        ScriptPush(state, *static_cast<CFDataTable**>(e), SCRIPT_TYPE_DATA_TABLE, false);
        return 1;
    // These pass false, where PushAction and PushEntityClass pass true for objects they have just
    // created with new. The pointer pushed here is the parameter's own storage.
    case ParamKindHash::HashPair:
        ScriptPush(state, e, SCRIPT_TYPE_ASSET_ATTRIBUTE, false);
        return 1;
    case ParamKindHash::NamedValue:
        ScriptPush(state, e, SCRIPT_TYPE_ASSET_ATTRIBUTE_STR, false);
        return 1;
    case ParamKindHash::Resource:
        ScriptPush(state, e, SCRIPT_TYPE_ASSET_REF, false);
        return 1;
    default:
        // Any other kind is left for PushReflectableParam in GetProperty.
        return 0;
    }
}

// Get and GetIfExists: the named parameter's value, nothing when there is none.
int GetProperty(lua_State* state)
{
    const int count = lua_gettop(state);
    // Both Get and GetIfExists require exactly two arguments, and the error text names Get for
    // both.
    if (count != 2)
        return ScriptRaise(state, "Error in %s expected %d..%d args, got %d", "Get", 2, 2, count);
    // A name that is not a string becomes null. The error message prints it as (null), and
    // PushReferenceParam returns 0 for it.
    const char* name = lua_tostring(state, 2);
    ReflectableInterface* object = HoldingInterfaceAt(state, 1);
    if (!object)
        return ScriptRaise(state, "Tried to get property '%s' on a nil object", name ? name : "(null)");
    // Reference kinds are tried first, so a class parameter returns an interface rather than a
    // plain value.
    int pushed = PushReferenceParam(state, object, name);
    if (!pushed)
        pushed = PushReflectableParam(state, object->held, name);
    if (pushed)
        ScriptKeepOwner(state, 1); // a view into the held object lives no longer than the interface
    // This is the number of values pushed. When no parameter is found it is 0, and Lua sees no
    // result.
    return pushed;
}

int SetIfExists(lua_State* state)
{
    const int count = lua_gettop(state);
    // Two arguments take the table form and are not checked. Counts other than two or three go
    // straight to the dispatcher.
    if (count == 2)
        return SetWithTable(state);
    if (count != 3)
        return DispatchSet(state);
    ReflectableInterface* object = HoldingInterfaceAt(state, 1);
    const char* name = lua_tostring(state, 2);
    // A missing object, a missing name, or a parameter the object lacks returns false without
    // setting anything.
    if (!object || !name || !HasReflectableParam(object->held, name))
    {
        lua_pushboolean(state, 0);
        return 1;
    }
    DispatchSet(state);
    // The stack is emptied of whatever DispatchSet left on it, so the only value returned is true.
    lua_settop(state, 0);
    lua_pushboolean(state, 1);
    return 1;
}

// The class's own look-up first, then the parameter of that name.
int IndexWithProperties(lua_State* state)
{
    // The stack is trimmed to the object and the key, so the class look-up sees exactly those two.
    lua_settop(state, 2);
    // A method or field found by the class wins. For example, obj.Set finds the method, while
    // obj.speed, which has no class entry, reads the parameter named speed.
    if (ScriptClassIndex(state) > 0 && !lua_isnil(state, -1))
        return 1;
    // The stack is reset because the failed look-up may have left values behind, and GetProperty
    // requires exactly two arguments.
    lua_settop(state, 2);
    return GetProperty(state);
}

// These classes have no attribute setters or indexers: every assignment sets a parameter.
int NewIndexWithProperties(lua_State* state)
{
    // The stack is trimmed to the object, the key and the value, so obj.speed = 3 reaches the
    // three-argument candidates with the key as the parameter name.
    lua_settop(state, 3);
    return DispatchSet(state);
}

// With the object and a table: TarskTech.RunAction; otherwise the generated Run.
int RunWithParams(lua_State* state)
{
    // As with Test, two values go to TarskTech.RunAction, and any other count goes to the
    // generated Run.
    if (lua_gettop(state) == 2)
        return CallModuleLuaFunction(state, "TarskTech", "RunAction", 2, 2);
    return ScriptCall(state, kRun);
}

// Each class descriptor below gets a deleter that casts the pointer back to its own interface type
// before deleting it.
void DestroyReflectable(void* object)
{
    delete static_cast<ReflectableInterface*>(object);
}

void DestroyAction(void* object)
{
    delete static_cast<ActionInterface*>(object);
}

void DestroyFunction(void* object)
{
    delete static_cast<FunctionInterface*>(object);
}

void DestroyEntityClass(void* object)
{
    delete static_cast<EntityClassInterface*>(object);
}

// Set is bound directly to the dispatch function, with no single signature. Every method table
// ends with an all-null entry.
const ScriptMethod kReflectableMethods[] = {{"Set", nullptr, DispatchSet}, {nullptr, nullptr, nullptr}};
const ScriptMethod kActionMethods[] = {
    {"Run", &kRun, nullptr},
    {"__tostring", &kActionText, nullptr},
    {nullptr, nullptr, nullptr},
};

const ScriptMethod kFunctionMethods[] = {
    {"Test", &kTest, nullptr},
    {"__tostring", &kFunctionText, nullptr},
    {nullptr, nullptr, nullptr},
};

const ScriptMethod kEntityClassMethods[] = {
    {"__tostring", &kEntityClassText, nullptr},
    {nullptr, nullptr, nullptr},
};

// The base class passes null in the last field, where the other three pass &kReflectableClass.
const ScriptClassDescriptor kReflectableClass{"ReflectableInterface",
                                              SCRIPT_TYPE_REFLECTABLE_INTERFACE,
                                              nullptr,
                                              DestroyReflectable,
                                              kReflectableMethods,
                                              nullptr,
                                              nullptr};
const ScriptClassDescriptor kActionClass{
    "ActionInterface", SCRIPT_TYPE_ACTION_INTERFACE, nullptr, DestroyAction, kActionMethods, nullptr,
    &kReflectableClass};
const ScriptClassDescriptor kFunctionClass{
    "FunctionInterface", SCRIPT_TYPE_FUNCTION_INTERFACE, nullptr, DestroyFunction, kFunctionMethods, nullptr,
    &kReflectableClass};
const ScriptClassDescriptor kEntityClassClass{"EntityClassInterface",
                                              SCRIPT_TYPE_ENTITY_CLASS_INTERFACE,
                                              nullptr,
                                              DestroyEntityClass,
                                              kEntityClassMethods,
                                              nullptr,
                                              &kReflectableClass};
} // namespace

// The base class is registered before the three descriptors that point to it.
void RegisterInterfaceClasses(lua_State* state)
{
    ScriptRegisterClass(state, &kReflectableClass);
    ScriptRegisterClass(state, &kActionClass);
    ScriptRegisterClass(state, &kFunctionClass);
    ScriptRegisterClass(state, &kEntityClassClass);
}

// The tables are looked up under the "SWIG" key of the Lua registry. If there is no such table,
// the pushed value is popped and nothing changes.
void InstallInterfaceExtras(lua_State* state)
{
    lua_getfield(state, LUA_REGISTRYINDEX, "SWIG");
    if (!lua_istable(state, -1))
    {
        lua_pop(state, 1);
        return;
    }
    // For each class table, the ".fn" table gets the table-aware Set, plus Get, GetIfExists and
    // SetIfExists. The class table itself gets __index and __newindex.
    for (const char* name :
         {"ReflectableInterface", "ActionInterface", "FunctionInterface", "EntityClassInterface"})
    {
        lua_getfield(state, -1, name);
        if (lua_istable(state, -1))
        {
            lua_getfield(state, -1, ".fn");
            lua_pushcfunction(state, SetWithTable);
            lua_setfield(state, -2, "Set");
            lua_pushcfunction(state, GetProperty);
            // The stack is fn, G, G, so the first setfield stores fn.Get and the second stores
            // fn.GetIfExists.
            lua_pushvalue(state, -1); // the two names share one function
            lua_setfield(state, -3, "Get");
            lua_setfield(state, -2, "GetIfExists");
            lua_pushcfunction(state, SetIfExists);
            lua_setfield(state, -2, "SetIfExists");
            // This pops the ".fn" table, which leaves the class table on top for the two
            // metamethods.
            lua_pop(state, 1);
            lua_pushcfunction(state, IndexWithProperties);
            lua_setfield(state, -2, "__index");
            lua_pushcfunction(state, NewIndexWithProperties);
            lua_setfield(state, -2, "__newindex");
        }
        // This pops the class table (or the non-table value), which leaves the SWIG table on top
        // for the next name.
        lua_pop(state, 1);
    }
    struct CallExtra
    {
        const char* className;
        const char* method;
        lua_CFunction function;
    };
    // For Run and Test, one function is stored both as the method in ".fn" and as the class
    // table's __call.
    for (const CallExtra& extra : {CallExtra{"ActionInterface", "Run", RunWithParams},
                                   CallExtra{"FunctionInterface", "Test", TestWithParams}})
    {
        lua_getfield(state, -1, extra.className);
        if (lua_istable(state, -1))
        {
            lua_pushcfunction(state, extra.function); // one function under both names
            // The stack is class, f, fn. The copy of f pushed next is stored as fn[method], and
            // after the pop, f is stored as __call.
            lua_getfield(state, -2, ".fn");
            lua_pushvalue(state, -2);
            lua_setfield(state, -2, extra.method);
            lua_pop(state, 1);
            lua_setfield(state, -2, "__call");
        }
        lua_pop(state, 1);
    }
    // This pops the SWIG table, so the stack ends as it began.
    lua_pop(state, 1);
}

void PushAction(lua_State* state, LuaScriptContext* script, CFWorldNode* node, CFAction* action)
{
    // A null action pushes nil, so Lua sees nil instead of an interface with nothing in it.
    if (!action)
    {
        lua_pushnil(state);
        return;
    }
    // Each call creates a new interface for the same action, pushed with true.
    ScriptPush(state, new ActionInterface(script, node, action), SCRIPT_TYPE_ACTION_INTERFACE, true);
}

void PushEntityClass(lua_State* state, LuaScriptContext* script, CFWorldNode* node,
                     CFEntityClass* entityClass, uint32_t hash)
{
    // Nil is pushed only when there is neither a class nor a hash.
    if (!entityClass && !hash)
    {
        lua_pushnil(state);
        return;
    }
    ScriptPush(state, EntityClassInterface::OfClass(script, node, entityClass, hash),
               SCRIPT_TYPE_ENTITY_CLASS_INTERFACE, true);
}
