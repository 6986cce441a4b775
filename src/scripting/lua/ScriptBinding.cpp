// The binding runtime: type table, userdata blocks, the wrapper shape, dispatch and class tables.
#include "scripting/lua/ScriptBinding.h"

#include "scripting/lua/ScriptError.h"

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <initializer_list>

// Lua's C API with C linkage; lauxlib supplies the luaL_Buffer used by ScriptDispatch.
extern "C"
{
#include <lauxlib.h>
#include <lua.h>
}

namespace
{
// One descriptor per script type number, found through GetScriptType by that number; each entry's
// first accepted index is its own position, so the order must follow the numbering. A null class
// name means no metatable is attached. The last field lists up to four accepted source types, -1
// as padding: ReflectableInterface (15) also accepts 12, 14 and 13, so an ActionInterface,
// FunctionInterface or EntityClassInterface block passes where a ReflectableInterface is expected.
const ScriptTypeDescriptor kTypes[SCRIPT_TYPE_COUNT] = {
    {"_p_CFDataTable", "CFDataTable *", "CFDataTable", {0, -1}},
    {"_p_CFWorldNode", "CFWorldNode *", "CFWorldNode", {1, -1}},
    {"_p_TFAssetAttribute", "TFAssetAttribute *", nullptr, {2, -1}},
    {"_p_TFAssetAttributeStr", "TFAssetAttributeStr *", nullptr, {3, -1}},
    {"_p_TFAssetRef", "TFAssetRef *", nullptr, {4, -1}},
    {"_p_TFColour", "TFColour *", "Colour", {5, -1}},
    {"_p_tarsktech__engine__BehaviourHandleT_CFBehaviourCamera_t",
     "tarsktech::engine::BehaviourHandle< CFBehaviourCamera > *|CameraBehaviour *",
     "CameraBehaviour",
     {6, -1}},
    {"_p_tarsktech__engine__BehaviourHandleT_CFBehaviourDataTable_t",
     "DataTableBehaviour *|tarsktech::engine::BehaviourHandle< CFBehaviourDataTable > *",
     "DataTableBehaviour",
     {7, -1}},
    {"_p_tarsktech__engine__BehaviourHandleT_CFBehaviourProp_t",
     "tarsktech::engine::BehaviourHandle< CFBehaviourProp > *|PropBehaviour *",
     "PropBehaviour",
     {8, -1}},
    {"_p_tarsktech__engine__BehaviourHandleT_CFBehaviourSpline_t",
     "tarsktech::engine::BehaviourHandle< CFBehaviourSpline > *|SplineBehaviour *",
     "SplineBehaviour",
     {9, -1}},
    {"_p_tarsktech__engine__BehaviourHandleT_CFBehaviour_t",
     "tarsktech::engine::BehaviourHandle< CFBehaviour > *|Behaviour *",
     "Behaviour",
     {10, -1}},
    {"_p_tarsktech__maths__Vector3", "tarsktech::maths::Vector3 *|tarsktech::Vector *", "Vector3", {11, -1}},
    {"_p_tarsktech__scripting__ActionInterface",
     "tarsktech::scripting::ActionInterface *",
     "ActionInterface",
     {12, -1}},
    {"_p_tarsktech__scripting__EntityClassInterface",
     "tarsktech::scripting::EntityClassInterface *",
     "EntityClassInterface",
     {13, -1}},
    {"_p_tarsktech__scripting__FunctionInterface",
     "tarsktech::scripting::FunctionInterface *",
     "FunctionInterface",
     {14, -1}},
    {"_p_tarsktech__scripting__ReflectableInterface",
     "tarsktech::scripting::ReflectableInterface *",
     "ReflectableInterface",
     {15, 12, 14, 13}},
    {"_p_p_tarsktech__maths__Vector3",
     "tarsktech::maths::Vector3 **|tarsktech::Vector **",
     nullptr,
     {16, -1}},
    {"_p_unsigned_char", "uchar *|unsigned char *", nullptr, {17, -1}},
};

// Destructors of owned objects by type, set as classes register (the same in every state).
void (*sDestroy[SCRIPT_TYPE_COUNT])(void*) = {};

// Registry keys: the table of class metatables by class name, and the slot holding a pointer to
// kTypes.
const char kRegistryClasses[] = "SWIG";
const char kRegistryTypeData[] = "swig_runtime_data_type_pointer4";

// Consulted by ScriptBlockObject for blocks whose anchor is not SCRIPT_ANCHOR_NONE; while null,
// such blocks resolve to no object.
ScriptAnchorResolver sAnchorResolver = nullptr;

ScriptUserdata* BlockAt(lua_State* state, int index)
{
    return ScriptBlockAt(state, index);
}

// A search by address: only pointers into kTypes count, so a block with any other type pointer
// gives -1 and is treated as foreign.
int TypeIndexOf(const ScriptTypeDescriptor* type)
{
    for (int i = 0; i < SCRIPT_TYPE_COUNT; ++i)
        if (type == &kTypes[i])
            return i;
    return -1;
}

// A first check on the Lua value's kind alone. Number kinds also take numeric strings
// (lua_isnumber), Text takes numbers and nil, Pointer takes nil, while Reference and Value need
// userdata; Bool needs a real boolean, so 0 or nil fail.
bool KindAccepts(lua_State* state, int index, ScriptParam kind)
{
    switch (kind)
    {
    case ScriptParam::Number:
    case ScriptParam::Int:
    case ScriptParam::UChar:
        return lua_isnumber(state, index) != 0;
    case ScriptParam::Bool:
        return lua_isboolean(state, index);
    case ScriptParam::Text:
        return lua_isstring(state, index) || lua_isnil(state, index);
    case ScriptParam::Pointer:
        return lua_isuserdata(state, index) || lua_isnil(state, index);
    case ScriptParam::Reference:
    case ScriptParam::Value:
        return lua_isuserdata(state, index) != 0;
    }
    return false;
}

bool IsObjectKind(ScriptParam kind)
{
    return kind == ScriptParam::Pointer || kind == ScriptParam::Reference || kind == ScriptParam::Value;
}

// Truncation toward zero into 32 bits; values past the range stop at its ends, not-a-number is 0.
int32_t TruncateToInt(double value)
{
    // Examples: 3.9 gives 3, -3.9 gives -3, 5e9 gives INT32_MAX, -5e9 gives INT32_MIN; the
    // self-comparison is false only for NaN, which gives 0.
    if (!(value == value))
        return 0;
    double t = std::trunc(value);
    if (t <= -2147483648.0)
        return INT32_MIN;
    if (t >= 2147483647.0)
        return INT32_MAX;
    return int32_t(t);
}

// Body of each closure ScriptPushSignature makes: upvalue 1 is a light userdata pointing at the
// signature, which therefore must outlive the Lua state, as the static signatures do.
int SignatureThunk(lua_State* state)
{
    auto* signature = static_cast<const ScriptSignature*>(lua_touserdata(state, lua_upvalueindex(1)));
    return ScriptCall(state, *signature);
}

// Put in .set for attributes without a setter, so assigning to a read-only attribute raises
// instead of being dropped by ClassNewIndex.
int ImmutableSetter(lua_State* state)
{
    return ScriptRaise(state, "This variable is immutable");
}

// A member is either a signature, wrapped in a checking closure, or a raw C function that does its
// own checks, such as an overload dispatcher.
void PushMember(lua_State* state, const ScriptMethod& method)
{
    if (method.signature)
        ScriptPushSignature(state, method.signature);
    else
        lua_pushcfunction(state, method.function);
}

// Base entries first, so the class's own replace them.
void FillClass(lua_State* state, int metatable, const ScriptClassDescriptor* descriptor)
{
    // Recursing first writes the base's entries, then this class's entries overwrite any of the
    // same name; metatable must be an absolute index, as each step pushes and pops above it.
    if (descriptor->base)
        FillClass(state, metatable, descriptor->base);
    for (const ScriptAttribute* a = descriptor->attributes; a && a->name; ++a)
    {
        lua_getfield(state, metatable, ".get");
        ScriptPushSignature(state, a->get);
        lua_setfield(state, -2, a->name);
        lua_pop(state, 1);
        lua_getfield(state, metatable, ".set");
        if (a->set)
            ScriptPushSignature(state, a->set);
        else
            lua_pushcfunction(state, ImmutableSetter);
        lua_setfield(state, -2, a->name);
        lua_pop(state, 1);
    }
    for (const ScriptMethod* m = descriptor->methods; m && m->name; ++m)
    {
        lua_getfield(state, metatable, ".fn");
        PushMember(state, *m);
        lua_setfield(state, -2, m->name);
        lua_pop(state, 1);
        // Names starting with "__" also go on the metatable itself: Lua finds metamethods such as
        // __tostring and __eq there, and ClassIndex and ClassNewIndex look for __getitem and
        // __setitem there. Other methods live only in .fn.
        if (m->name[0] == '_' && m->name[1] == '_') // metamethods and the indexers
        {
            PushMember(state, *m);
            lua_setfield(state, metatable, m->name);
        }
    }
}

int ClassIndex(lua_State* state);
int ClassNewIndex(lua_State* state);
} // namespace

