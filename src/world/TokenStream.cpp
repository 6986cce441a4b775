// Token stream: bounds-checked typed reads and parameter values by kind.
#include "world/TokenStream.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "kernel/services/qkLog.h"
#include "registry/ParamServices.h"
#include "registry/ParamValues.h"
#include "registry/ReflectedParam.h"

bool TokenStream::Take(void* out, size_t bytes)
{
    if (m_failed || bytes > m_size - m_pos)
    {
        m_failed = true;
        memset(out, 0, bytes);
        return false;
    }
    memcpy(out, m_data + m_pos, bytes);
    m_pos += bytes;
    return true;
}

int32_t TokenStream::ReadInt()
{
    int32_t v;
    Take(&v, 4);
    return v;
}

uint32_t TokenStream::ReadHex()
{
    uint32_t v;
    Take(&v, 4);
    return v;
}

float TokenStream::ReadFloat()
{
    float v;
    Take(&v, 4);
    return v;
}

uint8_t TokenStream::ReadByte()
{
    uint8_t v;
    Take(&v, 1);
    return v;
}

void TokenStream::ReadString(char* out, uint32_t count)
{
    if (count == 0)
        return;
    Take(out, count);
    out[count - 1] = 0;
}

int TokenStream::ReadParamValue(const ReflectedParam& p)
{
    if (p.flags & kParamFlagNotStored)
        return 1;
    auto* v = static_cast<uint8_t*>(p.Element());
    if (!v)
        return 0;
    // Values are stored through their own types: an address off the kind's alignment is refused.
    const uint32_t alignment = p.sizeAlign >> 16;
    if (alignment > 1 && reinterpret_cast<uintptr_t>(v) % alignment != 0)
    {
        qkLog("TokenStream::ReadParamValue: ERROR - parameter %08x misaligned\n", p.nameHash);
        m_failed = true;
        return 0;
    }
    auto words = [&](std::initializer_list<int> at, bool floats)
    {
        for (int w : at)
        {
            uint32_t x = floats ? 0 : ReadHex();
            if (floats)
            {
                float f = ReadFloat();
                memcpy(&x, &f, 4);
            }
            memcpy(v + w * 4, &x, 4);
        }
    };
    const float one = 1.0f;
    switch (p.kindHash)
    {
    case ParamKindHash::Float:
    case ParamKindHash::FloatB:
        words({0}, true);
        break;
    case ParamKindHash::Byte:
        *v = ReadByte();
        break;
    case ParamKindHash::Int8:
    case ParamKindHash::UInt8:
        *v = static_cast<uint8_t>(ReadInt());
        break;
    case ParamKindHash::Int16:
    case ParamKindHash::UInt16:
    {
        uint16_t x = static_cast<uint16_t>(ReadInt());
        memcpy(v, &x, 2);
        break;
    }
    case ParamKindHash::Int32:
    case ParamKindHash::UInt32:
    case ParamKindHash::NameHash:
    case ParamKindHash::Enum:
        words({0}, false);
        break;
    case ParamKindHash::FlagWord:
        memset(v, 0, 4); // its bits follow as one-bit parameters
        break;
    case ParamKindHash::FlagBit:
    {
        uint32_t word;
        memcpy(&word, v, 4);
        word = ReadInt() ? (word | p.bitMask) : (word & ~p.bitMask);
        memcpy(v, &word, 4);
        break;
    }
    case ParamKindHash::String:
        ReadString(reinterpret_cast<char*>(v), p.count);
        break;
    case ParamKindHash::Colour:
        for (int i = 0; i < 4; ++i)
            v[i] = ReadByte();
        break;
    case ParamKindHash::Vector3:
        words({0, 1, 2}, true);
        memcpy(v + 12, &one, 4);
        break;
    case ParamKindHash::HashArray:
        for (uint32_t i = 0; i < p.count; ++i)
            words({static_cast<int>(i)}, false);
        break;
    case ParamKindHash::CountedHashes:
    {
        const uint32_t stored = ReadHex();
        for (uint32_t i = 0; i < stored && !m_failed; ++i)
        {
            uint32_t hash = ReadHex();
            if (i < p.count)
                memcpy(v + i * 4, &hash, 4); // hashes beyond the capacity are read and dropped
        }
        break;
    }
    case ParamKindHash::OpaqueWord:
        break;
    case ParamKindHash::Node:
    {
        auto* ref = reinterpret_cast<NodeReference*>(v);
        ref->nameHash = ReadHex();
        ref->searchMode = ReadInt();
        ref->handle = 0;
        ref->cached = nullptr;
        break;
    }
    case ParamKindHash::NameHashSkip:
        words({0}, false);
        ReadInt();
        break;
    case ParamKindHash::NodeIndex:
    {
        auto* n = reinterpret_cast<NodeIndexValue*>(v);
        n->nameHash = ReadHex();
        n->node = nullptr;
        n->index = ReadInt();
        n->entry = nullptr;
        break;
    }
    case ParamKindHash::NodeName:
    {
        auto* n = reinterpret_cast<NodeNameValue*>(v);
        n->nameHash = ReadHex();
        n->node = nullptr;
        ReadString(n->name, sizeof(n->name));
        break;
    }
    case ParamKindHash::EntityClass:
    {
        auto* e = reinterpret_cast<EntityClassRef*>(v);
        e->nameHash = ReadHex();
        e->instance = nullptr;
        break;
    }
    case ParamKindHash::Resource:
    {
        auto* r = reinterpret_cast<ResourceRef*>(v);
        r->nameHash = ReadHex();
        r->packageWord = ReadHex();
        r->resource = nullptr;
        break;
    }
    case ParamKindHash::HashPair:
        words({0, 1}, false);
        break;
    case ParamKindHash::NamedValue:
        words({0}, false);
        ReadString(reinterpret_cast<char*>(v + 4), 60);
        break;
    case ParamKindHash::Quaternion:
        words({0, 1, 2, 3}, true);
        break;
    case ParamKindHash::FloatsInts:
        words({0, 1}, true);
        words({2, 3}, false);
        break;
    case ParamKindHash::VectorInts:
        words({0, 1, 2}, true);
        memcpy(v + 12, &one, 4);
        words({4, 5}, false);
        break;
    case ParamKindHash::Plane:
        words({0, 1}, true);
        words({4}, false);
        break;
    case ParamKindHash::Pointer:
        memset(v, 0, sizeof(void*)); // nothing consumed
        break;
    case ParamKindHash::Curve:
    {
        auto* c = reinterpret_cast<CurveRef*>(v);
        c->curve = nullptr;
        c->nameHash = ReadHex();
        float constant = ReadFloat();
        ReadHex();
        if (c->nameHash == 0)
            c->constant = constant;
        break;
    }
    default:
        return 0; // lists, expressions and reader-created objects need their own readers
    }
    return m_failed ? 0 : 1;
}

void WorldInstallParamServices()
{
    ParamServices s{};
    s.streamFirstWord = [](TokenStream* stream) { return stream ? stream->Owner() : nullptr; };
    s.readParamValue = [](TokenStream* stream, const ReflectedParam& param)
    { return stream ? stream->ReadParamValue(param) : 0; };
    InstallParamServices(s);
}
