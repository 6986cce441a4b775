// Letting go of a lock record's critical section.
#include "game/core/SectionLock.h"

#include "kernel/services/qkLock.h"

int32_t ReleaseSectionLock(KernelLock* lock)
{
    if (lock->flags.load() & QK_LOCK_CREATED)
    {
        qkDeleteCriticalSection(&lock->section);
        lock->flags.fetch_and(~uint32_t(QK_LOCK_CREATED));
        return 1;
    }
    lock->flags.fetch_or(QK_LOCK_DELETED_EARLY);
    return 0;
}
