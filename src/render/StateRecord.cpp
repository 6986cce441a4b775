// Material pass blocks.
#include "render/StateRecord.h"

#include "display/qdDeviceStateBlock.h"
#include "display/qdMaterial.h"
#include "display/qdRenderState.h"
#include "display/qdShader.h"
#include "display/qdTexture.h"
#include "render/RenderCommand.h"
#include "render/SamplerBlock.h"

#include <cstring>

namespace
{
constexpr uint32_t kRecordStages = 16;
constexpr uint16_t kNoTexture = 0x4CF, kSkipLayer = 0x400, kInstanceOnly = 0x200;

// A row's first matching entry gives the mask, a row with no entry gets defaultMask, and a null
// table masks nothing; set bits exclude sampler stages from the record.
uint32_t StageMask(const StageMaskTable* table, uint32_t row)
{
    if (!table)
        return 0;
    for (uint32_t i = 0; i < table->count; ++i)
        if (table->entries[i].row == row)
            return table->entries[i].mask;
    return table->defaultMask;
}

struct ConstantRange
{
    uint32_t first = 0, count = 0;
    const ShaderConstant* constants = nullptr; // the shader's table for the pass
    uint32_t constantCount = 0;
};

// The register range comes from qdGetPassConstantRange; the shader's constant table for the pass
// type is looked up only when that range is non-empty.
ConstantRange PassRange(const ShaderRecord* shader, uint32_t passType)
{
    ConstantRange r;
    qdGetPassConstantRange(shader, passType, &r.first, &r.count);
    if (r.count)
    {
        r.constants = &shader->constants[shader->categoryStart[passType]];
        r.constantCount = shader->categoryCount[passType];
    }
    return r;
}

// Called once with null out to measure and once with out to write; the size always comes from
// qdBuildConstantBlock, so both calls agree, and values are filled only when out has room.
uint32_t WriteConstants(uint8_t* out, uint32_t room, ConstantRange r, const std::vector<float>& values,
                        uint32_t materialFirst, const Material& m, uint32_t passType, uint8_t block)
{
    const uint32_t size = qdBuildConstantBlock(out, room, r.constants, r.constantCount, uint16_t(r.first),
                                               uint16_t(r.count), 0);
    if (!out || room < size)
        return size;
    // The material's values for the range (its values start at its first register).
    for (uint32_t i = 0; i < r.count; ++i)
    {
        // Register first + i reads floats 4 * (first + i - materialFirst) onward, e.g. range first
        // 10 with materialFirst 8 takes register 10 from floats 8 to 11; registers below
        // materialFirst or past the values keep what qdBuildConstantBlock wrote.
        const uint64_t at = (uint64_t(r.first) + i - materialFirst) * 4;
        if (r.first + i >= materialFirst && at + 4 <= values.size())
            std::memcpy(out + QD_SCB_HEADER + 16 * i, &values[at], 16);
    }
    // Then the listed overrides of this pass type and block; a constant the range lacks is skipped.
    if (passType != 2 && passType != 4)
        return size;
    for (const MaterialOverride& o : m.overrides)
    {
        // An override applies when its block matches (0 vertex, 1 pixel) and its passMask is zero
        // or holds this pass type's bit, e.g. passMask 0x4 admits only pass type 2.
        if (o.block != block || (o.passMask && !(o.passMask & (1u << passType))))
            continue;
        // The first constant with the override's name hash whose register lies in the range takes
        // the 16-byte value at that register's slot.
        for (uint32_t k = 0; k < r.constantCount; ++k)
        {
            const ShaderConstant& c = r.constants[k];
            if (c.nameHash == o.hash && c.firstRegister >= r.first && c.firstRegister < r.first + r.count)
            {
                std::memcpy(out + QD_SCB_HEADER + 16 * (c.firstRegister - r.first), o.value, 16);
                break;
            }
        }
    }
    return size;
}

// Each material state expands into up to four device slots; a slot is kept unless a reference is
// given, the slot is below 26 and the reference already holds that value. At most 127 entries are
// gathered, and none gives size 0 with no list written.
uint32_t WriteStates(uint8_t* out, uint32_t room, const Material& m, const uint32_t* reference)
{
    uint32_t entries[127][2];
    uint32_t n = 0;
    for (const RenderStateEntry& e : m.states)
    {
        MaterialRenderState s = {e.value, e.parameter, e.id};
        RenderStateSlot slots[4];
        const uint32_t got = qdExpandRenderState(&s, slots, 4);
        for (uint32_t k = 0; k < got && k < 4 && n < 127; ++k)
            if (!reference || slots[k].slot >= 26 || reference[slots[k].slot] != slots[k].deviceValue)
            {
                entries[n][0] = slots[k].deviceValue;
                entries[n][1] = slots[k].slot;
                ++n;
            }
    }
    return n ? rcWriteRenderStates(out, room, entries, n, false) : 0;
}
} // namespace

