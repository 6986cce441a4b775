// Behaviour handles: construction, the entity class, text and equality shared by the five classes.
#include "scripting/lua/ScriptBehaviourHandles.h"

#include "actor/qActorInstance.h"
#include "world/BehaviourKinds.h"
#include "world/CFBehaviour.h"
#include "behaviours/CFBehaviourCamera.h"
#include "behaviours/CFBehaviourDataTable.h"
#include "behaviours/CFBehaviourProp.h"
#include "behaviours/CFBehaviourSpline.h"
#include "runtime/resourcesystem/CFActorResource.h"
#include "scripting/lua/LuaScriptContext.h"
#include "scripting/lua/ReflectableInterface.h"
#include "scripting/lua/ScriptBinding.h"
#include "scripting/lua/ScriptDataTable.h"
#include "scripting/lua/ScriptError.h"
#include "scripting/lua/ScriptVectorColour.h"
#include "world/CFWorldNode.h"

#include <cstdio>

// The Lua headers declare a C API, so they are included with C linkage for the lua_ calls in this
// file.
extern "C"
{
#include <lua.h>
}

using tarsktech::engine::BehaviourHandle;

namespace
{
// Display names indexed by a behaviour's kind byte, read only by HandleText; kinds of 50 and above
// print as "Unknown". The switch in PushBehaviour picks handle classes by the positions of
// "Camera" (5), "Data Table" (10), "Prop" (28) and "Spline" (39) in this table, so inserting or
// reordering names would make the printed kind disagree with the class a handle was given.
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
    // The script type number of the class; the same value as the TYPE argument of HANDLE_CLASS.
    int type;
    // Class name in the registry class table and in TarskTech, and the prefix of binding names
    // such as "PropBehaviour___tostring".
    const char* luaName;
    const char* nativeName; // "tarsktech::engine::BehaviourHandle< ... >"
    const char* expected;   // argument 1's expected-type text
    // Text HandleText gives for a nil or unusable handle, such as "Camera: nil".
    const char* nilText;
};

// ScriptCall has already checked that this argument's block type is accepted for the parameter, so
// the cast only reinterprets; the pointer is null when nil was passed to a Pointer parameter.
BehaviourHandle* HandleArg(const ScriptArgs& args, int i)
{
    return static_cast<BehaviourHandle*>(args.object[i]);
}

// Getter of the entityClass attribute: nil for an unusable handle, else a script-owned
// EntityClassInterface for the behaviour, which OfBehaviour falls back to the node's class for;
// the interface is destroyed by the block's __gc.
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

