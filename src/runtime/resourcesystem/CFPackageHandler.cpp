// Package handler: the per-frame schedule, loads, status hand-off from the file thread, fix-up and unloads.
#include "runtime/resourcesystem/CFPackageHandler.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/ConfigStore.h"
#include "kernel/qkMemory.h"
#include "kernel/qkNameHash.h"
#include "kernel/qkTimer.h"
#include "kernel/services/qkLog.h"
#include "kernel/services/qkPackage.h"
#include "kernel/services/qkResourceTable.h"
#include "runtime/resourcesystem/CFPackageHandler_local.h"
#include "runtime/resourcesystem/CFResource.h"
#include "runtime/resourcesystem/PackageRecords.h"
#include "runtime/resourcesystem/ResourceManager.h"

namespace
{
// The same name registers the completion client, tags each load and cancels requests.
const char kEventName[] = "PAKLOADED";
// At this rate a 5,120,000-byte package is estimated at 0.5 s.
constexpr double kBytesPerSecond = 1.024e7; // load-rate estimate when nothing was measured
constexpr int kUserPropertiesType = 26;     // the properties resource of a package

// The first handler constructed becomes the instance; later ones do not replace it.
CFPackageHandler* g_handler = nullptr;
PackageModeEventHook g_modeHook = nullptr;
PackageOwnerIsRendering g_isRendering = nullptr;
CFPackageHandler::UnbindDeviceFn g_unbindDevice = nullptr;
CFPackageHandler::DeferredRefreshFn g_refreshBegin = nullptr;
CFPackageHandler::DeferredRefreshFn g_refreshEnd = nullptr;

uint64_t DefaultFreeSpace(KernelHeap* heap)
{
    // With no heap the answer is UINT64_MAX, so room checks always pass.
    return heap ? qkGetHeapStats(nullptr, heap) : UINT64_MAX; // the loader's own memory is not a heap
}
CFPackageHandler::FreeSpaceFn g_freeSpace = DefaultFreeSpace;
CFPackageHandler::TickFn g_ticks = nullptr;
uint64_t g_ticksPerSecond = 0;

// An empty circular list: the head points to itself.
void InitList(PackageEntry* head)
{
    head->next = head->prev = head;
}

// Sets a heap's allocation mode for the life of the scope (unless the stack is full).
class HeapModeScope
{
  public:
    // Remembers whether the push succeeded, so the destructor pops only then.
    HeapModeScope(HeapModeStack& stack, const KernelHeap* heap, uint32_t mode)
        : m_stack(stack), m_set(stack.Push(heap, mode))
    {
    }
    ~HeapModeScope()
    {
        if (m_set)
            m_stack.Pop();
    }
    HeapModeScope(const HeapModeScope&) = delete;
    HeapModeScope& operator=(const HeapModeScope&) = delete;

  private:
    HeapModeStack& m_stack;
    bool m_set;
};
} // namespace

// Harmless on an entry with null links or already alone; it always ends self-linked.
void PackageListUnlink(PackageEntry* e)
{
    if (e->next && e->prev)
    {
        e->prev->next = e->next;
        e->next->prev = e->prev;
    }
    e->next = e->prev = e;
}

int PackageEffectivePriority(const PackageEntry* e)
{
    // The highest positive request priority, ignoring the empty marker, capped at 4 so it indexes
    // lists 0-4: priorities {2,7} give 4, none give 0.
    int best = 0;
    for (const PackageEntry::Request& r : e->requests)
        if (r.priority > 0 && r.priority != PKG_EMPTY_PRIORITY)
            best = std::max(best, int(r.priority));
    return std::min(best, 4);
}
PackageModeEventHook PackageModeHook()
{
    return g_modeHook;
}

int PackageEntry::CheckMemory()
{
    // An unknown size needs no room.
    const uint64_t needed = fileSize == PKG_SIZE_UNAVAILABLE ? 0 : fileSize;
    // Short of room: the flag is set and the hook, when present, gets the event with its number as
    // text.
    if (g_freeSpace(heap) < needed)
    {
        flags |= PKG_NO_ROOM;
        if (g_modeHook)
        {
            PackageEventRecord record{this, nameHash, PKG_EVENT_NO_ROOM, {}};
            std::snprintf(record.text, sizeof record.text, "%d", int(PKG_EVENT_NO_ROOM));
            g_modeHook(PKG_EVENT_NO_ROOM, this, nameHash, record);
        }
        return 0;
    }
    flags &= ~PKG_NO_ROOM;
    return 1;
}

