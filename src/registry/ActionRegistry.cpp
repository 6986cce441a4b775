// The condition, action and factory-callback registries.
#include "registry/ActionRegistry.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "kernel/qkMemory.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkLog.h"
#include "registry/TypeRegistry.h"
#include "registry/stock/StockTables.h"

namespace
{

// The three maps live from InitActionRegistries until their shutdown call. While a map is null,
// registering in it logs an error and lookups in it return null.
ActionGroupMap* sConditionMap = nullptr;
ActionGroupMap* sActionMap = nullptr;
ActionGroupMap* sFactoryMap = nullptr;
// Set by SetStockFactoryCallbacks and SetStockTypeTable and read only by RegisterStockActions, so
// they must be set before it runs to take effect.
const StockFactoryCallback* sStockFactories = nullptr;
uint32_t sStockFactoryCount = 0;
TypeTableRecord* sStockTypeRecords = nullptr;
const CompiledParam* sStockTypeParams = nullptr;
uint32_t sStockTypeCount = 0;

// The bucket index is key & mask, so condition and action maps use up to 16 buckets and the
// factory map up to 32. For example, key 0x47 lands in bucket 7 of a condition map.
constexpr uint32_t kTableBucketMask = 15;
constexpr uint32_t kFactoryBucketMask = 31;

// Registry memory: default heap, current category, 16-byte aligned.
void* RegistryAllocate(size_t size)
{
    AllocDesc desc = {nullptr, qkGetAllocCategory(nullptr), QK_ALLOC_LOCK, 0xFF, QK_PLACE_AUTO, nullptr};
    return qkAllocate(size, &desc, QK_KIND_RAW, 16, "ActionRegistry", __LINE__, 0);
}

ActionGroupMap* CreateMap(uint32_t mask)
{
    // Placement new builds the map in tagged memory; DestroyMap runs the destructor and then frees
    // that memory.
    void* memory = qkNewTagged(sizeof(ActionGroupMap), "ActionRegistry", __LINE__, 0, 16, 0);
    return memory ? new (memory) ActionGroupMap(mask) : nullptr;
}

void DestroyMap(ActionGroupMap*& map)
{
    if (!map)
        return;
    // Shrinking to zero buckets frees every node and the bucket array before the destructor runs.
    map->Resize(0, false);
    map->~ActionGroupMap();
    qkFree(map, 1);
    map = nullptr;
}

ActionGroupNode* RegisterTable(ActionGroupMap* map, const char* caller, uint32_t groupKey, uint32_t count,
                               ActionTableRecord* records, int* existed)
{
    int dummy = 0;
    // When no existed pointer is given, the flag is written to a local, so the code below can
    // always write through flag.
    int* flag = existed ? existed : &dummy;
    *flag = 0;
    if (!map)
    {
        qkLog("%s: ERROR - registry not initialised\n", caller);
        return nullptr;
    }
    if (count && !records)
    {
        qkLog("%s: ERROR - group %08x has no records\n", caller, groupKey);
        return nullptr;
    }
    // A second registration of a group returns the first node with existed set to 1, and leaves
    // the new records unhashed and unsorted.
    if (auto* node = static_cast<ActionGroupNode*>(map->Find(groupKey)))
    {
        *flag = 1; // first registration wins
        return node;
    }
    // The table is checked, hashed and sorted before it enters the map, so a table that fails the
    // check is never reachable by lookup.
    if (!PrepareActionTable(records, count, caller))
        return nullptr;
    auto* node = static_cast<ActionGroupNode*>(map->Insert(groupKey, sizeof(ActionGroupNode), flag));
    if (!node)
    {
        qkLog("%s: ERROR - out of memory for group %08x\n", caller, groupKey);
        return nullptr;
    }
    // The node keeps the caller's array pointer, so that array must outlive the registration.
    node->count = count;
    node->records = records;
    return node;
}

const ActionTableRecord* FindInMap(const ActionGroupMap* map, uint32_t nameHash, uint32_t groupKey)
{
    if (!map || nameHash == 0)
        return nullptr;
    // With a group key, only that group's table is searched. Group key 0 searches every group in
    // chain order (bucket order, then insertion order) and returns the first match.
    if (groupKey != 0)
    {
        auto* node = static_cast<const ActionGroupNode*>(map->Find(groupKey));
        if (!node)
            return nullptr;
        uint32_t index = FindSortedByHash(node->count, node->records, nameHash);
        // Index 0 is the null record, so FindSortedByHash uses 0 to mean "not found".
        return index ? node->records + index : nullptr;
    }
    for (auto* n = map->First(); n; n = n->next)
    {
        auto* node = static_cast<const ActionGroupNode*>(n);
        uint32_t index = FindSortedByHash(node->count, node->records, nameHash);
        if (index)
            return node->records + index;
    }
    return nullptr;
}

// The buckets share one chain: points the tail of the last non-empty bucket before index, which ends at
// oldNext, at newNext instead.
void RelinkTailBefore(RegistryNode** buckets, uint32_t index, RegistryNode* oldNext, RegistryNode* newNext)
{
    // Walks back from index - 1 to the nearest non-empty bucket. If there is none, no tail needs
    // moving, and the new head is reached only through the bucket array.
    for (uint32_t i = index; i-- > 0;)
    {
        if (!buckets[i])
            continue;
        RegistryNode* tail = buckets[i];
        while (tail->next != oldNext)
            tail = tail->next;
        tail->next = newNext;
        return;
    }
}

} // namespace

