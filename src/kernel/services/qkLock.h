// Kernel locks: recursive critical sections with spin counts, lock records and scoped holders.
#pragma once

#include <atomic>
#include <cstdint>
#include <pthread.h>

// Spin counts the kernel uses: shared structures and thread records.
constexpr uint32_t QK_LOCK_SPIN = 4000;
constexpr uint32_t QK_THREAD_LOCK_SPIN = 1000;

// A recursive mutex that spins (try-locks) spinCount times before it blocks; like the
// engine's critical sections it may be entered again by the thread that holds it.
struct CriticalSection
{
    pthread_mutex_t mutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
    std::atomic<uint32_t> spinCount{0};
};

int qkInitCriticalSection(CriticalSection* section, uint32_t spinCount);
int qkSetCriticalSectionSpinCount(CriticalSection* section, uint32_t spinCount);
int qkEnterCriticalSection(CriticalSection* section);
// 1 when entered, 0 when another thread holds it.
int qkTryEnterCriticalSection(CriticalSection* section);
int qkLeaveCriticalSection(CriticalSection* section);
int qkDeleteCriticalSection(CriticalSection* section);

// Lock record flags.
enum : uint32_t
{
    QK_LOCK_CONSTRUCTED = 0x01,
    QK_LOCK_CREATED = 0x02,
    QK_LOCK_DELETED_EARLY = 0x20,
};

// The kernel's lock record {flags, spin count, section}. A statically zeroed record is
// usable at once: it is constructed on first entry.
struct KernelLock
{
    std::atomic<uint32_t> flags{0};
    uint32_t spinCount = QK_LOCK_SPIN;
    CriticalSection section;
};

void qkConstructLock(KernelLock* lock, uint32_t spinCount = QK_LOCK_SPIN);
// Enters; the spin count is set back to the record's when it differs.
void qkEnterLock(KernelLock* lock);
int qkTryEnterLock(KernelLock* lock);
void qkLeaveLock(KernelLock* lock);
// Deleting a lock that was never created only marks the record.
void qkDeleteLock(KernelLock* lock);

// Scoped holder: remembers the record it entered; releasing leaves it once.
struct ScopedLockHolder
{
    KernelLock* held = nullptr;
};

void qkEnterScopedLock(ScopedLockHolder* holder, KernelLock* lock);
void qkReleaseScopedLock(ScopedLockHolder* holder);
// Moves the holder to lock (null: to none). The new lock is entered before the old one is left, so a
// thread moving between two queues' locks always holds one of them; the lock already held is kept.
void qkSwitchLock(ScopedLockHolder* holder, KernelLock* lock);

// RAII form of the scoped holder for C++ callers.
class KernelLockGuard
{
  public:
    explicit KernelLockGuard(KernelLock* lock) { qkEnterScopedLock(&m_holder, lock); }
    ~KernelLockGuard() { qkReleaseScopedLock(&m_holder); }
    void Release() { qkReleaseScopedLock(&m_holder); }
    KernelLockGuard(const KernelLockGuard&) = delete;
    KernelLockGuard& operator=(const KernelLockGuard&) = delete;

  private:
    ScopedLockHolder m_holder;
};
