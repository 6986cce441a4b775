// The world's generated-name counter under the display manager's lock.
#include "world/GeneratedNameCounter.h"

#include "app/managers/DisplayManager.h"

#include <cstdio>

namespace
{
uint32_t g_generatedNames = 0;

// Without a display manager (tools, tests) there is one caller at a time.
struct CounterLock
{
    KernelLock* lock;
    CounterLock() : lock(GetDisplayManager() ? &GetDisplayManager()->generatedNameLock : nullptr)
    {
        if (lock)
            qkEnterLock(lock);
    }
    ~CounterLock()
    {
        if (lock)
            qkLeaveLock(lock);
    }
};
} // namespace

uint32_t NextGeneratedNameValue()
{
    CounterLock hold;
    return g_generatedNames++;
}

uint32_t NextGeneratedName(char* out, size_t size)
{
    uint32_t value = NextGeneratedNameValue();
    if (out && size)
    {
        char text[16];
        snprintf(text, sizeof text, "_r%d", int32_t(value));
        snprintf(out, size, "%s", text);
    }
    return value;
}

void ResetGeneratedNameCounter()
{
    CounterLock hold;
    g_generatedNames = 0;
}
