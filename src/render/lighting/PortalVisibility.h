// What one portal walk keeps: the eye, its room, the view frustum, the plane set, the list of planes
// through which each reached room is seen, and the marks of the portals on the current path.
#pragma once

#include <cstdint>

#include "kernel/TFArray.h"
#include "render/lighting/LightFrustum.h"
#include "render/lighting/PlaneSet.h"

namespace tarsktech::lighting
{
struct RoomPlaneList
{
    uint32_t roomKey;
    PlaneList list;
};

// Bits in 32-bit words; the capacity is rounded up to whole words.
class BitArray
{
  public:
    BitArray() = default;
    BitArray(const BitArray&) = delete;
    BitArray& operator=(const BitArray&) = delete;
    ~BitArray();
    bool Init(uint32_t bits, const AllocDesc* desc);
    void ClearAll();
    // Bits at or beyond the count are never set and read as clear.
    void Set(uint32_t bit);
    void Reset(uint32_t bit);
    bool Test(uint32_t bit) const;

    uint32_t* words = nullptr;
    uint32_t capacityBits = 0;
    uint32_t bitCount = 0;
    const AllocDesc* desc = nullptr;
};

class PortalVisibility
{
  public:
    PortalVisibility();
    PortalVisibility(const PortalVisibility&) = delete;
    PortalVisibility& operator=(const PortalVisibility&) = delete;

    // Sizes the plane set, the room map and the portal bits; false when an allocation failed.
    bool Init(uint32_t planeCapacity, uint32_t rooms, uint32_t portals);
    // A new walk: clears the marks, the room map and the planes, and adds the view frustum (inclusion,
    // margin 1) as the first list.
    PlaneList Begin(const LightFrustum& view);
    // Joins list to the room's stored list; see the walk's rules for when it cannot.
    void MergeRoomList(uint32_t roomKey, const PlaneList& list);
    // The room's list, or an empty one.
    PlaneList RoomList(uint32_t roomKey) const;

    Vec3 eye = {0.0f, 0.0f, 0.0f};
    int32_t eyeRoom = -1;
    LightFrustum frustum;
    PlaneSet planeSet;
    TFArray<RoomPlaneList> rooms;
    BitArray portalStack;
};
} // namespace tarsktech::lighting
