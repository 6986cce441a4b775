// The package handler: packages requested by priority, one load at a time through the kernel's loader,
// status hand-off from the file thread, fix-up, binding, unloading and package events 0-11.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>

#include "app/CFRefCounted.h"
#include "kernel/services/qkFileSystem.h"
#include "runtime/resourcesystem/HeapModeStack.h"
#include "runtime/resourcesystem/PackageEntry.h"

// Package events.
enum : int32_t
{
    PKG_EVENT_READ = 0,
    PKG_EVENT_LOADED = 1,
    PKG_EVENT_FAILED = 2,
    PKG_EVENT_CANCELLED = 3,
    PKG_EVENT_UNLOADING = 4,
    PKG_EVENT_RELEASING = 5,
    PKG_EVENT_NOT_FOUND = 6,
    PKG_EVENT_NO_ROOM = 7,
    PKG_EVENT_BAD_DATA = 8,
    PKG_EVENT_EMPTY = 9,
    PKG_EVENT_UNAVAILABLE = 10,
    PKG_EVENT_UNLOADED = 11,
};

// Handler flags.
enum : uint32_t
{
    PKGH_LOADING = 0x1,
    PKGH_WAS_LOADING = 0x2,
    PKGH_LISTS_CHANGED = 0x4,
    PKGH_PENDING_REPEAT = 0x8,
    PKGH_RELEASE_IDLE = 0x10,
};

// Hooks to the layers above: the mode stack's share of a package event (the "packagecallback" event
// and every stacked mode), and whether a requesting owner is a rendering mode.
using PackageModeEventHook = void (*)(int32_t event, PackageEntry* entry, uint32_t nameHash,
                                      const PackageEventRecord& record);
using PackageOwnerIsRendering = bool (*)(const void* owner);

class CFPackageHandler : public CFRefCounted
{
  public:
    CFPackageHandler();
    virtual ~CFPackageHandler();
    CFPackageHandler(const CFPackageHandler&) = delete;
    CFPackageHandler& operator=(const CFPackageHandler&) = delete;

    // The one handler: the first one constructed (by the class registry at start-up, or by Create).
    static CFPackageHandler* Create();
    static CFPackageHandler* Instance();
    static void Destroy();

    virtual int ContinueLoad(PackageEntry* entry);
    virtual void Update();

    // Reads "maxpackages", allocates the entries and listens for "PAKLOADED". 1 on success.
    int Init();
    // Names from data must stay inside the data folders; a userName (the command line's) is opened as given.
    PackageEntry* GetPackage(const char* name, bool create, bool userName = false);
    PackageEntry* FindPackageByHash(uint32_t hash);
    bool IsPackageLoaded(uint32_t hash, uint32_t flagMask = 0);
    PackageEntry* LoadPackage(const char* name, int priority, void* owner = nullptr, int immediate = 0,
                              bool create = true, KernelHeap* heap = nullptr);
    // A package the user named (the "package" option), requested with no owner.
    PackageEntry* LoadUserPackage(const char* name, int priority);
    PackageEntry* LoadPackageEntry(PackageEntry* entry, int priority, void* owner = nullptr,
                                   int immediate = 0, KernelHeap* heap = nullptr);
    void SetRequest(PackageEntry* entry, int priority, void* owner, int immediate);
    void ReleaseOwner(void* owner);
    void UnloadAll();
    void UnloadEntry(PackageEntry* entry);
    void ReleaseEntry(PackageEntry* entry);

    bool AddGlobalCallback(PackageCallbackFn fn, void* user);
    void RemoveGlobalCallback(PackageCallbackFn fn, void* user);
    static void SetModeEventHook(PackageModeEventHook hook);
    static void SetOwnerIsRendering(PackageOwnerIsRendering fn);
    // Called when a loaded package is about to go, before its resources are released, so that the
    // display can let go of device objects made from it (not called without a display device).
    using UnbindDeviceFn = void (*)(PackageEntry* entry);
    static void SetUnbindDeviceHook(UnbindDeviceFn fn);
    // The bracket around a newly loaded package's binding and its loaded event: the collision layer defers
    // node refreshes at begin and runs them once at end, so runtime need not link physics. Null: nothing.
    using DeferredRefreshFn = void (*)();
    static void SetDeferredRefreshHooks(DeferredRefreshFn begin, DeferredRefreshFn end);
    // Raises one package event: mode stack hook, global callbacks, then the entry's callbacks.
    void SendEvent(int32_t event, PackageEntry* entry);

