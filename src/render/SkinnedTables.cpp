// Skinned instance tables.
#include "render/SkinnedTables.h"

#include "kernel/qkMemory.h"
#include "render/StateRecord.h"

#include <cstring>

namespace
{
// Every cell of a skinned instance builds its record with pass type 3, 16 layers from layer 0 and
// its row, so the measuring pass and the writing pass below hand BuildStateRecord identical
// arguments and get identical sizes.
StateRecordArgs SkinnedCellArgs(const SkinnedInstance& instance, uint32_t row, const Material* m)
{
    StateRecordArgs a;
    a.material = m;
    a.passType = 3;
    a.row = row;
    a.instanceTextures = instance.textures;
    a.layerCount = 16;
    return a;
}
} // namespace

SkinnedTables* BuildSkinnedTables(SkinnedInstance& instance)
{
    // An instance's tables are built once and then shared: each further call only adds a
    // reference, which a matching ReleaseSkinnedTables must drop.
    if (instance.tables)
    {
        ++instance.tables->refCount;
        return instance.tables;
    }
    const uint32_t cells = instance.rows * instance.columns;
    // Rows and columns must fit the 16-bit fields of the tables, and a grid with any cells needs a
    // passes array; a 0-cell grid gets a block holding only the header.
    if (instance.rows > 0xFFFF || instance.columns > 0xFFFF || (cells && !instance.passes))
        return nullptr;
    // The header is rounded up to 8 bytes so that the pointer array and every record after it
    // start on an 8-byte boundary; each record size is rounded the same way.
    const uint32_t head = (uint32_t(sizeof(SkinnedTables)) + 7u) & ~7u;
    // Measuring pass: header, one pointer per cell, then each filled cell's record rounded to 8,
    // e.g. 2 x 3 cells with passes of 40 and 52 bytes give head + 48 + 40 + 56.
    uint64_t size = head + uint64_t(cells) * sizeof(uint8_t*);
    for (uint32_t i = 0; i < cells; ++i)
        if (instance.passes[i])
            size += (BuildStateRecord(SkinnedCellArgs(instance, i / instance.columns, instance.passes[i]),
                                      nullptr, 0) +
                     7u) &
                    ~7u;
    if (size > 0xFFFFFFFFu)
        return nullptr;
    auto* block =
        static_cast<uint8_t*>(qkAllocate(size_t(size), nullptr, QK_KIND_RAW, 8, "SkinnedTables", 0));
    if (!block)
        return nullptr;
    // Zeroing leaves the pointer of every cell that gets no record null.
    std::memset(block, 0, size_t(size));
    auto* t = reinterpret_cast<SkinnedTables*>(block);
    t->rows = uint16_t(instance.rows);
    t->columns = uint16_t(instance.columns);
    t->instance = &instance;
    t->records = reinterpret_cast<uint8_t**>(block + head);
    uint64_t at = head + uint64_t(cells) * sizeof(uint8_t*);
    for (uint32_t i = 0; i < cells; ++i)
    {
        if (!instance.passes[i])
            continue;
        const StateRecordArgs a = SkinnedCellArgs(instance, i / instance.columns, instance.passes[i]);
        const uint32_t n = BuildStateRecord(a, block + at, uint32_t(size - at));
        if (n)
            t->records[i] = block + at;
        // Advancing by the rounded size, even when nothing was written, keeps each record at the
        // offset the measuring pass counted.
        at += (n + 7u) & ~7u;
    }
    t->refCount = 1;
    instance.tables = t;
    return t;
}

void ReleaseSkinnedTables(SkinnedInstance& instance)
{
    SkinnedTables* t = instance.tables;
    // Only the last reference frees; earlier calls just decrement.
    if (!t || --t->refCount > 0)
        return;
    // The records' constant caches are reset before the block goes; null cells are passed too and
    // are ignored by ResetStateRecordCache.
    for (uint32_t i = 0; i < uint32_t(t->rows) * t->columns; ++i)
        ResetStateRecordCache(t->records[i]);
    qkFree(t);
    instance.tables = nullptr;
}
