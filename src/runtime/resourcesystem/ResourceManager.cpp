// Resource manager: tables and buckets, registration with sharing, lookups, dependency links and binding.
#include "runtime/resourcesystem/ResourceManager.h"

#include "runtime/resourcesystem/CFTypedResources.h"

#include <algorithm>

#include "app/ConfigStore.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkLog.h"
#include "kernel/services/qkResourceTable.h"
#include "runtime/resourcesystem/CFPackageHandler.h"

namespace
{
// The manager that Create, CreateWith and Instance return. Only the first creation sets it.
ResourceManager* g_manager = nullptr;

bool EntryLoaded(const PackageEntry* e)
{
    return e && e->IsLoadedOr(PKG_NO_CONTEXT_NEEDED);
}

// Holds a reference on every resource of a pass, so that callbacks cannot free them under us.
struct Pinned
{
    std::vector<CFResource*> list;
    // Call this once, after the list is filled. The destructor releases every entry whether or not
    // Pin ran, so filling after Pin or skipping it leaves the counts unbalanced.
    void Pin()
    {
        for (CFResource* r : list)
            r->AddRef();
    }
    ~Pinned()
    {
        for (CFResource* r : list)
            r->Release();
    }
};

// Offers each registered resource to the package, those marked to bind last after the others.
void OfferInBindOrder(ResourceManager* manager, const std::vector<CFResource*>& list, PackageEntry* entry)
{
    // Pass 0 offers resources without RESF_BIND_LAST and pass 1 those with it; unregistered ones
    // are skipped in both. For a list of A (bind last), B and C, the offers go B, C, A.
    for (int pass = 0; pass < 2; ++pass)
        for (CFResource* r : list)
            if (((r->m_flags & RESF_BIND_LAST) != 0) == (pass == 1) && (r->m_flags & RESF_REGISTERED))
                manager->TryBind(r, entry);
}

// Walks a circular link ring once from head and returns each linked resource. loadedOnly keeps
// loaded ones and unloadedOnly unloaded ones; setting both returns nothing, and setting neither
// returns all.
std::vector<CFResource*> Linked(ResourceLink* head, bool loadedOnly, bool unloadedOnly)
{
    std::vector<CFResource*> out;
    if (!head)
        return out;
    ResourceLink* l = head;
    do
    {
        if (l->resource && (!loadedOnly || l->resource->Loaded()) &&
            (!unloadedOnly || !l->resource->Loaded()))
            out.push_back(l->resource);
        l = l->next;
    } while (l && l != head);
    return out;
}
} // namespace

// The link pool is fixed here and clamped to 1..1<<20 entries. The table limit is clamped to
// 1..65536, so 0 becomes 1.
ResourceManager::ResourceManager(int32_t linkCount, int32_t maxPackageTables)
    : m_links(size_t(std::clamp(linkCount, 1, 1 << 20))),
      m_maxTables(std::clamp(maxPackageTables, 1, 1 << 16))
{
    m_tables.reserve(size_t(m_maxTables));
}

ResourceManager::~ResourceManager()
{
    // Resources outlive the manager only at shut-down: forget them without destroying them.
    auto forget = [](ResourceTable* t)
    {
        std::vector<CFResource*> list;
        Collect(t, &list);
        for (CFResource* r : list)
        {
            r->m_flags &= ~RESF_REGISTERED;
            r->m_table = nullptr;
            r->m_nextInBucket = nullptr;
            r->m_dependents = r->m_dependencies = nullptr; // the links live in the pool freed here
        }
    };
    // m_loaded and m_waiting are members and are only forgotten; only the package tables are
    // deleted.
    forget(&m_loaded);
    forget(&m_waiting);
    for (TableRef& t : m_tables)
    {
        forget(t.table);
        delete t.table;
    }
    m_tables.clear();
    if (g_manager == this)
        g_manager = nullptr;
}

