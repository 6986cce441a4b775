// Module registry: a singly linked list, newest registration first.
#include "kernel/qkModule.h"

#include "kernel/qkKernel.h"

#include <cstring>
#include <new>

namespace
{
// Keeps kernel modules in a singly linked list headed by g_modules, with the newest registration
// at the head, and drives their eight callback slots. qkRegisterModule either merges a descriptor
// into an existing keyed record or pushes a new record. qkInitModules, qkCallModuleCallbacks and
// qkTickModules walk head to tail, so later registrations run first, and pass each module its own
// argument. qkRemoveModule and qkShutdownModules unlink records and run their shutdown slots;
// qkTickModules and qkShutdownModules share g_previousTick.
KernelModule* g_modules = nullptr;
// Tick count of the previous qkTickModules call; all ones before the first.
uint64_t g_previousTick = ~uint64_t(0);

// Anonymous modules (key 0) share no bit with any mask, so only QK_MODULE_ALL reaches them.
bool Matches(const KernelModule* module, uint32_t mask)
{
    return mask == QK_MODULE_ALL || (module->key & mask) != 0;
}

int AppCoreShutdown(void*)
{
    return 0;
}
} // namespace

int qkRegisterModule(uint32_t key, const KernelModuleDesc* desc)
{
    if (!desc)
        return 0;
    // Key 0 skips the lookup, so every anonymous registration adds a separate record, even for an
    // identical descriptor.
    if (key != 0)
    {
        for (KernelModule* module = g_modules; module; module = module->next)
        {
            if (module->key != key)
                continue;
            // Callbacks are added, never replaced.
            for (int slot = 0; slot < QK_MODULE_SLOTS; ++slot)
            {
                if (!module->desc.callbacks[slot])
                    module->desc.callbacks[slot] = desc->callbacks[slot];
            }
            // The kept argument also serves the merged callbacks: a record holding only init with
            // argument A that merges a descriptor with init and post-update under B gains
            // post-update, which is then called with A.
            if (!module->desc.argument)
                module->desc.argument = desc->argument;
            return 0;
        }
    }
    // A failed allocation answers 0, the same answer as a merge.
    KernelModule* module = new (std::nothrow) KernelModule{};
    if (!module)
        return 0;
    module->key = key;
    module->desc = *desc;
    module->next = g_modules;
    g_modules = module;
    return 1;
}

int qkAddModule(const KernelModuleDesc* desc)
{
    return qkRegisterModule(0, desc);
}

int qkRemoveModule(uint32_t key, int free)
{
    KernelModule* prev = nullptr;
    for (KernelModule* module = g_modules; module; prev = module, module = module->next)
    {
        if (module->key != key)
            continue;
        if (prev)
            prev->next = module->next;
        else
            g_modules = module->next;
        // The record is already off the list when its shutdown runs, so a callback that walks the
        // list does not meet it.
        module->next = nullptr;
        if (ModuleCallback shutdown = module->desc.callbacks[QK_MODULE_SHUTDOWN])
            shutdown(module->desc.argument);
        if (free)
            delete module;
        else
            std::memset(&module->desc, 0, sizeof(module->desc));
        return 1;
    }
    return 0;
}

void qkInitModules()
{
    for (KernelModule* module = g_modules; module; module = module->next)
    {
        if (ModuleCallback init = module->desc.callbacks[QK_MODULE_INIT])
            init(module->desc.argument);
    }
}

int qkCallModuleCallbacks(uint32_t mask, int slot)
{
    if (slot < 0 || slot >= QK_MODULE_SLOTS)
        return 0;
    int result = 0;
    for (KernelModule* module = g_modules; module; module = module->next)
    {
        if (!Matches(module, mask))
            continue;
        if (ModuleCallback callback = module->desc.callbacks[slot])
            result = callback(module->desc.argument);
    }
    return result;
}

void qkShutdownModules()
{
    // Every shutdown runs before any record is deleted, so shutdown callbacks still see the whole
    // list allocated.
    for (KernelModule* module = g_modules; module; module = module->next)
    {
        if (ModuleCallback shutdown = module->desc.callbacks[QK_MODULE_SHUTDOWN])
            shutdown(module->desc.argument);
    }
    while (KernelModule* module = g_modules)
    {
        g_modules = module->next;
        delete module;
    }
    // After the reset, the next qkTickModules call runs the ticks unconditionally.
    g_previousTick = ~uint64_t(0);
}

void qkTickModules(double thresholdMs)
{
    uint64_t now = qkKernelTicksNow();
    bool run = true;
    if (g_previousTick != ~uint64_t(0))
    {
        // A counter that went backwards counts as no time at all.
        double elapsed = now < g_previousTick ? 0.0 : qkKernelTicksToMilliseconds(now - g_previousTick);
        run = elapsed > thresholdMs;
    }
    if (run)
    {
        for (KernelModule* module = g_modules; module; module = module->next)
        {
            if (!(module->key & QK_MODULE_TICKED))
                continue;
            if (ModuleCallback tick = module->desc.callbacks[QK_MODULE_POST_UPDATE])
                tick(module->desc.argument);
        }
    }
    // Time is measured from the previous call, whether or not it ran. With calls every 10 ms and a
    // threshold of 16 ms, the elapsed time is always about 10, so no tick ever runs.
    g_previousTick = now;
}

uint32_t qkCountModules()
{
    uint32_t count = 0;
    for (KernelModule* module = g_modules; module; module = module->next)
        ++count;
    return count;
}

KernelModule* qkFirstModule()
{
    return g_modules;
}

// Each call adds another anonymous record.
void RegisterAppCoreModule()
{
    KernelModuleDesc desc{};
    desc.callbacks[QK_MODULE_SHUTDOWN] = AppCoreShutdown;
    qkAddModule(&desc);
}