PackageOwnerIsRendering PackageIsRendering()
{
    return g_isRendering;
}

CFPackageHandler::CFPackageHandler() : CFRefCounted("CFPackageHandler")
{
    if (!g_handler)
        g_handler = this;
    for (PackageEntry& head : m_lists)
        InitList(&head);
    // Room for 32 callbacks; capacity stays 0 if the allocation fails.
    m_global = static_cast<PackageCallback*>(
        qkAllocate(32 * sizeof(PackageCallback), qkAllocDesc(QK_AD_SHARED_PACKAGE_DATA)));
    m_globalCapacity = m_global ? 32 : 0;
}

CFPackageHandler::~CFPackageHandler()
{
    // Only an initialised handler unloads its entries.
    if (m_initialised)
        UnloadAll();
    qkFree(m_global);
    m_global = nullptr;
    if (g_handler == this)
        g_handler = nullptr;
}

CFPackageHandler* CFPackageHandler::Create()
{
    // The pointer from new is not kept here: the constructor registers it as g_handler.
    if (!g_handler)
        new CFPackageHandler();
    return g_handler;
}

CFPackageHandler* CFPackageHandler::Instance()
{
    return g_handler;
}

void CFPackageHandler::Destroy()
{
    // The destructor also clears g_handler when it is this handler.
    delete g_handler;
    g_handler = nullptr;
}

void CFPackageHandler::SetModeEventHook(PackageModeEventHook hook)
{
    g_modeHook = hook;
}

void CFPackageHandler::SetOwnerIsRendering(PackageOwnerIsRendering fn)
{
    g_isRendering = fn;
}

void CFPackageHandler::SetUnbindDeviceHook(UnbindDeviceFn fn)
{
    g_unbindDevice = fn;
}

void CFPackageHandler::SetDeferredRefreshHooks(DeferredRefreshFn begin, DeferredRefreshFn end)
{
    g_refreshBegin = begin;
    g_refreshEnd = end;
}

void CFPackageHandler::SetFreeSpaceQuery(FreeSpaceFn fn)
{
    // Null restores the default query.
    g_freeSpace = fn ? fn : DefaultFreeSpace;
}

void CFPackageHandler::SetTickSource(TickFn fn, uint64_t ticksPerSecond)
{
    g_ticks = fn;
    g_ticksPerSecond = ticksPerSecond;
}

uint64_t CFPackageHandler::Now() const
{
    return g_ticks ? g_ticks() : qkGetTicks();
}

static float SecondsBetween(uint64_t from, uint64_t to)
{
    // Never negative; a custom tick source with a zero rate answers 0.
    if (to <= from)
        return 0.0f;
    if (g_ticks)
        return g_ticksPerSecond ? float(double(to - from) / double(g_ticksPerSecond)) : 0.0f;
    return qkTicksToMilliseconds(qkTicksDiff(from, to)) / 1000.0f;
}

int CFPackageHandler::Init()
{
    if (m_initialised)
        return 1;
    // Values outside 1-4096 fall back to 64.
    int32_t count = ConfigStore::GetInt("maxpackages", "maxp", 64);
    if (count < 1 || count > 4096)
    {
        qkLog("CFPackageHandler::Init: maxpackages %d out of range, using 64\n", count);
        count = 64;
    }
    m_entries = new (std::nothrow) PackageEntry[size_t(count)];
    if (!m_entries)
        return 0;
    m_capacity = count;
    // Each entry starts self-linked, on no list.
    for (int i = 0; i < count; ++i)
        m_entries[i].next = m_entries[i].prev = &m_entries[i];
    // The completion client is registered before the handler counts as initialised.
    qkAddFileEventClient(kEventName, OnPakLoadedEvent, this);
    m_progressStart = Now();
    m_initialised = true;
    return 1;
}

// ---- status hand-off ----

void CFPackageHandler::OnPakLoadedEvent(const char*, const char*, const QkFileCompletion& block, void* user)
{
    // Any thread. Only queue the record: the main thread takes it in Update, so this never waits on it.
    auto* self = static_cast<CFPackageHandler*>(user);
    // The lock guards only the queue; the block is copied in.
    std::lock_guard<std::mutex> lock(self->m_statusLock);
    self->m_statusQueue.push_back(Status{block});
}