// The sizes come from the "resourcelinks" and "maxresourceclienttablepackages" settings, with
// defaults of 400 links and 1024 tables. Once the manager exists, later calls return it unchanged.
ResourceManager* ResourceManager::Create()
{
    if (!g_manager)
        g_manager =
            new ResourceManager(ConfigStore::GetInt("resourcelinks", "rl", 400),
                                ConfigStore::GetInt("maxresourceclienttablepackages", "maxrcp", 1024));
    return g_manager;
}

// Works like Create but takes the sizes directly; it has no effect when a manager already exists.
ResourceManager* ResourceManager::CreateWith(int32_t linkCount, int32_t maxPackageTables)
{
    if (!g_manager)
        g_manager = new ResourceManager(linkCount, maxPackageTables);
    return g_manager;
}

ResourceManager* ResourceManager::Instance()
{
    return g_manager;
}

void ResourceManager::Destroy()
{
    delete g_manager;
    g_manager = nullptr;
}

// ---- tables ----

ResourceTable* ResourceManager::FindTable(uint32_t hash, int* insertAt)
{
    // m_tables is kept sorted by ascending hash. The entry of the last hit is tried first. An
    // equal hash returns it, and a hash that falls between it and the next entry returns null at
    // once with the insertion point. With hashes 10, 20, 30, last hit 20 and a search for 25,
    // insertAt is 2. insertAt is written only when nothing is found.
    ++m_searches;
    int n = int(m_tables.size());
    if (m_lastHit >= 0 && m_lastHit < n)
    {
        if (m_tables[m_lastHit].hash == hash)
            return m_tables[m_lastHit].table;
        if (m_tables[m_lastHit].hash < hash && (m_lastHit + 1 == n || m_tables[m_lastHit + 1].hash > hash))
        {
            if (insertAt)
                *insertAt = m_lastHit + 1;
            return nullptr;
        }
    }
    // The binary search narrows the range to at most four entries. A linear scan then finds the
    // hash or the first larger one; a hash above every entry gives insertAt n.
    int lo = 0, hi = n;
    while (hi - lo > 4)
    {
        int mid = (lo + hi) / 2;
        if (m_tables[mid].hash == hash)
        {
            m_lastHit = mid;
            return m_tables[mid].table;
        }
        if (hash < m_tables[mid].hash)
            hi = mid;
        else
            lo = mid + 1;
    }
    for (int i = lo; i < hi; ++i)
    {
        if (m_tables[i].hash == hash)
        {
            m_lastHit = i;
            return m_tables[i].table;
        }
        if (m_tables[i].hash > hash)
        {
            if (insertAt)
                *insertAt = i;
            return nullptr;
        }
    }
    if (insertAt)
        *insertAt = hi;
    return nullptr;
}

// Refuses when the list is full or the position lies outside 0..size. The position must come from
// FindTable for the list to stay sorted. The new entry becomes the last hit, so an immediate
// FindTable for the same hash takes the fast path.
ResourceTable* ResourceManager::AddTable(int position, uint32_t hash)
{
    if (int(m_tables.size()) >= m_maxTables || position < 0 || position > int(m_tables.size()))
        return nullptr;
    auto* t = new ResourceTable();
    t->packageHash = hash;
    m_tables.insert(m_tables.begin() + position, TableRef{t, hash});
    m_lastHit = position;
    return t;
}

// The indices after the removed entry shift, so the last hit is forgotten.
void ResourceManager::RemoveTable(ResourceTable* table)
{
    for (size_t i = 0; i < m_tables.size(); ++i)
        if (m_tables[i].table == table)
        {
            m_tables.erase(m_tables.begin() + long(i));
            delete table;
            m_lastHit = -1;
            return;
        }
}

// Resources with no package go to m_loaded once loaded and to m_waiting before that. Others go to
// their package's table, which is created when create is set. Returns null when the table is
// missing and not created, or the list is full.
ResourceTable* ResourceManager::ChooseTable(CFResource* r, bool create)
{
    uint32_t package = r->TablePackage();
    if ((r->m_flags & RESF_NO_PACKAGE) || package == RES_NO_PACKAGE)
        return r->Loaded() ? &m_loaded : &m_waiting;
    int at = 0;
    ResourceTable* t = FindTable(package, &at);
    if (!t && create)
        t = AddTable(at, package);
    return t;
}

