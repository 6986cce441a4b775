// Resource warehouse: paged record pool, the 512-slot tree index, handles, watchers and destruction.
#include "runtime/resourcesystem/ResWarehouse.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "kernel/qkMemory.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkLog.h"
#include "kernel/services/qkResourceTable.h"

// Holds one block of records. usedBits marks the taken slots and used counts them. firstFree is
// where the slot scan starts, and every slot below it is taken; TakeSlot and Destroy both keep
// that true.
struct ResWarehouse::Page
{
    uint32_t used = 0;
    uint32_t firstFree = 0;
    std::vector<uint8_t> usedBits; // one byte per slot keeps the scan simple
    ResWarehouseRecord* records = nullptr;
};

namespace
{
// The warehouse that handles, Create and Instance reach. Only the first Create sets it, and
// Destroy and the destructor clear it.
ResWarehouse* g_warehouse = nullptr;

// Compares a record's language mask with a key's. RES_LANG_ALL_BITS needs every key bit in the
// record, RES_LANG_EXACT needs equal masks, and any other mode needs one shared bit. For record
// 0b0110 and key 0b0010, all-bits and any-bit pass and exact fails. With key 0, all-bits passes
// and any-bit fails.
bool LanguageMatches(uint32_t record, uint32_t key, int mode)
{
    switch (mode)
    {
    case RES_LANG_ALL_BITS:
        return (record & key) == key;
    case RES_LANG_EXACT:
        return record == key;
    default:
        return (record & key) != 0;
    }
}
} // namespace

// ---- handles ----

void* ResWarehouseHandle::GetData() const
{
    return m_record ? m_record->data : nullptr;
}

// Whether the new binding is counted or watching depends on this handle's kind, not on the other
// handle's. If the other handle is unbound, this one ends up unbound too.
void ResWarehouseHandle::Assign(const ResWarehouseHandle& other)
{
    if (&other == this)
        return;
    Release();
    if (other.m_record && g_warehouse)
    {
        std::lock_guard<std::recursive_mutex> lock(g_warehouse->m_lock);
        g_warehouse->CountHandle(this, other.m_record);
    }
}

// When the handle is unbound or no warehouse exists, it only clears the pointer and returns 0.
// Otherwise the warehouse's Release does the bookkeeping and returns 1.
int ResWarehouseHandle::Release()
{
    if (!m_record || !g_warehouse)
    {
        m_record = nullptr;
        return 0;
    }
    return g_warehouse->Release(this);
}

// The current record stays counted while it serves as the cursor. It is released only after the
// next match is found, so it cannot be destroyed mid-walk. m_rootSlot starts at -1, so the first
// call begins at root slot 0; slots run to 1023, one per m_roots entry.
bool ResWarehouseIterator::Next()
{
    if (!m_warehouse)
        return false;
    std::lock_guard<std::recursive_mutex> lock(m_warehouse->m_lock);
    ResWarehouseRecord* r = m_record;
    int slot = m_rootSlot;
    for (;;)
    {
        if (!r)
        {
            // Start, or move on after the end of a root slot.
            for (++slot; slot < 1024; ++slot)
                if ((r = m_warehouse->FirstInRoot(slot)) != nullptr)
                    break;
            if (!r)
                break;
        }
        else
            r = m_warehouse->NextInOrder(r, &slot);
        if (!r)
            break;
        // A filter of QK_RES_ALL takes every type; any other filter is cut to 8 bits before
        // comparing. With m_needData set, records without data are skipped.
        bool typeOk = m_typeFilter == QK_RES_ALL || r->type == uint8_t(m_typeFilter);
        if (typeOk && (!m_needData || r->data))
            break;
    }
    Release();
    m_rootSlot = slot;
    if (!r)
    {
        // Parking the slot at 1024 makes later calls end at once: the handle is now unbound, so
        // the scan restarts past the last slot and finds nothing.
        m_rootSlot = 1024;
        return false;
    }
    m_warehouse->CountHandle(this, r);
    return true;
}

// ---- warehouse ----

ResWarehouse::ResWarehouse(uint32_t recordsPerPage, uint32_t preallocPages)
    : m_recordsPerPage(std::clamp<uint32_t>(recordsPerPage, 1, 4096))
{
    m_deferred.reserve(64);
    // At most 16 pages are made ahead of time. The records per page were clamped to 1..4096 above,
    // so 10000 becomes 4096.
    for (uint32_t i = 0; i < preallocPages && i < 16; ++i)
    {
        Page* p = new Page();
        p->usedBits.assign(m_recordsPerPage, 0);
        p->records = new ResWarehouseRecord[m_recordsPerPage];
        m_pages.push_back(p);
    }
}

