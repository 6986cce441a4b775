// Jump links kept as parallel arrays, handed whole to the tile builder as off-mesh connections.
#pragma once

#include <cstdint>

struct AllocDesc;

namespace tarsktech::gameai
{

class NavJumpLinkStore
{
  public:
    NavJumpLinkStore() = default;
    ~NavJumpLinkStore();
    NavJumpLinkStore(const NavJumpLinkStore&) = delete;
    NavJumpLinkStore& operator=(const NavJumpLinkStore&) = delete;

    // Capacity 0 frees everything. Otherwise fresh zeroed arrays for the capacity and an empty store;
    // 0 when an array could not be had (nothing changes then).
    int32_t Resize(uint32_t newCapacity, const AllocDesc* desc);
    // The new link's id, or -1 when the store is full.
    int32_t Add(const float* start, const float* end, float linkRadius, uint8_t linkDirection, uint8_t linkArea,
                uint16_t linkFlags, uint32_t linkUserId);
    // The last link moves into the removed one's place; an unknown id changes nothing.
    void Remove(uint32_t linkId);
    // Frees the arrays; nextId is kept.
    void Clear();

    float* endpoints = nullptr; // start x, y, z, end x, y, z per link
    float* radius = nullptr;
    uint8_t* direction = nullptr;
    uint8_t* area = nullptr;
    uint16_t* flags = nullptr;
    uint32_t* userId = nullptr;
    uint32_t* id = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;
    uint32_t nextId = 1; // 0 never names a link
};

} // namespace tarsktech::gameai