size_t CFPackageHandler::QueuedStatusCount()
{
    std::lock_guard<std::mutex> lock(m_statusLock);
    return m_statusQueue.size();
}

void CFPackageHandler::DrainQueue()
{
    // Stops as soon as a status sets m_pending, leaving later ones queued until the pending load
    // is handled.
    while (!m_pending)
    {
        Status s;
        {
            std::lock_guard<std::mutex> lock(m_statusLock);
            if (m_statusQueue.empty())
                return;
            // Taken under the lock but applied outside it, so ApplyStatus never holds the mutex.
            s = m_statusQueue.front();
            m_statusQueue.pop_front();
        }
        ApplyStatus(s.block);
    }
}

void CFPackageHandler::ApplyStatus(const QkFileCompletion& block)
{
    PackageEntry* e = m_current;
    // A completion is the current entry's when its non-zero token matches, or during fix-up when
    // its data is the entry's context.
    bool ours = e && ((block.value != 0 && block.value == e->loadToken) ||
                      (e->state == PKG_STATE_FIXUP && block.data && block.data == e->context));
    if (!ours)
    {
        // A load given up meanwhile: free what it brought.
        auto* package = static_cast<QkPackage*>(block.data);
        bool isContext = false;
        // A package some entry still holds as context is not freed here.
        for (int i = 0; i < m_capacity && package; ++i)
            isContext |= m_entries[i].context == package;
        // Only successful completions of tokened loads with a package no entry owns are unloaded.
        if (block.status == QK_PAK_OK && package && block.value != 0 && !isContext)
            qkUnloadPackage(package);
        return;
    }
    if (block.status == QK_PAK_OK)
    {
        // A context already held is kept.
        if (!e->context)
            e->context = static_cast<QkPackage*>(block.data);
        // Success only marks the entry pending; Update continues it.
        m_pending = e;
    }
    else
    {
        // Every failure except cancellation is relisted with 0.
        if (block.status != QK_PAK_CANCELLED)
            Relist(e, 0);
        e->state = PKG_STATE_IDLE;
        ReleaseContext(e);
        ReleaseProperties(e);
        switch (block.status)
        {
        case QK_PAK_OPEN_FAILED:
            e->flags |= PKG_NOT_FOUND;
            SendEvent(PKG_EVENT_NOT_FOUND, e);
            break;
        case QK_PAK_NO_BUFFER:
            e->flags |= PKG_FAILED | PKG_NO_ROOM;
            SendEvent(PKG_EVENT_NO_ROOM, e);
            break;
        case QK_PAK_BAD_HEADER:
            e->flags |= PKG_FAILED;
            SendEvent(PKG_EVENT_BAD_DATA, e);
            break;
        // An empty package still binds and reports both empty and loaded.
        case QK_PAK_EMPTY:
            e->flags |= PKG_NO_CONTEXT_NEEDED;
            if (!(e->flags & PKG_NO_BIND) && ResourceManager::Instance())
                ResourceManager::Instance()->BindPackage(e);
            SendEvent(PKG_EVENT_EMPTY, e);
            SendEvent(PKG_EVENT_LOADED, e);
            break;
        case QK_PAK_CANCELLED:
            SendEvent(PKG_EVENT_CANCELLED, e);
            break;
        default:
            e->flags |= PKG_FAILED;
            SendEvent(PKG_EVENT_FAILED, e);
            break;
        }
    }
    // Any status of the current entry ends the loading state.
    m_flags &= ~PKGH_LOADING;
    m_current = nullptr;
}

// ---- the frame ----