// Records without handles are destroyed first through the normal path, so their owners get
// ReleaseResourceData. Records still held only have heap-owned data freed below, and their owners
// are not called.
ResWarehouse::~ResWarehouse()
{
    ReleaseUnreferenced(true);
    for (Page* p : m_pages)
        if (p)
        {
            for (uint32_t i = 0; i < m_recordsPerPage; ++i)
                if (p->usedBits[i] && p->records[i].ownership == RES_OWN_HEAP)
                    qkFree(p->records[i].data);
            delete[] p->records;
            delete p;
        }
    if (g_warehouse == this)
        g_warehouse = nullptr;
}

// Later calls return the existing warehouse and ignore their arguments.
ResWarehouse* ResWarehouse::Create(uint32_t recordsPerPage, uint32_t preallocPages)
{
    if (!g_warehouse)
        g_warehouse = new ResWarehouse(recordsPerPage, preallocPages);
    return g_warehouse;
}

void ResWarehouse::Destroy()
{
    delete g_warehouse;
    g_warehouse = nullptr;
}

ResWarehouse* ResWarehouse::Instance()
{
    return g_warehouse;
}

// The key's top 9 bits pick the m_roots row and bit 22 picks the column. The hash's top byte,
// pushed out by the shift, reaches the key only through the table index, together with the type.
// Equal hash and type always give equal keys.
uint32_t ResWarehouse::TreeKey(uint32_t hash, uint8_t type)
{
    return (hash << 8) ^ qkCrcTable[(type ^ (hash >> 24)) & 255];
}

// 255 is checked before the range test, which would otherwise call it Unknown.
const char* ResWarehouse::TypeName(int type)
{
    if (type == 255)
        return "<No resource type>";
    if (type < 0 || type > QK_RES_ALL)
        return "Unknown";
    const char* name = qkResourceTypeName(type);
    return name ? name : "Unknown";
}

// Walks one unbalanced tree and goes higher on equal keys, as Link does, so duplicates of a key
// lie on one downward path. Among matching records the deepest one on that path wins. Once a match
// has been seen, the first node with another key, hash or type ends the walk. Nodes with the same
// name and type that fail only the variant or language test do not end it.
ResWarehouseRecord* ResWarehouse::FindLocked(const ResourceKey& key, int mode) const
{
    uint32_t k = TreeKey(key.nameHash, key.type);
    ResWarehouseRecord* node = m_roots[k >> 23][(k >> 22) & 1];
    ResWarehouseRecord* match = nullptr;
    while (node)
    {
        if (node->treeKey == k && node->nameHash == key.nameHash && node->type == key.type)
        {
            if (node->variant == key.variant && LanguageMatches(node->languages, key.languageMask, mode))
                match = node;
        }
        else if (match)
            break;
        node = k < node->treeKey ? node->lower : node->higher;
    }
    return match;
}

// The caller holds the lock and has already released the handle's old record, which is overwritten
// here without being uncounted. A total of counted plus watching equal to 1 means the record just
// stopped being idle, so m_kept drops, floored at 0.
void ResWarehouse::CountHandle(ResWarehouseHandle* handle, ResWarehouseRecord* record)
{
    handle->m_record = record;
    if (handle->m_kind == RES_HANDLE_WATCHING)
    {
        record->watching++;
        record->watchingHandles.push_back(handle);
    }
    else
        record->counted++;
    if (record->counted + record->watching == 1)
        m_kept = m_kept ? m_kept - 1 : 0; // no longer idle
}

bool ResWarehouse::Contains(const ResourceKey& key, int mode) const
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return FindLocked(key, mode) != nullptr;
}

// When nothing matches it returns 0 and leaves the handle as it was. A handle already bound to the
// match gains no second count.
int ResWarehouse::Find(ResWarehouseHandle* handle, const ResourceKey& key, int mode)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    ResWarehouseRecord* r = FindLocked(key, mode);
    if (!r)
        return 0;
    if (handle->m_record == r)
        return 1;
    handle->Release();
    CountHandle(handle, r);
    return 1;
}

