// Entity-class registries over the type registry; instances come from the entity-class layer's hooks.
#include "registry/EntityClassRegistry.h"

#include <cstdio>
#include <cstring>

#include "kernel/qkMemory.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkLog.h"
#include "registry/TypeRegistry.h"
#include "registry/WorldSystemHooks.h"

namespace
{

void Release(CFEntityClass*& instance)
{
    // The pointer is taken by reference and nulled even when no release hook is installed, so the
    // holder never keeps a pointer it has handed to release.
    if (instance && GetWorldSystemHooks().releaseEntityClass)
        GetWorldSystemHooks().releaseEntityClass(instance);
    instance = nullptr;
}

// Where a class's reference data and shared instance are kept: the registry's entry, else the record.
struct RefTriple
{
    // Pointers to the three fields of either a registry entry or a type record, so the callers
    // below can read or store without knowing which one holds the class.
    uint32_t* key;
    uint32_t* refDataHash;
    CFEntityClass** shared;
};

RefTriple TripleOf(EntityClassEntry* e, TypeTableRecord* r)
{
    // The registry's own entry is preferred over the type record. With e null, r must be non-null.
    if (e)
        return {&e->refKey, &e->refDataHash, &e->shared};
    return {&r->refKey, &r->refDataHash, &r->shared};
}

// A new key makes the shared instance built from the old reference data stale: let it go.
void StoreRef(RefTriple t, uint32_t key, uint32_t hash)
{
    // The old instance is released before the key and hash change, so the next GetShared builds
    // from the new reference data.
    Release(*t.shared);
    *t.key = key;
    *t.refDataHash = hash;
}

} // namespace

EntityClassRegistry::EntityClassRegistry(uint32_t capacity, void* ownerContext) : m_owner(ownerContext)
{
    // With capacity 0 no array is made, and Slot and Find always return null.
    if (!capacity)
        return;
    const size_t bytes = size_t(capacity) * sizeof(EntityClassEntry);
    m_entries = static_cast<EntityClassEntry*>(qkAllocate(bytes, qkAllocDesc(QK_AD_SHARED_ENTITY_CLASS),
                                                          QK_KIND_RAW, 16, "EntityClassRegistry", __LINE__));
    // On allocation failure m_capacity stays 0, so the registry behaves as one created with
    // capacity 0.
    if (!m_entries)
    {
        qkLog("EntityClassRegistry: ERROR - out of memory for %u entries\n", capacity);
        return;
    }
    // Zeroing marks every slot empty, because a class hash of 0 means empty.
    memset(static_cast<void*>(m_entries), 0, bytes);
    m_capacity = capacity;
}

EntityClassRegistry::~EntityClassRegistry()
{
    ReleaseShared();
    qkFree(m_entries);
}

EntityClassEntry* EntityClassRegistry::Slot(uint32_t h) const
{
    // Hash 0 is the empty marker, so it can never be stored or found.
    if (!m_capacity || h == 0)
        return nullptr;
    // Linear probing from the hash modulo capacity. For example, capacity 8 and hash 13 start at
    // slot 5, then try 6, 7, 0 and so on.
    uint32_t i = h % m_capacity;
    // Bounded: a full registry has no empty slot to end the run.
    for (uint32_t probes = 0; probes < m_capacity; ++probes)
    {
        if (m_entries[i].classHash == 0 || m_entries[i].classHash == h)
            return &m_entries[i];
        i = (i + 1 == m_capacity) ? 0 : i + 1;
    }
    return nullptr;
}

EntityClassEntry* EntityClassRegistry::Find(uint32_t h) const
{
    EntityClassEntry* e = Slot(h);
    // Slot may return the empty slot that ends the run; only an exact hash match is a found entry.
    return (e && e->classHash == h) ? e : nullptr;
}

CFEntityClass* EntityClassRegistry::Create(const TypeTableRecord* record, uint32_t h, uint32_t refDataHash,
                                           int32_t mode, const AllocDesc* desc) const
{
    const WorldSystemHooks& hooks = GetWorldSystemHooks();
    if (!hooks.createEntityClass)
        return nullptr;
    CFEntityClass* instance = hooks.createEntityClass(record, refDataHash, m_owner, mode, desc);
    // The class hash is set only on instances built from the generic record, which stands in for
    // every class that has no type record of its own.
    if (instance && record == GetGenericTypeRecord() && hooks.setEntityClassHash)
        hooks.setEntityClassHash(instance, h);
    return instance;
}

