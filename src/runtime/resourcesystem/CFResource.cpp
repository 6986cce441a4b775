// Resource base class: construction, references, names, load callbacks, dependency links and binding.
#include "runtime/resourcesystem/CFResource.h"

#include <vector>

#include "kernel/qkNameHash.h"
#include "kernel/services/qkResourceTable.h"
#include "runtime/resourcesystem/CFPackageHandler.h"
#include "runtime/resourcesystem/ResourceManager.h"

// While this is true, Clone registers copies of registered resources with the manager.
bool CFResource::s_registerClones = true;

namespace
{
// Walks the circular ring from head until it comes back to head or meets a null next. It returns a
// snapshot, so callers can unlink links while they iterate.
std::vector<CFResource*> LinkedResources(ResourceLink* head)
{
    std::vector<CFResource*> out;
    if (!head)
        return out;
    ResourceLink* l = head;
    do
    {
        if (l->resource)
            out.push_back(l->resource);
        l = l->next;
    } while (l && l != head);
    return out;
}

// Uses the same ring walk and answers the first link holding resource, or null.
ResourceLink* FindLink(ResourceLink* head, CFResource* resource)
{
    if (!head)
        return nullptr;
    ResourceLink* l = head;
    do
    {
        if (l->resource == resource)
            return l;
        l = l->next;
    } while (l && l != head);
    return nullptr;
}

// The manager returns the link to its pool and fixes up *head. Without a manager, nothing is
// unlinked.
void Unlink(ResourceLink** head, ResourceLink* link)
{
    if (ResourceManager* m = ResourceManager::Instance())
        m->FreeLink(link, head);
}
} // namespace

CFResource::CFResource() {}

CFResource::CFResource(uint32_t package, uint32_t nameHash, int type)
    : m_nameHash(nameHash), m_type(uint16_t(type))
{
    // Package data types travel by type in any package: the package is only kept for the others.
    if (type > QK_RES_DICTIONARY && type != 0xffff)
        m_package = package;
    else
    {
        m_package = RES_NO_PACKAGE;
        m_flags |= RESF_NO_PACKAGE;
    }
    // A resource built from a hash keeps the hash as its name. The text constructor clears this
    // flag again.
    m_flags |= RESF_NAME_IS_HASH;
}

CFResource::CFResource(uint32_t package, const char* name, int type) : CFResource(package, 0u, type)
{
    m_flags &= ~RESF_NAME_IS_HASH;
    // force makes Rename run even when the text hashes to the same value as the initial 0.
    SetName(name, true, true);
}

CFResource::~CFResource()
{
    // Links and the warehouse watcher go first, then every callback record still on the list is
    // deleted.
    DestroyLinks();
    ResourceCallback* c = m_callbacks;
    while (c)
    {
        ResourceCallback* next = c->next;
        delete c;
        c = next;
    }
    m_callbacks = nullptr;
}

uint32_t CFResource::TablePackage() const
{
    // Both flags must be set. With only RESF_SECONDARY (0x8), the primary package answers.
    if ((m_flags & (RESF_SECONDARY | RESF_SECONDARY_TABLE)) == (RESF_SECONDARY | RESF_SECONDARY_TABLE))
        return m_secondary;
    return m_package;
}

void CFResource::DetachWarehouse()
{
    if (ResWarehouseRecord* r = m_handle.Record())
        if (ResWarehouse* w = ResWarehouse::Instance())
            w->RemoveWatcher(r, OnWarehouseEvent, this);
    m_handle.Release();
}

void CFResource::DestroyLinks()
{
    DetachWarehouse();
    ResourceManager* m = ResourceManager::Instance();
    // Each dependent is told that this resource is unloading only when both are loaded. The
    // dependent then drops its link back, and this side drops its own.
    for (CFResource* dependent : LinkedResources(m_dependents))
    {
        if (Loaded() && dependent->Loaded())
        {
            dependent->NotifyCallbacks(RES_EVENT_DEP_UNLOADING, this);
            dependent->OnDependencyLoaded(this, 1);
        }
        dependent->RemoveDependency(this);
        if (ResourceLink* l = FindLink(m_dependents, dependent))
            Unlink(&m_dependents, l);
    }
    for (CFResource* used : LinkedResources(m_dependencies))
    {
        if (Loaded() && used->Loaded())
        {
            NotifyCallbacks(RES_EVENT_DEP_UNLOADING, used);
            OnDependencyLoaded(used, 1);
        }
        if (ResourceLink* l = FindLink(m_dependencies, used))
            Unlink(&m_dependencies, l);
        // This runs last for each dependency because it releases one reference on used, which may
        // destroy it.
        used->RemoveDependent(this, 1);
    }
    (void)m;
}