// Uses the first page with room, or else builds a page in the first null entry of m_pages or
// appends one. Page indices must fit the 16-bit page field, hence the 0xffff limit. Because the
// slot scan starts at firstFree, it finds the lowest free slot.
ResWarehouseRecord* ResWarehouse::TakeSlot()
{
    Page* page = nullptr;
    uint16_t index = 0;
    for (size_t i = 0; i < m_pages.size(); ++i)
        if (m_pages[i] && m_pages[i]->used < m_recordsPerPage)
        {
            page = m_pages[i];
            index = uint16_t(i);
            break;
        }
    if (!page)
    {
        size_t i = 0;
        while (i < m_pages.size() && m_pages[i])
            ++i;
        if (i >= 0xffff)
            return nullptr;
        page = new Page();
        page->usedBits.assign(m_recordsPerPage, 0);
        page->records = new ResWarehouseRecord[m_recordsPerPage];
        if (i == m_pages.size())
            m_pages.push_back(page);
        else
            m_pages[i] = page;
        index = uint16_t(i);
    }
    uint32_t s = page->firstFree;
    while (s < m_recordsPerPage && page->usedBits[s])
        ++s;
    if (s >= m_recordsPerPage)
        return nullptr; // cannot happen while used < size
    page->usedBits[s] = 1;
    page->used++;
    page->firstFree = s + 1;
    ResWarehouseRecord* r = &page->records[s];
    *r = ResWarehouseRecord();
    r->page = index;
    r->slot = uint16_t(s);
    // live marks the slot as in use for the deferred-destroy recheck; Destroy's reset clears it
    // again.
    r->live = true;
    return r;
}

// A plain binary-tree insert with no balancing. Equal keys go to the higher side, and the record
// always ends as a leaf.
void ResWarehouse::Link(ResWarehouseRecord* record)
{
    uint32_t k = record->treeKey;
    ResWarehouseRecord** at = &m_roots[k >> 23][(k >> 22) & 1];
    ResWarehouseRecord* parent = nullptr;
    while (*at)
    {
        parent = *at;
        at = k < parent->treeKey ? &parent->lower : &parent->higher;
    }
    record->parent = parent;
    record->lower = record->higher = nullptr;
    *at = record;
}

// The higher child takes the record's place, or the lower child when there is no higher one.
// Removing 50 with children 30 and 70, where 70 has a lower child 60, puts 70 in its place and
// hangs 30 under 60. The tree can grow deeper this way.
void ResWarehouse::Unlink(ResWarehouseRecord* record)
{
    uint32_t k = record->treeKey;
    ResWarehouseRecord** root = &m_roots[k >> 23][(k >> 22) & 1];
    ResWarehouseRecord* parent = record->parent;
    ResWarehouseRecord** at = !parent ? root : (parent->lower == record ? &parent->lower : &parent->higher);
    ResWarehouseRecord* lower = record->lower;
    ResWarehouseRecord* higher = record->higher;
    ResWarehouseRecord* replacement = higher ? higher : lower;
    *at = replacement;
    if (replacement)
        replacement->parent = parent;
    if (higher && lower)
    {
        // Every key below lower's parent is below every key of the higher side: hang it at its far left.
        ResWarehouseRecord* n = higher;
        while (n->lower)
            n = n->lower;
        n->lower = lower;
        lower->parent = n;
    }
    record->parent = record->lower = record->higher = nullptr;
}

// Runs with the recursive lock held, so a watcher may call back into the warehouse. Watchers added
// during the calls are not called this time.
void ResWarehouse::Notify(ResWarehouseRecord* record, int event)
{
    std::vector<ResWarehouseRecord::Watcher> copy = record->watchers; // a watcher may unsubscribe
    for (const auto& w : copy)
        w.fn(event, record, w.user);
}

// The lookup uses exact language, so a key whose mask differs from every stored mask makes a new
// record. A new record has no handle yet and so counts as idle, but CountHandle takes it out again
// at once.
ResWarehouseRecord* ResWarehouse::Add(ResWarehouseHandle* handle, const ResourceKey& key, uint8_t descriptor)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    ResWarehouseRecord* r = FindLocked(key, RES_LANG_EXACT);
    if (!r)
    {
        r = TakeSlot();
        if (!r)
        {
            qkLog("ResWarehouse::Add: ERROR - no free record\n");
            return nullptr;
        }
        r->nameHash = key.nameHash;
        r->type = key.type;
        r->variant = key.variant;
        r->languages = key.languageMask;
        r->descriptor = descriptor;
        r->treeKey = TreeKey(key.nameHash, key.type);
        Link(r);
        m_kept++; // idle until the handle counts it
    }
    if (handle->m_record != r)
    {
        handle->Release();
        CountHandle(handle, r);
    }
    return r;
}

