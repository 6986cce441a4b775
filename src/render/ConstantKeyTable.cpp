// Constant key tables.
#include "render/ConstantKeyTable.h"

#include "display/qdShader.h"
#include "render/RenderCommand.h"

#include <cstring>
#include <vector>

namespace
{
// Holds one constant's use by one part, gathered before the table's layout is known.
struct KeyUse
{
    uint32_t key;
    // sideSize packs the side into bits 14 and above and the register count into the low 14 bits.
    // For example, side 1 with 4 registers gives 0x4004.
    uint16_t reg, sideSize;
    const void* part;
};

// Inserts a key into the ascending list by bisection; equal keys are kept once.
void InsertKey(std::vector<uint32_t>& keys, uint32_t key)
{
    // This is a lower-bound search: lo ends at the first key not below the new one. Example: with
    // keys {3, 7, 9}, inserting 7 stops at index 1 and is skipped, while inserting 8 stops at
    // index 2 and goes before 9.
    size_t lo = 0, hi = keys.size();
    while (lo < hi)
    {
        const size_t mid = (lo + hi) / 2;
        if (keys[mid] < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == keys.size() || keys[lo] != key)
        keys.insert(keys.begin() + std::ptrdiff_t(lo), key);
}
} // namespace

uint32_t BuildConstantKeyTable(const ConstantKeyPart* parts, uint32_t partCount, uint32_t passType,
                               uint8_t* out, uint32_t room)
{
    // A null part array is accepted only with a part count of zero.
    if (passType < 2 || passType > 4 || (partCount && !parts))
        return 0;
    std::vector<KeyUse> uses;
    std::vector<uint32_t> keys;
    for (uint32_t p = 0; p < partCount; ++p)
        for (uint32_t side = 0; side < 2; ++side)
        {
            const ShaderRecord* s = parts[p].blocks[side];
            // A missing shader, or one whose category range for this pass runs past its constants
            // list, adds no uses.
            if (!s || size_t(s->categoryStart[passType]) + s->categoryCount[passType] > s->constants.size())
                continue;
            uint32_t first = 0;
            // Registers are stored relative to the first register of the pass's constant range.
            qdGetPassConstantRange(s, passType, &first, nullptr);
            for (uint32_t i = 0; i < s->categoryCount[passType]; ++i)
            {
                const ShaderConstant& c = s->constants[s->categoryStart[passType] + i];
                // The register count is elements times registers per element; for example, 3
                // elements of 4 registers gives 12, kept in 14 bits.
                const uint32_t size = uint32_t(c.elementCount) * c.registersPerElement;
                uses.push_back(KeyUse{c.nameHash, uint16_t(c.firstRegister - first),
                                      uint16_t(side << 14 | (size & 0x3FFF)), parts[p].part});
                InsertKey(keys, c.nameHash);
            }
        }
    // Both counts must fit the 16-bit header fields.
    if (keys.size() > 0xFFFF || uses.size() > 0xFFFF)
        return 0;
    // Example with 8-byte pointers: 2 keys and 3 uses give 4 + 2*8 + 3*16 = 68 bytes.
    const uint32_t size = CKT_HEAD + uint32_t(keys.size()) * CKT_SLOT + uint32_t(uses.size()) * CKT_USE;
    // Null or too-small storage answers the needed size without writing, so a caller can measure
    // first and then build.
    if (!out || room < size)
        return size;
    // Zeroing the block leaves the 4 unused bytes of each use at zero.
    std::memset(out, 0, size);
    rcWrite(out, 0, uint16_t(keys.size()));
    rcWrite(out, 2, uint16_t(uses.size()));
    uint32_t written = 0;
    for (size_t k = 0; k < keys.size(); ++k)
    {
        const uint32_t slot = CKT_HEAD + uint32_t(k) * CKT_SLOT;
        const uint16_t firstUse = uint16_t(written);
        // Each key rescans every use, so a key's uses keep the collection order: part, then side,
        // then constant.
        for (const KeyUse& u : uses)
        {
            if (u.key != keys[k])
                continue;
            const uint32_t at = CKT_HEAD + uint32_t(keys.size()) * CKT_SLOT + written * CKT_USE;
            rcWrite(out, at, u.reg);
            rcWrite(out, at + 2, u.sideSize);
            rcWrite(out, at + 8, u.part);
            ++written;
        }
        rcWrite(out, slot, keys[k]);
        rcWrite(out, slot + 4, firstUse);
        rcWrite(out, slot + 6, uint16_t(written - firstUse));
    }
    return size;
}
