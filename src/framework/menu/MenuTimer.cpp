// Menu timers on the kernel's tick clock (tests step it through the kernel's hook).
#include "framework/menu/MenuTimer.h"

#include "kernel/qkKernel.h"

void MenuTimer::Restart()
{
    flags |= 0x2;
    start = qkKernelTicksNow();
}

float MenuTimer::ElapsedMilliseconds() const
{
    if (!(flags & 0x2))
        return 0.0f;
    const uint64_t now = qkKernelTicksNow();
    return float(qkKernelTicksToMilliseconds(now > start ? now - start : 0));
}
