// Parameters of engine objects by path: hashing the path, storing by the parameter's type, reading.
#include "scripting/lua/ScriptParams.h"

#include "kernel/qkNameHash.h"
#include "registry/ParamKinds.h"
#include "registry/ParamValues.h"
#include "registry/ReflectedParam.h"
#include "scripting/lua/ScriptAssetTypes.h"
#include "scripting/lua/ScriptBinding.h"
#include "scripting/lua/ScriptVectorColour.h"
#include "world/CFEntityClass.h"

#include <cmath>
#include <cstdio>
#include <cstring>

extern "C"
{
#include <lua.h>
}

namespace
{
// Hashes taken once at start-up and only read afterwards.
const uint32_t kMemberPrefixHash = qkNameHash("m_");
// Compared against the hashed text in SetReflectableParamText to pick search mode 6 for "$self".
const uint32_t kSelfHash = qkNameHash("$self");

// Type codes of the parameter kinds as scripts see them.
enum : uint32_t
{
    // Codes compared against ReflectedParam::valueClass; 12 has no entry, so such a parameter is
    // neither stored nor pushed here.
    CODE_INT8 = 0,
    CODE_UINT8 = 1,
    CODE_INT16 = 2,
    CODE_UINT16 = 3,
    CODE_INT32 = 4,
    CODE_UINT32 = 5,
    CODE_FLOAT = 6,
    CODE_DOUBLE = 7,
    CODE_BOOL32 = 8,
    CODE_TEXT = 9,
    CODE_BYTE = 10,
    CODE_VECTOR = 11,
    CODE_BIT = 13,
};

// The output is cleared first, so a failed lookup leaves an empty parameter; success needs at
// least one element and a non-null element 0.
bool FindParamByPath(CFReflectable* object, const char* path, ReflectedParam* out)
{
    *out = ReflectedParam{};
    return object && path && object->FindParam(ParamPathHash(path), out) && out->count > 0 && out->Element();
}

// Integer conversions truncate through 64 bits so large values wrap instead of being undefined.
int64_t Truncated(double value)
{
    // The value == value test is false only for NaN. Magnitudes of 9.2e18 or more, near the int64
    // limit, would overflow the conversion, so both cases give 0.
    if (!(value == value) || std::fabs(value) >= 9.2e18)
        return 0;
    return int64_t(value);
}

bool StoreNumber(const ReflectedParam& p, double value)
{
    void* e = p.Element();
    const int64_t whole = Truncated(value);
    // Signed and unsigned codes of one width share a store that keeps the low bits: 300.0 into a
    // byte gives 44, and -1.0 into a 16-bit field gives 65535.
    switch (p.valueClass)
    {
    case CODE_INT8:
    case CODE_UINT8:
    case CODE_BYTE:
        *static_cast<uint8_t*>(e) = uint8_t(whole);
        return true;
    case CODE_INT16:
    case CODE_UINT16:
        *static_cast<uint16_t*>(e) = uint16_t(whole);
        return true;
    case CODE_INT32:
    case CODE_UINT32:
        *static_cast<uint32_t*>(e) = uint32_t(whole);
        return true;
    case CODE_FLOAT:
        *static_cast<float*>(e) = float(value);
        return true;
    case CODE_DOUBLE:
        *static_cast<double*>(e) = value;
        return true;
    // Any non-zero value stores 1, NaN included, since NaN != 0.0 is true.
    case CODE_BOOL32:
        *static_cast<uint32_t*>(e) = value != 0.0 ? 1 : 0;
        return true;
    // Only the mask's bits change; the word's other bits stay as they were.
    case CODE_BIT:
        if (value != 0.0)
            *static_cast<uint32_t*>(e) |= p.bitMask;
        else
            *static_cast<uint32_t*>(e) &= ~p.bitMask;
        return true;
    // Text, vector and unknown codes take no number, so the setter reports 0.
    default:
        return false;
    }
}

// Indirect parameters hold an array of element pointers; the others hold elements packed Size()
// bytes apart. i is not checked against count.
void* ElementAt(const ReflectedParam& p, uint32_t i)
{
    if (p.indirect)
        return static_cast<void**>(p.value)[i];
    return static_cast<uint8_t*>(p.value) + size_t(i) * p.Size();
}
} // namespace

uint32_t ParamPathHash(const char* path)
{
    // Example: "pos . x" drops its blanks to "pos.x", and since no "m_" follows the dot it becomes
    // "pos.m_x"; "a.m_b" stays as it is.
    char rewritten[256];
    size_t length = 0;
    // Stopping at 255 characters leaves room for the terminator, so two paths that differ only
    // past that point hash alike.
    for (const char* c = path; c && *c && length < sizeof rewritten - 1; ++c)
    {
        if (*c == ' ')
            continue;
        rewritten[length++] = *c;
        if (*c != '.')
            continue;
        const char* next = c + 1;
        // Blanks after a dot are skipped only for this look-ahead; the outer loop drops them
        // anyway.
        while (*next == ' ')
            ++next;
        if (next[0] == 'm' && next[1] == '_')
            continue;
        // The inserted prefix is bounded too, so near the limit it can be cut to a single "m".
        for (const char* prefix = "m_"; *prefix && length < sizeof rewritten - 1; ++prefix)
            rewritten[length++] = *prefix;
    }
    rewritten[length] = 0;
    return qkNameHash(rewritten, kMemberPrefixHash);
}