// __tostring: "<kind name>: (node crc 0x<hash>)", e.g. a usable Prop handle whose node hashes to
// 0x1a2b prints "Prop: (node crc 0x1a2b)". A nil or unusable handle prints the class's nilText,
// and the hash is 0 when the node or its data is missing.
int HandleText(lua_State* state, const ScriptArgs& args, const char* nilText)
{
    // One static buffer is reused by every call; lua_pushstring copies the text into Lua before
    // returning, so the buffer is never read after a later call overwrites it. snprintf stops at
    // 63 characters.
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

// __eq compares the behaviours held, not the blocks, so two handles made separately for one
// behaviour are equal. A null argument makes the result false, and usability is not checked.
int HandleEquals(lua_State* state, const ScriptArgs& args)
{
    BehaviourHandle* a = HandleArg(args, 0);
    BehaviourHandle* b = HandleArg(args, 1);
    lua_pushboolean(state, a && b && a->behaviour == b->behaviour);
    return 1;
}

// Body of every TarskTech handle constructor: an empty handle (node 0xFFFF, no behaviour) owned by
// the script, so it prints its nilText and every member that checks Usable treats it as nil.
int NewHandle(lua_State* state, const ScriptArgs&, int type)
{
    ScriptPush(state, new BehaviourHandle(), type, true);
    return 1;
}

// The destroy hook ScriptRegisterClass records for all five handle types; ClassCollect calls it
// only for owned blocks, and it deletes the handle, not the behaviour.
void DestroyHandle(void* object)
{
    delete static_cast<BehaviourHandle*>(object);
}

// The handle's behaviour as T when the handle is usable and its behaviour is one (a kind byte alone
// does not make it one).
template <class T> T* UsableAs(const ScriptArgs& args)
{
    // Usable guards against a node that is gone; the IsA test by class-name hash is what proves
    // the type, since PushBehaviour chose the handle's class from the kind byte alone.
    BehaviourHandle* handle = HandleArg(args, 0);
    if (!handle || !handle->Usable() || !handle->behaviour->IsA(T::ClassNameHash()))
        return nullptr;
    return static_cast<T*>(handle->behaviour);
}

// Pushes x, y and z of the point as a Vector3 when the query wrote it, else nil; w is dropped.
int PushPoint(lua_State* state, bool written, const Vec4& point)
{
    if (written)
        PushVector3(state, {point.x, point.y, point.z});
    else
        lua_pushnil(state);
    return 1;
}

// The motion bone's translation over the actor's last update, per second at 60 updates a second.
int PropMotionBoneVelocity(lua_State* state, const ScriptArgs& args)
{
    CFBehaviourProp* prop = UsableAs<CFBehaviourProp>(args);
    // Nil when the handle is unusable or not a prop, or when the prop has no actor or the actor
    // has no instance.
    const ActorInstance* player = prop && prop->actor ? prop->actor->Instance() : nullptr;
    if (!player)
    {
        lua_pushnil(state);
        return 1;
    }
    tarsktech::maths::Vector3 v;
    // Each component is scaled by 60 / lastStep: a motion of (0.1, 0, 0.05) over a step of 1.0
    // gives (6, 0, 3), over a step of 2.0 gives (3, 0, 1.5). With a step of 0 the division is
    // skipped and v is pushed as default-constructed.
    const double step = player->lastStep;
    if (step != 0.0) // an update of step 0 moved nothing
    {
        const Vec4& t = player->motionPosition;
        v = {float(t.x * 60.0 / step), float(t.y * 60.0 / step), float(t.z * 60.0 / step)};
    }
    PushVector3(state, v);
    return 1;
}

// The point at fraction t of the spline's length, t clamped to 0..1.
int SplineEvaluate(lua_State* state, const ScriptArgs& args)
{
    CFBehaviourSpline* spline = UsableAs<CFBehaviourSpline>(args);
    Vec4 point{};
    // t is scaled to per mille to suit SPLINE_X_PER_MILLE, so 0.25 becomes 250; a negative return
    // from Evaluate means no point was written and nil is pushed.
    const bool written = spline && spline->Evaluate(&point, float(args.number[1]) * 1000.0f,
                                                    SPLINE_X_PER_MILLE, SPLINE_LOOP_CLAMP) >= 0;
    return PushPoint(state, written, point);
}

// Shared body of both ScreenToWorld forms: nil unless the handle is a usable camera and
// ScreenToWorld reports success.
int CameraScreenToWorld(lua_State* state, float x, float y, float depth, const ScriptArgs& args)
{
    CFBehaviourCamera* camera = UsableAs<CFBehaviourCamera>(args);
    Vec4 point{};
    return PushPoint(state, camera && camera->ScreenToWorld(&point, x, y, depth), point);
}
int CameraScreenToWorld3(lua_State* state, const ScriptArgs& args)
{
    // The three-number form: screen x, screen y and depth as separate floats, argument 1 being the
    // handle.
    return CameraScreenToWorld(state, float(args.number[1]), float(args.number[2]), float(args.number[3]),
                               args);
}
int CameraScreenToWorldV(lua_State* state, const ScriptArgs& args)
{
    const auto v = *static_cast<tarsktech::maths::Vector3*>(args.object[1]); // by value
    return CameraScreenToWorld(state, v.x, v.y, v.z, args);
}
// One body for WorldToScreen (Screen true) and WorldToViewport (false); the input gets w = 1 so it
// is transformed as a position, and a missing camera or failed transform yields nil.
template <bool Screen> int CameraFromWorld(lua_State* state, const ScriptArgs& args)
{
    CFBehaviourCamera* camera = UsableAs<CFBehaviourCamera>(args);
    const auto v = *static_cast<tarsktech::maths::Vector3*>(args.object[1]);
    const Vec4 in = {v.x, v.y, v.z, 1.0f};
    Vec4 out{};
    const bool written =
        camera && (Screen ? camera->WorldToScreen(&out, in) : camera->WorldToViewport(&out, in));
    return PushPoint(state, written, out);
}

// Common check of the data-table members; ScriptCall raises any error recorded while a member
// runs, after dropping what the member pushed, so when ScriptErrorCheck records this message the
// script sees it as a Lua error rather than the 0 results returned below.
CFBehaviourDataTable* UsableTable(const ScriptArgs& args, const char* message)
{
    CFBehaviourDataTable* table = UsableAs<CFBehaviourDataTable>(args);
    ScriptErrorCheck(table != nullptr, "%s", message);
    return table;
}
int TableRowCount(lua_State* state, const ScriptArgs& args)
{
    CFBehaviourDataTable* table = UsableTable(args, "GetNumberOfRows: Datatable is nil");
    if (!table)
        return 0;
    // The row count goes to Lua as a number.
    lua_pushnumber(state, DataTableRowCount(table->table));
    return 1;
}
int TableGetRow(lua_State* state, const ScriptArgs& args)
{
    CFBehaviourDataTable* table = UsableTable(args, "GetRow: Datatable is nil");
    // The row index is args.integer[1], the truncated argument, so 2.7 reads row 2; GetRow and
    // __getitem share this lookup and give the same row for the same index.
    return table ? PushDataTableRow(state, table->table, args.integer[1]) : 0;
}
int TableItem(lua_State* state, const ScriptArgs& args)
{
    CFBehaviourDataTable* table = UsableTable(args, "Data Table array access: Datatable is nil");
    return table ? PushDataTableRow(state, table->table, args.integer[1]) : 0;
}

// These native names appear in argument-error text and in each signature's names.
#define PROP_NATIVE "tarsktech::engine::BehaviourHandle< CFBehaviourProp >"
#define SPLINE_NATIVE "tarsktech::engine::BehaviourHandle< CFBehaviourSpline >"
#define CAMERA_NATIVE "tarsktech::engine::BehaviourHandle< CFBehaviourCamera >"
#define TABLE_NATIVE "tarsktech::engine::BehaviourHandle< CFBehaviourDataTable >"
// Self parameters are of Pointer kind, so nil passes conversion and the member receives a null
// handle, which UsableAs turns into a nil result or a table error.
constexpr ScriptParamSpec kPropSelf{ScriptParam::Pointer, SCRIPT_TYPE_PROP_BEHAVIOUR, PROP_NATIVE " *"};
constexpr ScriptParamSpec kSplineSelf{ScriptParam::Pointer, SCRIPT_TYPE_SPLINE_BEHAVIOUR, SPLINE_NATIVE " *"};
constexpr ScriptParamSpec kCameraSelf{ScriptParam::Pointer, SCRIPT_TYPE_CAMERA_BEHAVIOUR, CAMERA_NATIVE " *"};
constexpr ScriptParamSpec kTableHandleSelf{ScriptParam::Pointer, SCRIPT_TYPE_DATA_TABLE_BEHAVIOUR,
                                           TABLE_NATIVE " *"};
// Scalar parameters carry type -1: ScriptCall reads them by kind and never looks up a script type
// for them.
constexpr ScriptParamSpec kHandleFloat{ScriptParam::Number, -1, "float"};
constexpr ScriptParamSpec kHandleIndex{ScriptParam::Int, -1, "int"};
// Value kind: the argument must be a Vector3 block that converts to an object; nil is refused.
constexpr ScriptParamSpec kHandlePoint{ScriptParam::Value, SCRIPT_TYPE_VECTOR3, "tarsktech::Vector"};

// Each signature gives its native name, binding name, argument count with self included, parameter
// specs and body; ScriptCall requires exactly that many arguments.
const ScriptSignature kMotionBoneVelocity{PROP_NATIVE "::GetMotionBoneVelocity",
                                          "PropBehaviour_GetMotionBoneVelocity",
                                          1,
                                          {kPropSelf},
                                          PropMotionBoneVelocity};
const ScriptSignature kEvaluate{
    SPLINE_NATIVE "::Evaluate", "SplineBehaviour_Evaluate", 2, {kSplineSelf, kHandleFloat}, SplineEvaluate};
// Both ScreenToWorld signatures share their names; only DispatchScreenToWorld chooses between
// them, by the shape of the arguments.
const ScriptSignature kScreenToWorld3{CAMERA_NATIVE "::ScreenToWorld",
                                      "CameraBehaviour_ScreenToWorld",
                                      4,
                                      {kCameraSelf, kHandleFloat, kHandleFloat, kHandleFloat},
                                      CameraScreenToWorld3};
const ScriptSignature kScreenToWorldV{CAMERA_NATIVE "::ScreenToWorld",
                                      "CameraBehaviour_ScreenToWorld",
                                      2,
                                      {kCameraSelf, kHandlePoint},
                                      CameraScreenToWorldV};
const ScriptSignature kWorldToScreen{CAMERA_NATIVE "::WorldToScreen",
                                     "CameraBehaviour_WorldToScreen",
                                     2,
                                     {kCameraSelf, kHandlePoint},
                                     CameraFromWorld<true>};
const ScriptSignature kWorldToViewport{CAMERA_NATIVE "::WorldToViewport",
                                       "CameraBehaviour_WorldToViewport",
                                       2,
                                       {kCameraSelf, kHandlePoint},
                                       CameraFromWorld<false>};
const ScriptSignature kRowCount{TABLE_NATIVE "::GetNumberOfRows",
                                "DataTableBehaviour_GetNumberOfRows",
                                1,
                                {kTableHandleSelf},
                                TableRowCount};
const ScriptSignature kGetRow{
    TABLE_NATIVE "::GetRow", "DataTableBehaviour_GetRow", 2, {kTableHandleSelf, kHandleIndex}, TableGetRow};
// __getitem is also reached through ClassIndex when a key names no attribute or method, e.g.
// table[3] on a data-table handle.
const ScriptSignature kTableHandleItem{TABLE_NATIVE "::__getitem__",
                                       "DataTableBehaviour___getitem",
                                       2,
                                       {kTableHandleSelf, kHandleIndex},
                                       TableItem};

// The vector form first, then the three numbers.
int DispatchScreenToWorld(lua_State* state)
{
    // Tried in order and the first match runs; the forms differ in count (2 against 4 with self),
    // so at most one matches, e.g. cam:ScreenToWorld(x, y, d) has four. The prototypes only feed
    // the error text, which ends at the null entry.
    static const ScriptSignature* const candidates[] = {&kScreenToWorldV, &kScreenToWorld3};
    static const char* const prototypes[] = {CAMERA_NATIVE "::ScreenToWorld(float,float,float)",
                                             CAMERA_NATIVE "::ScreenToWorld(tarsktech::Vector)", nullptr};
    return ScriptDispatch(state, candidates, 2, "CameraBehaviour_ScreenToWorld", prototypes);
}

// The members of one class, as signatures bound to its names.
template <int Type> struct HandleMembers
{
    // Defined per type by HANDLE_CLASS; the function-local static gives each class its own
    // HandleClass record.
    static const HandleClass& Class();
    // Text binds the class's nilText and New binds the type number, since the shared bodies take
    // only the state and the arguments.
    static int Text(lua_State* s, const ScriptArgs& a) { return HandleText(s, a, Class().nilText); }
    static int New(lua_State* s, const ScriptArgs& a) { return NewHandle(s, a, Type); }
    // Registered as the TarskTech constructor; it goes through ScriptCall with kNew's count of 0,
    // so passing any argument raises the count error.
    static int Construct(lua_State* s);
    static const ScriptSignature kEntityClassGet, kText, kEquals, kNew;
    // Six slots: __tostring, __eq, up to three class members and the null entry FillClass stops
    // at.
    static const ScriptMethod kMethods[6];
    static const ScriptAttribute kAttributes[2];
    static const ScriptClassDescriptor kDescriptor;
};

// Each use specializes every static of HandleMembers<TYPE>. The variadic part holds the class's
// extra method entries, each ending in a comma so the null terminator follows directly; the plain
// Behaviour class passes none. __eq's second parameter reports "Behaviour const *" in type errors.
#define HANDLE_CLASS(TYPE, LUA, NATIVE, EXPECTED, NIL, ...)                                                  \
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
    const ScriptMethod HandleMembers<TYPE>::kMethods[6] = {                                                  \
        {"__tostring", &HandleMembers<TYPE>::kText, nullptr},                                                \
        {"__eq", &HandleMembers<TYPE>::kEquals, nullptr},                                                    \
        __VA_ARGS__{nullptr, nullptr, nullptr}};                                                             \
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

// Five classes, one per handle script type; Camera's ScreenToWorld alone is a raw function, the
// overload dispatcher, rather than a signature.
HANDLE_CLASS(SCRIPT_TYPE_BEHAVIOUR, "Behaviour", "tarsktech::engine::BehaviourHandle< CFBehaviour >",
             "tarsktech::engine::BehaviourHandle< CFBehaviour > *", "Behaviour: nil")
HANDLE_CLASS(SCRIPT_TYPE_PROP_BEHAVIOUR, "PropBehaviour", PROP_NATIVE, PROP_NATIVE " *", "Prop: nil",
             {"GetMotionBoneVelocity", &kMotionBoneVelocity, nullptr}, )
HANDLE_CLASS(SCRIPT_TYPE_SPLINE_BEHAVIOUR, "SplineBehaviour", SPLINE_NATIVE, SPLINE_NATIVE " *",
             "Spline: nil", {"Evaluate", &kEvaluate, nullptr}, )
HANDLE_CLASS(SCRIPT_TYPE_CAMERA_BEHAVIOUR, "CameraBehaviour", CAMERA_NATIVE, CAMERA_NATIVE " *",
             "Camera: nil", {"ScreenToWorld", nullptr, DispatchScreenToWorld},
             {"WorldToScreen", &kWorldToScreen, nullptr}, {"WorldToViewport", &kWorldToViewport, nullptr}, )
HANDLE_CLASS(SCRIPT_TYPE_DATA_TABLE_BEHAVIOUR, "DataTableBehaviour", TABLE_NATIVE, TABLE_NATIVE " *",
             "Data Table: nil", {"GetNumberOfRows", &kRowCount, nullptr}, {"GetRow", &kGetRow, nullptr},
             {"__getitem", &kTableHandleItem, nullptr}, )
#undef HANDLE_CLASS
#undef PROP_NATIVE
#undef SPLINE_NATIVE
#undef CAMERA_NATIVE
#undef TABLE_NATIVE
} // namespace

// Usable only while a behaviour is held and CFWorldNode::IsValid accepts the stored node handle;
// handles made by NewHandle hold neither.
bool BehaviourHandle::Usable()
{
    return behaviour && CFWorldNode::IsValid(node);
}

// Each descriptor's metatable goes into the registry class table, and its constructor into
// TarskTech only if that global table already exists, as OpenScriptBindingRuntime makes sure.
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
    // The node handle is taken now so a later Usable can tell whether the node has gone; with no
    // owner node it is 0xFFFF.
    auto* handle = new BehaviourHandle();
    handle->behaviour = behaviour;
    handle->node = behaviour->node ? behaviour->node->Handle() : 0xFFFF;
    int type = SCRIPT_TYPE_BEHAVIOUR;
    // Kinds 5, 10, 28 and 39 are the positions of Camera, Data Table, Prop and Spline in
    // kKindNames; every other kind gets the plain Behaviour class, whose members are only
    // entityClass, __tostring and __eq.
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
    // Owned, so the block's __gc deletes the handle through DestroyHandle while the behaviour
    // itself is left as it is.
    ScriptPush(state, handle, type, true);
}
