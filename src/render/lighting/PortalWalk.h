// The portal walk of the lit world mode: from the eye's room through every portal the eye looks through,
// narrowing the plane-set volume at each, handing each reached room and its volume to the caller.
#pragma once

#include <cstdint>

#include "kernel/qmTypes.h"
#include "render/lighting/PlaneSet.h"

class PortalGraph;

namespace tarsktech::lighting
{
class BitArray;

class PortalWalk
{
  public:
    using RoomVisit = void (*)(void* user, int32_t room, const PlaneList& volume);

    // Visits the room with the volume, then each of its portals that is not on the current path and that
    // the eye looks through (it lies behind the portal's plane; stored corners wind so that U x V of the
    // quad points away from room[0]); the room behind is visited with the portal's volume while the
    // portal is marked. A portal whose volume cannot be added (the set is full) is not entered.
    void VisitRoom(int32_t room, const PlaneList& volume);

    const PortalGraph* graph = nullptr;
    PlaneSet* planes = nullptr;
    BitArray* path = nullptr; // portals on the current path; bits past its count are never marked
    Vec3 eye = {0.0f, 0.0f, 0.0f};
    RoomVisit visit = nullptr;
    void* user = nullptr;
    uint32_t depth = 0;
};
} // namespace tarsktech::lighting
