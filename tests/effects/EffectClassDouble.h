// An entity class double for the effect tests: parameters by name hash, each of a kind.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "registry/ParamKinds.h"
#include "registry/ParamValues.h"
#include "registry/ReflectedParam.h"
#include "world/CFEntityClass.h"

// Stands in for an entity class: each setter stores a parameter's raw bytes and kind under its
// name hash, and FindParam hands them back in the shape of a reflected lookup.
class EffectClassDouble : public CFEntityClass
{
  public:
    struct Value
    {
        uint32_t kind;
        uint32_t size;
        std::vector<uint8_t> bytes;
    };

    // Each setter returns the double so that calls chain, and setting the same hash again replaces
    // its earlier value.
    EffectClassDouble& Float(uint32_t hash, float v) { return Put(hash, ParamKindHash::Float, &v, 4); }
    EffectClassDouble& Int(uint32_t hash, int32_t v) { return Put(hash, ParamKindHash::Int32, &v, 4); }
    EffectClassDouble& Bool(uint32_t hash, bool v)
    {
        const uint8_t b = v ? 1 : 0;
        return Put(hash, ParamKindHash::Byte, &b, 1);
    }
    EffectClassDouble& Colour(uint32_t hash, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
    {
        const uint8_t c[4] = {r, g, b, a};
        return Put(hash, ParamKindHash::Colour, c, 4);
    }
    // Stored as four floats with w set to 1, sixteen bytes in all.
    EffectClassDouble& Vector(uint32_t hash, float x, float y, float z)
    {
        const float v[4] = {x, y, z, 1.0f};
        return Put(hash, ParamKindHash::Vector3, v, 16);
    }
    EffectClassDouble& Node(uint32_t hash, uint32_t nameHash)
    {
        // A reference by name alone, with no handle or pointer filled in, so the effect must
        // resolve it itself.
        const NodeReference r = {nameHash, 0, kNoNodeHandle, 0, nullptr};
        return Put(hash, ParamKindHash::Node, &r, sizeof r);
    }
    EffectClassDouble& Resource(uint32_t hash, uint32_t nameHash, void* bound)
    {
        const ResourceRef r = {nameHash, 4, bound};
        return Put(hash, ParamKindHash::Resource, &r, sizeof r);
    }

    // Returns 0 when the hash was never set; otherwise returns 1, with value pointing into the
    // stored bytes, which stay valid until that hash is set again or the double is destroyed.
    int FindParam(uint32_t hash, ReflectedParam* out) override
    {
        auto it = values.find(hash);
        if (it == values.end())
            return 0;
        *out = ReflectedParam{};
        out->nameHash = hash;
        out->value = it->second.bytes.data();
        out->count = 1;
        out->bitMask = 0xFFFFFFFFu;
        out->kindHash = it->second.kind;
        // The low bits carry the stored size, and bits 16 and up carry an alignment of 4.
        out->sizeAlign = it->second.size | 4u << 16;
        return 1;
    }

    std::map<uint32_t, Value> values;

  private:
    EffectClassDouble& Put(uint32_t hash, uint32_t kind, const void* v, uint32_t size)
    {
        // operator[] creates the entry on first use and reuses it afterwards.
        Value& value = values[hash];
        value.kind = kind;
        value.size = size;
        value.bytes.assign(static_cast<const uint8_t*>(v), static_cast<const uint8_t*>(v) + size);
        return *this;
    }
};

// Lends the class to a behaviour for its life in a test (the behaviour does not release it).
template <class B> struct LentClass
{
    // Declared after the behaviour, it is destroyed first, so the behaviour no longer points at
    // the class when the behaviour itself is torn down.
    LentClass(B& b, CFEntityClass* c) : behaviour(b) { behaviour.entityClass = c; }
    ~LentClass() { behaviour.entityClass = nullptr; }
    B& behaviour;
};
