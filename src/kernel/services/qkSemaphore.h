// Counting semaphores with a maximum count, and the kernel's sleep.
#pragma once

#include <cstdint>

struct KernelSemaphore;

enum : uint32_t
{
    // Signalling a semaphore already at its maximum is expected: fail without a log line.
    QK_SEMA_FULL_EXPECTED = 0x1,
};

// Creates an unnamed semaphore with count 0; 1 on success.
int qkCreateSemaphore(KernelSemaphore** out, int32_t maximum);
// Waits without time-out; 1.
int qkWaitSemaphore(KernelSemaphore* semaphore);
// Waits at most nanoseconds; 1 when a count was taken, 0 on time-out.
int qkWaitSemaphoreFor(KernelSemaphore* semaphore, uint64_t nanoseconds);
// Releases one count; 0 when the semaphore is already at its maximum.
int qkSignalSemaphore(KernelSemaphore* semaphore, uint32_t flags);
int qkCloseSemaphore(KernelSemaphore* semaphore);
// Current count (tests and diagnostics).
int32_t qkSemaphoreCount(KernelSemaphore* semaphore);

// Sleeps ms milliseconds; 0 yields the processor.
void qkSleep(uint32_t ms);
// One spin-wait hint to the processor: no system call, the core is kept.
void qkSpinPause();
