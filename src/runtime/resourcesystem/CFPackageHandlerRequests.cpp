// Package handler: entries by name, request slots, list placement, owners and event dispatch.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kernel/qkMemory.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkLog.h"
#include "kernel/services/qkResourceTable.h"
#include "runtime/resourcesystem/CFPackageHandler.h"
#include "runtime/resourcesystem/CFPackageHandler_local.h"

// ---- entries and requests ----

PackageEntry* CFPackageHandler::FindPackageByHash(uint32_t hash)
{
    // A hit is served only while the cached entry is still in use and still carries the hash, so
    // an entry freed or reused since the last lookup falls through to the scan.
    if (m_findCache && (m_findCache->flags & PKG_IN_USE) && m_findCache->nameHash == hash)
        return m_findCache;
    // Entries are reached only through the five circular lists, each head acting as a sentinel, so
    // an entry not linked into any list is never found.
    for (PackageEntry& head : m_lists)
        for (PackageEntry* e = head.next; e != &head; e = e->next)
            if (e->nameHash == hash)
            {
                // Each scan hit is cached, so repeated lookups of the same package skip the walk.
                m_findCache = e;
                return e;
            }
    return nullptr;
}

PackageEntry* CFPackageHandler::GetPackage(const char* name, bool create, bool userName)
{
    char clean[PKG_PATH_SIZE];
    // A user name is copied as given with backslashes turned into slashes; any other name must
    // pass qkSanitiseDataName, and a null name is refused either way.
    if (name && userName)
    {
        // snprintf returns the length it wanted to write, so a result of sizeof clean or more
        // means truncation and the name is refused rather than shortened.
        if (std::snprintf(clean, sizeof clean, "%s", name) >= int(sizeof clean))
        {
            qkLog("CFPackageHandler::GetPackage: package name \"%s\" refused: too long\n", name);
            return nullptr;
        }
        for (char* c = clean; *c; ++c)
            if (*c == '\\')
                *c = '/';
    }
    else if (!name || !qkSanitiseDataName(name, clean, sizeof clean))
    {
        qkLog("CFPackageHandler::GetPackage: package name \"%s\" refused: outside the data folders\n",
              name ? name : "");
        return nullptr;
    }
    // The hash is taken from the cleaned path, so a user name with backslashes and the same name
    // with slashes find the same entry.
    uint32_t hash = qkPathHash(clean);
    if (PackageEntry* e = FindPackageByHash(hash))
        return e;
    if (!create)
        return nullptr;
    // The pool allocated by Init is searched linearly, and the first entry without PKG_IN_USE is
    // reused.
    for (int i = 0; i < m_capacity; ++i)
    {
        PackageEntry* e = &m_entries[i];
        if (e->flags & PKG_IN_USE)
            continue;
        *e = PackageEntry();
        std::snprintf(e->name, sizeof e->name, "%s", clean);
        e->nameHash = hash;
        e->language = qkGetLanguage();
        e->flags = PKG_IN_USE;
        e->userName = userName;
        e->ClearRequests();
        // The entry is linked to itself before Relist, because Relist unlinks first and must not
        // follow links left over from the reset.
        e->next = e->prev = e;
        // A new entry starts in list 0, with no request yet.
        Relist(e, 0);
        ++m_used;
        return e;
    }
    qkLog("CFPackageHandler::GetPackage: no free entry for %s (\"maxpackages\" %d)\n", clean, m_capacity);
    return nullptr;
}

bool CFPackageHandler::IsPackageLoaded(uint32_t hash, uint32_t flagMask)
{
    PackageEntry* e = FindPackageByHash(hash);
    return e && e->IsLoadedOr(flagMask);
}

PackageEntry* CFPackageHandler::LoadPackage(const char* name, int priority, void* owner, int immediate,
                                            bool create, KernelHeap* heap)
{
    // A null entry, from a refused name or a full pool, passes through LoadPackageEntry as a null
    // result.
    PackageEntry* e = GetPackage(name, create);
    return LoadPackageEntry(e, priority, owner, immediate, heap);
}

PackageEntry* CFPackageHandler::LoadUserPackage(const char* name, int priority)
{
    return LoadPackageEntry(GetPackage(name, true, true), priority, nullptr, 0, nullptr);
}

PackageEntry* CFPackageHandler::LoadPackageEntry(PackageEntry* e, int priority, void* owner, int immediate,
                                                 KernelHeap* heap)
{
    if (!e)
        return nullptr;
    // The heap is overwritten on every request, so a later request without a heap clears an
    // earlier one.
    e->heap = heap;
    SetRequest(e, priority, owner, immediate);
    return e;
}

void CFPackageHandler::Relist(PackageEntry* e, int index)
{
    // The entry is pushed to the front of the target list, so the most recently relisted entry
    // comes first.
    PackageListUnlink(e);
    PackageEntry* head = &m_lists[index];
    e->next = head->next;
    e->prev = head;
    head->next->prev = e;
    head->next = e;
    m_flags |= PKGH_LISTS_CHANGED;
}