uint32_t CFResource::Release()
{
    // Example: with 3 references, this answers 2. At 1 or 0, the resource is unregistered and
    // deleted, and no member is touched afterwards.
    if (m_refs > 1)
        return --m_refs;
    m_refs = 0;
    if (m_flags & RESF_REGISTERED)
        if (ResourceManager* m = ResourceManager::Instance())
            m->Unregister(this);
    delete this;
    return 0;
}

void CFResource::RemoveDependent(CFResource* resource, int release)
{
    if (ResourceLink* l = FindLink(m_dependents, resource))
        Unlink(&m_dependents, l);
    if (release)
        Release();
}

void CFResource::ReleaseDependents(int notify)
{
    std::vector<CFResource*> list = LinkedResources(m_dependents);
    AddRef(); // the releases below must not destroy us half way
    for (CFResource* dependent : list)
    {
        if (notify)
            dependent->RemoveDependency(this);
        if (ResourceLink* l = FindLink(m_dependents, dependent))
            Unlink(&m_dependents, l);
        // Each dependent link's reference is dropped, but never below 1. This leaves the final
        // Release, which pairs with the AddRef above, as the only point where this resource can be
        // destroyed.
        if (m_refs > 1)
            --m_refs;
    }
    Release();
}

int CFResource::IsUsedBy(CFResource* resource)
{
    return FindLink(m_dependents, resource) ? 1 : 0;
}

void CFResource::RemoveDependency(CFResource* resource)
{
    if (ResourceLink* l = FindLink(m_dependencies, resource))
        Unlink(&m_dependencies, l);
}

void CFResource::ReleaseDependencies(int notify)
{
    // Each link is unlinked before notifying, and RemoveDependent(this, 1) also drops one
    // reference on used.
    for (CFResource* used : LinkedResources(m_dependencies))
    {
        if (ResourceLink* l = FindLink(m_dependencies, used))
            Unlink(&m_dependencies, l);
        if (notify)
            used->RemoveDependent(this, 1);
    }
}

int CFResource::BindWarehouse(QkPackage*)
{
    ResWarehouse* w = ResWarehouse::Instance();
    if (!w)
        return 0;
    int language = qkGetLanguage();
    // Bit 0 is the neutral language. Example: language 3 gives mask 1 | 8 = 9. Language 0, a
    // negative language or one of 32 or more searches neutral only.
    uint32_t mask = 1u | (language > 0 && language < 32 ? 1u << language : 0u); // neutral or current
    if (!w->Find(&m_handle, ResourceKey::WithMask(m_nameHash, m_type, mask), RES_LANG_ANY_BIT))
        return 0;
    // The watcher is added only after a successful Find. The answer is 1 only when the found
    // record has data.
    w->AddWatcher(m_handle.Record(), OnWarehouseEvent, this);
    return m_handle.GetData() ? 1 : 0;
}

void CFResource::OnWarehouseEvent(int event, ResWarehouseRecord*, void* user)
{
    auto* self = static_cast<CFResource*>(user);
    // Only a withdrawal of a loaded resource matters: it clears the unload mark, notifies
    // UNLOADING, then unloads.
    if (event != RES_WATCH_WITHDRAWN || !self->Loaded())
        return;
    self->m_flags &= ~RESF_UNLOAD_MARK;
    self->NotifyCallbacks(RES_EVENT_UNLOADING, nullptr);
    self->Unload();
}

void CFResource::Unload()
{
    if (!Loaded())
        return;
    // The order is: this resource hears about each loaded dependency, then each loaded dependent
    // hears about this one, then UNLOAD_END. The loaded flag is cleared last, so the callbacks
    // still see the resource as loaded.
    for (CFResource* used : LinkedResources(m_dependencies))
        if (used->Loaded())
        {
            NotifyCallbacks(RES_EVENT_DEP_UNLOADING, used);
            OnDependencyLoaded(used, 1);
        }
    for (CFResource* dependent : LinkedResources(m_dependents))
        if (dependent->Loaded())
        {
            dependent->NotifyCallbacks(RES_EVENT_DEP_UNLOADING, this);
            dependent->OnDependencyLoaded(this, 1);
        }
    NotifyCallbacks(RES_EVENT_UNLOAD_END, nullptr);
    m_flags &= ~RESF_LOADED;
    // A packageless resource falls back to no package and, when registered, is relinked in the
    // manager's tables.
    if (m_flags & RESF_NO_PACKAGE)
    {
        m_package = RES_NO_PACKAGE;
        if ((m_flags & RESF_REGISTERED) && ResourceManager::Instance())
            ResourceManager::Instance()->Relink(this);
    }
}