// If the record already holds the same data pointer, SetAvailable does nothing, so no event fires
// and the creator words stay. Ownership, keep and owner are overwritten even on an existing
// record. Names longer than 47 characters are cut to fit the 48-byte field.
int ResWarehouse::Create(ResWarehouseHandle* handle, const ResourceKey& key, uint8_t descriptor,
                         uint8_t ownership, bool keep, ResWarehouseOwner* owner, void* data, uint32_t word0,
                         uint32_t word1, const char* name)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    ResWarehouseRecord* r = Add(handle, key, descriptor);
    if (!r)
        return 0;
    r->ownership = ownership;
    r->keep = keep ? 1 : 0;
    r->owner = owner;
    SetAvailable(r, data, word0, word1);
    if (name)
        std::snprintf(r->name, sizeof r->name, "%s", name);
    return 1;
}

// Null records and unchanged data are ignored. State 2 means available and 3 means not, matching
// Available().
void ResWarehouse::SetAvailable(ResWarehouseRecord* record, void* data, uint32_t word0, uint32_t word1)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!record || record->data == data)
        return;
    record->data = data;
    record->creatorWords[0] = word0;
    record->creatorWords[1] = word1;
    record->state = data ? 2 : 3;
    Notify(record, data ? RES_WATCH_AVAILABLE : RES_WATCH_WITHDRAWN);
}

// A repeated fn and user pair is ignored. A watcher of a record that is already available is told
// so at once, with the lock held.
void ResWarehouse::AddWatcher(ResWarehouseRecord* record, ResWatcherFn fn, void* user)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!record || !fn)
        return;
    for (const auto& w : record->watchers)
        if (w.fn == fn && w.user == user)
            return;
    record->watchers.push_back({fn, user});
    if (record->Available())
        fn(RES_WATCH_AVAILABLE, record, user);
}

// Removes every entry with this fn and user pair, and does nothing when there is none.
void ResWarehouse::RemoveWatcher(ResWarehouseRecord* record, ResWatcherFn fn, void* user)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!record)
        return;
    auto& v = record->watchers;
    v.erase(std::remove_if(v.begin(), v.end(), [&](const auto& w) { return w.fn == fn && w.user == user; }),
            v.end());
}

// Counts the handle's current record once more without rebinding it. An unbound handle is ignored.
void ResWarehouse::AddRef(ResWarehouseHandle* handle)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (handle && handle->m_record)
        CountHandle(handle, handle->m_record);
}

// Returns 0 for an unbound handle and 1 otherwise. When the last counted handle goes, watchers get
// a withdrawn event and every watching handle is unbound, so the record has no handles left. Such
// a record counts as kept. Unless its keep flag is set it is destroyed, or queued when a
// destruction is already running further up the stack.
int ResWarehouse::Release(ResWarehouseHandle* handle)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    ResWarehouseRecord* r = handle ? handle->m_record : nullptr;
    if (!r)
        return 0;
    if (handle->m_kind == RES_HANDLE_WATCHING)
    {
        auto& v = r->watchingHandles;
        auto it = std::find(v.begin(), v.end(), handle);
        if (it != v.end())
            v.erase(it);
        if (r->watching)
            r->watching--;
    }
    else
    {
        if (r->counted == 1)
        {
            // The record goes away for everybody who watches it.
            Notify(r, RES_WATCH_WITHDRAWN);
            std::vector<ResWarehouseHandle*> watchers;
            watchers.swap(r->watchingHandles);
            for (ResWarehouseHandle* h : watchers)
                h->m_record = nullptr;
            r->watching = 0;
            r->watchers.clear();
        }
        if (r->counted)
            r->counted--;
    }
    handle->m_record = nullptr;
    if (r->counted == 0 && r->watching == 0)
    {
        m_kept++;
        if (!r->keep)
        {
            if (m_destroying)
                m_deferred.push_back(r);
            else
                Destroy(r);
        }
    }
    return 1;
}

// m_destroying counts nested calls. An owner's ReleaseResourceData may release handles, and
// Release then queues records instead of destroying them inside this call. The record is first
// dropped from the queue so the drain below cannot destroy it a second time.
void ResWarehouse::Destroy(ResWarehouseRecord* record)
{
    ++m_destroying;
    m_deferred.erase(std::remove(m_deferred.begin(), m_deferred.end(), record), m_deferred.end());
    void* data = record->data;
    if (record->ownership == RES_OWN_HEAP)
        qkFree(data);
    else if (record->ownership == RES_OWN_OBJECT && record->owner)
        record->owner->ReleaseResourceData(record, data);
    // The data is released while the record is still linked and intact.
    Unlink(record);
    Page* page = m_pages[record->page];
    uint16_t pageIndex = record->page;
    uint32_t s = record->slot;
    *record = ResWarehouseRecord();
    page->usedBits[s] = 0;
    page->used--;
    if (s < page->firstFree)
        page->firstFree = s;
    // An emptied page is freed and trailing null entries are trimmed. Inner null entries stay for
    // TakeSlot to reuse, which keeps the other pages' indices stable.
    if (page->used == 0)
    {
        delete[] page->records;
        delete page;
        m_pages[pageIndex] = nullptr;
        while (!m_pages.empty() && !m_pages.back())
            m_pages.pop_back();
    }
    m_kept = m_kept ? m_kept - 1 : 0;
    // Only the outermost call drains the queue. Each record is destroyed only if it is still live
    // and still has no handles.
    if (--m_destroying == 0)
    {
        while (!m_deferred.empty())
        {
            ResWarehouseRecord* next = m_deferred.back();
            m_deferred.pop_back();
            if (next->live && next->counted == 0 && next->watching == 0)
                Destroy(next);
        }
    }
}

