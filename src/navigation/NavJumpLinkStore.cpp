// The jump-link store: seven parallel arrays and their counters.
#include "navigation/NavJumpLinkStore.h"

#include <cstring>

#include "kernel/qkMemory.h"

namespace tarsktech::gameai
{

namespace
{

struct JlArrays
{
    // Seven pointers in the order of kJlSizes, collected so that a failed allocation can free the
    // ones already made.
    void* p[7];
};

// Bytes per link for each array: six floats of endpoints, then radius, direction, area, flags,
// userId and id.
constexpr size_t kJlSizes[7] = {6 * sizeof(float), sizeof(float),    sizeof(uint8_t), sizeof(uint8_t),
                                sizeof(uint16_t),  sizeof(uint32_t), sizeof(uint32_t)};

} // namespace

NavJumpLinkStore::~NavJumpLinkStore()
{
    Clear();
}

int32_t NavJumpLinkStore::Resize(uint32_t newCapacity, const AllocDesc* desc)
{
    if (newCapacity == 0)
    {
        Clear();
        return 1;
    }
    // All new arrays are made before the old ones are freed, so a failure returns 0 and leaves the
    // store unchanged.
    JlArrays made{};
    for (int i = 0; i < 7; ++i)
    {
        made.p[i] = qkAllocate(kJlSizes[i] * newCapacity, desc, QK_KIND_RAW, 0, nullptr, 0, 1);
        if (!made.p[i])
        {
            for (int j = 0; j < i; ++j)
                qkFree(made.p[j]);
            return 0;
        }
        std::memset(made.p[i], 0, kJlSizes[i] * newCapacity);
    }
    // Ids keep counting across a resize, so an id handed out before it is not given again. Old
    // links are dropped, not copied.
    const uint32_t keptId = nextId;
    Clear();
    nextId = keptId;
    endpoints = static_cast<float*>(made.p[0]);
    radius = static_cast<float*>(made.p[1]);
    direction = static_cast<uint8_t*>(made.p[2]);
    area = static_cast<uint8_t*>(made.p[3]);
    flags = static_cast<uint16_t*>(made.p[4]);
    userId = static_cast<uint32_t*>(made.p[5]);
    id = static_cast<uint32_t*>(made.p[6]);
    capacity = newCapacity;
    count = 0;
    return 1;
}

int32_t NavJumpLinkStore::Add(const float* start, const float* end, float linkRadius, uint8_t linkDirection,
                              uint8_t linkArea, uint16_t linkFlags, uint32_t linkUserId)
{
    if (count >= capacity)
        return -1;
    const uint32_t i = count;
    // Link i's endpoints are floats i*6 to i*6+5, so link 2 starts at float 12.
    std::memcpy(endpoints + i * 6, start, 3 * sizeof(float));
    std::memcpy(endpoints + i * 6 + 3, end, 3 * sizeof(float));
    radius[i] = linkRadius;
    direction[i] = linkDirection;
    area[i] = linkArea;
    flags[i] = linkFlags;
    userId[i] = linkUserId;
    // nextId rises on every Add, and neither Clear nor Resize sets it back.
    id[i] = nextId++;
    ++count;
    return int32_t(id[i]);
}

void NavJumpLinkStore::Remove(uint32_t linkId)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        if (id[i] != linkId)
            continue;
        // Removal swaps in the last link: removing index 1 of 5 links moves link 4 into slot 1.
        // Indices are not stable across removals, ids are.
        const uint32_t last = --count;
        if (i != last)
        {
            std::memcpy(endpoints + i * 6, endpoints + last * 6, 6 * sizeof(float));
            radius[i] = radius[last];
            direction[i] = direction[last];
            area[i] = area[last];
            flags[i] = flags[last];
            userId[i] = userId[last];
            id[i] = id[last];
        }
        return;
    }
}

void NavJumpLinkStore::Clear()
{
    qkFree(endpoints);
    qkFree(radius);
    qkFree(direction);
    qkFree(area);
    qkFree(flags);
    qkFree(userId);
    qkFree(id);
    endpoints = radius = nullptr;
    direction = area = nullptr;
    flags = nullptr;
    userId = id = nullptr;
    count = capacity = 0;
}

} // namespace tarsktech::gameai