int CFResource::IsLoadSettled()
{
    // Answers 0 when loaded. Otherwise it answers 1 when the package is none or unknown, is marked
    // not found, or has already reached the loaded state.
    if (Loaded())
        return 0;
    CFPackageHandler* h = CFPackageHandler::Instance();
    PackageEntry* e = h && m_package != RES_NO_PACKAGE ? h->FindPackageByHash(m_package) : nullptr;
    if (!e || (e->flags & PKG_NOT_FOUND) || e->state == PKG_STATE_LOADED)
        return 1;
    return 0;
}

CFResource* CFResource::Clone(CFResource* target)
{
    // A shared resource is not copied. The caller gets this resource with one more reference, and
    // a different target passed in is released.
    if (m_flags & RESF_SHARED)
    {
        if (target && target != this)
            target->Release();
        AddRef();
        return this;
    }
    if (!target)
        target = new CFResource();
    // The clone starts unloaded and unregistered, and without the secondary-table flag.
    target->m_flags = m_flags & ~(RESF_LOADED | RESF_REGISTERED | RESF_SECONDARY_TABLE);
    target->m_nameHash = m_nameHash;
    target->m_package = (m_flags & RESF_NO_PACKAGE) ? RES_NO_PACKAGE : m_package;
    target->m_secondary = m_secondary;
    target->m_type = m_type;
    if ((m_flags & RESF_REGISTERED) && s_registerClones && ResourceManager::Instance())
        target = ResourceManager::Instance()->Register(target, false, true);
    // The clone gets the same warehouse record with its own watcher, so a withdrawal unloads it as
    // well.
    if (m_handle.Record() && !target->m_handle.Record())
    {
        target->m_handle.Assign(m_handle);
        if (ResWarehouse* w = ResWarehouse::Instance())
            w->AddWatcher(target->m_handle.Record(), OnWarehouseEvent, target);
    }
    return target;
}

void CFResource::OnDependencyLoaded(CFResource*, int) {}

void CFResource::SetName(const char* text, bool force, bool rebind)
{
    // Null or empty text hashes to 0. The name-is-hash flag is cleared even when the hash is
    // unchanged and no rename happens.
    uint32_t hash = text && text[0] ? qkNameHash(text) : 0;
    m_flags &= ~RESF_NAME_IS_HASH;
    if (hash == m_nameHash && !force)
        return;
    Rename(hash, rebind);
}

void CFResource::SetNameHash(uint32_t hash, bool rebind)
{
    m_flags |= RESF_NAME_IS_HASH;
    if (hash == m_nameHash)
        return;
    Rename(hash, rebind);
}

void CFResource::Rename(uint32_t hash, bool rebind)
{
    m_nameHash = hash;
    if (m_flags & RESF_REGISTERED)
    {
        // The relink happens before the rebind, so Rebind resolves under the new name.
        ResourceManager::Instance()->Relink(this);
        if (rebind)
            Rebind();
    }
}

void CFResource::SetPackage(uint32_t package, uint32_t secondary, bool packageless, bool secondaryFlag)
{
    m_package = packageless ? RES_NO_PACKAGE : package;
    m_secondary = secondary;
    m_flags = packageless ? (m_flags | RESF_NO_PACKAGE) : (m_flags & ~RESF_NO_PACKAGE);
    m_flags = secondaryFlag ? (m_flags | RESF_SECONDARY) : (m_flags & ~RESF_SECONDARY);
    if ((m_flags & RESF_REGISTERED) && ResourceManager::Instance())
        ResourceManager::Instance()->Relink(this);
}