// --- ActionGroupMap ---------------------------------------------------------------------------------

RegistryNode* ActionGroupMap::EndOfBucket(uint32_t index) const
{
    // All buckets share one singly linked chain, so a bucket ends where the next non-empty bucket
    // starts. Null means it runs to the end of the chain.
    for (uint32_t i = index + 1; i < m_count; ++i)
        if (m_buckets[i])
            return m_buckets[i];
    return nullptr;
}

RegistryNode* ActionGroupMap::Insert(uint32_t key, uint32_t nodeSize, int* existed)
{
    if (existed)
        *existed = 0;
    uint32_t index = key & m_mask;
    // The bucket array grows only as far as the key needs: a map with 4 buckets that gets key 0x0B
    // grows to 12.
    if (index >= m_count && index + 1 != m_count && !Resize(index + 1, false))
        return nullptr;

    RegistryNode* end = EndOfBucket(index);
    RegistryNode* last = nullptr;
    // Scanning stops at the next bucket's head, because nodes past it belong to other buckets.
    for (RegistryNode* n = m_buckets[index]; n && n != end; n = n->next)
    {
        if (n->key == key)
        {
            if (existed)
                *existed = 1;
            return n;
        }
        last = n;
    }

    auto* node = static_cast<RegistryNode*>(RegistryAllocate(nodeSize));
    if (!node)
        return nullptr;
    // Nodes come zeroed, so the extra fields of a larger node type, such as a group's count or a
    // callback, start at zero or null.
    memset(static_cast<void*>(node), 0, nodeSize);
    node->key = key;
    // A new key goes at the end of its bucket, which keeps insertion order. In an empty bucket the
    // node becomes the head and is linked into the chain where the previous non-empty bucket
    // ended.
    if (last)
    {
        node->next = last->next;
        last->next = node;
        return node;
    }
    node->next = end;
    m_buckets[index] = node;
    RelinkTailBefore(m_buckets, index, end, node);
    return node;
}

RegistryNode* ActionGroupMap::Find(uint32_t key) const
{
    uint32_t index = key & m_mask;
    // A key whose bucket lies past the array was never inserted, because Insert grows the array to
    // cover each key it stores.
    if (index >= m_count)
        return nullptr;
    RegistryNode* end = EndOfBucket(index);
    for (RegistryNode* n = m_buckets[index]; n && n != end; n = n->next)
        if (n->key == key)
            return n;
    return nullptr;
}

RegistryNode* ActionGroupMap::First() const
{
    for (uint32_t i = 0; i < m_count; ++i)
        if (m_buckets[i])
            return m_buckets[i];
    return nullptr;
}