// Exported so other code can install the same lookup as __index and __newindex.
int ScriptClassIndex(lua_State* state)
{
    return ClassIndex(state);
}

int ScriptClassNewIndex(lua_State* state)
{
    return ClassNewIndex(state);
}

namespace
{
// Attribute getter, then method, then the class's indexer, else nil.
int ClassIndex(lua_State* state)
{
    // No metatable, no lookup: nil. For obj.entityClass the getter runs and its result returns;
    // for obj.GetRow the function itself returns and the call supplies self; for obj[2], neither
    // table has key 2, so __getitem(obj, 2) runs.
    if (!lua_getmetatable(state, 1))
        return 0;
    const int metatable = lua_gettop(state);
    lua_getfield(state, metatable, ".get");
    if (lua_istable(state, -1))
    {
        lua_pushvalue(state, 2);
        lua_rawget(state, -2);
        if (lua_iscfunction(state, -1))
        {
            lua_pushvalue(state, 1);
            lua_call(state, 1, 1);
            return 1;
        }
    }
    // Cutting back to the metatable drops the .get table and the failed lookup before the next
    // search.
    lua_settop(state, metatable);
    lua_getfield(state, metatable, ".fn");
    if (lua_istable(state, -1))
    {
        lua_pushvalue(state, 2);
        lua_rawget(state, -2);
        // Methods are returned uncalled, and lua_isfunction accepts Lua functions here, while
        // getters and indexers must be C functions.
        if (lua_isfunction(state, -1))
            return 1;
    }
    lua_settop(state, metatable);
    lua_pushliteral(state, "__getitem");
    lua_rawget(state, metatable);
    if (lua_iscfunction(state, -1))
    {
        lua_pushvalue(state, 1);
        lua_pushvalue(state, 2);
        lua_call(state, 2, 1);
        return 1;
    }
    // Zero results, which Lua reads as nil.
    return 0;
}

// Attribute setter, then the class's indexer; anything else is dropped.
int ClassNewIndex(lua_State* state)
{
    // Setters get (object, value); a key with no setter goes to __setitem(object, key, value) when
    // the class has one. With neither the assignment is ignored, so scripts cannot add fields to a
    // block.
    if (!lua_getmetatable(state, 1))
        return 0;
    const int metatable = lua_gettop(state);
    lua_getfield(state, metatable, ".set");
    if (lua_istable(state, -1))
    {
        lua_pushvalue(state, 2);
        lua_rawget(state, -2);
        if (lua_iscfunction(state, -1))
        {
            lua_pushvalue(state, 1);
            lua_pushvalue(state, 3);
            lua_call(state, 2, 0);
            return 0;
        }
    }
    lua_settop(state, metatable);
    lua_pushliteral(state, "__setitem");
    lua_rawget(state, metatable);
    if (lua_iscfunction(state, -1))
    {
        lua_pushvalue(state, 1);
        lua_pushvalue(state, 2);
        lua_pushvalue(state, 3);
        lua_call(state, 3, 0);
    }
    return 0;
}

// __gc: only blocks marked owned (1) destroy their object, through the hook recorded for the
// block's type; views pushed with owned 0 leave it alone. The pointer is then cleared so the block
// no longer leads to the freed object.
int ClassCollect(lua_State* state)
{
    ScriptUserdata* block = BlockAt(state, 1);
    if (!block || block->owned != 1)
        return 0;
    int type = TypeIndexOf(block->type);
    if (type >= 0 && sDestroy[type] && block->object)
        sDestroy[type](block->object);
    block->object = nullptr;
    return 0;
}

// __index of the TarskTech table, reached only for keys absent from the table itself: a module
// variable's getter is called with no arguments.
int ModuleIndex(lua_State* state)
{
    if (lua_getmetatable(state, 1))
    {
        lua_getfield(state, -1, ".get");
        if (lua_istable(state, -1))
        {
            lua_pushvalue(state, 2);
            lua_rawget(state, -2);
            if (lua_iscfunction(state, -1))
            {
                lua_call(state, 0, 1);
                return 1;
            }
        }
    }
    return 0;
}

// __newindex of the TarskTech table: a variable with a setter gets the value alone; any other key
// is stored raw, so later reads find it without passing through ModuleIndex.
int ModuleNewIndex(lua_State* state)
{
    if (lua_getmetatable(state, 1))
    {
        lua_getfield(state, -1, ".set");
        if (lua_istable(state, -1))
        {
            lua_pushvalue(state, 2);
            lua_rawget(state, -2);
            if (lua_iscfunction(state, -1))
            {
                lua_pushvalue(state, 3);
                lua_call(state, 1, 0);
                return 0;
            }
        }
    }
    // Trims the stack to table, key and value, which lua_rawset consumes.
    lua_settop(state, 3);
    lua_rawset(state, 1); // scripts add their own entries
    return 0;
}

// swig_type(x): the display text of a known block type, "userdata (unknown type)" for other
// userdata, else the Lua type name.
int SwigType(lua_State* state)
{
    lua_pushstring(state, ScriptGotText(state, 1));
    return 1;
}

// swig_equals: true when both blocks hold the same object pointer, even as distinct userdata; with
// an argument that is not userdata it returns nothing.
int SwigEquals(lua_State* state)
{
    if (!lua_isuserdata(state, 1) || !lua_isuserdata(state, 2))
        return 0;
    ScriptUserdata* a = BlockAt(state, 1);
    ScriptUserdata* b = BlockAt(state, 2);
    lua_pushboolean(state, a && b && a->object == b->object);
    return 1;
}
} // namespace

