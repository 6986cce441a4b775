// A reflectable object whose parameters are listed by path, for the parameter and interface tests.
#pragma once

#include "registry/ParamKinds.h"
#include "registry/ReflectedParam.h"
#include "scripting/lua/ScriptParams.h"

#include <cstddef>
#include <cstdint>

struct TestParamRow
{
    const char* path;
    uint32_t kindHash;
    uint32_t typeCode;
    uint32_t count;
    uint32_t bitMask;
    size_t offset;
};

// Fills out for the row whose path hashes to nameHash; 0 when none does.
inline int FindTestParam(const TestParamRow* rows, size_t rowCount, void* base, uint32_t nameHash,
                         ReflectedParam* out)
{
    for (size_t i = 0; i < rowCount; ++i)
        if (ParamPathHash(rows[i].path) == nameHash)
        {
            *out = ReflectedParam{};
            out->nameHash = nameHash;
            out->value = static_cast<uint8_t*>(base) + rows[i].offset;
            out->count = rows[i].count;
            out->bitMask = rows[i].bitMask;
            out->kindHash = rows[i].kindHash;
            out->valueClass = rows[i].typeCode;
            out->sizeAlign = rows[i].kindHash == ParamKindHash::Float ? 4u : 1u;
            return 1;
        }
    return 0;
}