bool ActionGroupMap::Resize(uint32_t n, bool keep)
{
    // With keep set, n is raised so the highest non-empty bucket stays and no node is dropped.
    // With 10 buckets and bucket 6 the last one used, Resize(3, true) gives 7 buckets.
    if (keep)
        for (uint32_t i = m_count; i > n; --i)
            if (m_buckets[i - 1])
            {
                n = i;
                break;
            }

    RegistryNode** fresh = nullptr;
    if (n)
    {
        fresh = static_cast<RegistryNode**>(RegistryAllocate(sizeof(RegistryNode*) * n));
        if (!fresh)
            return false;
        memset(static_cast<void*>(fresh), 0, sizeof(RegistryNode*) * n);
    }

    if (n < m_count)
    {
        // The chain past bucket n-1 belongs to dropped buckets: cut it there and free it.
        RegistryNode* dropped = EndOfBucket(n ? n - 1 : 0);
        // With n at 0 no bucket is kept, so the whole chain from the first node is freed.
        if (n == 0)
            dropped = First();
        RelinkTailBefore(m_buckets, n, dropped, nullptr);
        while (dropped)
        {
            RegistryNode* next = dropped->next;
            qkFree(dropped);
            dropped = next;
        }
    }

    uint32_t kept = std::min(n, m_count);
    for (uint32_t i = 0; i < kept; ++i)
        fresh[i] = m_buckets[i];
    // Only the bucket array is replaced; the kept nodes stay in place, linked as before.
    qkFree(m_buckets);
    m_buckets = fresh;
    m_count = n;
    return true;
}

// --- Registries -------------------------------------------------------------------------------------

void InitActionRegistries()
{
    // Each map is created once, so calling again keeps the existing maps and their registrations.
    if (!sConditionMap)
        sConditionMap = CreateMap(kTableBucketMask);
    if (!sActionMap)
        sActionMap = CreateMap(kTableBucketMask);
    if (!sFactoryMap)
        sFactoryMap = CreateMap(kFactoryBucketMask);
}

void ShutdownActionRegistries()
{
    // DestroyMap frees every node but not the record tables that group nodes point to.
    DestroyMap(sConditionMap);
    DestroyMap(sActionMap);
    DestroyMap(sFactoryMap);
}

void ShutdownConditionRegistry()
{
    DestroyMap(sConditionMap);
}

void ShutdownActionRegistry()
{
    DestroyMap(sActionMap);
}

void ShutdownFactoryCallbackRegistry()
{
    DestroyMap(sFactoryMap);
}

ActionGroupMap* GetConditionMap()
{
    return sConditionMap;
}

ActionGroupMap* GetActionMap()
{
    return sActionMap;
}

ActionGroupMap* GetFactoryCallbackMap()
{
    return sFactoryMap;
}

bool PrepareActionTable(ActionTableRecord* records, uint32_t count, const char* caller)
{
    if (count == 0)
        return true;
    // Record 0 must be the empty null record, because lookups rely on it to give index 0 the
    // meaning "not found".
    const ActionTableRecord& null = records[0];
    if (null.handler || null.nameHash || null.create || (null.name && null.name[0]))
    {
        qkLog("%s: ERROR - table does not begin with the null record\n", caller);
        return false;
    }
    for (uint32_t i = 1; i < count; ++i)
    {
        ActionTableRecord& r = records[i];
        // A named record's hash is always recomputed from its name. Only records without a name
        // keep their given hash, and a hash of 0 is rejected.
        if (r.name && r.name[0])
            r.nameHash = qkNameHash(r.name); // a name's own hash wins over any printed value
        if (r.nameHash == 0)
        {
            qkLog("%s: ERROR - record %u has no name hash\n", caller, i);
            return false;
        }
    }
    // Sorting starts at 1 so the null record stays first. For example, hashes 0x30, 0x10, 0x20
    // after the null record become 0x10, 0x20, 0x30.
    std::stable_sort(records + 1, records + count,
                     [](const ActionTableRecord& a, const ActionTableRecord& b)
                     { return a.nameHash < b.nameHash; });
    // Sorted neighbours are compared, so any repeated hash is found. The table is left sorted even
    // when it is rejected.
    for (uint32_t i = 2; i < count; ++i)
    {
        if (records[i].nameHash == records[i - 1].nameHash)
        {
            qkLog("%s: ERROR - hash %08x repeated (\"%s\", \"%s\")\n", caller, records[i].nameHash,
                  records[i - 1].name ? records[i - 1].name : "", records[i].name ? records[i].name : "");
            return false;
        }
    }
    return true;
}

ActionGroupNode* RegisterConditionTable(uint32_t groupKey, uint32_t count, ActionTableRecord* records,
                                        int* existed)
{
    return RegisterTable(sConditionMap, "RegisterConditionTable", groupKey, count, records, existed);
}

