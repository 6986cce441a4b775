// Renderer factory tables and renderable arrays.
#include "render/RendererFactory.h"

#include "app/ClassFactory.h"
#include "app/ConfigStore.h"
#include "kernel/qkMemory.h"
#include "render/Renderable.h"

#include <algorithm>

namespace
{
// One table pointer per renderer family, indexed by the family value. Each slot stays null until
// Create fills it, and DestroyAll sets it back to null.
ClassFactoryTable* g_tables[RENDERER_FAMILIES] = {};
} // namespace

namespace RendererFactoryTables
{

ClassFactoryTable* Create(RendererFamily family)
{
    if (family >= RENDERER_FAMILIES)
        return nullptr;
    // A second Create for the same family returns the existing table and does not read the
    // capacity setting again.
    if (g_tables[family])
        return g_tables[family];
    const int32_t capacity = ConfigStore::GetInt("multimethodrendererfactories", "mmrf", 32);
    // A zero or negative capacity, or one whose entry bytes would not fit in 32 bits, makes no
    // table. The slot stays null, so a later Create can try again.
    if (capacity <= 0 || uint64_t(capacity) * sizeof(ClassFactoryEntry) > 0xFFFFFFFFull)
        return nullptr;
    AllocDesc desc;
    GetFactoryAllocDesc(nullptr, &desc);
    auto* entries = static_cast<ClassFactoryEntry*>(
        qkAllocate(size_t(capacity) * sizeof(ClassFactoryEntry), &desc, QK_KIND_RAW, 8, __FILE__, __LINE__));
    if (!entries)
        return nullptr;
    auto* table = new ClassFactoryTable;
    table->entries = entries;
    table->capacity = uint32_t(capacity);
    table->count = 0;
    // A new table is empty and marked unsorted, so FindEntry scans it linearly until something
    // sorts it and clears the flag.
    table->unsorted = true;
    g_tables[family] = table;
    return table;
}

ClassFactoryTable* Get(RendererFamily family)
{
    return family < RENDERER_FAMILIES ? g_tables[family] : nullptr;
}

void DestroyAll()
{
    for (ClassFactoryTable*& t : g_tables)
    {
        if (!t)
            continue;
        QK_FREE(t->entries);
        delete t;
        // Resetting the slot lets Create build a fresh table for this family afterwards.
        t = nullptr;
    }
}

} // namespace RendererFactoryTables

namespace RendererFactory
{

const ClassFactoryEntry* FindEntry(const ClassFactoryTable* table, uint32_t classHash)
{
    if (!table || !table->entries)
        return nullptr;
    if (table->unsorted)
    {
        for (uint32_t i = 0; i < table->count; ++i)
            if (table->entries[i].nameHash == classHash)
                return &table->entries[i];
        return nullptr;
    }
    const ClassFactoryEntry* begin = table->entries;
    const ClassFactoryEntry* end = begin + table->count;
    // Binary search needs entries sorted ascending by nameHash. lower_bound gives the first entry
    // whose hash is not below classHash, and that entry matches only if the hashes are equal.
    const ClassFactoryEntry* it = std::lower_bound(
        begin, end, classHash, [](const ClassFactoryEntry& e, uint32_t h) { return e.nameHash < h; });
    return it != end && it->nameHash == classHash ? it : nullptr;
}

Renderable* CreateArray(uint32_t* stride, uint32_t classHash, uint32_t count)
{
    if (stride)
        *stride = 0;
    if (!classHash || !count)
        return nullptr;
    const ClassFactoryEntry* entry = nullptr;
    // Families are searched in enum order, so a hash present in two tables resolves to the lower
    // family.
    for (uint32_t f = 0; f < RENDERER_FAMILIES && !entry; ++f)
        entry = FindEntry(g_tables[f], classHash);
    if (!entry || !entry->placementCreate || entry->size == 0)
        return nullptr;
    const uint32_t alignment = std::max<uint32_t>(entry->alignment, 4);
    // The step between elements is the entry size rounded up to the alignment, which is at least
    // 4. For example, size 10 with alignment 4 gives step 12, so element i starts at byte 12*i.
    const uint64_t step = (uint64_t(entry->size) + alignment - 1) / alignment * alignment;
    if (step * count > 0xFFFFFFFFull)
        return nullptr;
    auto* block = static_cast<uint8_t*>(
        qkAllocate(size_t(step * count), nullptr, QK_KIND_RAW, alignment, __FILE__, __LINE__));
    if (!block)
        return nullptr;
    // Each slot is constructed in place. The caller gets the first element and reaches the others
    // through At with the returned stride.
    for (uint32_t i = 0; i < count; ++i)
        entry->placementCreate(block + step * i);
    if (stride)
        *stride = uint32_t(step);
    return reinterpret_cast<Renderable*>(block);
}

void DestroyArray(Renderable* array, uint32_t stride, uint32_t count)
{
    if (!array)
        return;
    // The virtual destructor runs for each element, found with the stride given by CreateArray,
    // and then the whole block is freed at once.
    for (uint32_t i = 0; i < count; ++i)
        At(array, stride, i)->~Renderable();
    QK_FREE(array);
}

} // namespace RendererFactory
