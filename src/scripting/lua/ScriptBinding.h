// The binding runtime of the script module: bound types and classes, the userdata block of a bound
// object, argument checks with their messages, overload dispatch and the module table.
#pragma once

#include <cstdint>

struct lua_State;

// The bound native types, in the order of the type table.
enum ScriptTypeIndex : int
{
    SCRIPT_TYPE_DATA_TABLE,
    SCRIPT_TYPE_WORLD_NODE,
    SCRIPT_TYPE_ASSET_ATTRIBUTE,
    SCRIPT_TYPE_ASSET_ATTRIBUTE_STR,
    SCRIPT_TYPE_ASSET_REF,
    SCRIPT_TYPE_COLOUR,
    SCRIPT_TYPE_CAMERA_BEHAVIOUR,
    SCRIPT_TYPE_DATA_TABLE_BEHAVIOUR,
    SCRIPT_TYPE_PROP_BEHAVIOUR,
    SCRIPT_TYPE_SPLINE_BEHAVIOUR,
    SCRIPT_TYPE_BEHAVIOUR,
    SCRIPT_TYPE_VECTOR3,
    SCRIPT_TYPE_ACTION_INTERFACE,
    SCRIPT_TYPE_ENTITY_CLASS_INTERFACE,
    SCRIPT_TYPE_FUNCTION_INTERFACE,
    SCRIPT_TYPE_REFLECTABLE_INTERFACE,
    SCRIPT_TYPE_VECTOR3_POINTER,
    SCRIPT_TYPE_UCHAR,
    SCRIPT_TYPE_COUNT
};

struct ScriptTypeDescriptor
{
    const char* mangled;
    const char* display;   // the expected type of a failed conversion; the got-text of its objects
    const char* className; // its Lua class, or null
    int accepts[4];        // types whose objects convert to this one (itself first), -1 ends
};
const ScriptTypeDescriptor* GetScriptType(int type);

// What a borrowed block's object lies in, when the engine may take it away under the script.
enum ScriptAnchor : int32_t
{
    SCRIPT_ANCHOR_NONE,
    SCRIPT_ANCHOR_NODE,        // the object is the node of nodeHandle
    SCRIPT_ANCHOR_NODE_RECORD, // the object lies in a record of the node of nodeHandle
};

// The Lua full userdata of every bound object. Never holds a null object.
struct ScriptUserdata
{
    const ScriptTypeDescriptor* type;
    int32_t owned; // 1: collecting the userdata destroys the object
    void* object;
    uint32_t nodeHandle; // nodes and views into a node's records: the node's handle when pushed
    int32_t anchor;      // ScriptAnchor: anchored objects are checked before every use
};

// The block at the index when it is one of ours; null for anything else.
ScriptUserdata* ScriptBlockAt(lua_State* state, int index);
// Checks an anchored block: its object while its node still holds it, else null (and the block's
// handle reset). Installed by the node class; without one anchored objects resolve to null.
using ScriptAnchorResolver = void* (*)(ScriptUserdata* block);
void SetScriptAnchorResolver(ScriptAnchorResolver resolver);
// The block's object, checked when anchored.
void* ScriptBlockObject(ScriptUserdata* block);
// Keeps the owner's userdata alive while the view at the top of the stack lives (its environment
// table), when Lua owns the owner.
void ScriptKeepOwner(lua_State* state, int ownerIndex);

// A new userdata for the object with its class's metatable; nil for null. Every push is a new block.
void ScriptPush(lua_State* state, void* object, int type, bool owned);
// nil gives null with success; otherwise a userdata of the type or one it accepts (an anchored object
// that is gone converts to null).
bool ScriptConvert(lua_State* state, int index, int type, void** out);
// The display text of a userdata's type (or "userdata (unknown type)"), else the Lua type name.
const char* ScriptGotText(lua_State* state, int index);

// Parameter kinds of bound signatures.
enum class ScriptParam : uint8_t
{
    Number,    // float or double: numbers and numeric strings
    Int,       // the same, truncated toward zero
    UChar,     // the same; negative values refused after the object converted
    Bool,      // true and false only
    Text,      // strings, numbers and nil
    Pointer,   // any userdata, and nil
    Reference, // userdata only
    Value,     // userdata only
};

struct ScriptParamSpec
{
    ScriptParam kind;
    int type;             // for object kinds
    const char* expected; // the declared type as the messages print it
};

constexpr int kScriptMaxParams = 5;

struct ScriptArgs
{
    void* object[kScriptMaxParams];
    double number[kScriptMaxParams];
    int32_t integer[kScriptMaxParams];
    bool boolean[kScriptMaxParams];
    const char* text[kScriptMaxParams];
};

// One bound signature. work pushes its results and gives their count; it reports failure through
// the binding error buffer, which drops what it pushed.
struct ScriptSignature
{
    const char* check;   // native name the count and kind messages use
    const char* binding; // wrapper name the conversion messages use
    int count;
    ScriptParamSpec params[kScriptMaxParams];
    int (*work)(lua_State* state, const ScriptArgs& args);
};

// The full wrapper: count, kinds, conversions, the error buffer, the work and its results.
int ScriptCall(lua_State* state, const ScriptSignature& signature);
// Whether the arguments fit the signature (kinds and object conversions), raising nothing.
bool ScriptMatches(lua_State* state, const ScriptSignature& signature);
// The first candidate that fits runs; none raises the "Wrong arguments" text of the name.
int ScriptDispatch(lua_State* state, const ScriptSignature* const* candidates, int count, const char* binding,
                   const char* const* prototypes);
// Pushes a Lua function that runs ScriptCall on the (static) signature.
void ScriptPushSignature(lua_State* state, const ScriptSignature* signature);

// Raises the message as the error value itself (no position).
int ScriptRaise(lua_State* state, const char* format, ...);

struct ScriptMethod
{
    const char* name;
    const ScriptSignature* signature; // or
    int (*function)(lua_State*);      // a hand-written dispatcher
};

struct ScriptAttribute
{
    const char* name;
    const ScriptSignature* get;
    const ScriptSignature* set; // null: read-only
};

struct ScriptClassDescriptor
{
    const char* name;
    int type;
    int (*constructor)(lua_State*); // stored in TarskTech under the class name; may be null
    void (*destroy)(void* object);  // on collection of an owned object
    const ScriptMethod* methods;    // ends with a null name
    const ScriptAttribute* attributes;
    const ScriptClassDescriptor* base; // its entries come first
};

// The class metatable's look-up (getter, method, indexer) and assignment (setter, indexer), for
// classes whose own "__index" and "__newindex" fall back to more.
int ScriptClassIndex(lua_State* state);
int ScriptClassNewIndex(lua_State* state);

// Builds the class metatable in the registry table "SWIG" and its constructor in TarskTech.
void ScriptRegisterClass(lua_State* state, const ScriptClassDescriptor* descriptor);
// The global TarskTech with its metatable, the "SWIG" registry table, swig_type and swig_equals.
void OpenScriptBindingRuntime(lua_State* state);