CFEntityClass* EntityClassRegistry::CreateInstance(uint32_t h, int32_t mode, const AllocDesc* desc)
{
    // Either source is enough. A class known only to this registry is built from the generic
    // record with the entry's reference data.
    TypeTableRecord* r = FindTypeRecord(h);
    EntityClassEntry* e = Find(h);
    if (!r && !e)
        return nullptr;
    RefTriple t = TripleOf(e, r);
    if (!r)
        r = GetGenericTypeRecord();
    CFEntityClass* instance = Create(r, h, *t.refDataHash, mode, desc);
    // The instance is returned with both shared flags cleared, so it is unshared.
    if (instance && GetWorldSystemHooks().setEntityClassFlags)
        GetWorldSystemHooks().setEntityClassFlags(instance, 0,
                                                  kEntityClassShared | kEntityClassCreatedShared);
    return instance;
}

CFEntityClass* EntityClassRegistry::GetShared(uint32_t h)
{
    TypeTableRecord* r = FindTypeRecord(h);
    EntityClassEntry* e = Find(h);
    if (!r && !e)
        return nullptr;
    RefTriple t = TripleOf(e, r);
    if (!r)
        r = GetGenericTypeRecord();
    const WorldSystemHooks& hooks = GetWorldSystemHooks();
    // The shared instance is built once, on first use, with mode 1 and the shared entity-class
    // descriptor. Later calls reuse it.
    if (!*t.shared)
    {
        CFEntityClass* instance = Create(r, h, *t.refDataHash, 1, qkAllocDesc(QK_AD_SHARED_ENTITY_CLASS));
        if (!instance)
            return nullptr;
        if (hooks.setEntityClassFlags)
            hooks.setEntityClassFlags(instance, kEntityClassShared | kEntityClassCreatedShared, 0);
        *t.shared = instance;
    }
    // A reference is added on every call, the first included, so each caller owns one reference.
    if (hooks.addRefEntityClass)
        hooks.addRefEntityClass(*t.shared);
    return *t.shared;
}

void EntityClassRegistry::RegisterRefData(const char* className, uint32_t key)
{
    if (!className)
        return;
    const uint32_t h = qkNameHash(className);
    EntityClassEntry* e = Find(h);
    // Nothing changes when the key is already in place, in either the entry or, when there is no
    // entry, the record.
    if (e && e->refKey == key)
        return;
    TypeTableRecord* r = FindTypeRecord(h);
    if (!e && r && r->refKey == key)
        return;
    const uint32_t hash = RefDataHash(className, key);
    // A type record without a key takes it first, even when this registry has free slots.
    if (r && r->refKey == 0)
    {
        StoreRef(TripleOf(nullptr, r), key, hash);
        return;
    }
    // A new slot is claimed only while m_count is below m_capacity. A full registry, even one that
    // already holds this class, falls through to the record below.
    if (m_count < m_capacity)
    {
        EntityClassEntry* slot = Slot(h);
        if (slot)
        {
            if (slot->classHash == 0)
            {
                // Only a newly claimed slot is counted; reusing the slot already holding h leaves
                // m_count unchanged.
                ++m_count;
                *slot = EntityClassEntry{h, 0, 0, nullptr};
            }
            StoreRef(TripleOf(slot, nullptr), key, hash);
            return;
        }
    }
    // Reached when the registry is full or has no slot. Without a type record, the key is not
    // stored anywhere.
    if (r)
        StoreRef(TripleOf(nullptr, r), key, hash);
}

void EntityClassRegistry::ReleaseShared()
{
    // Every slot is visited; empty slots hold null, which Release only resets.
    for (uint32_t i = 0; i < m_capacity; ++i)
        Release(m_entries[i].shared);
}

EntityClassRegistry* GetGlobalEntityClassRegistry()
{
    // Built with capacity 0, so the global registry keeps no entries of its own and
    // RegisterRefData on it stores keys in the type records.
    static EntityClassRegistry global;
    return &global;
}

void ReleaseSharedEntityClasses()
{
    GetGlobalEntityClassRegistry()->ReleaseShared();
    // Type-record instances are not reached by any registry's ReleaseShared, so every table's
    // records and the generic record are walked here.
    for (uint32_t t = 0; t < TypeTableCount(); ++t)
    {
        uint32_t count = 0;
        TypeTableRecord* records = TypeTableRecords(t, &count);
        for (uint32_t i = 0; i < count; ++i)
            Release(records[i].shared);
    }
    Release(GetGenericTypeRecord()->shared);
}

uint32_t RefDataHash(const char* className, uint32_t refKey)
{
    char text[128];
    // For example, class "Door" with key 0x1F hashes the text "refdata_Door_0x0000001f". A null
    // name gives "refdata__0x…". Text longer than 127 characters is truncated before hashing.
    snprintf(text, sizeof text, "refdata_%s_0x%08x", className ? className : "", refKey);
    return qkNameHash(text);
}
