// Test double of an entity class: the given parameters in order (floats, integers of any width, strings
// of 80 characters), as the overlays' settings readers find them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "registry/ParamKinds.h"
#include "registry/ReflectedParam.h"
#include "world/CFEntityClass.h"

class OverlayClassDouble : public CFEntityClass
{
  public:
    struct Value
    {
        int kind; // PK_FLOAT, an integer kind or PK_STRING
        float number;
        std::string text;
    };
    explicit OverlayClassDouble(std::vector<Value> valuesIn) : values(std::move(valuesIn))
    {
        for (const Value& v : values)
        {
            Storage s{};
            if (v.kind == PK_FLOAT)
                std::memcpy(s.bytes, &v.number, 4);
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
    int GetParamByIndex(uint32_t index, ReflectedParam* out) override
    {
        if (index >= values.size())
            return 0;
        const ReflectedParamKind& k = GetParamKindTable()[values[index].kind];
        *out = {};
        out->nameHash = 0x1000 + index;
        out->value = storage[index].bytes;
        out->count = values[index].kind == PK_STRING ? 80 : 1;
        out->bitMask = 0xFFFFFFFF;
        out->kindHash = k.kindHash;
        out->valueClass = k.valueClass;
        out->sizeAlign = (values[index].kind == PK_STRING ? 80u : k.size) | uint32_t(k.alignment) << 16;
        return 1;
    }

  private:
    struct Storage
    {
        alignas(8) char bytes[80];
    };
    std::vector<Value> values;
    std::vector<Storage> storage;
};
