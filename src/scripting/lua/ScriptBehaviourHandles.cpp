// Behaviour handles: construction, the entity class, text and equality shared by the five classes.
#include "scripting/lua/ScriptBehaviourHandles.h"

#include "behaviours/BehaviourKinds.h"
#include "behaviours/CFBehaviour.h"
#include "scripting/lua/LuaScriptContext.h"
#include "scripting/lua/ReflectableInterface.h"
#include "scripting/lua/ScriptBinding.h"
#include "world/CFWorldNode.h"

#include <cstdio>

extern "C"
{
#include <lua.h>
}

using tarsktech::engine::BehaviourHandle;

namespace
{
const char* const kKindNames[50] = {"User",
                                    "Unknown",
                                    "Action List",
                                    "Audio Effect Emitter",
                                    "Audio Emitter",
                                    "Camera",
                                    "Cell Array",
                                    "Collision Node",
                                    "Condition",
                                    "Controller",
                                    "Data Table",
                                    "Decal System",
                                    "Dynamic Env Map",
                                    "Effect",
                                    "Group",
                                    "Halo Effect",
                                    "Joint",
                                    "Light",
                                    "Light Matrix",
                                    "Nav Mesh",
                                    "Node Ref",
                                    "Node Referencing",
                                    "Observe Node",
                                    "Overlay",
                                    "Overlay Set",
                                    "Pool Info",
                                    "Portal ",
                                    "Post Processing",
                                    "Prop",
                                    "Nav-Mesh Builder",
                                    "Path Finder",
                                    "Refpoint",
                                    "Room",
                                    "Script",
                                    "Shadow-Map Caster",
                                    "Shadow-Map Projector",
                                    "Shadow-Map Receiver",
                                    "Sky Box",
                                    "Splash",
                                    "Spline",
                                    "Sprites",
                                    "Sim Object",
                                    "Simulation",
                                    "Sound Emitter",
                                    "State Machine",
                                    "Terrain",
                                    "Timer Counter",
                                    "Trigger",
                                    "Tile Mesh",
                                    "Video Stream"};

// One handle class: its type, names and the text of an unusable handle.
struct HandleClass
{
    int type;
    const char* luaName;
    const char* nativeName; // "tarsktech::engine::BehaviourHandle< ... >"
    const char* expected;   // argument 1's expected-type text
    const char* nilText;
};

BehaviourHandle* HandleArg(const ScriptArgs& args, int i)
{
    return static_cast<BehaviourHandle*>(args.object[i]);
}

int HandleEntityClass(lua_State* state, const ScriptArgs& args)
{
    using tarsktech::scripting::EntityClassInterface;
    BehaviourHandle* handle = HandleArg(args, 0);
    if (!handle || !handle->Usable())
    {
        lua_pushnil(state);
        return 1;
    }
    ScriptPush(state,
               EntityClassInterface::OfBehaviour(GetActiveLuaInterpreter(state), handle->behaviour->node,
                                                 handle->behaviour),
               SCRIPT_TYPE_ENTITY_CLASS_INTERFACE, true);
    return 1;
}

int HandleText(lua_State* state, const ScriptArgs& args, const char* nilText)
{
    static char text[64];
    BehaviourHandle* handle = HandleArg(args, 0);
    if (!handle || !handle->Usable())
        std::snprintf(text, sizeof text, "%s", nilText);
    else
    {
        CFBehaviour* b = handle->behaviour;
        const char* kind = b->kind < 50 ? kKindNames[b->kind] : "Unknown";
        CFWorldNode* node = b->node;
        std::snprintf(text, sizeof text, "%s: (node crc 0x%x)", kind,
                      node && node->data ? node->NameHash() : 0u);
    }
    lua_pushstring(state, text);
    return 1;
}

int HandleEquals(lua_State* state, const ScriptArgs& args)
{
    BehaviourHandle* a = HandleArg(args, 0);
    BehaviourHandle* b = HandleArg(args, 1);
    lua_pushboolean(state, a && b && a->behaviour == b->behaviour);
    return 1;
}

int NewHandle(lua_State* state, const ScriptArgs&, int type)
{
    ScriptPush(state, new BehaviourHandle(), type, true);
    return 1;
}

void DestroyHandle(void* object)
{
    delete static_cast<BehaviourHandle*>(object);
}

// The members of one class, as signatures bound to its names.
template <int Type> struct HandleMembers
{
    static const HandleClass& Class();
    static int Text(lua_State* s, const ScriptArgs& a) { return HandleText(s, a, Class().nilText); }
    static int New(lua_State* s, const ScriptArgs& a) { return NewHandle(s, a, Type); }
    static int Construct(lua_State* s);
    static const ScriptSignature kEntityClassGet, kText, kEquals, kNew;
    static const ScriptMethod kMethods[3];
    static const ScriptAttribute kAttributes[2];
    static const ScriptClassDescriptor kDescriptor;
};

#define HANDLE_CLASS(TYPE, LUA, NATIVE, EXPECTED, NIL)                                                       \
    template <> const HandleClass& HandleMembers<TYPE>::Class()                                              \
    {                                                                                                        \
        static const HandleClass c{TYPE, LUA, NATIVE, EXPECTED, NIL};                                        \
        return c;                                                                                            \
    }                                                                                                        \
    template <>                                                                                              \
    const ScriptSignature HandleMembers<TYPE>::kEntityClassGet{NATIVE "::entityClass",                       \
                                                               LUA "_entityClass_get",                       \
                                                               1,                                            \
                                                               {{ScriptParam::Pointer, TYPE, EXPECTED}},     \
                                                               HandleEntityClass};                           \
    template <>                                                                                              \
    const ScriptSignature HandleMembers<TYPE>::kText{NATIVE "::__str__",                                     \
                                                     LUA "___tostring",                                      \
                                                     1,                                                      \
                                                     {{ScriptParam::Pointer, TYPE, EXPECTED}},               \
                                                     HandleMembers<TYPE>::Text};                             \
    template <>                                                                                              \
    const ScriptSignature HandleMembers<TYPE>::kEquals{                                                      \
        NATIVE "::__eq__",                                                                                   \
        LUA "___eq",                                                                                         \
        2,                                                                                                   \
        {{ScriptParam::Pointer, TYPE, EXPECTED}, {ScriptParam::Pointer, TYPE, "Behaviour const *"}},         \
        HandleEquals};                                                                                       \
    template <>                                                                                              \
    const ScriptSignature HandleMembers<TYPE>::kNew{                                                         \
        NATIVE "::BehaviourHandle", "new_" LUA, 0, {}, HandleMembers<TYPE>::New};                            \
    template <> int HandleMembers<TYPE>::Construct(lua_State* s)                                             \
    {                                                                                                        \
        return ScriptCall(s, kNew);                                                                          \
    }                                                                                                        \
    template <>                                                                                              \
    const ScriptMethod HandleMembers<TYPE>::kMethods[3] = {                                                  \
        {"__tostring", &HandleMembers<TYPE>::kText, nullptr},                                                \
        {"__eq", &HandleMembers<TYPE>::kEquals, nullptr},                                                    \
        {nullptr, nullptr, nullptr}};                                                                        \
    template <>                                                                                              \
    const ScriptAttribute HandleMembers<TYPE>::kAttributes[2] = {                                            \
        {"entityClass", &HandleMembers<TYPE>::kEntityClassGet, nullptr}, {nullptr, nullptr, nullptr}};       \
    template <>                                                                                              \
    const ScriptClassDescriptor HandleMembers<TYPE>::kDescriptor{LUA,                                        \
                                                                 TYPE,                                       \
                                                                 HandleMembers<TYPE>::Construct,             \
                                                                 DestroyHandle,                              \
                                                                 HandleMembers<TYPE>::kMethods,              \
                                                                 HandleMembers<TYPE>::kAttributes,           \
                                                                 nullptr};

HANDLE_CLASS(SCRIPT_TYPE_BEHAVIOUR, "Behaviour", "tarsktech::engine::BehaviourHandle< CFBehaviour >",
             "tarsktech::engine::BehaviourHandle< CFBehaviour > *", "Behaviour: nil")
HANDLE_CLASS(SCRIPT_TYPE_PROP_BEHAVIOUR, "PropBehaviour",
             "tarsktech::engine::BehaviourHandle< CFBehaviourProp >",
             "tarsktech::engine::BehaviourHandle< CFBehaviourProp > *", "Prop: nil")
HANDLE_CLASS(SCRIPT_TYPE_SPLINE_BEHAVIOUR, "SplineBehaviour",
             "tarsktech::engine::BehaviourHandle< CFBehaviourSpline >",
             "tarsktech::engine::BehaviourHandle< CFBehaviourSpline > *", "Spline: nil")
HANDLE_CLASS(SCRIPT_TYPE_CAMERA_BEHAVIOUR, "CameraBehaviour",
             "tarsktech::engine::BehaviourHandle< CFBehaviourCamera >",
             "tarsktech::engine::BehaviourHandle< CFBehaviourCamera > *", "Camera: nil")
HANDLE_CLASS(SCRIPT_TYPE_DATA_TABLE_BEHAVIOUR, "DataTableBehaviour",
             "tarsktech::engine::BehaviourHandle< CFBehaviourDataTable >",
             "tarsktech::engine::BehaviourHandle< CFBehaviourDataTable > *", "Data Table: nil")
#undef HANDLE_CLASS
} // namespace