// Shared resources go to one of 128 buckets by the hash's top 7 bits, private ones to one of 8 by
// its top 3. Hash 0xA0000000 goes to shared bucket 80 or private bucket 5. Appending at the tail
// keeps each bucket in registration order, which is the order FindIn matches in.
void ResourceManager::LinkInto(ResourceTable* t, CFResource* r)
{
    bool shared = (r->m_flags & RESF_SHARED) != 0;
    uint32_t b = shared ? r->m_nameHash >> 25 : r->m_nameHash >> 29;
    CFResource** head = shared ? &t->sharedHead[b] : &t->privateHead[b];
    CFResource** tail = shared ? &t->sharedTail[b] : &t->privateTail[b];
    r->m_nextInBucket = nullptr;
    if (*tail)
        (*tail)->m_nextInBucket = r;
    else
        *head = r;
    *tail = r;
    r->m_table = t;
    t->count++;
}

// Scans every bucket of both kinds instead of recomputing the bucket, so it still finds the
// resource after its shared flag or hash changed. A package table left empty is deleted, while
// m_loaded and m_waiting stay. If the resource is not found, only its table pointer is cleared.
void ResourceManager::UnlinkFrom(CFResource* r)
{
    ResourceTable* t = r->m_table;
    if (!t)
        return;
    for (int shared = 0; shared < 2; ++shared)
    {
        int buckets = shared ? 128 : 8;
        for (int b = 0; b < buckets; ++b)
        {
            CFResource** head = shared ? &t->sharedHead[b] : &t->privateHead[b];
            CFResource** tail = shared ? &t->sharedTail[b] : &t->privateTail[b];
            CFResource* prev = nullptr;
            for (CFResource* c = *head; c; prev = c, c = c->m_nextInBucket)
                if (c == r)
                {
                    (prev ? prev->m_nextInBucket : *head) = c->m_nextInBucket;
                    if (*tail == c)
                        *tail = prev;
                    r->m_nextInBucket = nullptr;
                    r->m_table = nullptr;
                    if (t->count)
                        t->count--;
                    if (t->count == 0 && t != &m_loaded && t != &m_waiting)
                        RemoveTable(t);
                    return;
                }
        }
    }
    r->m_table = nullptr;
}

// Shared buckets come first, then private ones, each in bucket and link order.
void ResourceManager::Collect(ResourceTable* t, std::vector<CFResource*>* out)
{
    for (int b = 0; b < 128; ++b)
        for (CFResource* c = t->sharedHead[b]; c; c = c->m_nextInBucket)
            out->push_back(c);
    for (int b = 0; b < 8; ++b)
        for (CFResource* c = t->privateHead[b]; c; c = c->m_nextInBucket)
            out->push_back(c);
}

// Moves a registered resource to the table its current state picks, for example from m_waiting to
// m_loaded. If no table can be had, the resource ends in no table and loses its registered flag.
bool ResourceManager::Relink(CFResource* r)
{
    if (!(r->m_flags & RESF_REGISTERED))
        return false;
    UnlinkFrom(r);
    ResourceTable* t = ChooseTable(r, true);
    if (!t)
    {
        qkLog("ResourceManager::Relink: ERROR - no room for the table of package 0x%08X\n",
              r->TablePackage());
        r->m_flags &= ~RESF_REGISTERED;
        return false;
    }
    LinkInto(t, r);
    return true;
}

// ---- registration and lookup ----