// Every part is measured before anything is written; with null out, too little room or an out not
// on the alignment only the size comes back, so callers call once with null to size and again to
// write.
uint32_t BuildStateRecord(const StateRecordArgs& a, uint8_t* out, uint32_t room)
{
    if (!a.material)
        return 0;
    const Material& m = *a.material;
    const TextureHandle* white = qdGetWhiteTexture();
    const uint32_t mask = StageMask(a.stageMasks, a.row);
    // Pass types 3 and 4 keep stages that have no texture, bound to the white texture.
    const bool includeEmpty = a.passType == 3 || a.passType == 4;

    const TextureHandle* textures[kRecordStages] = {};
    SamplerSettings settings[kRecordStages];
    uint32_t lowest = kRecordStages, highest = 0;
    // Layers run from firstLayer for layerCount, stopping at the material's stage count.
    for (uint32_t i = 0; i < a.layerCount && a.firstLayer + i < m.stages.size(); ++i)
    {
        const MaterialStage& layer = m.stages[a.firstLayer + i];
        // A layer's sampler field picks its stage; 255 makes the stage the layer's index in this
        // run.
        const uint32_t stage = layer.sampler != 255 ? layer.sampler : i;
        if (stage >= kRecordStages || (mask & (1u << stage)))
            continue;
        const TextureHandle* instance = a.instanceTextures ? a.instanceTextures[i] : nullptr;
        // In pass type 3 an instance-only layer is dropped when the instance gives no texture or
        // only the white one.
        if (a.passType == 3 && (layer.flags & kInstanceOnly) && (!instance || instance == white))
            continue;
        const uint16_t flags = layer.flags & 0x7FF;
        const TextureHandle* t = nullptr;
        // Texture choice in order: flag-forced white (or the layer skipped), the instance's
        // texture, the layer's own, white when empty stages are kept, otherwise the layer is
        // dropped.
        if (flags & kNoTexture)
        {
            if (flags & kSkipLayer)
                continue;
            t = white;
        }
        else if (instance)
            t = instance;
        else if (layer.texture)
            t = layer.texture;
        else if (includeEmpty)
            t = white;
        else
            continue;
        textures[stage] = t;
        settings[stage].address = layer.address;
        settings[stage].filter = layer.filter;
        settings[stage].border = layer.border;
        // A texture other than white fills an unset address or filter from its own defaults and
        // caps anisotropy at 16.
        if (t && t != white)
            settings[stage] = SamplerSettings{layer.address ? layer.address : t->defaultAddress,
                                              layer.filter ? layer.filter : t->defaultFilter,
                                              uint8_t(t->defaultAnisotropy > 16 ? 16 : t->defaultAnisotropy),
                                              t->defaultLodBias, layer.border};
        // If no stage was filled, lowest stays above highest and the record gets no sampler block.
        lowest = stage < lowest ? stage : lowest;
        highest = stage > highest ? stage : highest;
    }

    const ConstantRange vertex = PassRange(m.vertexShader, a.passType);
    const ConstantRange pixel = PassRange(m.pixelShader, a.passType);
    const uint32_t samplerSize = lowest <= highest
                                     ? BuildSamplerBlock(textures, settings, lowest, highest - lowest + 1,
                                                         nullptr, 0, includeEmpty, mask, a.force)
                                     : 0;
    const uint32_t vertexSize =
        vertex.count ? WriteConstants(nullptr, 0, vertex, m.vertexValues, m.firstRegister, m, a.passType, 0) : 0;
    const uint32_t pixelSize =
        pixel.count ? WriteConstants(nullptr, 0, pixel, m.pixelValues, m.firstRegister, m, a.passType, 1) : 0;
    const uint32_t statesSize = a.withStates ? WriteStates(nullptr, 0, m, a.reference) : 0;
    const uint32_t body = samplerSize + vertexSize + pixelSize + statesSize;
    // A record with an empty body is built only when always asks for a bare header.
    if (body == 0 && !a.always)
        return 0;
    const uint32_t size = rc::SR_SAMPLERS + body;
    // The size is stored in 4-byte words in 16 bits, so a record of more than 0xFFFF words is
    // refused.
    if (size / 4 > 0xFFFF)
        return 0;
    if (!out || room < size || (a.alignment > 1 && reinterpret_cast<uintptr_t>(out) % a.alignment))
        return size;

    std::memset(out, 0, rc::SR_SAMPLERS);
    out[0] = RC_STATE_RECORD;
    out[rc::SR_FLAGS] = uint8_t((samplerSize ? rc::SR_HAS_SAMPLERS : 0) | (statesSize ? rc::SR_HAS_LIST : 0) |
                                (vertexSize ? rc::SR_HAS_VERTEX : 0) | (pixelSize ? rc::SR_HAS_PIXEL : 0));
    rcWrite(out, rc::SR_WORDS, uint16_t(size / 4));
    // The slot field is 4 - passType: 2, 1 or 0 for pass types 2, 3 and 4.
    rcWrite(out, rc::SR_SLOT, uint32_t(4 - a.passType));
    uint8_t* p = out + rc::SR_SAMPLERS;
    if (samplerSize)
        p += BuildSamplerBlock(textures, settings, lowest, highest - lowest + 1, p, samplerSize, includeEmpty,
                               mask, a.force);
    if (vertexSize)
        p += WriteConstants(p, vertexSize, vertex, m.vertexValues, m.firstRegister, m, a.passType, 0);
    if (pixelSize)
        p += WriteConstants(p, pixelSize, pixel, m.pixelValues, m.firstRegister, m, a.passType, 1);
    if (statesSize)
    {
        WriteStates(p, statesSize, m, a.reference);
        // The header keeps a pointer to the states list, which is written last.
        rcWrite(out, rc::SR_LIST, static_cast<const uint8_t*>(p));
    }
    return size;
}

// Walks the parts in the order BuildStateRecord wrote them: the sampler block is skipped by its
// word count, then each constant block present gets its stamp zeroed; null or non-record pointers
// are ignored.
void ResetStateRecordCache(uint8_t* r)
{
    if (!r || r[0] != RC_STATE_RECORD)
        return;
    uint8_t* p = r + rc::SR_SAMPLERS;
    if (r[rc::SR_FLAGS] & rc::SR_HAS_SAMPLERS)
        p += p[rc::SB_SIZE] * 4u;
    for (uint8_t bit : {rc::SR_HAS_VERTEX, rc::SR_HAS_PIXEL})
        if (r[rc::SR_FLAGS] & bit)
        {
            const uint32_t size = qdConstantBlockSize(reinterpret_cast<const ShaderConstantBlock*>(p));
            std::memset(p + QD_SCB_STAMP, 0, 4); // an old stamp: the block is sent again
            p += size;
        }
}
