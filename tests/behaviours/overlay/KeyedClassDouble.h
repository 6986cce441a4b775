// Test double of an overlay class read by key: an engine class by name (its layout the engine's unless given)
// holding the given parameters by member name (floats, integers of any width, strings of 80 characters).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "kernel/qkNameHash.h"
#include "registry/ParamKinds.h"
#include "registry/ReflectedParam.h"
#include "world/CFEntityClass.h"
#include "world/types/EngineTypeRows.h"
#include "world/types/EngineTypes.h"

class KeyedClassDouble : public CFEntityClass
{
  public:
    struct Value
    {
        const char* member; // "m_width"
        int kind;           // PK_FLOAT, an integer kind (a colour as its word) or PK_STRING
        double number;
        std::string text;
    };
    KeyedClassDouble(const char* engineClass, std::vector<Value> valuesIn, uint32_t layout = 0)
        : values(std::move(valuesIn))
    {
        classHash = qkNameHash(engineClass);
        row = FindEngineTypeRow(classHash);
        layoutHash = layout ? layout : row >= 0 ? kEngineTypeRows[row].layoutHash : 0;
        for (const Value& v : values)
        {
            Storage s{};
            if (v.kind == PK_FLOAT)
            {
                const float f = float(v.number);
                std::memcpy(s.bytes, &f, 4);
            }
            else if (v.kind == PK_STRING)
                std::memcpy(s.bytes, v.text.data(), v.text.size() < 80 ? v.text.size() : 80);
            else
            {
                // Little-endian: the low bytes of the integer at the kind's width.
                const int64_t i = int64_t(v.number);
                std::memcpy(s.bytes, &i, GetParamKindTable()[v.kind].size);
            }
            storage.push_back(s);
        }
    }
    int IsA(uint32_t hash) override { return row >= 0 ? EngineTypeIsA(uint32_t(row), hash) : 0; }
    int FindParam(uint32_t nameHash, ReflectedParam* out) override
    {
        for (uint32_t i = 0; i < values.size(); ++i)
            if (qkNameHash(values[i].member) == nameHash)
                return GetParamByIndex(i, out);
        return 0;
    }
    int GetParamByIndex(uint32_t index, ReflectedParam* out) override
    {
        if (index >= values.size())
            return 0;
        const ReflectedParamKind& k = GetParamKindTable()[values[index].kind];
        *out = {};
        out->nameHash = qkNameHash(values[index].member);
        out->value = storage[index].bytes;
        out->count = values[index].kind == PK_STRING ? 80 : 1;
        out->bitMask = 0xFFFFFFFF;
        out->kindHash = k.kindHash;
        out->valueClass = k.valueClass;
        out->sizeAlign = (values[index].kind == PK_STRING ? 1u : k.size) | uint32_t(k.alignment) << 16;
        return 1;
    }

  private:
    struct Storage
    {
        alignas(8) char bytes[80];
    };
    int row = -1;
    std::vector<Value> values;
    std::vector<Storage> storage;
};
