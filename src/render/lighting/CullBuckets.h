// The lit world mode's render buckets: one growable list of culled objects per render layer, filled from
// the room bounds trees by mask and volume, with each object's depth along the view.
#pragma once

#include <cstdint>

#include "kernel/TFArray.h"
#include "render/lighting/LightFrustum.h"
#include "render/lighting/PlaneSet.h"

struct BoundsTreeNode;
class RoomBoundsTree;

namespace tarsktech::lighting
{
struct CulledObject
{
    void* object;  // the registration's user
    uint8_t layer; // the bucket
    uint16_t value;
    float bounds[6];
    float depth;
};

class CullBuckets
{
  public:
    static constexpr uint32_t kBuckets = 12;

    CullBuckets() = default;
    CullBuckets(const CullBuckets&) = delete;
    CullBuckets& operator=(const CullBuckets&) = delete;

    // Appends to the layer's bucket (grown by half, from 0 to 1); depth = d + a x + b y + c z at the box's
    // centre with the depth plane (a, b, c, d). A layer past the buckets or no memory drops the object.
    void Insert(void* object, uint32_t layer, uint16_t value, const float bounds[6]);
    // Empties every bucket that has storage.
    void Clear();
    // Every object under the node whose mask shares a bit with the query in both 16-bit halves; its
    // bucket is the lowest set bit of its mask's low half, its value the high half. Children are visited
    // under the same test on their own masks.
    void CollectTree(const BoundsTreeNode* node, uint32_t query);
    // The same walk where an object or child is taken only when the frustum accepts its box; a node
    // wholly inside takes everything under it.
    void CollectTreeInFrustum(const BoundsTreeNode* node, uint32_t query, const LightFrustum& frustum);
    // The same walk against a plane set's list (a portal walk's room).
    void CollectTreeInPlanes(const BoundsTreeNode* node, uint32_t query, const PlaneSet& planes,
                             const PlaneList& list);
    // Both roots of a tree.
    void CollectRoom(const RoomBoundsTree& tree, uint32_t query, const LightFrustum* frustum);

    static bool MaskMeets(uint32_t query, uint32_t mask)
    {
        const uint32_t m = query & mask;
        return (m >> 16) * (m & 0xFFFFu) != 0;
    }
    // Index of the lowest set bit (0 for 0).
    static uint32_t LowestBit(uint32_t v);

    const CulledObject* Bucket(uint32_t i, uint32_t* count) const
    {
        *count = i < kBuckets ? buckets[i].Count() : 0;
        return i < kBuckets ? buckets[i].begin() : nullptr;
    }

    float depthPlane[4] = {0.0f, 0.0f, 0.0f, 0.0f};

  private:
    void TakeAll(const BoundsTreeNode* node, uint32_t query);
    void TakeObjects(const BoundsTreeNode* node, uint32_t query, bool viaInsert);
    TFArray<CulledObject> buckets[kBuckets];
};
} // namespace tarsktech::lighting
