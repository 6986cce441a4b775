// The framework's registration entry. Layers above the framework (renderer, lighting, effects, the
// game) cannot be linked from here, so each hands its registration function to its step.
#include "framework/mode/FrameworkRegistration.h"

#include "app/ClassFactory.h"
#include "kernel/services/qkLog.h"
#include "registry/WorldSystem.h"

namespace
{
// The first index is the step and the second a slot; AddFrameworkRegistration always fills the
// first free slot, so each step's functions sit packed from slot 0 in the order they were added.
FrameworkRegisterFn g_steps[kFrameworkRegistrationStepCount][kFrameworkRegistrationsPerStep] = {};

uint32_t RegistryCount(const ClassFactoryTable* table)
{
    return table ? table->count : 0;
}
} // namespace

bool AddFrameworkRegistration(FrameworkRegistrationStep step, FrameworkRegisterFn fn)
{
    if (step < 0 || step >= kFrameworkRegistrationStepCount || !fn)
        return false;
    // If a slot already holds the same function, the call does nothing and returns true; otherwise
    // the first empty slot takes it. A registration is dropped only once all eight slots hold
    // other functions.
    for (FrameworkRegisterFn& slot : g_steps[step])
    {
        if (slot == fn)
            return true;
        if (!slot)
        {
            slot = fn;
            return true;
        }
    }
    qkLogPrint(QK_LOG_WARNING, 0, QK_LOG_CHANNEL_ENGINE,
               "AddFrameworkRegistration: step %d is full, a registration is dropped\n", int(step));
    return false;
}

void ClearFrameworkRegistrations()
{
    for (auto& step : g_steps)
        for (FrameworkRegisterFn& slot : step)
            slot = nullptr;
}

void RegisterFrameworkLayer()
{
    // Steps run in enum order because the step is the grid's first index; empty slots are skipped.
    for (auto& step : g_steps)
        for (FrameworkRegisterFn fn : step)
            if (fn)
                fn();
    qkLogPrint(QK_LOG_MESSAGE, 0, QK_LOG_CHANNEL_ENGINE,
               "RegisterFrameworkLayer: %u mode, %u object and %u behaviour classes registered\n",
               RegistryCount(GetModeFactoryTable()), RegistryCount(GetRefCountedFactoryTable()),
               RegistryCount(GetBehaviourFactoryTable()));
}
