// The type registry: an open-addressed hash of class-name hashes over the registered type tables.
#include "registry/TypeRegistry.h"

#include <cstring>

#include "kernel/qkMemory.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkLog.h"
#include "registry/EntityClassRegistry.h"
#include "registry/WorldSystemHooks.h"

namespace
{

// Maps class-name hashes to type-table records. RegisterTypeTable hashes each record's name with
// qkNameHash and keeps a slot holding the table number and record index, and up to kMaxTypeTables
// tables are kept with their compiled params. FindTypeRecord probes that table and answers the
// record plus its table's params. The slot array is linearly probed and uses hash 0 as empty, so
// nameless records are skipped. ClearTypeRegistry releases the shared entity classes and empties
// everything; the generic record stays for classes that were never registered.
struct TypeSlot
{
    uint32_t hash; // 0: empty
    uint16_t index;
    uint16_t table;
};

struct TypeTableRef
{
    TypeTableRecord* records;
    const CompiledParam* params;
    uint32_t count;
};

TypeSlot* sSlots = nullptr;
uint32_t sCapacity = 0;
uint32_t sUsed = 0;
TypeTableRef sTypeTables[kMaxTypeTables];
uint32_t sTableCount = 0;

TypeTableRecord sGeneric = {nullptr, 4u << 16, "CFEntityClass", 0, 0, 0, 0, nullptr};

// Slot holding h, or the empty slot where it would go. The load factor stays at or below 3/4, so
// an empty slot is always reached.
TypeSlot* Probe(TypeSlot* slots, uint32_t capacity, uint32_t h)
{
    // Wraps to slot 0 past the end; an empty slot ends the search.
    uint32_t i = h % capacity;
    while (slots[i].hash != 0 && slots[i].hash != h)
        i = (i + 1 == capacity) ? 0 : i + 1;
    return &slots[i];
}

bool Grow(uint32_t capacity)
{
    // Rehashes into a fresh zeroed array; on allocation failure the old table stays in use.
    const size_t bytes = size_t(capacity) * sizeof(TypeSlot);
    auto* fresh = static_cast<TypeSlot*>(
        qkAllocate(bytes, qkAllocDesc(QK_AD_SHARED_ENTITY_CLASS), QK_KIND_RAW, 16, "TypeRegistry", __LINE__));
    if (!fresh)
        return false;
    memset(static_cast<void*>(fresh), 0, bytes);
    for (uint32_t i = 0; i < sCapacity; ++i)
        if (sSlots[i].hash)
            *Probe(fresh, capacity, sSlots[i].hash) = sSlots[i];
    qkFree(sSlots);
    sSlots = fresh;
    sCapacity = capacity;
    return true;
}

} // namespace

void RegisterTypeTable(uint32_t count, TypeTableRecord* records, const CompiledParam* params)
{
    if (sTableCount >= kMaxTypeTables)
    {
        qkLog("RegisterTypeTable: ERROR - %u tables already registered, table of %u refused\n", sTableCount,
              count);
        return;
    }
    if ((count && !records) || count > 0xFFFF)
    {
        qkLog("RegisterTypeTable: ERROR - table of %u records refused\n", count);
        return;
    }
    // Capacity targets a 3/4 load counting every new record: 30 used plus 18 new gives 48 * 4 / 3
    // = 64 slots. The 64-bit math keeps this from overflowing.
    int64_t needed = (int64_t(sUsed) + int64_t(count)) * 4 / 3;
    if (needed < kMinTypeHashCapacity)
        needed = kMinTypeHashCapacity;
    if (needed > 0x10000000)
    {
        qkLog("RegisterTypeTable: ERROR - table of %u records does not fit\n", count);
        return;
    }
    if (uint32_t(needed) > sCapacity && !Grow(uint32_t(needed)))
    {
        qkLog("RegisterTypeTable: ERROR - out of memory for %lld slots, table of %u refused\n",
              static_cast<long long>(needed), count);
        return;
    }
    const uint16_t table = static_cast<uint16_t>(sTableCount);
    for (uint32_t i = 0; i < count; ++i)
    {
        const char* name = records[i].name;
        const uint32_t h = name ? qkNameHash(name) : 0;
        if (h == 0)
        {
            qkLog("RegisterTypeTable: ERROR - record %u of table %u has no name\n", i, table);
            continue;
        }
        // A hash already present is overwritten without counting, so a later table's record
        // replaces an earlier one of the same name.
        TypeSlot* slot = Probe(sSlots, sCapacity, h);
        if (slot->hash == 0)
            ++sUsed;
        *slot = TypeSlot{h, static_cast<uint16_t>(i), table};
    }
    // The table is kept even when some of its records had no name.
    sTypeTables[sTableCount++] = TypeTableRef{records, params, count};
}

TypeTableRecord* FindTypeRecord(uint32_t classHash, const CompiledParam** params)
{
    // An empty registry or hash 0, which marks empty slots, finds nothing.
    if (sCapacity == 0 || classHash == 0)
        return nullptr;
    const TypeSlot* slot = Probe(sSlots, sCapacity, classHash);
    if (slot->hash != classHash)
        return nullptr;
    const TypeTableRef& t = sTypeTables[slot->table];
    if (params)
        *params = t.params;
    return t.records + slot->index;
}

void ClearTypeRegistry()
{
    // Shared entity classes are released before the tables they may refer to are forgotten.
    ReleaseSharedEntityClasses();
    qkFree(sSlots);
    sSlots = nullptr;
    sCapacity = 0;
    sUsed = 0;
    for (TypeTableRef& t : sTypeTables)
        t = TypeTableRef{};
    sTableCount = 0;
}

TypeTableRecord* GetGenericTypeRecord()
{
    return &sGeneric;
}

void SetGenericEntityClassCreate(EntityClassCreateFn create)
{
    sGeneric.create = create;
}

uint32_t TypeHashCapacity()
{
    return sCapacity;
}

uint32_t TypeHashCount()
{
    return sUsed;
}

uint32_t TypeTableCount()
{
    return sTableCount;
}

TypeTableRecord* TypeTableRecords(uint32_t index, uint32_t* count)
{
    if (index >= sTableCount)
    {
        // An out-of-range index answers null and a count of 0.
        if (count)
            *count = 0;
        return nullptr;
    }
    if (count)
        *count = sTypeTables[index].count;
    return sTypeTables[index].records;
}