void CFPackageHandler::Update()
{
    if (!m_initialised)
        return;
    // WAS_LOADING copies last frame's LOADING, so progress runs one more frame after a load ends.
    m_flags = (m_flags & ~PKGH_WAS_LOADING) | ((m_flags & PKGH_LOADING) ? uint32_t(PKGH_WAS_LOADING) : 0u);
    DrainQueue();
    // A pending entry without a context is dropped; ContinueLoad answering 0 ends the frame here.
    if (m_pending)
    {
        if (!m_pending->context)
            m_pending = nullptr;
        else if (ContinueLoad(m_pending) == 0)
            return;
        DrainQueue();
    }
    // List 0 holds entries with no live request: loaded ones are unloaded, idle ones released when
    // asked.
    PackageEntry* head0 = &m_lists[0];
    for (PackageEntry* e = head0->next; e != head0;)
    {
        // next is saved first because unloading or releasing may unlink e.
        PackageEntry* next = e->next;
        if (e->state == PKG_STATE_LOADED)
            UnloadEntry(e);
        else if (e->Idle() && ((e->flags & PKG_RELEASE_WHEN_IDLE) || (m_flags & PKGH_RELEASE_IDLE)))
            ReleaseEntry(e);
        e = next;
    }
    // Scheduling runs only when the lists have changed; the flag is not cleared here.
    if (m_flags & PKGH_LISTS_CHANGED)
    {
        int floor = 0;
        bool preempt = false;
        if (m_current || m_pending)
        {
            // While busy the floor is 4, so no list is scanned, unless the current load is
            // preemptible: then only lists above its priority are.
            floor = 4;
            if (m_current && (m_current->flags & PKG_PREEMPTIBLE))
            {
                floor = m_current->priority;
                preempt = true;
            }
        }
        // From the highest list down, the first idle entry not marked not-found in each list is
        // the candidate.
        for (int list = 4; list > floor; --list)
        {
            PackageEntry* head = &m_lists[list];
            PackageEntry* candidate = nullptr;
            for (PackageEntry* e = head->next; e != head; e = e->next)
                if (e->Idle() && !(e->flags & PKG_NOT_FOUND))
                {
                    candidate = e;
                    break;
                }
            if (!candidate)
                continue;
            // Preemption unloads the current load and ends the frame; the candidate starts on a
            // later frame.
            if (preempt)
            {
                UnloadEntry(m_current);
                return;
            }
            // A failed start ends the frame; a successful one breaks out, so at most one load
            // starts per frame.
            if (!TryStartLoad(candidate, list))
                return;
            break;
        }
    }
    UpdateProgress();
}

int CFPackageHandler::TryStartLoad(PackageEntry* e, int listIndex)
{
    if (StartLoad(e))
    {
        UpdateProgress();
        return 1;
    }
    // Unavailable entries stay; not-found ones are relisted with 0; no-room ones unload one
    // lower-priority package for a later try.
    if (!(e->flags & PKG_UNAVAILABLE))
    {
        if (e->flags & PKG_NOT_FOUND)
            Relist(e, 0);
        else if ((e->flags & PKG_NO_ROOM) && !(e->flags & PKG_NO_LOWER_UNLOAD))
            UnloadLowerPriority(listIndex);
    }
    return 0;
}

void CFPackageHandler::UnloadLowerPriority(int listIndex)
{
    // From list 0 upward, the first loaded entry found is unloaded; only one per call.
    for (int list = 0; list < listIndex; ++list)
    {
        PackageEntry* head = &m_lists[list];
        for (PackageEntry* e = head->next; e != head; e = e->next)
            if (e->state == PKG_STATE_LOADED)
            {
                UnloadEntry(e);
                return;
            }
    }
}