ActionGroupNode* RegisterActionTable(uint32_t groupKey, uint32_t count, ActionTableRecord* records,
                                     int* existed)
{
    return RegisterTable(sActionMap, "RegisterActionTable", groupKey, count, records, existed);
}

FactoryCallbackNode* RegisterFactoryCallback(uint32_t hash, FactoryCallback callback, int* existed)
{
    int dummy = 0;
    int* flag = existed ? existed : &dummy;
    *flag = 0;
    if (!sFactoryMap)
    {
        qkLog("RegisterFactoryCallback: ERROR - registry not initialised\n");
        return nullptr;
    }
    auto* node =
        static_cast<FactoryCallbackNode*>(sFactoryMap->Insert(hash, sizeof(FactoryCallbackNode), flag));
    if (!node)
    {
        qkLog("RegisterFactoryCallback: ERROR - out of memory for %08x\n", hash);
        return nullptr;
    }
    // An existing callback for the hash is kept, the new one is ignored, and existed reports 1.
    if (!*flag)
        node->callback = callback;
    return node;
}

uint32_t FindSortedByHash(uint32_t count, const ActionTableRecord* records, uint32_t nameHash)
{
    // A count under 2 means the table holds only the null record, so there is nothing to find.
    if (nameHash == 0 || count < 2 || !records)
        return 0;
    // A binary search over indices 0 to count - 1. For hashes [0, 0x10, 0x20, 0x30] and query
    // 0x20, mid 1 is lower so lo becomes 2, then mid 2 matches and 2 is returned; the nonzero
    // query never matches index 0.
    int32_t lo = 0;
    int32_t hi = static_cast<int32_t>(count) - 1;
    int32_t mid = (lo + hi) >> 1;
    while (records[mid].nameHash != nameHash)
    {
        if (records[mid].nameHash > nameHash)
        {
            hi = mid - 1;
            if (hi < lo)
                return 0;
        }
        else
        {
            lo = mid + 1;
            if (lo > hi)
                return 0;
        }
        mid = (lo + hi) >> 1;
    }
    return static_cast<uint32_t>(mid);
}

const ActionTableRecord* FindCondition(uint32_t nameHash, uint32_t groupKey)
{
    return FindInMap(sConditionMap, nameHash, groupKey);
}

const ActionTableRecord* FindAction(uint32_t nameHash, uint32_t groupKey)
{
    return FindInMap(sActionMap, nameHash, groupKey);
}

FactoryCallback FindFactoryCallback(uint32_t hash)
{
    if (!sFactoryMap)
        return nullptr;
    auto* node = static_cast<FactoryCallbackNode*>(sFactoryMap->Find(hash));
    return node ? node->callback : nullptr;
}

void RegisterStockActions()
{
    uint32_t count = 0;
    // The same count is reused, since each stock table call writes it before its own registration.
    // Groups already registered keep their earlier tables.
    ActionTableRecord* conditions = StockConditionTable(&count);
    RegisterConditionTable(kStockActionGroup, count, conditions);
    ActionTableRecord* actions = StockActionTable(&count);
    RegisterActionTable(kStockActionGroup, count, actions);
    // The stock type table is registered only when SetStockTypeTable was given a nonzero count
    // before this call.
    if (sStockTypeRecords)
        RegisterTypeTable(sStockTypeCount, sStockTypeRecords, sStockTypeParams);
    for (uint32_t i = 0; i < sStockFactoryCount; ++i)
        RegisterFactoryCallback(sStockFactories[i].hash, sStockFactories[i].callback);
}

void SetStockFactoryCallbacks(const StockFactoryCallback* callbacks, uint32_t count)
{
    sStockFactories = callbacks;
    // A null array clears the count, so RegisterStockActions then registers no factory callbacks.
    sStockFactoryCount = callbacks ? count : 0;
}

void SetStockTypeTable(uint32_t count, TypeTableRecord* records, const CompiledParam* params)
{
    // A count of 0 clears all three, so no stock type table is registered.
    sStockTypeRecords = count ? records : nullptr;
    sStockTypeParams = sStockTypeRecords ? params : nullptr;
    sStockTypeCount = sStockTypeRecords ? count : 0;
}