bool HasReflectableParam(CFReflectable* object, const char* path)
{
    ReflectedParam p;
    // Unlike FindParamByPath this does not require an element, so a parameter with count 0 is
    // reported present even though every setter refuses it.
    return object && path && object->FindParam(ParamPathHash(path), &p);
}

int SetReflectableParamNumber(CFReflectable* object, const char* path, double value)
{
    ReflectedParam p;
    return FindParamByPath(object, path, &p) && StoreNumber(p, value);
}

int SetReflectableParamBool(CFReflectable* object, const char* path, bool value)
{
    ReflectedParam p;
    // Routing through StoreNumber lets a boolean land in any numeric, bool or bit parameter as 0
    // or 1.
    return FindParamByPath(object, path, &p) && StoreNumber(p, value ? 1.0 : 0.0);
}

int SetReflectableParamText(CFReflectable* object, const char* path, const char* text)
{
    ReflectedParam p;
    if (!text || !FindParamByPath(object, path, &p))
        return 0;
    void* e = p.Element();
    const uint32_t h = qkNameHash(text);
    // Dispatch is on the parameter's kind rather than its value class; the text is hashed once up
    // front even for kinds that store it verbatim.
    switch (p.kindHash)
    {
    case ParamKindHash::Node:
    {
        auto* ref = static_cast<NodeReference*>(e);
        ref->nameHash = h;
        ref->handle = kNoNodeHandle; // handle 0 would name the node in pool 0, slot 0, serial 0
        ref->searchMode = h == kSelfHash ? 6 : 0; // "$self": the node the action runs for
        return 1;
    }
    case ParamKindHash::NamedValue:
        // A NamedValue is a 4-byte word followed by up to 60 bytes of text, terminator included;
        // longer text is cut. The word itself is left unchanged here.
        std::snprintf(static_cast<char*>(e) + 4, 60, "%s", text);
        return 1;
    case ParamKindHash::String:
        // For String the element count bounds the copy, so the text is cut to count - 1 characters
        // and always terminated.
        std::snprintf(static_cast<char*>(e), p.count, "%s", text);
        return 1;
    case ParamKindHash::NameHash:
    case ParamKindHash::NameHashSkip:
        *static_cast<uint32_t*>(e) = h;
        return 1;
    case ParamKindHash::HashPair:
        // Only the second word of the pair changes; the first is kept.
        static_cast<uint32_t*>(e)[1] = h;
        return 1;
    case ParamKindHash::Resource:
        static_cast<ResourceRef*>(e)->nameHash = h;
        return 1;
    case ParamKindHash::EntityClass: // a class by name: an event type, say
    {
        auto* ref = static_cast<EntityClassRef*>(e);
        // The held instance is released before the pointer is dropped, so its count is not left
        // raised.
        if (ref->instance)
            ref->instance->Release();
        ref->instance = nullptr;
        ref->nameHash = h;
        return 1;
    }
    default:
        return 0;
    }
}

int SetReflectableParamVector(CFReflectable* object, const char* path, float x, float y, float z)
{
    ReflectedParam p;
    if (!FindParamByPath(object, path, &p))
        return 0;
    const float values[3] = {x, y, z};
    // Vector kinds take all three floats as one 12-byte copy into element 0.
    if (p.valueClass == CODE_VECTOR || p.kindHash == ParamKindHash::VectorInts)
    {
        std::memcpy(p.Element(), values, sizeof values); // a fourth component stays
        return 1;
    }
    // Any other parameter needs an array of at least three numeric elements, each filled through
    // StoreNumber: an int32 array given (1.7, -2.2, 3) gets 1, -2, 3.
    if (p.count < 3)
        return 0;
    for (uint32_t i = 0; i < 3; ++i)
    {
        // The copy addresses element i directly, so StoreNumber writes there instead of to element
        // 0.
        ReflectedParam one = p;
        one.value = ElementAt(p, i);
        one.indirect = 0;
        // Bit arrays are refused. A failure on a later component leaves the earlier ones already
        // written.
        if (p.valueClass == CODE_BIT || !StoreNumber(one, values[i]))
            return 0;
    }
    return 1;
}

int SetReflectableParamColour(CFReflectable* object, const char* path, const TFColour& colour)
{
    ReflectedParam p;
    if (!FindParamByPath(object, path, &p) || p.kindHash != ParamKindHash::Colour)
        return 0;
    // Only TFColour's first four bytes are copied into the element.
    std::memcpy(p.Element(), &colour, 4);
    return 1;
}

int SetReflectableParamAssetAttribute(CFReflectable* object, const char* path, uint32_t hash,
                                      uint32_t attribute)
{
    ReflectedParam p;
    if (!FindParamByPath(object, path, &p) || p.kindHash != ParamKindHash::HashPair)
        return 0;
    static_cast<uint32_t*>(p.Element())[0] = hash;
    static_cast<uint32_t*>(p.Element())[1] = attribute;
    return 1;
}