// Only full userdata of exactly sizeof(ScriptUserdata) whose type pointer lies in kTypes counts as
// a block; anything else gives null.
ScriptUserdata* ScriptBlockAt(lua_State* state, int index)
{
    if (lua_type(state, index) != LUA_TUSERDATA || lua_objlen(state, index) != sizeof(ScriptUserdata))
        return nullptr;
    auto* block = static_cast<ScriptUserdata*>(lua_touserdata(state, index));
    return TypeIndexOf(block->type) >= 0 ? block : nullptr;
}

void SetScriptAnchorResolver(ScriptAnchorResolver resolver)
{
    sAnchorResolver = resolver;
}

// Unanchored blocks store their object directly; anchored ones ask the resolver on each call.
void* ScriptBlockObject(ScriptUserdata* block)
{
    if (!block)
        return nullptr;
    if (block->anchor == SCRIPT_ANCHOR_NONE)
        return block->object;
    return sAnchorResolver ? sAnchorResolver(block) : nullptr;
}

// Keeps an owning block alive while a non-owning view of it at the stack top lives, by storing the
// owner in a one-entry table set as the view's environment; nothing happens unless the owner is
// owned and the view is not.
void ScriptKeepOwner(lua_State* state, int ownerIndex)
{
    // Made absolute first, since the table pushed below shifts relative indices; with a top of 5,
    // -2 becomes 4.
    ownerIndex = ownerIndex < 0 ? lua_gettop(state) + ownerIndex + 1 : ownerIndex;
    ScriptUserdata* owner = BlockAt(state, ownerIndex);
    ScriptUserdata* view = BlockAt(state, -1);
    if (!owner || owner->owned != 1 || !view || view->owned != 0)
        return;
    lua_createtable(state, 1, 0);
    lua_pushvalue(state, ownerIndex);
    lua_rawseti(state, -2, 1);
    lua_setfenv(state, -2);
}