CFResource* ResourceManager::FindIn(ResourceTable* t, uint32_t hash, int type, uint8_t options,
                                    const ResourceFindKey* key)
{
    if (!t)
        return nullptr;
    bool variant = (options & RES_FIND_VARIANT) != 0;
    auto match = [&](CFResource* c)
    {
        if (c->m_nameHash != hash || (type != QK_RES_ALL && c->m_type != type))
            return false;
        if (((c->m_flags & RESF_VARIANT) != 0) != variant)
            return false;
        // With a key, the resource's secondary flag must equal whether the key asks for a
        // secondary package: mode 3 with differing primary and secondary. When it does, the
        // secondary packages must match as well.
        if (key)
        {
            bool secondary = (c->m_flags & RESF_SECONDARY) != 0;
            bool want = key->mode == 3 && key->secondary != key->primary;
            if (secondary != want || (want && c->m_secondary != key->secondary))
                return false;
        }
        return true;
    };
    // The shared bucket is searched first, then the private bucket unless RES_FIND_SHARED_ONLY is
    // set. The first match in link order wins.
    for (CFResource* c = t->sharedHead[hash >> 25]; c; c = c->m_nextInBucket)
        if (match(c))
            return c;
    if (!(options & RES_FIND_SHARED_ONLY))
        for (CFResource* c = t->privateHead[hash >> 29]; c; c = c->m_nextInBucket)
            if (match(c))
                return c;
    return nullptr;
}

// The returned resource may not be r. With share and dedupe, a shared resource matching name,
// type, variant flag and secondary setup takes over r's callbacks and gains a reference; r is
// deleted and the match is returned. An already registered r comes back unchanged, and null means
// its table could not be made.
CFResource* ResourceManager::Register(CFResource* r, bool share, bool dedupe)
{
    if (!r || (r->m_flags & RESF_REGISTERED))
        return r;
    ResourceTable* t = ChooseTable(r, true);
    if (!t)
    {
        qkLog("ResourceManager::Register: ERROR - no room for the table of package 0x%08X\n",
              r->TablePackage());
        return nullptr;
    }
    if (share && dedupe)
    {
        ResourceFindKey key{
            r->m_nameHash, r->m_type, r->m_package, r->m_secondary, (r->m_flags & RESF_SECONDARY) ? 3 : 1, 0};
        // Without the secondary flag the key's secondary equals its primary, so FindIn accepts
        // only resources without that flag.
        if (!(r->m_flags & RESF_SECONDARY))
            key.secondary = key.primary;
        uint8_t options = RES_FIND_SHARED_ONLY | ((r->m_flags & RESF_VARIANT) ? RES_FIND_VARIANT : 0);
        CFResource* existing = FindIn(t, r->m_nameHash, r->m_type, options, &key);
        if (existing && existing != r)
        {
            // The newcomer's callbacks move over one by one, each told at once when already loaded.
            ResourceCallback* c = r->m_callbacks;
            r->m_callbacks = nullptr;
            while (c)
            {
                ResourceCallback* next = c->next;
                existing->AddLoadCallback(c, c->fn, c->user);
                c = next;
            }
            if (t->count == 0 && t != &m_loaded && t != &m_waiting)
                RemoveTable(t);
            delete r;
            existing->AddRef();
            return existing;
        }
    }
    if (share)
        r->m_flags |= RESF_SHARED;
    // Linking and then resolving may bind the resource at once if its package is already loaded.
    r->m_flags |= RESF_REGISTERED;
    LinkInto(t, r);
    Resolve(r);
    return r;
}

// A loaded resource has its rebind mark cleared and is unloaded after an unloading event. The
// resource itself is not deleted.
void ResourceManager::Unregister(CFResource* r)
{
    if (!r || !(r->m_flags & RESF_REGISTERED))
        return;
    if (r->Loaded())
    {
        r->m_flags &= ~RESF_UNLOAD_MARK;
        r->NotifyCallbacks(RES_EVENT_UNLOADING, nullptr);
        r->Unload();
    }
    UnlinkFrom(r);
    r->m_flags &= ~RESF_REGISTERED;
}

// RES_NO_PACKAGE searches m_loaded and then m_waiting; otherwise only the package's table is
// searched, which may not exist. RES_FIND_EVERYWHERE falls back to a search of every table.
CFResource* ResourceManager::Find(uint32_t hash, int type, uint32_t package, uint8_t options)
{
    CFResource* found = nullptr;
    if (package == RES_NO_PACKAGE)
    {
        found = FindIn(&m_loaded, hash, type, options, nullptr);
        if (!found)
            found = FindIn(&m_waiting, hash, type, options, nullptr);
    }
    else
        found = FindIn(FindTable(package), hash, type, options, nullptr);
    if (!found && (options & RES_FIND_EVERYWHERE))
        found = FindResource(hash, type, options);
    return found;
}