int CFPackageHandler::StartLoad(PackageEntry* e)
{
    char path[PKG_PATH_SIZE];
    // A path that cannot be built marks the entry unavailable.
    if (!PackageEntry::BuildPath(e->name, path, sizeof path, (e->flags & PKG_LOCALISED) != 0, e->language))
    {
        e->flags |= PKG_UNAVAILABLE;
        SendEvent(PKG_EVENT_UNAVAILABLE, e);
        return 0;
    }
    uint32_t size = 0;
    // File checks run only when enabled; otherwise size stays 0.
    if (m_checkFiles)
    {
        size = e->GetFileSize(path);
        if (size == PKG_SIZE_UNAVAILABLE)
        {
            e->flags |= PKG_UNAVAILABLE;
            SendEvent(PKG_EVENT_UNAVAILABLE, e);
            return 0;
        }
        // A zero size counts as not found.
        if (size == 0)
        {
            e->flags |= PKG_NOT_FOUND;
            SendEvent(PKG_EVENT_NOT_FOUND, e);
            return 0;
        }
        // Archive loads skip the room check.
        if (!e->archive && g_freeSpace(e->heap) < size)
        {
            e->flags |= PKG_NO_ROOM;
            SendEvent(PKG_EVENT_NO_ROOM, e);
            return 0;
        }
    }
    e->loadStartTick = Now();
    e->flags &= ~(PKG_NO_ROOM | PKG_UNAVAILABLE);
    m_flags |= PKGH_LOADING;
    m_currentHash = e->nameHash;
    m_current = e;
    e->state = PKG_STATE_LOADING;
    // ApplyStatus matches completions against this token.
    e->loadToken = m_nextToken++;
    // The heap mode and alloc category wrap only the queue call and are popped in reverse order.
    bool moded = m_heapModes.Push(e->heap, HEAP_MODE_PACKAGE);
    qkPushAllocCategory(e->name, e->heap);
    int queued = qkLoadPackage(e->archive, path, kEventName, e->loadToken, nullptr, 0, e->userName);
    qkPopAllocCategory(e->heap);
    if (moded)
        m_heapModes.Pop();
    // A refused queue undoes the loading state just set.
    if (!queued)
    {
        m_current = nullptr;
        m_flags &= ~PKGH_LOADING;
        e->state = PKG_STATE_IDLE;
        e->loadToken = 0;
        e->flags |= PKG_UNAVAILABLE;
        SendEvent(PKG_EVENT_UNAVAILABLE, e);
        return 0;
    }
    if (ResourceManager* m = ResourceManager::Instance())
    {
        // A properties resource registered without a package; deleted if Register refuses it.
        auto* props = new CFResource(RES_NO_PACKAGE, e->nameHash, kUserPropertiesType);
        e->properties = m->Register(props, false, false);
        if (!e->properties)
            delete props;
    }
    // Estimated from size only without an earlier time; with checks off the size is 0, giving 0.
    if (e->loadSeconds <= 0.0f)
        e->loadSeconds = float(double(size) / kBytesPerSecond);
    return 1;
}

int CFPackageHandler::ContinueLoad(PackageEntry* e)
{
    // Already loaded: only the pending mark is cleared.
    if (e->state == PKG_STATE_LOADED)
    {
        // Contexts are always kept here: nothing to copy, but the keep runs in the resident mode.
        HeapModeScope mode(m_heapModes, e->heap, HEAP_MODE_RESIDENT);
        m_pending = nullptr;
        return 1;
    }
    CompleteLoad(e, 1);
    // The repeat flag runs a second completion pass.
    if (m_flags & PKGH_PENDING_REPEAT)
    {
        m_flags &= ~PKGH_PENDING_REPEAT;
        CompleteLoad(e, 1);
    }
    // A kept context stays pending; Update then ends the frame.
    if (e->flags & PKG_KEEP_CONTEXT)
        return 0;
    m_pending = nullptr;
    // An entry left in fix-up stays current, loading and no longer preemptible.
    if (e->state == PKG_STATE_FIXUP)
    {
        e->flags &= ~PKG_PREEMPTIBLE;
        m_current = e;
        m_flags |= PKGH_LOADING;
    }
    return 1;
}

void CFPackageHandler::CompleteLoad(PackageEntry* e, int)
{
    QkPackage* package = e->context;
    if (!package)
        return;
    HeapModeScope mode(m_heapModes, e->heap, HEAP_MODE_PACKAGE);
    qkPushAllocCategory(e->name, e->heap);
    // The fix-up pass only finishes deferred resources; the first pass processes and publishes the
    // whole package.
    if (e->state == PKG_STATE_FIXUP)
        qkFinishDeferredResources(package);
    else
    {
        SendEvent(PKG_EVENT_READ, e);
        // A listener may unload the package; then stop.
        if (e->context != package) // unloaded by a listener
        {
            qkPopAllocCategory(e->heap);
            return;
        }
        // The current heap is switched for processing and restored after.
        KernelHeap* saved = qkGetCurrentHeap();
        if (e->heap)
            qkSetCurrentHeap(e->heap);
        qkProcessPackage(package, kEventName);
        qkSetCurrentHeap(saved);
        e->records = PublishPackageResources(package);
        e->recordCount = PackageRecordCount(e->records);
        // With deferred parts the entry enters fix-up and completes on a later pass.
        if (package->deferred)
        {
            e->state = PKG_STATE_FIXUP;
            qkPopAllocCategory(e->heap);
            return;
        }
    }
    ++m_completed;
    e->state = PKG_STATE_LOADED;
    // A wait on this package ends: the waited hash becomes all ones.
    if (m_waitedHash == e->nameHash)
        m_waitedHash = 0xffffffff;
    // The measured time replaces the estimate.
    e->loadSeconds = SecondsBetween(e->loadStartTick, Now());
    // The refresh hooks bracket binding and the loaded event.
    if (g_refreshBegin)
        g_refreshBegin();
    if (!(e->flags & PKG_NO_BIND) && ResourceManager::Instance())
        ResourceManager::Instance()->BindPackage(e);
    SendEvent(PKG_EVENT_LOADED, e);
    if (g_refreshEnd)
        g_refreshEnd();
    qkPopAllocCategory(e->heap);
}

