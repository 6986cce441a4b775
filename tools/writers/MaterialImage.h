// Material images (MTRL) in their stored layout: the 64-byte header, the sets (16 bytes each), each set's
// materials (120 bytes each), then each material's stages, render states, vertex and pixel parameter
// bindings and their values, then its overrides (24 bytes each), in that order. Header-only.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

// Written as a 28-byte stage record: texture hash at 0, sampler, address and filter at bytes 13 to
// 15.
struct MaterialStageDesc
{
    uint32_t texture = 0; // name hash
    uint8_t sampler = 0, address = 0, filter = 0;
};

struct MaterialStateDesc
{
    // Written as a 12-byte record: state at 0, value at 4.
    uint32_t state = 0, value = 0;
};

// A parameter bound by name to a constant of the material's shader, with its value (four floats a register).
struct MaterialParamDesc
{
    uint32_t hash = 0;
    // The parameter takes ceil(size / 4) registers, so 6 floats take 2 registers and the last 2
    // floats of the second register stay zero.
    std::vector<float> values;
};

// An override of a constant's first register in the pass blocks of the pass types in passMask (0x4 type 2,
// 0x10 type 4, 0 both); block 0 vertex, 1 pixel.
struct MaterialOverrideDesc
{
    uint32_t hash = 0;
    uint8_t passMask = 0, block = 0;
    // Written as a 24-byte record: hash at 0, passMask at 4, block at 5, the four floats at 8.
    float value[4] = {};
};

struct MaterialDesc
{
    uint32_t vertexShader = 0, pixelShader = 0; // name hashes; 0 none
    uint16_t flags = 0;
    uint16_t passes = 1;
    std::vector<MaterialStageDesc> stages;
    std::vector<MaterialStateDesc> states;
    std::vector<MaterialParamDesc> vertexParams, pixelParams;
    std::vector<MaterialOverrideDesc> overrides;
};

struct MaterialSetDesc
{
    uint32_t nameHash = 0;
    std::vector<MaterialDesc> materials;
};

// Reserves the header and set table, then each set's 120-byte material records, then appends each
// material's variable blocks and stores their offsets from the image start into its record.
// Offsets rather than pointers are kept because grow resizes b.
inline std::vector<uint8_t> MaterialImage(const std::vector<MaterialSetDesc>& sets)
{
    std::vector<uint8_t> b(64, 0);
    auto put16 = [&b](size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); };
    auto put32 = [&b](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
    auto grow = [&b](size_t size)
    {
        const size_t at = b.size();
        b.resize(at + size, 0);
        return at;
    };
    // The set table starts right after the 64-byte header.
    put32(48, 64);
    // The set count is stored in a single byte.
    b[52] = static_cast<uint8_t>(sets.size());
    const size_t setTable = grow(16 * sets.size());
    for (size_t s = 0; s < sets.size(); ++s)
    {
        const std::vector<MaterialDesc>& materials = sets[s].materials;
        // A set's material records are reserved together, so they are contiguous; their sub-blocks
        // follow them, one material after another.
        const size_t first = grow(120 * materials.size());
        put32(setTable + 16 * s, static_cast<uint32_t>(first));
        put32(setTable + 16 * s + 4, sets[s].nameHash);
        put16(setTable + 16 * s + 8, static_cast<uint16_t>(materials.size()));
        for (size_t i = 0; i < materials.size(); ++i)
        {
            const MaterialDesc& m = materials[i];
            const size_t at = first + 120 * i;
            put32(at + 0, m.vertexShader);
            put32(at + 16, m.pixelShader);
            put16(at + 42, m.flags);
            put16(at + 116, m.passes);
            // An empty list leaves its offset and count at zero in the record.
            if (!m.stages.empty())
            {
                const size_t stages = grow(28 * m.stages.size());
                put32(at + 24, static_cast<uint32_t>(stages));
                put16(at + 32, static_cast<uint16_t>(m.stages.size()));
                for (size_t k = 0; k < m.stages.size(); ++k)
                {
                    put32(stages + 28 * k, m.stages[k].texture);
                    b[stages + 28 * k + 13] = m.stages[k].sampler;
                    b[stages + 28 * k + 14] = m.stages[k].address;
                    b[stages + 28 * k + 15] = m.stages[k].filter;
                }
            }
            if (!m.states.empty())
            {
                const size_t states = grow(12 * m.states.size());
                put32(at + 28, static_cast<uint32_t>(states));
                put16(at + 34, static_cast<uint16_t>(m.states.size()));
                for (size_t k = 0; k < m.states.size(); ++k)
                {
                    put32(states + 12 * k, m.states[k].state);
                    put32(states + 12 * k + 4, m.states[k].value);
                }
            }
            // Bindings: each parameter's register offset within its side's value block.
            const std::vector<MaterialParamDesc>* sides[2] = {&m.vertexParams, &m.pixelParams};
            // Running register totals per side, which size each side's value block.
            size_t registers[2] = {0, 0};
            for (int side = 0; side < 2; ++side)
            {
                if (sides[side]->empty())
                    continue;
                const size_t bindings = grow(8 * sides[side]->size());
                // Vertex bindings go at 44 and 52, pixel bindings at 48 and 54.
                put32(at + (side ? 48 : 44), static_cast<uint32_t>(bindings));
                put16(at + (side ? 54 : 52), static_cast<uint16_t>(sides[side]->size()));
                for (size_t k = 0; k < sides[side]->size(); ++k)
                {
                    put32(bindings + 8 * k, (*sides[side])[k].hash);
                    put16(bindings + 8 * k + 6, static_cast<uint16_t>(registers[side]));
                    // Parameters with 6, 4 and 1 floats get registers 0, 2 and 3, for a total of
                    // 4.
                    registers[side] += ((*sides[side])[k].values.size() + 3) / 4;
                }
            }
            for (int side = 0; side < 2; ++side)
            {
                // A side whose parameters carry no values gets bindings but no value block.
                if (!registers[side])
                    continue;
                const size_t values = grow(16 * registers[side]);
                // Value blocks are 16 bytes per register; vertex offset and count at 80 and 84,
                // pixel at 96 and 100.
                put32(at + (side ? 96 : 80), static_cast<uint32_t>(values));
                put16(at + (side ? 100 : 84), static_cast<uint16_t>(registers[side]));
                size_t reg = 0;
                for (const MaterialParamDesc& p : *sides[side])
                {
                    if (!p.values.empty())
                        std::memcpy(&b[values + 16 * reg], p.values.data(), 4 * p.values.size());
                    reg += (p.values.size() + 3) / 4;
                }
            }
            if (!m.overrides.empty())
            {
                const size_t overrides = grow(24 * m.overrides.size());
                // Overrides are appended last, after both value blocks, with offset at 104 and
                // count at 108.
                put32(at + 104, static_cast<uint32_t>(overrides));
                put16(at + 108, static_cast<uint16_t>(m.overrides.size()));
                for (size_t k = 0; k < m.overrides.size(); ++k)
                {
                    const MaterialOverrideDesc& o = m.overrides[k];
                    put32(overrides + 24 * k, o.hash);
                    b[overrides + 24 * k + 4] = o.passMask;
                    b[overrides + 24 * k + 5] = o.block;
                    std::memcpy(&b[overrides + 24 * k + 8], o.value, 16);
                }
            }
        }
    }
    return b;
}