const ScriptTypeDescriptor* GetScriptType(int type)
{
    return type >= 0 && type < SCRIPT_TYPE_COUNT ? &kTypes[type] : nullptr;
}

// Wraps the object in a new block; owned decides whether __gc destroys it. A null object or
// unknown type pushes nil instead.
void ScriptPush(lua_State* state, void* object, int type, bool owned)
{
    const ScriptTypeDescriptor* descriptor = GetScriptType(type);
    if (!object || !descriptor)
    {
        lua_pushnil(state);
        return;
    }
    auto* block = static_cast<ScriptUserdata*>(lua_newuserdata(state, sizeof(ScriptUserdata)));
    block->type = descriptor;
    block->owned = owned ? 1 : 0;
    block->object = object;
    block->nodeHandle = 0xFFFF;
    block->anchor = SCRIPT_ANCHOR_NONE;
    // Types without a class name, such as TFAssetRef, and classes not yet registered in this state
    // stay bare userdata without methods or __gc.
    if (!descriptor->className)
        return;
    lua_getfield(state, LUA_REGISTRYINDEX, kRegistryClasses);
    if (lua_istable(state, -1))
    {
        // With the class table on top, the block sits at -3 beneath the registry table;
        // setmetatable pops the class table and the final pop removes the registry table, leaving
        // the block on top.
        lua_getfield(state, -1, descriptor->className);
        if (lua_istable(state, -1))
            lua_setmetatable(state, -3);
        else
            lua_pop(state, 1);
    }
    lua_pop(state, 1);
}

