// The resource manager: registered resources in tables chosen by package, shared and de-duplicated by
// key, bound when their package loads, and the pool of dependency links.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/resourcesystem/CFResource.h"

struct PackageEntry;

struct ResourceTable
{
    CFResource* sharedHead[128] = {};
    CFResource* sharedTail[128] = {};
    CFResource* privateHead[8] = {};
    CFResource* privateTail[8] = {};
    uint32_t count = 0;
    uint32_t packageHash = RES_NO_PACKAGE;
};

// Lookup options.
enum : uint8_t
{
    RES_FIND_SHARED_ONLY = 0x1,
    RES_FIND_VARIANT = 0x2,
    RES_FIND_EVERYWHERE = 0x4,
};

struct ResourceFindKey
{
    uint32_t nameHash;
    int type;
    uint32_t primary;
    uint32_t secondary;
    int mode; // 1 primary, 2 secondary, 3 primary with the secondary recorded, 4 anywhere
    uint8_t options;
};

class ResourceManager
{
  public:
    // linkCount and maxPackageTables: "resourcelinks" and "maxresourceclienttablepackages".
    ResourceManager(int32_t linkCount, int32_t maxPackageTables);
    ~ResourceManager();
    ResourceManager(const ResourceManager&) = delete;
    ResourceManager& operator=(const ResourceManager&) = delete;

    // The one manager; Create reads the two options.
    static ResourceManager* Create();
    // The same with the two figures given (tests, tools).
    static ResourceManager* CreateWith(int32_t linkCount, int32_t maxPackageTables);
    static ResourceManager* Instance();
    static void Destroy();

    CFResource* Register(CFResource* resource, bool share, bool dedupe);
    void Unregister(CFResource* resource);
    CFResource* Find(uint32_t hash, int type, uint32_t package, uint8_t options);
    CFResource* FindResource(uint32_t hash, int type, uint8_t options, ResourceTable** where = nullptr);
    CFResource* FindByKey(const ResourceFindKey& key);
    // FindResource restricted to record resources whose bound record serves the language (bit
    // `language` of its languages word); a language of 0 or below finds any, as FindResource does.
    CFResource* FindResourceForLanguage(uint32_t hash, int type, int language, uint8_t options);
    // The shared custom resource of {name hash, type, package}, found (one more reference) or made and
    // registered; answers the load-callback record added to it.
    ResourceCallback* GetOrCreateCustom(ResourceCallbackFn fn, void* user, ResourceCallback* record,
                                        uint32_t package, uint32_t nameHash, int type);
    // 0 on success; non-zero when already linked or no link is free.
    int AddDependency(CFResource* user, CFResource* used, bool follow);
    int RemoveDependency(CFResource* user, CFResource* used);
    void DetachAll(CFResource* resource);
    void BindPackage(PackageEntry* entry);
    // Unloads the package's bound resources. Those that belong to a load still pending keep the
    // rebinding mark (RESF_UNLOAD_MARK) until they bind again; a resource whose primary package is set
    // goes back to its primary package's table unless it is tied to this package as its secondary one.
    void UnbindPackage(PackageEntry* entry);
    // While suspended, unbinding leaves resources in their tables.
    void SetBindingSuspended(bool suspended) { m_bindingSuspended = suspended; }
    // Tries to bind a registered resource now.
    void Resolve(CFResource* resource);
    int TryBind(CFResource* resource, PackageEntry* entry);
    void OfferTable(PackageEntry* entry, ResourceTable* table);

    // Moves a registered resource to the table its package and state choose.
    bool Relink(CFResource* resource);
    ResourceLink* AllocLink(ResourceLink** head);
    void FreeLink(ResourceLink* link, ResourceLink** head);

    ResourceTable* FindTable(uint32_t packageHash, int* insertAt = nullptr);
    ResourceTable* AddTable(int position, uint32_t packageHash);
    void RemoveTable(ResourceTable* table);
    int PackageTableCount() const { return int(m_tables.size()); }
    ResourceTable* TableA() { return &m_loaded; }
    ResourceTable* TableB() { return &m_waiting; }
    int FreeLinks() const;

  private:
    struct TableRef
    {
        ResourceTable* table;
        uint32_t hash;
    };

    ResourceTable* ChooseTable(CFResource* resource, bool create);
    void LinkInto(ResourceTable* table, CFResource* resource);
    void UnlinkFrom(CFResource* resource);
    CFResource* FindIn(ResourceTable* table, uint32_t hash, int type, uint8_t options,
                       const ResourceFindKey* key);
    void OnBound(CFResource* resource);
    static void Collect(ResourceTable* table, std::vector<CFResource*>* out);

    std::vector<ResourceLink> m_links;
    uint32_t m_nextLink = 0;
    std::vector<TableRef> m_tables;
    int32_t m_maxTables;
    int m_lastHit = -1;
    uint32_t m_searches = 0;
    ResourceTable m_loaded;  // table A
    ResourceTable m_waiting; // table B
    bool m_bindingSuspended = false;
};