bool BehaviourHandle::Usable()
{
    return behaviour && CFWorldNode::IsValid(node);
}

void RegisterBehaviourHandleClasses(lua_State* state)
{
    ScriptRegisterClass(state, &HandleMembers<SCRIPT_TYPE_BEHAVIOUR>::kDescriptor);
    ScriptRegisterClass(state, &HandleMembers<SCRIPT_TYPE_PROP_BEHAVIOUR>::kDescriptor);
    ScriptRegisterClass(state, &HandleMembers<SCRIPT_TYPE_SPLINE_BEHAVIOUR>::kDescriptor);
    ScriptRegisterClass(state, &HandleMembers<SCRIPT_TYPE_CAMERA_BEHAVIOUR>::kDescriptor);
    ScriptRegisterClass(state, &HandleMembers<SCRIPT_TYPE_DATA_TABLE_BEHAVIOUR>::kDescriptor);
}

void PushBehaviour(lua_State* state, CFBehaviour* behaviour)
{
    if (!behaviour)
    {
        lua_pushnil(state);
        return;
    }
    auto* handle = new BehaviourHandle();
    handle->behaviour = behaviour;
    handle->node = behaviour->node ? behaviour->node->Handle() : 0xFFFF;
    int type = SCRIPT_TYPE_BEHAVIOUR;
    switch (behaviour->kind)
    {
    case 5:
        type = SCRIPT_TYPE_CAMERA_BEHAVIOUR;
        break;
    case 10:
        type = SCRIPT_TYPE_DATA_TABLE_BEHAVIOUR;
        break;
    case 28:
        type = SCRIPT_TYPE_PROP_BEHAVIOUR;
        break;
    case 39:
        type = SCRIPT_TYPE_SPLINE_BEHAVIOUR;
        break;
    default:
        break;
    }
    ScriptPush(state, handle, type, true);
}