void CFPackageHandler::SetRequest(PackageEntry* e, int priority, void* owner, int immediate)
{
    if (!e)
        return;
    // Out-of-range priorities are pinned, so 7 becomes 4 and -1 becomes 0; priority 0 withdraws
    // the owner's request.
    priority = std::clamp(priority, 0, 4);
    PackageEntry::Request* slot = nullptr;
    // A null owner counts as an owner like any other; LoadUserPackage uses it.
    for (PackageEntry::Request& r : e->requests)
        if (r.owner == owner && r.priority != PKG_EMPTY_PRIORITY)
            slot = &r;
    bool found = slot != nullptr;
    if (found)
    {
        // An emptied slot gets the empty owner marker as well as the empty priority, so the slot
        // is free for the next request.
        if (priority == 0)
            *slot = {reinterpret_cast<void*>(PKG_EMPTY_OWNER), PKG_EMPTY_PRIORITY};
        else
            slot->priority = priority;
    }
    else if (priority != 0)
    {
        for (PackageEntry::Request& r : e->requests)
            if (r.priority == PKG_EMPTY_PRIORITY)
            {
                slot = &r;
                break;
            }
        if (!slot)
            return; // three owners already ask for it
        *slot = {owner, priority};
        // owningMode is recorded only for new requests whose owner the rendering check accepts,
        // and only when that check is installed.
        if (owner && PackageIsRendering() && PackageIsRendering()(owner))
            e->owningMode = owner;
    }
    int before = e->priority;
    // The effective priority is the largest request. For example, requests 2 and 3 give 3;
    // withdrawing the 3 leaves 2.
    e->priority = PackageEffectivePriority(e);
    // A new request that does not change the priority leaves the entry where it is.
    if (found || e->priority != before)
    {
        if (e->priority != 0)
            e->flags &= ~PKG_RELEASE_WHEN_IDLE;
        // Entries marked not found stay in list 0 whatever their priority.
        Relist(e, (e->flags & PKG_NOT_FOUND) ? 0 : e->priority);
    }
    // An unload happens only when no priority remains and the entry is not idle.
    bool unloadNow = immediate == 1 || (found && (e->flags & PKG_RELEASE_WHEN_IDLE));
    if (unloadNow && !e->Idle() && e->priority == 0)
        UnloadEntry(e);
}

void CFPackageHandler::ReleaseOwner(void* owner)
{
    // Only lists 1-4 are walked, so a not-found entry parked in list 0 keeps this owner's
    // requests.
    for (int list = 1; list <= 4; ++list)
    {
        PackageEntry* head = &m_lists[list];
        for (PackageEntry* e = head->next; e != head;)
        {
            // next is taken first because Relist moves e to the front of another list.
            PackageEntry* next = e->next;
            // Only entries whose owningMode is this owner are touched; its requests on other
            // entries remain.
            if (e->owningMode == owner && e->priority > 0)
            {
                for (PackageEntry::Request& r : e->requests)
                    if (r.owner == owner)
                        r = {reinterpret_cast<void*>(PKG_EMPTY_OWNER), PKG_EMPTY_PRIORITY};
                e->owningMode = nullptr;
                e->priority = PackageEffectivePriority(e);
                Relist(e, (e->flags & PKG_NOT_FOUND) ? 0 : e->priority);
                if ((e->flags & PKG_RELEASE_WHEN_IDLE) && !e->Idle() && e->priority == 0)
                    UnloadEntry(e);
            }
            e = next;
        }
    }
    m_flags |= PKGH_LISTS_CHANGED;
}

bool CFPackageHandler::AddGlobalCallback(PackageCallbackFn fn, void* user)
{
    if (!fn)
        return false;
    for (uint32_t i = 0; i < m_globalCount; ++i)
        if (m_global[i].fn == fn && m_global[i].user == user)
            return true;
    if (m_globalCount == m_globalCapacity)
    {
        // Capacity doubles from 32 (32, 64, 128). On a failed reallocation the old array and count
        // are kept and false is returned.
        uint32_t grown = m_globalCapacity ? m_globalCapacity * 2 : 32;
        auto* p = static_cast<PackageCallback*>(
            qkReallocate(m_global, grown * sizeof(PackageCallback), qkAllocDesc(QK_AD_SHARED_PACKAGE_DATA)));
        if (!p)
            return false;
        m_global = p;
        m_globalCapacity = grown;
    }
    m_global[m_globalCount++] = {fn, user};
    return true;
}

void CFPackageHandler::RemoveGlobalCallback(PackageCallbackFn fn, void* user)
{
    for (uint32_t i = 0; i < m_globalCount; ++i)
        if (m_global[i].fn == fn && m_global[i].user == user)
        {
            std::memmove(m_global + i, m_global + i + 1, (m_globalCount - i - 1) * sizeof(PackageCallback));
            --m_globalCount;
            return;
        }
}

void CFPackageHandler::SendEvent(int32_t event, PackageEntry* e)
{
    // A null entry gives nameHash 0. The text holds the event number in decimal, for example "7"
    // for PKG_EVENT_NO_ROOM.
    PackageEventRecord record{e, e ? e->nameHash : 0, event, {}};
    std::snprintf(record.text, sizeof record.text, "%d", event);
    if (PackageModeEventHook hook = PackageModeHook())
        hook(event, e, record.nameHash, record);
    // Copies: a callback may add or remove callbacks.
    std::vector<PackageCallback> global(m_global, m_global + m_globalCount);
    for (const PackageCallback& c : global)
        c.fn(record, c.user);
    if (e && e->callbackCount)
    {
        std::vector<PackageCallback> own(e->callbacks, e->callbacks + e->callbackCount);
        for (const PackageCallback& c : own)
            c.fn(record, c.user);
    }
}
