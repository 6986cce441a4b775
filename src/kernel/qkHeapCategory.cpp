// Heap category names: copies the kernel owns, found by text, so a block outlives the string it was named
// from.
#include "kernel/qkHeap_local.h"

#include <sched.h>

#include <cstring>

QkCategoryName qkCategoryNames[QK_CATEGORY_SLOTS];

enum : uint32_t
{
    kSlotEmpty = 0,
    kSlotWriting = 1,
    kSlotReady = 2,
};

// FNV-1a over the part of the name that is kept.
static uint32_t categoryTextHash(const char* name)
{
    uint32_t hash = 2166136261u;
    for (uint32_t i = 0; i < QK_CATEGORY_NAME_MAX && name[i]; ++i)
        hash = (hash ^ uint8_t(name[i])) * 16777619u;
    return hash;
}

// Waits out a writer that claimed the slot a moment ago; the slot is then ready.
static uint32_t readySlotState(const QkCategoryName& slot)
{
    uint32_t state = slot.state.load(std::memory_order_acquire);
    while (state == kSlotWriting)
    {
        sched_yield();
        state = slot.state.load(std::memory_order_acquire);
    }
    return state;
}

static bool slotHolds(const QkCategoryName& slot, uint32_t hash, const char* name)
{
    return slot.hash == hash && strncmp(slot.text, name, QK_CATEGORY_NAME_MAX) == 0;
}

static uint32_t findOrAdd(const char* name, bool add)
{
    if (!name)
        return 0;
    uint32_t hash = categoryTextHash(name);
    uint32_t index = hash & (QK_CATEGORY_SLOTS - 1);
    for (uint32_t probe = 0; probe < QK_CATEGORY_SLOTS;
         ++probe, index = (index + 1) & (QK_CATEGORY_SLOTS - 1))
    {
        QkCategoryName& slot = qkCategoryNames[index];
        uint32_t state = readySlotState(slot);
        if (state == kSlotEmpty)
        {
            if (!add)
                return 0;
            uint32_t expected = kSlotEmpty;
            if (slot.state.compare_exchange_strong(expected, kSlotWriting, std::memory_order_acq_rel))
            {
                size_t length = strnlen(name, QK_CATEGORY_NAME_MAX);
                memcpy(slot.text, name, length);
                slot.text[length] = '\0';
                slot.hash = hash;
                slot.state.store(kSlotReady, std::memory_order_release);
                return index + 1;
            }
            state = readySlotState(slot); // another thread took it: it may hold this very name
        }
        if (slotHolds(slot, hash, name))
            return index + 1;
    }
    return 0; // table full: the block keeps no category
}

uint32_t qkInternCategoryByText(const char* name)
{
    return findOrAdd(name, true);
}

uint32_t qkFindCategory(const char* name)
{
    if (uint32_t owned = qkOwnedCategoryId(name))
        return owned;
    return findOrAdd(name, false);
}

const char* qkCategoryName(uint32_t id)
{
    if (id == 0 || id > QK_CATEGORY_SLOTS)
        return nullptr;
    const QkCategoryName& slot = qkCategoryNames[id - 1];
    return slot.state.load(std::memory_order_acquire) == kSlotReady ? slot.text : nullptr;
}

const char* qkKeepCategoryName(const char* name)
{
    return qkCategoryName(qkInternCategory(name));
}