// Searches m_loaded, then m_waiting, then the package tables by ascending hash. where is written
// only on a hit.
CFResource* ResourceManager::FindResource(uint32_t hash, int type, uint8_t options, ResourceTable** where)
{
    ResourceTable* order[2] = {&m_loaded, &m_waiting};
    for (ResourceTable* t : order)
        if (CFResource* c = FindIn(t, hash, type, options, nullptr))
        {
            if (where)
                *where = t;
            return c;
        }
    for (TableRef& ref : m_tables)
        if (CFResource* c = FindIn(ref.table, hash, type, options, nullptr))
        {
            if (where)
                *where = ref.table;
            return c;
        }
    return nullptr;
}

// Language 0 or below skips the language test, and above 31 finds nothing. Otherwise a resource
// serves only if it is a CFRecordResource whose record has the language's bit; language 3 needs
// bit 0x8. Unlike FindIn there is no secondary-package test. Tables are searched in the same order
// as in FindResource.
CFResource* ResourceManager::FindResourceForLanguage(uint32_t hash, int type, int language, uint8_t options)
{
    if (language <= 0)
        return FindResource(hash, type, options);
    if (language > 31)
        return nullptr;
    const bool variant = (options & RES_FIND_VARIANT) != 0;
    auto serves = [&](CFResource* c)
    {
        if (c->m_nameHash != hash || (type != QK_RES_ALL && c->m_type != type) ||
            ((c->m_flags & RESF_VARIANT) != 0) != variant)
            return false;
        auto* r = dynamic_cast<CFRecordResource*>(c);
        return r && r->Record() && (r->Record()->languages & (1u << language)) != 0;
    };
    auto search = [&](ResourceTable* t) -> CFResource*
    {
        if (!t)
            return nullptr;
        for (CFResource* c = t->sharedHead[hash >> 25]; c; c = c->m_nextInBucket)
            if (serves(c))
                return c;
        if (!(options & RES_FIND_SHARED_ONLY))
            for (CFResource* c = t->privateHead[hash >> 29]; c; c = c->m_nextInBucket)
                if (serves(c))
                    return c;
        return nullptr;
    };
    for (ResourceTable* t : {&m_loaded, &m_waiting})
        if (CFResource* c = search(t))
            return c;
    for (TableRef& ref : m_tables)
        if (CFResource* c = search(ref.table))
            return c;
    return nullptr;
}

// Mode 4 searches everywhere. Mode 2 starts at the secondary package's table and the other modes
// at the primary's. Keys not in mode 3 get secondary set to primary, so only resources without the
// secondary flag match. Mode 3 with a distinct secondary tries that table last.
CFResource* ResourceManager::FindByKey(const ResourceFindKey& key)
{
    if (key.mode == 4)
        return FindResource(key.nameHash, key.type, key.options);
    uint32_t first = key.mode == 2 ? key.secondary : key.primary;
    ResourceFindKey k = key;
    if (k.mode != 3)
        k.secondary = k.primary;
    if (first == RES_NO_PACKAGE)
    {
        if (CFResource* c = FindIn(&m_loaded, key.nameHash, key.type, key.options, &k))
            return c;
        return FindIn(&m_waiting, key.nameHash, key.type, key.options, &k);
    }
    if (CFResource* c = FindIn(FindTable(first), key.nameHash, key.type, key.options, &k))
        return c;
    if (key.mode == 3 && key.secondary != key.primary && key.secondary != RES_NO_PACKAGE)
        return FindIn(FindTable(key.secondary), key.nameHash, key.type, key.options, &k);
    return nullptr;
}

// ---- dependency links ----

