// Counting semaphores over a mutex and a condition variable.
#include "kernel/services/qkSemaphore.h"

#include "kernel/services/qkLog.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <sched.h>
#include <time.h>

// The count is read and changed only under the mutex; waiters sleep on wake until it is positive,
// and maximum caps how far signals can raise it.
struct KernelSemaphore
{
    std::mutex mutex;
    std::condition_variable wake;
    int32_t count = 0;
    int32_t maximum = 1;
};

int qkCreateSemaphore(KernelSemaphore** out, int32_t maximum)
{
    if (!out)
        return 0;
    KernelSemaphore* semaphore = new (std::nothrow) KernelSemaphore;
    if (!semaphore)
    {
        *out = nullptr;
        return 0;
    }
    // A maximum of zero or less becomes 1, so such a semaphore behaves as a binary one.
    semaphore->maximum = maximum > 0 ? maximum : 1;
    *out = semaphore;
    return 1;
}

int qkWaitSemaphore(KernelSemaphore* semaphore)
{
    std::unique_lock<std::mutex> hold(semaphore->mutex);
    // The predicate form re-checks the count after every wake-up, so a spurious wake or a count
    // already taken by another waiter just resumes the wait.
    semaphore->wake.wait(hold, [semaphore] { return semaphore->count > 0; });
    --semaphore->count;
    return 1;
}

int qkWaitSemaphoreFor(KernelSemaphore* semaphore, uint64_t nanoseconds)
{
    std::unique_lock<std::mutex> hold(semaphore->mutex);
    // With a predicate, wait_for answers false only when the time ran out and the count is still
    // zero; a nanoseconds of 0 checks the count once and returns.
    if (!semaphore->wake.wait_for(hold, std::chrono::nanoseconds(nanoseconds),
                                  [semaphore] { return semaphore->count > 0; }))
        return 0;
    --semaphore->count;
    return 1;
}

int qkSignalSemaphore(KernelSemaphore* semaphore, uint32_t flags)
{
    if (!semaphore)
        return 0;
    {
        std::lock_guard<std::mutex> hold(semaphore->mutex);
        // A signal at the maximum leaves the count unchanged and answers 0 rather than raising it
        // past the cap.
        if (semaphore->count >= semaphore->maximum)
        {
            if (!(flags & QK_SEMA_FULL_EXPECTED))
                qkLog("qkSignalSemaphore: semaphore already at its maximum count %d\n", semaphore->maximum);
            return 0;
        }
        ++semaphore->count;
    }
    // Notification happens after the mutex is released, so the woken waiter does not block at once
    // on a mutex this thread still holds.
    semaphore->wake.notify_one();
    return 1;
}

int qkCloseSemaphore(KernelSemaphore* semaphore)
{
    delete semaphore;
    return 1;
}

int32_t qkSemaphoreCount(KernelSemaphore* semaphore)
{
    std::lock_guard<std::mutex> hold(semaphore->mutex);
    return semaphore->count;
}

void qkSleep(uint32_t ms)
{
    if (ms == 0)
    {
        sched_yield();
        return;
    }
    timespec wait{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // When a signal interrupts nanosleep, it writes the time still left back into wait, so the
    // next call sleeps only the remainder.
    while (nanosleep(&wait, &wait) != 0)
    {
    }
}

void qkSpinPause()
{
#if defined(__x86_64__) || defined(__i386__)
    // The pause instruction tells the core it is in a spin loop; on other architectures this
    // function does nothing.
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    __asm__ __volatile__("yield");
#endif
}