// nil converts to null successfully and the caller decides whether null is allowed. Otherwise the
// block's type index must be in the target's accepts list: an ActionInterface block (12) converts
// to ReflectableInterface (15), but not the reverse.
bool ScriptConvert(lua_State* state, int index, int type, void** out)
{
    *out = nullptr;
    if (lua_isnil(state, index))
        return true;
    const ScriptTypeDescriptor* target = GetScriptType(type);
    ScriptUserdata* block = BlockAt(state, index);
    if (!target || !block)
        return false;
    const int source = TypeIndexOf(block->type);
    for (int accepted : target->accepts)
        if (accepted >= 0 && accepted == source)
        {
            *out = ScriptBlockObject(block);
            return true;
        }
    return false;
}

const char* ScriptGotText(lua_State* state, int index)
{
    if (lua_type(state, index) == LUA_TUSERDATA)
    {
        ScriptUserdata* block = BlockAt(state, index);
        int type = block ? TypeIndexOf(block->type) : -1;
        return type >= 0 ? kTypes[type].display : "userdata (unknown type)";
    }
    return lua_typename(state, lua_type(state, index));
}

// lua_error does not return here; the int result lets callers write return ScriptRaise(...).
int ScriptRaise(lua_State* state, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    lua_pushvfstring(state, format, arguments);
    va_end(arguments);
    return lua_error(state);
}

