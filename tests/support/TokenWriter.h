// Writes token streams for tests: little-endian words, bytes and strings in the binary form the token
// stream reads, and parameter values by their kind. Header-only: needs no library beyond the registry
// headers it names.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "registry/ParamKinds.h"
#include "registry/ParamValues.h"
#include "registry/ReflectedParam.h"

class TokenWriter
{
  public:
    TokenWriter& Int(int32_t v) { return Raw(&v, 4); }
    TokenWriter& Hex(uint32_t v) { return Raw(&v, 4); }
    TokenWriter& Float(float v) { return Raw(&v, 4); }
    TokenWriter& Byte(uint8_t v) { return Raw(&v, 1); }
    // count bytes: the text, cut to count - 1 characters, then zeros.
    TokenWriter& String(const char* text, uint32_t count)
    {
        std::vector<uint8_t> field(count, 0);
        if (count)
            strncpy(reinterpret_cast<char*>(field.data()), text, count - 1);
        return Raw(field.data(), count);
    }

    // Writes the parameter's value as it stands in memory, in the stream form of its kind; false for
    // kinds that have their own readers (lists, expressions, reader-made objects) or are never stored.
    bool Param(const ReflectedParam& p)
    {
        if (p.flags & kParamFlagNotStored)
            return true;
        const auto* v = static_cast<const uint8_t*>(p.Element());
        auto word = [&](int at) { Raw(v + at * 4, 4); };
        switch (p.kindHash)
        {
        case ParamKindHash::Float:
        case ParamKindHash::FloatB:
        case ParamKindHash::Int32:
        case ParamKindHash::UInt32:
        case ParamKindHash::NameHash:
        case ParamKindHash::Enum:
            word(0);
            return true;
        case ParamKindHash::Byte:
            Byte(*v);
            return true;
        case ParamKindHash::Int8:
            Int(static_cast<int8_t>(*v));
            return true;
        case ParamKindHash::UInt8:
            Int(*v);
            return true;
        case ParamKindHash::Int16:
        case ParamKindHash::UInt16:
        {
            uint16_t x;
            memcpy(&x, v, 2);
            Int(p.kindHash == ParamKindHash::Int16 ? static_cast<int16_t>(x) : x);
            return true;
        }
        case ParamKindHash::FlagWord:
        case ParamKindHash::OpaqueWord:
        case ParamKindHash::Pointer:
            return true; // nothing stored: the bits follow as their own parameters
        case ParamKindHash::FlagBit:
        {
            uint32_t w;
            memcpy(&w, v, 4);
            Int((w & p.bitMask) ? 1 : 0);
            return true;
        }
        case ParamKindHash::String:
            return String(reinterpret_cast<const char*>(v), p.count), true;
        case ParamKindHash::Colour:
            Raw(v, 4);
            return true;
        case ParamKindHash::Vector3:
            word(0), word(1), word(2);
            return true;
        case ParamKindHash::Node:
        {
            const auto* ref = reinterpret_cast<const NodeReference*>(v);
            Hex(ref->nameHash);
            Int(ref->searchMode);
            return true;
        }
        case ParamKindHash::HashPair:
            word(0), word(1);
            return true;
        case ParamKindHash::Resource:
        {
            const auto* r = reinterpret_cast<const ResourceRef*>(v);
            Hex(r->nameHash);
            Hex(r->packageWord);
            return true;
        }
        default:
            return false;
        }
    }

    const std::vector<uint8_t>& Bytes() const { return m_bytes; }
    size_t Size() const { return m_bytes.size(); }

  private:
    TokenWriter& Raw(const void* data, size_t size)
    {
        const auto* b = static_cast<const uint8_t*>(data);
        m_bytes.insert(m_bytes.end(), b, b + size);
        return *this;
    }

    std::vector<uint8_t> m_bytes;
};
