// Convex volumes: a pool of planes in chains of groups; a chain is the union of its frustum groups
// minus its occluder groups. The portal and room walk builds them; nodes are culled against them.
#pragma once

#include <cstdint>

#include "kernel/qmTypes.h"

// What callers keep per chain: its first entry and the planes of all its groups (0: no restriction).
struct VolumeRange
{
    uint16_t first;
    uint16_t planes;
};

enum : int32_t
{
    VOLUME_OUTSIDE = 0,
    VOLUME_INSIDE = 1,
    VOLUME_CROSSING = 2,
};

// Entry of a group's first plane: the plane count (up to 32 planes, a portal's 31 edges and its own
// plane), the occluder bit, and the distance to the chain's next group (0: last). Other planes of a
// group carry only the occluder bit. The entries live in memory only.
enum : uint32_t
{
    VOLUME_ENTRY_COUNT_MASK = 0xFF,
    VOLUME_ENTRY_OCCLUDER = 0x100,
    VOLUME_ENTRY_SKIP_SHIFT = 16,
};

constexpr int32_t kPortalMaxEdges = 31;
constexpr int32_t kClipPolygonMax = 20;
constexpr int32_t kPortalClipPoints = 64;

class ConvexVolume
{
  public:
    explicit ConvexVolume(int32_t capacity = 0);
    ConvexVolume(const ConvexVolume&) = delete;
    ConvexVolume& operator=(const ConvexVolume&) = delete;
    virtual ~ConvexVolume(); // frees the storage unless it is borrowed
    // Room for capacity planes (at most 0xFFFF); owned storage is released first. False without memory.
    virtual bool Reserve(int32_t capacity);
    virtual void Clear()
    {
        used = 0;
        ++generation;
    }

    // Adds a group of count planes {n, w} (inside: n . p - w >= 0) moved outward (frustum) or inward
    // (occluder) by offset, joined to the chain when given. {0, 0} and no change when they do not fit.
    VolumeRange AddPlanes(VolumeRange* out, const Vec4* planes, int32_t count, bool occluder, VolumeRange* chain,
                          float offset);
    // The volume seen from eye through the polygon (at most 31 edges), clipped by the restricting range.
    VolumeRange AddPortal(VolumeRange* out, const Vec4& eye, const Vec4* polygon, int32_t count, bool occluder,
                          VolumeRange* chain, const VolumeRange* restricting);
    // The pieces of the polygon (at most 20 points) inside the range's frustum groups and not hidden by its
    // occluders, appended to out with starts[i] = 1 at each piece's first point; answers the points written.
    int32_t ClipPolygon(const Vec4* polygon, int32_t count, Vec4* out, int32_t outCapacity, uint8_t* starts,
                        VolumeRange range) const;

    // Inline for a chain of one frustum group (a plain view's six planes), the common case per node.
    int32_t TestSphereFull(const Vec4& centre, float radius, VolumeRange range) const
    {
        if (range.planes == 0 || range.first >= used)
            return TestSphereChain(centre, radius, range);
        const uint32_t entry = entries[range.first];
        if ((entry & VOLUME_ENTRY_OCCLUDER) || (entry >> VOLUME_ENTRY_SKIP_SHIFT) != 0)
            return TestSphereChain(centre, radius, range);
        int32_t count = int32_t(entry & VOLUME_ENTRY_COUNT_MASK);
        if (count > used - range.first)
            count = used - range.first;
        const Vec4* p = planes + range.first;
        // A view's six planes: a fixed count the compiler lays out in full.
        return count == 6 ? SphereAgainstGroup<6>(p, 6, centre, radius)
                          : SphereAgainstGroup<0>(p, count, centre, radius);
    }
    template <int32_t N>
    static int32_t SphereAgainstGroup(const Vec4* p, int32_t count, const Vec4& centre, float radius)
    {
        const int32_t n = N ? N : count;
        bool crossing = false;
        for (int32_t i = 0; i < n; ++i)
        {
            const float d = p[i].x * centre.x + p[i].y * centre.y + p[i].z * centre.z - p[i].w;
            if (d < -radius)
                return VOLUME_OUTSIDE;
            crossing |= d < radius;
        }
        return crossing ? VOLUME_CROSSING : VOLUME_INSIDE;
    }
    // The same through the whole chain: occluders that hold the sphere hide it.
    int32_t TestSphereChain(const Vec4& centre, float radius, VolumeRange range) const;
    // Groups numbered along the chain; group k is skipped when bit k of (low, high) is set. The output
    // masks add the groups the bound is outside of. Answers 0 or 1.
    int32_t TestSphere(const Vec4& centre, float radius, VolumeRange range, uint32_t maskLow, uint32_t maskHigh,
                       uint32_t* outMasks) const;
    int32_t TestBox(const Vec4& centre, const Vec4& halfExtents, VolumeRange range, uint32_t maskLow,
                    uint32_t maskHigh, uint32_t* outMasks) const;
    int32_t TestOrientedBox(const Vec4& centre, const Vec4& halfExtents, const Matrix44& rotation,
                            VolumeRange range) const;
    int32_t TestSphereThenBox(const Vec4& centre, float radius, const Vec4& halfExtents, const Matrix44& rotation,
                              VolumeRange range, const VolumeRange* second) const;
    int32_t TestPolygon(const Vec4* points, int32_t count, VolumeRange range) const;
    // The entry of the chain's last group (0 for an empty range).
    int32_t FindLastGroup(VolumeRange range) const;

    Vec4* planes = nullptr;
    uint32_t* entries = nullptr;
    uint32_t flags = 0; // bit 0: borrowed storage
    int32_t capacity = 0;
    int32_t used = 0;
    uint32_t generation = 0; // moves on with every change of the planes or their chains, for callers' copies
};

// The planes through the eye and each polygon edge, then the polygon's own plane, facing so that what
// lies beyond the polygon inside its edges is inside (n . p - d >= 0). Answers the planes written
// (count + 1), or 0 for fewer than 3 points.
int32_t SetPlanesFromPolygon(Vec4* outPlanes, const Vec4& eye, const Vec4* polygon, int32_t count);