// Checks, then runs one signature: the exact argument count (shown as count..count), each
// argument's Lua kind, then object conversion where null is allowed only for Pointer parameters;
// scalars are read into args only after every check passes.
int ScriptCall(lua_State* state, const ScriptSignature& signature)
{
    const int count = lua_gettop(state);
    if (count != signature.count)
        return ScriptRaise(state, "Error in %s expected %d..%d args, got %d", signature.check,
                           signature.count, signature.count, count);
    for (int i = 0; i < signature.count; ++i)
        if (!KindAccepts(state, i + 1, signature.params[i].kind))
            return ScriptRaise(state, "Error in %s (arg %d), expected '%s' got '%s'", signature.check, i + 1,
                               signature.params[i].expected, ScriptGotText(state, i + 1));
    ScriptArgs args{};
    for (int i = 0; i < signature.count; ++i)
    {
        const ScriptParamSpec& p = signature.params[i];
        // An object argument fails when its type is not accepted, or when it converts to null for
        // a Reference or Value parameter, e.g. nil passed for a Vector3.
        if (IsObjectKind(p.kind) && (!ScriptConvert(state, i + 1, p.type, &args.object[i]) ||
                                     (!args.object[i] && p.kind != ScriptParam::Pointer)))
        {
            const ScriptTypeDescriptor* type = GetScriptType(p.type);
            return ScriptRaise(state, "Error in %s (arg %d), expected '%s' got '%s'", signature.binding,
                               i + 1, type ? type->display : "", ScriptGotText(state, i + 1));
        }
    }
    for (int i = 0; i < signature.count; ++i)
    {
        switch (signature.params[i].kind)
        {
        case ScriptParam::Number:
            args.number[i] = lua_tonumber(state, i + 1);
            break;
        // Int keeps both forms: 2.7 gives number 2.7 and integer 2.
        case ScriptParam::Int:
            args.number[i] = lua_tonumber(state, i + 1);
            args.integer[i] = TruncateToInt(args.number[i]);
            break;
        case ScriptParam::UChar:
            args.number[i] = lua_tonumber(state, i + 1);
            // Written as a negated >= so NaN is refused along with negatives.
            if (!(args.number[i] >= 0.0))
                return ScriptRaise(state, "number must not be negative");
            args.integer[i] = TruncateToInt(args.number[i]);
            break;
        case ScriptParam::Bool:
            args.boolean[i] = lua_toboolean(state, i + 1) != 0;
            break;
        case ScriptParam::Text:
            // A number argument arrives converted to its string form by lua_tostring.
            args.text[i] = lua_isnil(state, i + 1) ? nullptr : lua_tostring(state, i + 1);
            break;
        default:
            break;
        }
    }
    // Clearing first means only errors recorded during this work count; on one, the stack is cut
    // back to before work ran, dropping any results it pushed, and the message is raised.
    ClearScriptError();
    const int top = lua_gettop(state);
    const int results = signature.work(state, args);
    if (const char* message = GetScriptError())
    {
        lua_settop(state, top);
        lua_pushstring(state, message);
        return lua_error(state);
    }
    return results;
}

// The same count, kind and conversion tests as ScriptCall, without raising and without reading
// scalars, so a match can still fail there, e.g. on a negative UChar.
bool ScriptMatches(lua_State* state, const ScriptSignature& signature)
{
    if (lua_gettop(state) != signature.count)
        return false;
    for (int i = 0; i < signature.count; ++i)
    {
        const ScriptParamSpec& p = signature.params[i];
        void* object = nullptr;
        if (!KindAccepts(state, i + 1, p.kind) ||
            (IsObjectKind(p.kind) &&
             (!ScriptConvert(state, i + 1, p.type, &object) || (!object && p.kind != ScriptParam::Pointer))))
            return false;
    }
    return true;
}

// The first candidate that matches runs, so a broader signature listed earlier would shadow later
// ones; with no match the error lists each prototype up to the null terminator.
int ScriptDispatch(lua_State* state, const ScriptSignature* const* candidates, int count, const char* binding,
                   const char* const* prototypes)
{
    for (int i = 0; i < count; ++i)
        if (ScriptMatches(state, *candidates[i]))
            return ScriptCall(state, *candidates[i]);
    luaL_Buffer text;
    luaL_buffinit(state, &text);
    luaL_addstring(&text, "Wrong arguments for overloaded function '");
    luaL_addstring(&text, binding);
    luaL_addstring(&text, "'\n  Possible C/C++ prototypes are:\n");
    for (const char* const* p = prototypes; *p; ++p)
    {
        luaL_addstring(&text, "    ");
        luaL_addstring(&text, *p);
        luaL_addstring(&text, "\n");
    }
    luaL_pushresult(&text);
    return lua_error(state);
}

// Each push makes a new closure over the signature's address; the signature itself is not copied.
void ScriptPushSignature(lua_State* state, const ScriptSignature* signature)
{
    lua_pushlightuserdata(state, const_cast<ScriptSignature*>(signature));
    lua_pushcclosure(state, SignatureThunk, 1);
}

