// Camera behaviour parameters by name, each falling back to its type's default.
#include "behaviours/CameraParameters.h"

#include <cstring>

#include "kernel/qkNameHash.h"
#include "registry/ParamValues.h"
#include "registry/ReflectedParam.h"
#include "world/CFBehaviour.h"
#include "world/CFEntityClass.h"
#include "world/CFWorldNode.h"

namespace
{
// Looks the parameter up by the hash of its name; a null class counts as not found, so every
// getter below returns its fallback without touching the class.
bool CameraParamFind(CFEntityClass* ec, const char* name, ReflectedParam* out)
{
    return ec && ec->FindParam(qkNameHash(name), out) != 0;
}
} // namespace

CFEntityClass* CameraParameterSource(CFBehaviour* b)
{
    return b ? b->GetEntityClass(1) : nullptr;
}

float CameraParamFloat(CFEntityClass* ec, const char* name, float fallback)
{
    ReflectedParam p;
    if (CameraParamFind(ec, name, &p))
        if (const float* f = p.GetFloat(0))
            return *f;
    return fallback;
}

uint32_t CameraParamUInt(CFEntityClass* ec, const char* name, uint32_t fallback)
{
    ReflectedParam p;
    if (CameraParamFind(ec, name, &p))
    {
        // Unsigned storage is tried first; a signed value is then converted modulo 2^32, so -1
        // reads as 0xFFFFFFFF.
        if (const uint32_t* u = p.GetUInt32(0))
            return *u;
        if (const int32_t* i = p.GetInt32(0))
            return uint32_t(*i);
    }
    return fallback;
}

bool CameraParamBool(CFEntityClass* ec, const char* name, bool fallback)
{
    ReflectedParam p;
    if (CameraParamFind(ec, name, &p))
    {
        if (const uint8_t* b = p.GetByte(0))
            return *b != 0;
        // Flag-bit storage: the parameter is one bit of a shared word, picked out by bitMask.
        if (const uint32_t* bits = p.GetFlagBits(0))
            return (*bits & p.bitMask) != 0;
        if (const int32_t* i = p.GetInt32(0))
            return *i != 0;
    }
    return fallback;
}

uint32_t CameraParamNodeHash(CFEntityClass* ec, const char* name)
{
    ReflectedParam p;
    if (CameraParamFind(ec, name, &p))
        if (const NodeReference* r = p.GetNodeReference(0))
            return r->nameHash;
    return 0;
}

void CameraParamText(CFEntityClass* ec, const char* name, char* out, uint32_t size)
{
    // With no buffer or a zero size, nothing is written, not even a terminator.
    if (!out || !size)
        return;
    out[0] = '\0';
    ReflectedParam p;
    if (CameraParamFind(ec, name, &p))
        if (const char* text = static_cast<const char*>(p.Element()); text && p.kindHash == ParamKindHash::String)
        {
            uint32_t n = 0;
            // Copies at most size - 1 characters and stops early at count or at a NUL; e.g. size 4
            // over "abcdef" with count 6 gives "abc".
            while (n + 1 < size && n < p.count && text[n])
            {
                out[n] = char(text[n]);
                ++n;
            }
            out[n] = '\0';
        }
}
