// Volumes held as groups of {n, d} planes in two flat arrays, chained into lists by index: the portal
// walk narrows the view through portals (inclusion groups) and cuts out what occluders hide (exclusion
// groups). Nothing here allocates after Init.
#pragma once

#include <cstdint>

#include "kernel/qkMemory.h"
#include "kernel/qmTypes.h"
#include "render/lighting/LightFrustum.h"
#include "render/lighting/PlaneMaths.h"
#include "render/lighting/Planes.h"

namespace tarsktech::lighting
{
// A chain of groups: first plane of the first group, and planes in all groups; total 0 is empty.
struct PlaneList
{
    uint16_t first;
    uint16_t total;
};

// Flag word of a plane.
enum : uint16_t
{
    PLANE_GROUP_COUNT_MASK = 0x000F, // first plane of a group: its plane count
    PLANE_EXCLUSION = 0x0010,        // every plane of an occluder group
    PLANE_LINK_SHIFT = 5,            // first plane: distance to the next group's first plane, 0 ends
};

class PlaneSet
{
  public:
    // Largest capacity: links are 11 bits, so no two planes may be 2048 apart.
    static constexpr uint32_t MaxCapacity = 2048;
    // Polygons are clipped in buffers of this many vertices.
    static constexpr int ClipVertices = 20;

    PlaneSet() = default;
    PlaneSet(const PlaneSet&) = delete;
    PlaneSet& operator=(const PlaneSet&) = delete;
    virtual ~PlaneSet();
    // Allocates both arrays (capacity at most MaxCapacity) from desc, or the current heap's default; false
    // when that fails (capacity 0 then). Count becomes 0.
    virtual bool Init(uint32_t capacity, const AllocDesc* desc);
    // Drops every group; lists made before are invalid.
    virtual void Clear();

    // Appends n planes (1 to 15) as one group, each d less margin (plus margin for an exclusion group),
    // and links it at the end of list when one is given. Full: out {0, 0}, nothing changes.
    void AddGroup(PlaneList& out, const Plane* planes, int n, bool exclusion, PlaneList* list, float margin);
    // The volume from the eye through a convex polygon (vertices x, y, z, 1; at most 31 used), first cut
    // down to clip when that is non-empty. Above 14 vertices it is added as fan pieces, one group each.
    void AddPolygonVolume(PlaneList& out, const Vec3& eye, const Vec4* polygon, int n, bool exclusion,
                          PlaneList* target, const PlaneList* clip);
    // A rectangle {corner, edge a, edge b}, turned to face the eye, as a polygon volume.
    void AddRectangleVolume(PlaneList& out, const Vec3& eye, const Quad& rectangle, bool exclusion,
                            PlaneList* target, const PlaneList* clip);
    // The six planes of a light frustum (n . p + w >= 0) as one group.
    void AddFrustum(PlaneList& out, const LightFrustum& frustum, bool exclusion, PlaneList* list,
                    float margin);

    // 0 when the box cannot be seen through the list; an empty list sees everything.
    int TestBox(const Vec3& centre, const Vec3& halfExtents, const PlaneList& list) const;
    int TestAabb(const float box[6], const PlaneList& list) const;
    // As TestBox with the polygon clipper (at most 20 vertices): 0, or the clip state of the first
    // inclusion group that keeps some of it (1 whole, 2 cut).
    int TestPolygon(const Vec4* polygon, int n, const PlaneList& list) const;
    // The visible pieces of a polygon (at most 20 vertices): each inclusion group's piece less the
    // occluders, appended with start flag 1 on its first vertex. Stops when a piece does not fit.
    int ClipPolygon(const Vec4* polygon, int n, Vec4* out, int outCapacity, uint8_t* startFlags,
                    const PlaneList& list) const;
    // First plane of the list's last group.
    uint32_t LastGroup(const PlaneList& list) const;
    // Makes group `from` continue with the group at `to` (to after from, within link range).
    bool Link(uint32_t from, uint32_t to);

    uint32_t capacity = 0;
    uint32_t count = 0;
    Plane* planes = nullptr;
    uint16_t* flags = nullptr;
    uint8_t storageFlags = 0; // bit 0: arrays not owned

  private:
    void AddVolume(PlaneList& out, const Vec3& eye, const Vec4* polygon, int n, bool exclusion,
                   PlaneList* target);
    int GroupPlanes(uint32_t first, Vec4* out) const;
    void Release();
};
} // namespace tarsktech::lighting