    // Progress of the queued loads, 0-1 (never decreases while busy).
    float Progress() const { return m_progress; }
    uint32_t CompletedLoads() const { return m_completed; }
    uint32_t Flags() const { return m_flags; }
    PackageEntry* CurrentLoad() const { return m_current; }
    PackageEntry* PendingEntry() const { return m_pending; }
    PackageEntry* ListHead(int index) { return &m_lists[index]; }
    int Capacity() const { return m_capacity; }
    int UsedEntries() const { return m_used; }
    // Status records handed over by the file thread and not yet taken.
    size_t QueuedStatusCount();
    bool Busy() const { return (m_flags & PKGH_LOADING) || m_pending; }

    // Resource manager's view.
    uint32_t WaitedHash() const { return m_waitedHash; }
    void SetWaitedHash(uint32_t hash) { m_waitedHash = hash; }
    PackageEntry* LastFound() const { return m_findCache; }
    void SetLastFound(PackageEntry* entry) { m_findCache = entry; }

    // On: every idle entry left in list 0 is released by the next update.
    void SetReleaseIdle(bool on)
    {
        m_flags = on ? (m_flags | PKGH_RELEASE_IDLE) : (m_flags & ~uint32_t(PKGH_RELEASE_IDLE));
    }

    // Allocation-mode words saved while a load starts or a fix-up runs.
    const HeapModeStack& HeapModes() const { return m_heapModes; }

    // Switch for the size check before a load (tests of the loader's own failures turn it off).
    void SetCheckFiles(bool on) { m_checkFiles = on; }
    // Free bytes of a heap before a load; replaceable so that a full heap can be simulated.
    using FreeSpaceFn = uint64_t (*)(KernelHeap* heap);
    static void SetFreeSpaceQuery(FreeSpaceFn fn);
    // Tick source of the progress estimate (ticks per second given beside it).
    using TickFn = uint64_t (*)();
    static void SetTickSource(TickFn fn, uint64_t ticksPerSecond);

  private:
    struct Status
    {
        QkFileCompletion block;
    };

    static void OnPakLoadedEvent(const char* eventName, const char* text, const QkFileCompletion& block,
                                 void* user);
    void DrainQueue();
    void ApplyStatus(const QkFileCompletion& block);
    int TryStartLoad(PackageEntry* entry, int listIndex);
    int StartLoad(PackageEntry* entry);
    void CompleteLoad(PackageEntry* entry, int keep);
    void UnloadLowerPriority(int listIndex);
    void UpdateProgress();
    void Relist(PackageEntry* entry, int listIndex);
    void ReleaseContext(PackageEntry* entry);
    void ReleaseProperties(PackageEntry* entry);
    uint64_t Now() const;

    uint32_t m_flags = 0;
    std::mutex m_statusLock;
    std::deque<Status> m_statusQueue; // filled on the file thread, drained in Update
    PackageCallback* m_global = nullptr;
    uint32_t m_globalCount = 0;
    uint32_t m_globalCapacity = 0;
    PackageEntry m_lists[5];
    PackageEntry* m_entries = nullptr;
    int m_capacity = 0;
    int m_used = 0;
    bool m_initialised = false;
    bool m_checkFiles = true;
    float m_estimatedSeconds = 0.0f;
    float m_elapsedSeconds = 0.0f;
    float m_progress = 0.0f;
    uint64_t m_progressStart = 0;
    uint32_t m_queued = 0;
    uint32_t m_completed = 0;
    uint32_t m_waitedHash = 0xffffffff;
    uint32_t m_currentHash = 0;
    PackageEntry* m_findCache = nullptr;
    PackageEntry* m_current = nullptr;
    PackageEntry* m_pending = nullptr;
    uintptr_t m_nextToken = 1;
    HeapModeStack m_heapModes;
};

// A global callback that logs every package event ("Package <name>: event <n>").
void PackageEventLogCallback(const PackageEventRecord& record, void* user);
