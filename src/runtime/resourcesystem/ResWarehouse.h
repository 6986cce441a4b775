// Resource warehouse: one record per piece of loaded resource data, keyed by name hash, type, variant
// and language, with counted and watching handles.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

struct ResWarehouseRecord;
class ResWarehouse;

// Key of a record. The language mask has bit n for language n; bit 0 is language-neutral data.
struct ResourceKey
{
    uint32_t nameHash = 0;
    uint8_t type = 0;
    uint32_t variant = 0;
    uint32_t languageMask = 1;

    ResourceKey() = default;
    ResourceKey(uint32_t hash, int typeId, int language, uint32_t variantId = 0)
        : nameHash(hash), type(uint8_t(typeId)), variant(variantId),
          languageMask(language >= 0 && language < 32 ? 1u << language : 0u)
    {
    }
    static ResourceKey WithMask(uint32_t hash, int typeId, uint32_t mask, uint32_t variantId = 0)
    {
        ResourceKey k(hash, typeId, 0, variantId);
        k.languageMask = mask;
        return k;
    }
};

// Language tests of Find.
enum : int
{
    RES_LANG_ANY_BIT = 0,  // any common bit
    RES_LANG_ALL_BITS = 1, // every bit of the key present in the record
    RES_LANG_EXACT = 2,
};

// Watcher events.
enum : int
{
    RES_WATCH_AVAILABLE = 0,
    RES_WATCH_WITHDRAWN = 1,
};

// Ownership of a record's data.
enum : uint8_t
{
    RES_OWN_NONE = 0,
    RES_OWN_HEAP = 1,   // a qkAllocate block, freed with the record
    RES_OWN_OBJECT = 2, // the owner's ReleaseResourceData is called
};

// Handle kinds: counted handles keep a record alive, watching handles are cleared when it goes.
enum : uint8_t
{
    RES_HANDLE_COUNTED = 0,
    RES_HANDLE_WATCHING = 1,
};

class ResWarehouseOwner
{
  public:
    virtual ~ResWarehouseOwner() = default;
    virtual void ReleaseResourceData(ResWarehouseRecord* record, void* data) = 0;
};

using ResWatcherFn = void (*)(int event, ResWarehouseRecord* record, void* user);

class ResWarehouseHandle
{
  public:
    explicit ResWarehouseHandle(uint8_t kind = RES_HANDLE_COUNTED) : m_kind(kind) {}
    ~ResWarehouseHandle() { Release(); }
    ResWarehouseHandle(const ResWarehouseHandle&) = delete;
    ResWarehouseHandle& operator=(const ResWarehouseHandle&) = delete;

    void* GetData() const;
    ResWarehouseRecord* Record() const { return m_record; }
    uint8_t Kind() const { return m_kind; }
    // Releases the old record and counts the other handle's record.
    void Assign(const ResWarehouseHandle& other);
    // Detaches; answers 1 when a record was released.
    int Release();

  protected:
    friend class ResWarehouse;
    ResWarehouseRecord* m_record = nullptr;
    uint8_t m_kind;
};

// A counted handle that walks the records of one type (46: every type) in index order.
class ResWarehouseIterator : public ResWarehouseHandle
{
  public:
    ResWarehouseIterator(ResWarehouse* warehouse, int typeFilter, bool needData)
        : ResWarehouseHandle(RES_HANDLE_COUNTED), m_warehouse(warehouse), m_typeFilter(typeFilter),
          m_needData(needData)
    {
    }
    // Moves to the next matching record; false at the end (the handle is then unbound).
    bool Next();

  private:
    ResWarehouse* m_warehouse;
    int m_typeFilter;
    bool m_needData;
    int m_rootSlot = -1;
};

struct ResWarehouseRecord
{
    struct Watcher
    {
        ResWatcherFn fn;
        void* user;
    };

    uint32_t nameHash = 0;
    uint8_t type = 0;
    uint8_t state = 3; // 2 available, 3 not available
    uint8_t ownership = RES_OWN_NONE;
    uint8_t keep = 0;
    uint8_t descriptor = 0x12;
    uint32_t variant = 0;
    uint32_t languages = 0;
    void* data = nullptr;
    uint16_t counted = 0;
    uint16_t watching = 0;
    uint16_t page = 0;
    uint16_t slot = 0;
    uint32_t treeKey = 0;
    uint32_t creatorWords[2] = {};
    ResWarehouseOwner* owner = nullptr;
    ResWarehouseRecord* parent = nullptr;
    ResWarehouseRecord* lower = nullptr;
    ResWarehouseRecord* higher = nullptr;
    char name[48] = {};
    std::vector<Watcher> watchers;
    std::vector<ResWarehouseHandle*> watchingHandles;
    bool live = false;

