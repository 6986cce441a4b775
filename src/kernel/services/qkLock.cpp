// Kernel locks over recursive pthread mutexes.
#include "kernel/services/qkLock.h"

#include <sched.h>

// The mutex is made recursive so the thread that holds it can enter again; the spin count is only
// stored here and read by qkEnterCriticalSection. Always answers 1.
int qkInitCriticalSection(CriticalSection* section, uint32_t spinCount)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&section->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    section->spinCount.store(spinCount, std::memory_order_relaxed);
    return 1;
}

int qkSetCriticalSectionSpinCount(CriticalSection* section, uint32_t spinCount)
{
    section->spinCount.store(spinCount, std::memory_order_relaxed);
    return 1;
}

// Tries the mutex spinCount times, with a pause hint between tries on x86, before it blocks; a
// count of 0 goes straight to the blocking lock, as a section re-created by
// qkDeleteCriticalSection does.
int qkEnterCriticalSection(CriticalSection* section)
{
    uint32_t spins = section->spinCount.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < spins; ++i)
    {
        if (pthread_mutex_trylock(&section->mutex) == 0)
            return 1;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    pthread_mutex_lock(&section->mutex);
    return 1;
}

int qkTryEnterCriticalSection(CriticalSection* section)
{
    return pthread_mutex_trylock(&section->mutex) == 0 ? 1 : 0;
}

int qkLeaveCriticalSection(CriticalSection* section)
{
    pthread_mutex_unlock(&section->mutex);
    return 1;
}

int qkDeleteCriticalSection(CriticalSection* section)
{
    pthread_mutex_destroy(&section->mutex);
    // Leave it usable again: a deleted section may be re-created by a later start.
    qkInitCriticalSection(section, 0);
    return 1;
}

void qkConstructLock(KernelLock* lock, uint32_t spinCount)
{
    uint32_t flags = lock->flags.load(std::memory_order_acquire);
    if (flags & QK_LOCK_CREATED)
        return;
    lock->spinCount = spinCount;
    qkInitCriticalSection(&lock->section, spinCount);
    lock->flags.store(QK_LOCK_CONSTRUCTED | QK_LOCK_CREATED, std::memory_order_release);
}

// After qkDeleteLock re-creates the section with spin count 0, a record still holding 4000 sets it
// back to 4000 here on its next entry.
void qkEnterLock(KernelLock* lock)
{
    // The section is statically initialised, so first use needs no construction race.
    if (lock->section.spinCount.load(std::memory_order_relaxed) != lock->spinCount)
        qkSetCriticalSectionSpinCount(&lock->section, lock->spinCount);
    qkEnterCriticalSection(&lock->section);
}

int qkTryEnterLock(KernelLock* lock)
{
    return qkTryEnterCriticalSection(&lock->section);
}

void qkLeaveLock(KernelLock* lock)
{
    qkLeaveCriticalSection(&lock->section);
}

// A record never created only gains QK_LOCK_DELETED_EARLY and keeps its section; a created one is
// destroyed and re-initialised and all its flags clear, so a later qkConstructLock builds it
// again.
void qkDeleteLock(KernelLock* lock)
{
    uint32_t flags = lock->flags.load(std::memory_order_acquire);
    if (!(flags & QK_LOCK_CREATED))
    {
        lock->flags.store(flags | QK_LOCK_DELETED_EARLY, std::memory_order_release);
        return;
    }
    qkDeleteCriticalSection(&lock->section);
    lock->flags.store(0, std::memory_order_release);
}

void qkEnterScopedLock(ScopedLockHolder* holder, KernelLock* lock)
{
    qkEnterLock(lock);
    holder->held = lock;
}

void qkReleaseScopedLock(ScopedLockHolder* holder)
{
    if (holder->held)
    {
        qkLeaveLock(holder->held);
        holder->held = nullptr;
    }
}

// Switching to the lock already held, null to null included, does nothing; a lock about to be
// entered has its record's spin count forced to QK_LOCK_SPIN first.
void qkSwitchLock(ScopedLockHolder* holder, KernelLock* lock)
{
    if (holder->held == lock)
        return;
    if (lock)
    {
        if (lock->spinCount != QK_LOCK_SPIN)
            lock->spinCount = QK_LOCK_SPIN;
        qkEnterLock(lock);
    }
    if (holder->held)
        qkLeaveLock(holder->held);
    holder->held = lock;
}
