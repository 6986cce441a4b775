// Base of every engine-side resource: a named, reference-counted handle on package data, with load
// callbacks and dependency links.
#pragma once

#include <cstdint>

#include "runtime/resourcesystem/ResWarehouse.h"

struct QkPackage;
struct ResourceTable;
class CFResource;

constexpr uint32_t RES_NO_PACKAGE = 0xffffffff;

// Resource flags.
enum : uint32_t
{
    RESF_LOADED = 0x1,
    RESF_REGISTERED = 0x2,
    RESF_NO_PACKAGE = 0x4,
    RESF_SECONDARY = 0x8,
    RESF_SHARED = 0x10,
    RESF_VARIANT = 0x20,
    RESF_BIND_LAST = 0x40,
    RESF_NAME_IS_HASH = 0x80,
    RESF_NO_EXIST_CHECK = 0x100,
    RESF_SECONDARY_TABLE = 0x200,
    RESF_BINDING = 0x400,
    RESF_UNLOAD_MARK = 0x800,
    RESF_BIND_DEPENDENTS = 0x1000,
    RESF_CHECK_DEPENDENCIES = 0x2000,
    RESF_CONSTRUCTED = 0x10000,
};

// Load-callback events.
enum : int
{
    RES_EVENT_LOADED = 0,
    RES_EVENT_UNLOADING = 1,
    RES_EVENT_DEP_LOADED = 2,
    RES_EVENT_DEP_UNLOADING = 3,
    RES_EVENT_LOAD_END = 4,
    RES_EVENT_UNLOAD_END = 5,
};

using ResourceCallbackFn = int (*)(int event, CFResource* resource, CFResource* other, void* user);

struct ResourceCallback
{
    ResourceCallback* next = nullptr;
    CFResource* resource = nullptr;
    ResourceCallbackFn fn = nullptr;
    void* user = nullptr;
};

// A dependency link, from the resource manager's pool. flags bit 1: fixed (no re-bind).
struct ResourceLink
{
    ResourceLink* prev = nullptr;
    ResourceLink* next = nullptr;
    CFResource* resource = nullptr;
    uint32_t flags = 0;
};

class CFResource
{
  public:
    CFResource();
    CFResource(uint32_t package, uint32_t nameHash, int type);
    CFResource(uint32_t package, const char* name, int type);

    virtual void RemoveDependent(CFResource* resource, int release);
    virtual void ReleaseDependents(int notify);
    virtual int IsUsedBy(CFResource* resource);
    virtual void RemoveDependency(CFResource* resource);
    virtual void ReleaseDependencies(int notify);
    virtual ~CFResource();
    virtual ResWarehouseHandle* GetWarehouseHandle() { return &m_handle; }
    // Attaches the warehouse record for {name hash, type, current language}; 1 when it holds data.
    virtual int BindWarehouse(QkPackage* context);
    virtual void Unload();
    virtual int IsLoadSettled();
    virtual CFResource* Clone(CFResource* target);
    virtual void OnDependencyLoaded(CFResource* resource, int unloading);

    void AddRef() { ++m_refs; }
    // Drops one reference and answers the references left; the last one unregisters and destroys
    // the resource.
    uint32_t Release();
    void SetName(const char* text, bool force, bool rebind);
    void SetNameHash(uint32_t hash, bool rebind);
    CFResource* AssignPackage(uint32_t primary, uint32_t secondary, int mode, bool share, bool dedupe);
    // Moves the resource between the manager's tables when its packages change.
    void SetPackage(uint32_t package, uint32_t secondary, bool packageless, bool secondaryFlag);
    ResourceCallback* AddLoadCallback(ResourceCallback* record, ResourceCallbackFn fn, void* user);
    int RemoveLoadCallback(ResourceCallback* record, bool free);
    int NotifyCallbacks(int event, CFResource* other);
    int Rebind();
    void RebindDependents();
    // An animation by name hash: the resource's own set (anim data), then depth first every anim-data
    // dependency. Null when none has it.
    const uint8_t* FindAnimByHash(uint32_t hash) const;

    bool Loaded() const { return (m_flags & RESF_LOADED) != 0; }
    void* Data() const { return m_handle.GetData(); }
    // The package whose table holds the resource (the secondary one when flags 0x8 and 0x200 are set).
    uint32_t TablePackage() const;

    uint32_t m_secondary = RES_NO_PACKAGE;
    uint32_t m_nameHash = 0;
    ResWarehouseHandle m_handle{RES_HANDLE_WATCHING};
    uint32_t m_package = 0;
    uint16_t m_type = 0xffff;
    uint16_t m_refs = 1;
    uint32_t m_flags = RESF_CONSTRUCTED | RESF_BIND_DEPENDENTS | RESF_CHECK_DEPENDENCIES;
    CFResource* m_nextInBucket = nullptr;
    ResourceTable* m_table = nullptr;
    ResourceCallback* m_callbacks = nullptr;
    ResourceLink* m_dependents = nullptr;
    ResourceLink* m_dependencies = nullptr;

    // The global switch under which clones of registered resources are registered too.
    static bool s_registerClones;

  protected:
    // Takes the new name hash and, when registered, moves to its new table place and optionally rebinds.
    void Rename(uint32_t hash, bool rebind);
    static void OnWarehouseEvent(int event, ResWarehouseRecord* record, void* user);
    void DetachWarehouse();
    void DestroyLinks();

    // A subclass's Clone: a new T when no target is given and this one is not shared, the base clone,
    // then copyFields(t) when that gave a T other than this one.
    template <class T, class CopyFields> CFResource* CloneAs(CFResource* target, CopyFields copyFields)
    {
        if (!target && !(m_flags & RESF_SHARED))
            target = new T();
        CFResource* out = CFResource::Clone(target);
        if (auto* t = out != this ? dynamic_cast<T*>(out) : nullptr)
            copyFields(t);
        return out;
    }
};