int SetReflectableParamAssetAttributeStr(CFReflectable* object, const char* path, uint32_t hash,
                                         const char* text)
{
    ReflectedParam p;
    if (!text || !FindParamByPath(object, path, &p))
        return 0;
    // The hash goes in the leading word and the text after it, unlike SetReflectableParamText,
    // which leaves the word alone.
    if (p.kindHash == ParamKindHash::NamedValue)
    {
        *static_cast<uint32_t*>(p.Element()) = hash;
        std::snprintf(static_cast<char*>(p.Element()) + 4, 60, "%s", text);
        return 1;
    }
    if (p.kindHash == ParamKindHash::HashPair)
    {
        static_cast<uint32_t*>(p.Element())[0] = hash;
        // The text is hashed into the second word next to the given hash.
        static_cast<uint32_t*>(p.Element())[1] = qkNameHash(text);
        return 1;
    }
    return 0;
}

int ClearReflectableParamRef(CFReflectable* object, const char* path)
{
    ReflectedParam p;
    if (!FindParamByPath(object, path, &p))
        return 0;
    void* e = p.Element();
    switch (p.kindHash)
    {
    case ParamKindHash::NameHash:
    case ParamKindHash::NameHashSkip:
        *static_cast<uint32_t*>(e) = 0;
        return 1;
    case ParamKindHash::Node:
    {
        auto* ref = static_cast<NodeReference*>(e);
        ref->nameHash = 0;
        ref->searchMode = 0;
        ref->handle = kNoNodeHandle;
        return 1;
    }
    case ParamKindHash::NamedValue:
        *static_cast<uint32_t*>(e) = 0;
        static_cast<char*>(e)[4] = 0;
        return 1;
    case ParamKindHash::String:
        static_cast<char*>(e)[0] = 0;
        return 1;
    case ParamKindHash::HashPair:
        static_cast<uint32_t*>(e)[0] = 0;
        static_cast<uint32_t*>(e)[1] = 0;
        return 1;
    case ParamKindHash::Resource:
        static_cast<ResourceRef*>(e)->nameHash = 0;
        return 1;
    default:
        return 0; // references to classes and actions hold counts: their kinds clear elsewhere
    }
}

int PushReflectableParam(lua_State* state, CFReflectable* object, const char* path)
{
    ReflectedParam p;
    if (!FindParamByPath(object, path, &p))
        return 0;
    return PushReflectedParamValue(state, p);
}

int PushReflectedParamValue(lua_State* state, const ReflectedParam& p)
{
    // A parameter with no elements, or a null element 0, pushes nothing and gives 0.
    void* e = p.count ? p.Element() : nullptr;
    if (!e)
        return 0;
    // Byte, Colour and VectorInts have their own script forms, so their kind is checked before the
    // value class; a Byte comes out as a boolean.
    switch (p.kindHash) // by type first
    {
    case ParamKindHash::Byte:
        lua_pushboolean(state, *static_cast<uint8_t*>(e) != 0);
        return 1;
    case ParamKindHash::Colour:
        ScriptPush(state, e, SCRIPT_TYPE_COLOUR, false); // a view into the parameter
        return 1;
    case ParamKindHash::VectorInts:
        PushVector3View(state, static_cast<tarsktech::maths::Vector3*>(e));
        return 1;
    default:
        break;
    }
    switch (p.valueClass)
    {
    case CODE_INT8:
        lua_pushinteger(state, *static_cast<int8_t*>(e));
        return 1;
    case CODE_UINT8:
    case CODE_BYTE:
        lua_pushinteger(state, *static_cast<uint8_t*>(e));
        return 1;
    case CODE_INT16:
        lua_pushinteger(state, *static_cast<int16_t*>(e));
        return 1;
    case CODE_UINT16:
        lua_pushinteger(state, *static_cast<uint16_t*>(e));
        return 1;
    case CODE_INT32:
    // 0xFFFFFFFF, for example, comes out as -1.
    case CODE_UINT32: // as a signed 32-bit value
        lua_pushinteger(state, *static_cast<int32_t*>(e));
        return 1;
    case CODE_FLOAT:
        lua_pushnumber(state, *static_cast<float*>(e));
        return 1;
    case CODE_DOUBLE:
        lua_pushnumber(state, *static_cast<double*>(e));
        return 1;
    case CODE_BOOL32:
        lua_pushboolean(state, *static_cast<uint32_t*>(e) != 0);
        return 1;
    case CODE_TEXT:
        // strnlen stops at count, so a buffer without a terminator is read for no more than count
        // bytes.
        lua_pushlstring(state, static_cast<char*>(e), strnlen(static_cast<char*>(e), p.count));
        return 1;
    case CODE_VECTOR:
        PushVector3View(state, static_cast<tarsktech::maths::Vector3*>(e));
        return 1;
    case CODE_BIT:
        // True when any of the mask's bits is set.
        lua_pushboolean(state, (*static_cast<uint32_t*>(e) & p.bitMask) != 0);
        return 1;
    default:
        return 0;
    }
}
