// Writes a lit prop's class record (an own instance of the lit prop class: its flag word and its caster mesh
// index) and the reference data the engine reads it through. Header-only, for tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "render/lighting/LitProp.h"
#include "world/types/EngineTypeRows.h"
#include "writers/RefDataImage.h"
#include "writers/WorldFileBuilder.h"

namespace lit_prop_record
{
namespace lit = tarsktech::lighting;

// The record: the class, kind 1, no behaviour class, the layout hash, then the flags and the mesh index.
inline TokenWrite Record(uint32_t flags, uint32_t meshIndex, const char* cls = lit::kLitPropClass,
                         uint32_t layout = lit::kLitPropLayout)
{
    return [flags, meshIndex, cls, layout](TokenWriter& w)
    {
        TokenWriter values(TokenWriter::Binary);
        values.Hex(flags).Hex(meshIndex);
        w.EntityClassRecord(cls, 1, 0u, layout, int32_t(values.Tokens()));
        w.Hex(flags).Hex(meshIndex);
    };
}

// The lit prop class's reference data, from the engine's row of it.
inline std::vector<RefDataParam> RefDataParams()
{
    std::vector<RefDataParam> params;
    for (uint32_t row = 0; row < kEngineTypeCount; ++row)
        if (std::strcmp(kEngineTypeRows[row].name, lit::kLitPropClass) == 0)
            for (uint32_t i = 0; i < kEngineTypeRows[row].fieldCount; ++i)
            {
                const EngineTypeField& f = kEngineTypeFields[kEngineTypeRows[row].firstField + i];
                params.push_back({EngineTypeFieldKey(f), f.kind, 1});
            }
    return params;
}
} // namespace lit_prop_record