ResourceLink* ResourceManager::AllocLink(ResourceLink** head)
{
    // Takes free slots round-robin from m_nextLink. A slot counts as free while its resource is
    // null, so the caller must set resource before the next allocation. The link goes after head
    // and becomes the new head: allocating B into ring A gives the ring A, B with head B. Returns
    // null when the pool is full.
    uint32_t n = uint32_t(m_links.size());
    for (uint32_t i = 0; i < n; ++i)
    {
        uint32_t at = (m_nextLink + i) % n;
        ResourceLink* l = &m_links[at];
        if (l->resource)
            continue;
        m_nextLink = (at + 1) % n;
        l->flags = 0;
        if (!*head)
            l->prev = l->next = l;
        else
        {
            l->prev = *head;
            l->next = (*head)->next;
            (*head)->next->prev = l;
            (*head)->next = l;
        }
        *head = l;
        return l;
    }
    return nullptr;
}

// A link alone in its ring empties it. Otherwise it is spliced out, and head moves on if it
// pointed here. The reset nulls the resource, which frees the slot.
void ResourceManager::FreeLink(ResourceLink* l, ResourceLink** head)
{
    if (!l)
        return;
    if (l->next == l)
        *head = nullptr;
    else
    {
        l->prev->next = l->next;
        l->next->prev = l->prev;
        if (*head == l)
            *head = l->next;
    }
    *l = ResourceLink();
}

int ResourceManager::FreeLinks() const
{
    int n = 0;
    for (const ResourceLink& l : m_links)
        n += l.resource ? 0 : 1;
    return n;
}

// Returns 0 when linked, 1 when nothing was done because an argument is null or the link exists,
// and 2 when the pool is full, after the first half is undone. It makes two links: one in user's
// dependencies naming used, and one in used's dependents naming user. follow false sets flag 1 on
// both. used gains a reference, and user is told at once if both are loaded.
int ResourceManager::AddDependency(CFResource* user, CFResource* used, bool follow)
{
    if (!user || !used || used->IsUsedBy(user))
        return 1;
    ResourceLink* a = AllocLink(&user->m_dependencies);
    if (a)
        a->resource = used; // taken before the second search
    ResourceLink* b = a ? AllocLink(&used->m_dependents) : nullptr;
    if (!b)
    {
        if (a)
            FreeLink(a, &user->m_dependencies);
        qkLog("ResourceManager::AddDependency: ERROR - no free link (\"resourcelinks\")\n");
        return 2;
    }
    b->resource = user;
    if (!follow)
        a->flags = b->flags = 1;
    used->AddRef();
    if (user->Loaded() && used->Loaded())
    {
        user->OnDependencyLoaded(used, 0);
        user->NotifyCallbacks(RES_EVENT_DEP_LOADED, used);
    }
    return 0;
}

// Returns 1 when a link existed. If both are loaded, user is told in the reverse order of
// AddDependency: callbacks first, then OnDependencyLoaded with 1.
int ResourceManager::RemoveDependency(CFResource* user, CFResource* used)
{
    if (!user || !used || !used->IsUsedBy(user))
        return 0;
    if (user->Loaded() && used->Loaded())
    {
        user->NotifyCallbacks(RES_EVENT_DEP_UNLOADING, used);
        user->OnDependencyLoaded(used, 1);
    }
    user->RemoveDependency(used);
    used->RemoveDependent(user, 1);
    return 1;
}

// The reference held across the two releases keeps r counted while its links are dropped.
void ResourceManager::DetachAll(CFResource* r)
{
    r->AddRef();
    r->ReleaseDependents(1);
    r->ReleaseDependencies(1);
    r->Release();
}

// ---- binding ----

