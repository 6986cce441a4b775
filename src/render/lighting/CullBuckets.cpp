// Culled-object buckets of the lit world mode.
#include "render/lighting/CullBuckets.h"

#include "world/RoomBoundsTree.h"

namespace tarsktech::lighting
{
uint32_t CullBuckets::LowestBit(uint32_t v)
{
    static const uint8_t kDeBruijn[32] = {0,  1,  28, 2,  29, 14, 24, 3, 30, 22, 20, 15, 25, 17, 4,  8,
                                          31, 27, 13, 23, 21, 19, 16, 7, 26, 12, 18, 6,  11, 5,  10, 9};
    // v & (0u - v) isolates the lowest set bit; the multiply and shift turn it into a 5-bit table
    // index.
    return kDeBruijn[((v & (0u - v)) * 0x077CB531u) >> 27];
}

void CullBuckets::Insert(void* object, uint32_t layer, uint16_t value, const float bounds[6])
{
    // Objects for a layer past kBuckets are dropped.
    if (layer >= kBuckets)
        return;
    TFArray<CulledObject>& b = buckets[layer];
    if (b.Count() == b.Capacity())
    {
        const uint32_t c = b.Capacity();
        // A full bucket grows by half its capacity rounded up, e.g. 4 to 6 or 5 to 8; if that
        // reservation fails the object is dropped.
        if (!b.Reserve(c + (c + 1) / 2))
            return;
    }
    CulledObject e = {};
    e.object = object;
    e.layer = uint8_t(layer);
    e.value = value;
    for (int i = 0; i < 6; ++i)
        e.bounds[i] = bounds[i];
    // Bounds hold the minimum x, y, z then the maximum; the box centre is put into the plane
    // equation depthPlane[3] + a x + b y + c z to give the depth.
    const float cx = (bounds[0] + bounds[3]) * 0.5f, cy = (bounds[1] + bounds[4]) * 0.5f,
                cz = (bounds[2] + bounds[5]) * 0.5f;
    e.depth = depthPlane[3] + depthPlane[0] * cx + depthPlane[1] * cy + depthPlane[2] * cz;
    b.PushBack(e);
}

void CullBuckets::Clear()
{
    // Only counts are reset; each bucket's capacity is kept for later inserts.
    for (TFArray<CulledObject>& b : buckets)
        if (b.Capacity())
            b.Resize(0);
}

void CullBuckets::TakeObjects(const BoundsTreeNode* node, uint32_t query, bool checkMask)
{
    // The node's objects run from first up to and including last; the check on last stops the walk
    // there even when next is non-null.
    for (const BoundsObject* o = node->first; o; o = o->next)
    {
        if (!o->user || (checkMask && !MaskMeets(query, o->mask)))
            continue;
        // The bucket is the lowest set bit of the mask's low 16 bits, and the mask's high 16 bits
        // become the value.
        Insert(o->user, LowestBit(o->mask & 0xFFFFu), uint16_t(o->mask >> 16), o->bounds);
        if (o == node->last)
            break;
    }
}

void CullBuckets::TakeAll(const BoundsTreeNode* node, uint32_t query)
{
    // Once a node passes, every object whose mask meets the query is taken from it and from all
    // nodes below, without bounds tests.
    if (!node || !MaskMeets(query, node->mask))
        return;
    TakeObjects(node, query, true);
    TakeAll(node->left, query);
    TakeAll(node->right, query);
}

void CullBuckets::CollectTree(const BoundsTreeNode* node, uint32_t query)
{
    TakeAll(node, query);
}

void CullBuckets::CollectTreeInFrustum(const BoundsTreeNode* node, uint32_t query,
                                       const LightFrustum& frustum)
{
    if (!node || !MaskMeets(query, node->mask))
        return;
    // Classification 0 culls the node and its subtree, 3 takes the whole subtree untested, and any
    // other result tests each object before recursing.
    const int c = LightFrustum::ClassifyBox(frustum, node->bounds);
    if (c == 0)
        return;
    if (c == 3)
        return TakeAll(node, query);
    for (const BoundsObject* o = node->first; o; o = o->next)
    {
        if (o->user && MaskMeets(query, o->mask) && LightFrustum::ClassifyBox(frustum, o->bounds) != 0)
            Insert(o->user, LowestBit(o->mask & 0xFFFFu), uint16_t(o->mask >> 16), o->bounds);
        if (o == node->last)
            break;
    }
    CollectTreeInFrustum(node->left, query, frustum);
    CollectTreeInFrustum(node->right, query, frustum);
}

void CullBuckets::CollectTreeInPlanes(const BoundsTreeNode* node, uint32_t query, const PlaneSet& planes,
                                      const PlaneList& list)
{
    // Unlike the frustum walk, no subtree is taken whole: every node and every object is tested
    // against the plane list.
    if (!node || !MaskMeets(query, node->mask) || planes.TestAabb(node->bounds, list) == 0)
        return;
    for (const BoundsObject* o = node->first; o; o = o->next)
    {
        if (o->user && MaskMeets(query, o->mask) && planes.TestAabb(o->bounds, list) != 0)
            Insert(o->user, LowestBit(o->mask & 0xFFFFu), uint16_t(o->mask >> 16), o->bounds);
        if (o == node->last)
            break;
    }
    CollectTreeInPlanes(node->left, query, planes, list);
    CollectTreeInPlanes(node->right, query, planes, list);
}

void CullBuckets::CollectRoom(const RoomBoundsTree& tree, uint32_t query, const LightFrustum* frustum)
{
    // Both roots of the room tree are gathered, with the frustum test when a frustum is given and
    // otherwise every object whose mask meets the query.
    for (uint32_t r = 0; r < 2; ++r)
    {
        const BoundsTreeNode* root = &tree.Root(r).node;
        if (frustum)
            CollectTreeInFrustum(root, query, *frustum);
        else
            CollectTree(root, query);
    }
}
} // namespace tarsktech::lighting
