// Overlay class parameters by member name: the key is the name's hash, the kind is checked before reading.
#include "behaviours/overlay/OverlayClassParams.h"

#include <cstring>

#include "kernel/qkNameHash.h"
#include "registry/ParamKinds.h"
#include "registry/ParamValues.h"
#include "registry/ReflectedParam.h"
#include "world/CFEntityClass.h"
#include "world/types/EngineTypeRows.h"
#include "world/types/EngineTypes.h"

namespace tarsktech::overlay
{
namespace
{
// False when the class is null, has no parameter with this member name's hash, or the parameter
// has no element storage; the callers below then leave their output untouched.
bool OcpFind(CFEntityClass* data, const char* member, ReflectedParam* out)
{
    return data && data->FindParam(qkNameHash(member), out) && out->Element();
}
} // namespace

CFEntityClass* OverlayClassOf(CFEntityClass* data, const char* className)
{
    if (!data)
        return nullptr;
    // The class must have an engine type row and be stored with that row's layout hash; a class
    // saved with any other layout is refused before any member is read.
    const int row = FindEngineTypeRow(data->classHash);
    if (row < 0 || data->layoutHash != kEngineTypeRows[row].layoutHash)
        return nullptr;
    const uint32_t wanted = qkNameHash(className);
    // Accepted when the class is the named class itself or a descendant of it by the type table.
    return data->classHash == wanted || EngineTypeIsA(uint32_t(row), wanted) ? data : nullptr;
}

bool OverlayClassFloat(CFEntityClass* data, const char* member, float* out)
{
    ReflectedParam p{};
    if (!OcpFind(data, member, &p))
        return false;
    const float* f = p.GetFloat(0);
    if (!f)
        return false;
    *out = *f;
    return true;
}

bool OverlayClassUInt(CFEntityClass* data, const char* member, uint32_t* out)
{
    ReflectedParam p{};
    if (!OcpFind(data, member, &p))
        return false;
    // The kind probes run in this order and the first that matches wins. Signed 8-, 16- and 32-bit
    // values are sign-extended and then reinterpreted, so an int8 of -1 comes out as 0xFFFFFFFF.
    // Any other kind answers false.
    if (const uint8_t* b = p.GetUInt8(0))
        *out = *b;
    else if (const int8_t* i8 = p.GetInt8(0))
        *out = uint32_t(int32_t(*i8));
    else if (const uint8_t* byte = p.GetByte(0))
        *out = *byte;
    else if (const uint16_t* u16 = p.GetUInt16(0))
        *out = *u16;
    else if (const int16_t* i16 = p.GetInt16(0))
        *out = uint32_t(int32_t(*i16));
    else if (const uint32_t* u = p.GetUInt32(0))
        *out = *u;
    else if (const int32_t* i = p.GetInt32(0))
        *out = uint32_t(*i);
    else if (const uint32_t* h = p.GetNameHash(0))
        *out = *h;
    else if (const uint32_t* w = p.GetFlagWord(0))
        *out = *w;
    else if (const uint32_t* e = p.GetEnum(0))
        *out = *e;
    else
        return false;
    return true;
}

bool OverlayClassColour(CFEntityClass* data, const char* member, uint8_t out[4])
{
    ReflectedParam p{};
    if (!OcpFind(data, member, &p))
        return false;
    const uint8_t* c = p.GetColour(0);
    if (!c)
        return false;
    std::memcpy(out, c, 4);
    return true;
}

bool OverlayClassString(CFEntityClass* data, const char* member, char* out, uint32_t capacity)
{
    ReflectedParam p{};
    if (capacity == 0 || !OcpFind(data, member, &p) || p.kindHash != ParamKindHash::String)
        return false;
    // Bounded by both the parameter's storage and ours, always terminated.
    const char* text = static_cast<const char*>(p.Element());
    // Copies at most the parameter's element count and at most capacity - 1 characters, and stops
    // early at a zero byte. For example, a 100-character parameter read into a 64-byte buffer
    // gives room 63 and a terminator at out[63].
    const uint32_t room = p.count < capacity ? p.count : capacity - 1;
    uint32_t n = 0;
    while (n < room && text[n])
        ++n;
    std::memcpy(out, text, n);
    out[n] = 0;
    return true;
}

CFResource* OverlayClassResource(CFEntityClass* data, const char* member)
{
    ReflectedParam p{};
    // Only a resource-kind parameter whose storage is at least one ResourceRef is read. The answer
    // is the pointer that reference currently holds, which may itself be null.
    if (!OcpFind(data, member, &p) || FindParamKind(p.kindHash) != PK_RESOURCE ||
        p.Size() < sizeof(ResourceRef))
        return nullptr;
    return static_cast<CFResource*>(static_cast<const ResourceRef*>(p.Element())->resource);
}
} // namespace tarsktech::overlay