int ResourceManager::TryBind(CFResource* r, PackageEntry* entry)
{
    // RESF_BINDING stops recursion. Suppose A and B both pass the package checks and check
    // dependencies, and A depends on B, which depends on A. B's call for A then returns 0, so
    // neither binds.
    if (!r || !entry || (r->m_flags & (RESF_LOADED | RESF_BINDING)))
        return 0;
    // A resource of another package binds only through its secondary package, and then against its
    // primary package's data; a package that binds everything takes any resource, and a resource that names
    // no package is kept apart from the packages' tables like a package-less one, so any package serves it.
    PackageEntry* source = entry;
    if (!(r->m_flags & RESF_NO_PACKAGE) && r->m_package != RES_NO_PACKAGE && r->m_package != entry->nameHash &&
        !(entry->flags & PKG_BINDS_ALL))
    {
        if (r->m_secondary == RES_NO_PACKAGE || r->m_secondary != entry->nameHash)
            return 0;
        CFPackageHandler* h = CFPackageHandler::Instance();
        source = h ? h->FindPackageByHash(r->m_package) : nullptr;
        if (!source)
            return 0;
    }
    // The serving package needs a context unless it is flagged as needing none.
    if (!source->context && !(source->flags & PKG_NO_CONTEXT_NEEDED))
        return 0;
    r->m_flags &= ~RESF_UNLOAD_MARK; // offered again: no longer waiting to rebind
    r->m_flags |= RESF_BINDING;
    // With RESF_CHECK_DEPENDENCIES, unloaded dependencies are bound first through the same entry.
    // One that neither binds nor is loaded aborts the bind.
    if (r->m_flags & RESF_CHECK_DEPENDENCIES)
        for (CFResource* used : Linked(r->m_dependencies, false, true))
            if (!TryBind(used, entry) && !used->Loaded())
            {
                r->m_flags &= ~RESF_BINDING;
                return 0;
            }
    // Only the low bit of BindWarehouse's result counts.
    int ok = r->BindWarehouse(source->context) & 1;
    r->m_flags &= ~RESF_BINDING;
    if (!ok)
        return 0;
    r->m_flags |= RESF_LOADED;
    // A package-less resource takes the binding package's hash, which is how UnbindPackage later
    // finds it in m_loaded.
    if (r->m_flags & RESF_NO_PACKAGE)
        r->m_package = entry->nameHash;
    OnBound(r);
    return 1;
}

// First moves a package-less resource out of m_waiting. A reference is then held while callbacks
// run: loaded, one pair per loaded dependency and per loaded dependent, then load end. With
// RESF_BIND_DEPENDENTS, unloaded registered dependents are resolved afterwards.
void ResourceManager::OnBound(CFResource* r)
{
    if ((r->m_flags & RESF_NO_PACKAGE) && r->m_table == &m_waiting)
        Relink(r);
    r->AddRef();
    r->NotifyCallbacks(RES_EVENT_LOADED, nullptr);
    for (CFResource* used : Linked(r->m_dependencies, true, false))
    {
        r->OnDependencyLoaded(used, 0);
        r->NotifyCallbacks(RES_EVENT_DEP_LOADED, used);
    }
    for (CFResource* dependent : Linked(r->m_dependents, true, false))
    {
        dependent->OnDependencyLoaded(r, 0);
        dependent->NotifyCallbacks(RES_EVENT_DEP_LOADED, r);
    }
    r->NotifyCallbacks(RES_EVENT_LOAD_END, nullptr);
    if (r->m_flags & RESF_BIND_DEPENDENTS)
        for (CFResource* dependent : Linked(r->m_dependents, false, true))
            if (dependent->m_flags & RESF_REGISTERED)
                Resolve(dependent);
    r->Release();
}

// Does nothing for unregistered or loaded resources, or when the resource's package is the one the
// package handler already waits for. Unless RESF_NO_EXIST_CHECK is set, the warehouse must hold a
// record of the name and type with any language bit. Types 2 and QK_RES_SOUNDPATCHOLD may instead
// match a name hashed from ".wav" and the resource's hash.
void ResourceManager::Resolve(CFResource* r)
{
    CFPackageHandler* h = CFPackageHandler::Instance();
    if (!r || !(r->m_flags & RESF_REGISTERED) || r->Loaded())
        return;
    uint32_t package = r->TablePackage();
    if (h && package != RES_NO_PACKAGE && package == h->WaitedHash())
        return;
    if (!(r->m_flags & RESF_NO_EXIST_CHECK))
    {
        ResWarehouse* w = ResWarehouse::Instance();
        bool exists = w && w->Contains(ResourceKey::WithMask(r->m_nameHash, r->m_type, 0xffffffffu), 0);
        if (!exists && w && (r->m_type == 2 || r->m_type == QK_RES_SOUNDPATCHOLD))
            exists = w->Contains(
                ResourceKey::WithMask(qkNameHash(".wav", r->m_nameHash), r->m_type, 0xffffffffu), 0);
        if (!exists)
            return;
    }
    if (!h)
        return;
    // A package-less resource first tries the last package that served one, then lists 1 to 4,
    // each a ring behind its head. The package that binds it is remembered for next time.
    if (r->m_flags & RESF_NO_PACKAGE)
    {
        PackageEntry* last = h->LastFound();
        if (EntryLoaded(last) && TryBind(r, last))
            return;
        for (int list = 1; list <= 4; ++list)
        {
            PackageEntry* head = h->ListHead(list);
            for (PackageEntry* e = head->next; e && e != head; e = e->next)
                if (EntryLoaded(e) && TryBind(r, e))
                {
                    h->SetLastFound(e);
                    return;
                }
        }
        return;
    }
    // A resource of a loaded package binds now. A known but unloaded package becomes the awaited
    // one, so Resolve skips resources of that package while it stays awaited.
    PackageEntry* e = h->FindPackageByHash(package);
    if (EntryLoaded(e))
        TryBind(r, e);
    else if (e)
        h->SetWaitedHash(package);
}