CFResource* CFResource::AssignPackage(uint32_t primary, uint32_t secondary, int mode, bool share, bool dedupe)
{
    ResourceManager* m = ResourceManager::Instance();
    // Nothing changes and this resource is returned when it is already registered, when the
    // manager is missing, or when mode is outside 1..4.
    if ((m_flags & RESF_REGISTERED) || mode < 1 || mode > 4 || !m)
        return this;
    uint32_t package = m_package;
    uint32_t second = m_secondary;
    bool packageless = (m_flags & RESF_NO_PACKAGE) != 0;
    bool secondaryFlag = (m_flags & RESF_SECONDARY) != 0;
    switch (mode)
    {
    // Mode 1 uses the primary package, 2 the secondary, 3 the primary plus the secondary, and 4 no
    // package. Example: mode 3 with primary 5 and secondary 5 leaves the secondary flag clear.
    case 1:
        package = primary, packageless = false;
        break;
    case 2:
        package = secondary, packageless = false;
        break;
    case 3:
        package = primary, second = secondary, packageless = false, secondaryFlag = secondary != primary;
        break;
    default:
        package = RES_NO_PACKAGE, packageless = true;
        break;
    }
    if (package != m_package || second != m_secondary || packageless != ((m_flags & RESF_NO_PACKAGE) != 0) ||
        secondaryFlag != ((m_flags & RESF_SECONDARY) != 0))
        SetPackage(package, second, packageless, secondaryFlag);
    // The answer is whatever Register returns for this resource.
    return m->Register(this, share, dedupe);
}

ResourceCallback* CFResource::AddLoadCallback(ResourceCallback* record, ResourceCallbackFn fn, void* user)
{
    // A null fn adds nothing and answers null.
    if (!fn)
        return nullptr;
    if (!record)
        record = new ResourceCallback();
    record->resource = this;
    record->fn = fn;
    record->user = user;
    record->next = m_callbacks;
    m_callbacks = record;
    // A callback added to a loaded resource is replayed the load sequence at once: LOADED,
    // DEP_LOADED for each loaded dependency, then LOAD_END.
    if (Loaded())
    {
        fn(RES_EVENT_LOADED, this, nullptr, user);
        for (CFResource* used : LinkedResources(m_dependencies))
            if (used->Loaded())
                fn(RES_EVENT_DEP_LOADED, this, used, user);
        fn(RES_EVENT_LOAD_END, this, nullptr, user);
    }
    return record;
}

int CFResource::RemoveLoadCallback(ResourceCallback* record, bool free)
{
    // A record that is not on the list is left untouched and 0 is answered.
    if (!m_callbacks)
        return 0;
    ResourceCallback** at = &m_callbacks;
    while (*at && *at != record)
        at = &(*at)->next;
    if (!*at)
        return 0;
    // Only the removed callback is replayed the unload sequence, and only when the resource is
    // loaded.
    if (Loaded())
    {
        record->fn(RES_EVENT_UNLOADING, this, nullptr, record->user);
        for (CFResource* used : LinkedResources(m_dependencies))
            if (used->Loaded())
                record->fn(RES_EVENT_DEP_UNLOADING, this, used, record->user);
        record->fn(RES_EVENT_UNLOAD_END, this, nullptr, record->user);
    }
    // The callbacks above may have changed the list.
    at = &m_callbacks;
    while (*at && *at != record)
        at = &(*at)->next;
    if (*at)
        *at = record->next;
    if (free)
        delete record;
    else
        *record = ResourceCallback();
    return 1;
}

int CFResource::NotifyCallbacks(int event, CFResource* other)
{
    int result = 0;
    std::vector<ResourceCallback> copy; // a callback may remove itself
    for (ResourceCallback* c = m_callbacks; c; c = c->next)
        copy.push_back(*c);
    // The answer is the last callback's return value, or 0 when there is none.
    for (const ResourceCallback& c : copy)
        if (c.fn)
            result = c.fn(event, this, other, c.user);
    return result;
}

void CFResource::RebindDependents()
{
    if (!m_dependents)
        return;
    std::vector<CFResource*> list;
    ResourceLink* l = m_dependents;
    do
    {
        // Links with flag bit value 1 are fixed and skipped. The list is collected first because
        // each Rebind may change the ring.
        if (l->resource && !(l->flags & 1))
            list.push_back(l->resource);
        l = l->next;
    } while (l && l != m_dependents);
    for (CFResource* r : list)
        r->Rebind();
}

int CFResource::Rebind()
{
    // Dependents are rebound while this resource is still loaded. Only then are callbacks told it
    // is unloading, and it is unloaded.
    if (Loaded())
    {
        RebindDependents();
        NotifyCallbacks(RES_EVENT_UNLOADING, nullptr);
        Unload();
    }
    DetachWarehouse();
    // The manager resolves a registered resource again. The answer is 1 only when that left it
    // loaded.
    if ((m_flags & RESF_REGISTERED) && ResourceManager::Instance())
        ResourceManager::Instance()->Resolve(this);
    return Loaded() ? 1 : 0;
}