    bool Available() const { return state == 2; }
};

class ResWarehouse
{
  public:
    // recordsPerPage and preallocPages stand for the kernel's start-up parameters.
    explicit ResWarehouse(uint32_t recordsPerPage = 128, uint32_t preallocPages = 1);
    ~ResWarehouse();
    ResWarehouse(const ResWarehouse&) = delete;
    ResWarehouse& operator=(const ResWarehouse&) = delete;

    // The one warehouse (made by Create, gone after Destroy).
    static ResWarehouse* Create(uint32_t recordsPerPage = 128, uint32_t preallocPages = 1);
    static void Destroy();
    static ResWarehouse* Instance();

    // Binds the handle to the record found (counting it); 1 when found.
    int Find(ResWarehouseHandle* handle, const ResourceKey& key, int mode);
    // Whether a record matches, without binding anything.
    bool Contains(const ResourceKey& key, int mode) const;
    // Finds or adds the record, fills ownership and owner, makes the data available and names it.
    int Create(ResWarehouseHandle* handle, const ResourceKey& key, uint8_t descriptor, uint8_t ownership,
               bool keep, ResWarehouseOwner* owner, void* data, uint32_t word0, uint32_t word1,
               const char* name);
    // The record for the key (exact language), added when missing; the handle refers to it.
    ResWarehouseRecord* Add(ResWarehouseHandle* handle, const ResourceKey& key, uint8_t descriptor);
    int Release(ResWarehouseHandle* handle);
    void AddRef(ResWarehouseHandle* handle);
    // Destroys records without handles: all of them, or only those with the keep flag.
    void ReleaseUnreferenced(bool all);

    void AddWatcher(ResWarehouseRecord* record, ResWatcherFn fn, void* user);
    void RemoveWatcher(ResWarehouseRecord* record, ResWatcherFn fn, void* user);
    // Non-null data makes the record available (event 0), null withdraws it (event 1).
    void SetAvailable(ResWarehouseRecord* record, void* data, uint32_t word0 = 0, uint32_t word1 = 0);

    // Asked before a record is added for a package's entry: 0 refuses it.
    using FilterFn = int (*)(const ResourceKey& key, void* user);
    void SetFilter(FilterFn fn, void* user);
    void SetMatchCurrentLanguage(bool on) { m_matchLanguage = on; }
    bool MatchCurrentLanguage() const { return m_matchLanguage; }
    // Off: a package's own Dictionary entry gets no record of its own.
    void SetAcceptOwnDictionary(bool on) { m_acceptOwnDictionary = on; }
    bool AcceptOwnDictionary() const { return m_acceptOwnDictionary; }
    // entry is what serves the package's directory entry, ownDictionary what serves the package's own
    // Dictionary (either may be null).
    int AcceptRecord(const ResourceKey& key, int currentLanguage, FilterFn fn, void* user,
                     const void* ownDictionary = nullptr, const void* entry = nullptr);

    uint32_t RecordCount() const;
    uint32_t PageCount() const;
    uint32_t KeptCount() const { return m_kept; }

    static const char* TypeName(int type);
    static uint32_t TreeKey(uint32_t hash, uint8_t type);

  private:
    friend class ResWarehouseHandle;
    friend class ResWarehouseIterator;
    struct Page;

    ResWarehouseRecord* FindLocked(const ResourceKey& key, int mode) const;
    ResWarehouseRecord* TakeSlot();
    void Link(ResWarehouseRecord* record);
    void Unlink(ResWarehouseRecord* record);
    void Destroy(ResWarehouseRecord* record);
    void Notify(ResWarehouseRecord* record, int event);
    void CountHandle(ResWarehouseHandle* handle, ResWarehouseRecord* record);
    ResWarehouseRecord* FirstInRoot(int slot) const;
    ResWarehouseRecord* NextInOrder(ResWarehouseRecord* record, int* rootSlot) const;

    ResWarehouseRecord* m_roots[512][2] = {};
    std::vector<Page*> m_pages;
    uint32_t m_recordsPerPage;
    uint32_t m_kept = 0;
    int m_destroying = 0;
    std::vector<ResWarehouseRecord*> m_deferred;
    FilterFn m_filter = nullptr;
    void* m_filterUser = nullptr;
    bool m_matchLanguage = true;
    bool m_acceptOwnDictionary = true;
    mutable std::recursive_mutex m_lock;
};