// ---- unloading ----

void CFPackageHandler::ReleaseContext(PackageEntry* e)
{
    // Records are withdrawn before the context is unloaded; the call answers the packages offered
    // for rebinding below.
    std::vector<QkPackage*> tookOver = WithdrawPackageResources(e->records);
    e->records = nullptr;
    e->recordCount = 0;
    if (e->context)
        qkUnloadPackage(e->context);
    e->context = nullptr;
    // Resources left without data may find it in a package that holds the same keys.
    ResourceManager* m = ResourceManager::Instance();
    for (QkPackage* package : tookOver)
        for (int i = 0; i < m_capacity && m; ++i)
            if (m_entries[i].context == package && m_entries[i].state == PKG_STATE_LOADED &&
                !(m_entries[i].flags & PKG_NO_BIND))
                m->BindPackage(&m_entries[i]);
}

void CFPackageHandler::ReleaseProperties(PackageEntry* e)
{
    if (e->properties)
    {
        // The pointer is cleared before Release.
        CFResource* p = e->properties;
        e->properties = nullptr;
        p->Release();
    }
}

void CFPackageHandler::UnloadEntry(PackageEntry* e)
{
    if (!e)
        return;
    ReleaseProperties(e);
    e->loaderWords[1] = e->loaderWords[2] = 0;
    switch (e->state)
    {
    case PKG_STATE_IDLE:
        return;
    case PKG_STATE_LOADING:
        // A pending entry that keeps its context cannot be unloaded now.
        if (e == m_pending)
        {
            if (e->flags & PKG_KEEP_CONTEXT)
                return;
            m_pending = nullptr;
        }
        else if (qkCancelOwnerRequests(e->loadToken) == 2)
            return; // the loader is handing the request over: try again later
        SendEvent(PKG_EVENT_CANCELLED, e);
        if (m_current == e)
        {
            m_current = nullptr;
            m_flags &= ~PKGH_LOADING;
        }
        e->loadToken = 0; // a completion still queued for it is freed when it arrives
        SendEvent(PKG_EVENT_RELEASING, e);
        ReleaseContext(e);
        SendEvent(PKG_EVENT_UNLOADED, e);
        break;
    case PKG_STATE_FIXUP:
        return; // its streamed part is still being read: unloaded once that is done
    default:
        // A loaded entry still pending waits.
        if (e == m_pending)
            return;
        SendEvent(PKG_EVENT_UNLOADING, e);
        // Device unbinding needs the hook and a non-headless resource system.
        if (g_unbindDevice && !qkResourceHeadless())
            g_unbindDevice(e);
        SendEvent(PKG_EVENT_RELEASING, e);
        if (!(e->flags & PKG_NO_BIND) && ResourceManager::Instance())
            ResourceManager::Instance()->UnbindPackage(e);
        ReleaseContext(e);
        SendEvent(PKG_EVENT_UNLOADED, e);
        break;
    }
    // The early returns above leave the state unchanged; only this path returns the entry to idle
    // with its keep flags cleared.
    e->flags &= ~(PKG_KEEP_CONTEXT | PKG_NO_CONTEXT_NEEDED);
    e->state = PKG_STATE_IDLE;
}

void CFPackageHandler::ReleaseEntry(PackageEntry* e)
{
    // Only entries in use are released; the find cache is cleared if it points here.
    if (!e || !(e->flags & PKG_IN_USE))
        return;
    if (m_findCache == e)
        m_findCache = nullptr;
    PackageListUnlink(e);
    e->flags &= ~(PKG_IN_USE | PKG_RELEASE_WHEN_IDLE);
    --m_used;
    e->ReserveResources(0);
    e->nameHash = 0;
    e->name[0] = 0;
}