// With all false, only unheld records with the keep flag go; unheld ones without it were already
// destroyed by Release. The inner loop stops once Destroy frees the page it is walking. Passes
// repeat while something was destroyed and kept records remain.
void ResWarehouse::ReleaseUnreferenced(bool all)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    bool again = true;
    while (again && m_kept)
    {
        again = false;
        for (size_t p = 0; p < m_pages.size(); ++p)
        {
            Page* page = m_pages[p];
            if (!page)
                continue;
            for (uint32_t s = 0; s < m_recordsPerPage && m_pages[p] == page; ++s)
            {
                ResWarehouseRecord* r = &page->records[s];
                if (!page->usedBits[s] || r->counted || r->watching || (!all && !r->keep))
                    continue;
                if (m_destroying)
                    m_deferred.push_back(r);
                else
                {
                    Destroy(r);
                    again = true; // an owner's release may have freed more
                }
            }
        }
    }
}

void ResWarehouse::SetFilter(FilterFn fn, void* user)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_filter = fn;
    m_filterUser = user;
}

// Returns 1 to accept. Mask 1, language-neutral, always passes the language test. Otherwise, with
// matching on and a current language of 0..31, the key needs that language's bit: for language 3,
// mask 0b1000 passes and 0b0110 is refused. The global filter runs before the per-call one. Last,
// an existing variant-0 record with the same name, type and mask that already holds data refuses
// the entry.
int ResWarehouse::AcceptRecord(const ResourceKey& key, int currentLanguage, FilterFn fn, void* user,
                               const void* ownDictionary, const void* entry)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_acceptOwnDictionary && key.type == QK_RES_DICTIONARY && entry && entry == ownDictionary)
        return 0;
    if (m_matchLanguage && key.languageMask != 1 && currentLanguage >= 0 && currentLanguage < 32 &&
        !(key.languageMask & (1u << currentLanguage)))
        return 0;
    if (m_filter && !m_filter(key, m_filterUser))
        return 0;
    if (fn && !fn(key, user))
        return 0;
    ResWarehouseRecord* held =
        FindLocked(ResourceKey::WithMask(key.nameHash, key.type, key.languageMask), RES_LANG_EXACT);
    return held && held->data ? 0 : 1;
}

uint32_t ResWarehouse::RecordCount() const
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    uint32_t n = 0;
    for (Page* p : m_pages)
        if (p)
            n += p->used;
    return n;
}

uint32_t ResWarehouse::PageCount() const
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    uint32_t n = 0;
    for (Page* p : m_pages)
        n += p ? 1 : 0;
    return n;
}

// Slot s covers row s>>1 and column s&1, so it equals treeKey>>22 of the records under that root.
ResWarehouseRecord* ResWarehouse::FirstInRoot(int slot) const
{
    return m_roots[slot >> 1][slot & 1];
}

// Visits a node before its subtrees, lower side first. It takes the lower child, else the higher
// child, else climbs to the first ancestor reached from its lower side that has a higher child.
// After a tree ends it moves to the next non-empty root and stores its slot; 1024 means the end.
ResWarehouseRecord* ResWarehouse::NextInOrder(ResWarehouseRecord* r, int* rootSlot) const
{
    if (r->lower)
        return r->lower;
    if (r->higher)
        return r->higher;
    while (r->parent)
    {
        ResWarehouseRecord* p = r->parent;
        if (p->lower == r && p->higher)
            return p->higher;
        r = p;
    }
    for (int s = *rootSlot + 1; s < 1024; ++s)
        if (ResWarehouseRecord* first = FirstInRoot(s))
        {
            *rootSlot = s;
            return first;
        }
    *rootSlot = 1024;
    return nullptr;
}