void ResourceManager::OfferTable(PackageEntry* entry, ResourceTable* table)
{
    if (!table)
        return;
    Pinned pinned;
    Collect(table, &pinned.list);
    pinned.Pin();
    OfferInBindOrder(this, pinned.list, entry);
}

// m_waiting is offered first, for package-less resources. A package flagged to bind all then gets
// the resources of every package table in one list, bind-last ones after all others; any other
// package gets only its own table.
void ResourceManager::BindPackage(PackageEntry* entry)
{
    if (!entry)
        return;
    OfferTable(entry, &m_waiting);
    if (entry->flags & PKG_BINDS_ALL)
    {
        std::vector<ResourceTable*> tables;
        for (TableRef& t : m_tables)
            tables.push_back(t.table);
        Pinned pinned;
        for (ResourceTable* t : tables)
            Collect(t, &pinned.list);
        pinned.Pin();
        OfferInBindOrder(this, pinned.list, entry);
        return;
    }
    OfferTable(entry, FindTable(entry->nameHash));
}

// Gathers the package's table plus the loaded package-less resources that took its hash when
// bound. Each loaded resource not already mid-binding gets an unloading event and is unloaded
// under RESF_BINDING, so TryBind skips it meanwhile.
void ResourceManager::UnbindPackage(PackageEntry* entry)
{
    if (!entry)
        return;
    Pinned pinned;
    if (ResourceTable* t = FindTable(entry->nameHash))
        Collect(t, &pinned.list);
    std::vector<CFResource*> loose;
    Collect(&m_loaded, &loose);
    for (CFResource* r : loose)
        if (r->m_package == entry->nameHash)
            pinned.list.push_back(r);
    pinned.Pin();
    // A package whose load is still awaited comes back: its resources are marked to bind again.
    CFPackageHandler* h = CFPackageHandler::Instance();
    const bool pending = h && (h->PendingEntry() == entry || h->WaitedHash() == entry->nameHash);
    for (CFResource* r : pinned.list)
    {
        if (!r->Loaded() || (r->m_flags & RESF_BINDING))
            continue;
        r->m_flags |= RESF_BINDING;
        const bool tiedHere = (r->m_flags & RESF_SECONDARY_TABLE) && r->m_secondary == entry->nameHash;
        // Unless binding is suspended, a secondary resource not tied to this package's table has
        // its packages set again before it unloads.
        if (!m_bindingSuspended && (r->m_flags & RESF_SECONDARY) && !tiedHere)
            r->SetPackage(r->m_package, r->m_secondary, false, true);
        // Otherwise the mark is cleared, so an earlier mark does not linger; TryBind also clears
        // it on the next offer.
        if (pending)
            r->m_flags |= RESF_UNLOAD_MARK;
        else
            r->m_flags &= ~RESF_UNLOAD_MARK;
        r->NotifyCallbacks(RES_EVENT_UNLOADING, nullptr);
        r->Unload();
        r->m_flags &= ~RESF_BINDING;
    }
}
