// The framework pool table: engine-default copies until the game installs a policy.
#include "framework/actions/FrameworkPools.h"

namespace
{
constexpr AllocDesc kEngineDefault = {nullptr, "Default", 1, 255, 3, nullptr};
constexpr AllocDesc kFrameworkPolicy = {nullptr, "Default Framework Policy", 3, 1, 3, nullptr};

// Each pool starts with no allocator and an engine-default descriptor. ResetFrameworkPools copies
// this same record back.
constexpr FrameworkPoolRecord kInitialRecord = {nullptr, kEngineDefault};

// Constant-initialised, so the table is valid before any static constructor runs.
FrameworkPoolRecord g_pools[kFrameworkPoolCount] = {
    kInitialRecord, kInitialRecord, kInitialRecord, kInitialRecord, kInitialRecord, kInitialRecord,
    kInitialRecord, kInitialRecord, kInitialRecord, kInitialRecord, kInitialRecord, kInitialRecord,
    kInitialRecord, kInitialRecord, kInitialRecord, kInitialRecord, kInitialRecord, kInitialRecord,
    kInitialRecord, kInitialRecord, kInitialRecord, kInitialRecord, kInitialRecord,
};
} // namespace

const AllocDesc* GetEngineDefaultAllocDesc()
{
    return &kEngineDefault;
}

const AllocDesc* GetFrameworkPolicyAllocDesc()
{
    return &kFrameworkPolicy;
}

const AllocDesc* GetFrameworkPool(int32_t index)
{
    // The index goes through GetFrameworkPoolIndex, so -1 or 23 returns pool 0's entry. Before any
    // policy is installed this is null.
    return g_pools[GetFrameworkPoolIndex(index)].allocator;
}

const AllocDesc* GetFrameworkPoolDescriptor(int32_t index)
{
    return &g_pools[GetFrameworkPoolIndex(index)].descriptor;
}

int32_t GetFrameworkPoolIndex(int32_t value)
{
    return (value >= 0 && value < kFrameworkPoolCount) ? value : 0;
}

void SetFrameworkPoolPolicy(const AllocDesc* desc)
{
    if (!desc)
        desc = &kFrameworkPolicy;
    // All 23 records get the same pointer and their own copy of *desc. The pointer is kept in
    // allocator, so desc must stay valid after the call.
    for (FrameworkPoolRecord& record : g_pools)
    {
        record.allocator = desc;
        record.descriptor = *desc;
    }
}

void ResetFrameworkPools()
{
    for (FrameworkPoolRecord& record : g_pools)
        record = kInitialRecord;
}

void* FrameworkPoolAllocate(int32_t index, uint32_t size)
{
    // Before a policy is installed GetFrameworkPool yields null, and that null is passed to
    // qkAllocate as it is.
    return qkAllocate(size, GetFrameworkPool(index), QK_KIND_OBJECT, 0, "Unknown", 0, 1);
}