void CFPackageHandler::UnloadAll()
{
    if (!m_initialised)
        return;
    // Outstanding file requests are cancelled first.
    qkCancelFileRequests(kEventName);
    bool streaming = false;
    for (int i = 0; i < m_capacity; ++i)
        streaming |= m_entries[i].state == PKG_STATE_FIXUP;
    if (streaming)
        qkWaitFileSystemIdle(); // a streamed part may still be read into a package about to go
    for (PackageEntry& head : m_lists)
        for (PackageEntry* e = head.next; e != &head;)
        {
            PackageEntry* next = e->next;
            // Every non-idle entry has its request set to 0.
            if (!e->Idle())
                SetRequest(e, 0, nullptr, 1);
            e = next;
        }
    // Shut-down: whatever others still ask for goes too, so that nothing is left behind.
    m_pending = nullptr;
    // Fix-up entries count as loaded, so UnloadEntry takes the full unload path instead of
    // returning early.
    for (int i = 0; i < m_capacity; ++i)
        if (m_entries[i].state == PKG_STATE_FIXUP)
            m_entries[i].state = PKG_STATE_LOADED;
    for (int i = 0; i < m_capacity; ++i)
        if (!m_entries[i].Idle())
            UnloadEntry(&m_entries[i]);
    // The client is removed before draining, so no new statuses arrive.
    qkRemoveFileEventClient(kEventName, OnPakLoadedEvent, this);
    {
        // Completions of cancelled loads: free the packages they carry.
        std::deque<Status> left;
        {
            std::lock_guard<std::mutex> lock(m_statusLock);
            left.swap(m_statusQueue);
        }
        // With no current entry every drained completion counts as foreign, so its package is
        // freed.
        m_current = nullptr;
        for (const Status& s : left)
            ApplyStatus(s.block);
    }
    for (int i = 0; i < m_capacity; ++i)
        ReleaseEntry(&m_entries[i]);
    delete[] m_entries;
    m_entries = nullptr;
    m_capacity = 0;
    m_used = 0;
    for (PackageEntry& head : m_lists)
        InitList(&head);
    m_flags = 0;
    m_initialised = false;
}

// ---- progress ----

void CFPackageHandler::UpdateProgress()
{
    uint64_t now = Now();
    // Neither loading now nor last frame: the counters reset and progress restarts from now.
    if (!(m_flags & (PKGH_LOADING | PKGH_WAS_LOADING)))
    {
        m_progress = 0.0f;
        m_estimatedSeconds = 0.0f;
        m_elapsedSeconds = 0.0f;
        m_queued = 0;
        m_completed = 0;
        m_progressStart = now;
        return;
    }
    m_elapsedSeconds = SecondsBetween(m_progressStart, now);
    float sum = 0.0f;
    uint32_t queued = 0;
    // Only the top list is counted.
    PackageEntry* head = &m_lists[4];
    for (PackageEntry* e = head->next; e != head; e = e->next)
    {
        if (e->state == PKG_STATE_LOADED)
            continue;
        ++queued;
        // Estimate is the larger of the measured time and the size-based one, else 1.5 s: a
        // 2,048,000-byte entry with no timing gives 0.2 s.
        float bySize = float(double(e->fileSize == PKG_SIZE_UNAVAILABLE ? 0 : e->fileSize) / kBytesPerSecond);
        float estimate = std::max(e->loadSeconds, bySize);
        if (estimate <= 0.0f)
            estimate = 1.5f;
        sum += estimate;
    }
    m_queued = queued;
    m_estimatedSeconds = sum;
    // Time already spent on the current load is subtracted.
    float spent = m_current ? SecondsBetween(m_current->loadStartTick, now) : 0.0f;
    float remaining = std::max(0.0f, sum - spent);
    float total = m_elapsedSeconds + remaining;
    // E.g. elapsed 3, sum 5, spent 2: remaining 3, total 6, progress 0.5; progress never drops
    // until the idle reset.
    float progress = total > 0.0f ? m_elapsedSeconds / total : (remaining > 0.0f ? 0.0f : 1.0f);
    m_progress = std::max(m_progress, std::min(progress, 1.0f));
}

void PackageEventLogCallback(const PackageEventRecord& record, void*)
{
    qkLog("Package %s: event %s\n", record.entry ? record.entry->name : "?", record.text);
}