// Builds a class metatable with its name under ".type", empty .get, .set and .fn tables filled by
// FillClass, and __index, __newindex and __gc; stores it under the class name, replacing an
// earlier one, then records the destroy hook and adds the constructor to TarskTech.
void ScriptRegisterClass(lua_State* state, const ScriptClassDescriptor* descriptor)
{
    lua_getfield(state, LUA_REGISTRYINDEX, kRegistryClasses);
    if (!lua_istable(state, -1))
    {
        lua_pop(state, 1);
        lua_newtable(state);
        // A copy stays on the stack so the registry table sits below the new metatable for the
        // final lua_setfield.
        lua_pushvalue(state, -1);
        lua_setfield(state, LUA_REGISTRYINDEX, kRegistryClasses);
    }
    lua_newtable(state);
    const int metatable = lua_gettop(state);
    lua_pushstring(state, descriptor->name);
    lua_setfield(state, metatable, ".type");
    for (const char* name : {".get", ".set", ".fn"})
    {
        lua_newtable(state);
        lua_setfield(state, metatable, name);
    }
    FillClass(state, metatable, descriptor);
    lua_pushcfunction(state, ClassIndex);
    lua_setfield(state, metatable, "__index");
    lua_pushcfunction(state, ClassNewIndex);
    lua_setfield(state, metatable, "__newindex");
    lua_pushcfunction(state, ClassCollect);
    lua_setfield(state, metatable, "__gc");
    lua_setfield(state, -2, descriptor->name);
    lua_pop(state, 1);
    // The hook array is shared by all states; registering the type again in any state replaces its
    // hook.
    if (descriptor->type >= 0 && descriptor->type < SCRIPT_TYPE_COUNT)
        sDestroy[descriptor->type] = descriptor->destroy;
    if (descriptor->constructor)
    {
        lua_getglobal(state, "TarskTech");
        if (lua_istable(state, -1))
        {
            lua_pushstring(state, descriptor->name);
            lua_pushcfunction(state, descriptor->constructor);
            // rawset puts the constructor straight into the table, bypassing ModuleNewIndex.
            lua_rawset(state, -3);
        }
        lua_pop(state, 1);
    }
}

// Makes the registry class table, records kTypes under the type-data key, ensures the TarskTech
// global table and gives it the module metatable, then defines swig_type and swig_equals as
// globals. Running it before classes register lets their constructors reach TarskTech; an existing
// TarskTech keeps its entries but gets a new metatable.
void OpenScriptBindingRuntime(lua_State* state)
{
    lua_getfield(state, LUA_REGISTRYINDEX, kRegistryClasses);
    if (!lua_istable(state, -1))
    {
        lua_newtable(state);
        lua_setfield(state, LUA_REGISTRYINDEX, kRegistryClasses);
    }
    lua_pop(state, 1);
    lua_pushlightuserdata(state, const_cast<ScriptTypeDescriptor*>(kTypes)); // the type data
    lua_setfield(state, LUA_REGISTRYINDEX, kRegistryTypeData);
    lua_getglobal(state, "TarskTech");
    if (!lua_istable(state, -1))
    {
        lua_pop(state, 1);
        lua_newtable(state);
        lua_pushvalue(state, -1);
        lua_setglobal(state, "TarskTech");
    }
    // The metatable starts with empty .get and .set tables, so until variables are added, reads of
    // missing keys give nil and writes are stored raw.
    lua_newtable(state);
    lua_newtable(state);
    lua_setfield(state, -2, ".get");
    lua_newtable(state);
    lua_setfield(state, -2, ".set");
    lua_pushcfunction(state, ModuleIndex);
    lua_setfield(state, -2, "__index");
    lua_pushcfunction(state, ModuleNewIndex);
    lua_setfield(state, -2, "__newindex");
    lua_setmetatable(state, -2);
    lua_pop(state, 1);
    lua_register(state, "swig_type", SwigType);
    lua_register(state, "swig_equals", SwigEquals);
}
