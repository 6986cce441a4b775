// The room bounds tree: slots of object bounds, two roots, and the rebuild that splits a root's
// objects at box centres into at most the child capacity of nodes.
#include "world/RoomBoundsTree.h"

#include <cmath>
#include <cstring>

namespace
{

// Starting value for the min corner of an empty box, negated for the max corner, so that the first
// RbtGrow with any finite box replaces all six values.
constexpr float kRbtPi = 3.1415927f;
constexpr float kRbtEmptyMin = 3.4028235e38f;

// The program's fast sine over 0..pi.
float RbtFastSine(float x)
{
    // A parabola in x that gives 0 at x = 0 and x = pi and 1 at pi/2. The next line adds
    // 0.225*(y*|y| - y), which is 0 where y is 0 or 1, so those three points stay as they are.
    const float y = 1.2732395f * x - 0.40528470f * x * x;
    return y + 0.225f * (y * std::fabs(y) - y);
}

// Widens into to cover by, one axis at a time: each min takes the smaller value and each max the
// larger. An empty box from EmptyBounds passed as by leaves into unchanged.
void RbtGrow(float into[6], const float by[6])
{
    for (int a = 0; a < 3; ++a)
    {
        if (by[a] < into[a])
            into[a] = by[a];
        if (by[a + 3] > into[a + 3])
            into[a + 3] = by[a + 3];
    }
}

// Leaves the node with inverted empty bounds, no layer bits, no children and no objects, ready to
// be grown by RbtAppend.
void RbtResetNode(BoundsTreeNode& n)
{
    RoomBoundsTree::EmptyBounds(n.bounds);
    n.mask = 0;
    n.left = n.right = nullptr;
    n.first = n.last = nullptr;
}

// A slot whose user is null counts as free; Insert, Remove, UpdateBounds and GatherRoot all use
// that test.
void RbtEmptyObject(BoundsObject& o)
{
    RoomBoundsTree::EmptyBounds(o.bounds);
    o.mask = 0;
    o.next = o.prev = nullptr;
    o.user = nullptr;
}

// Splices o out of n's doubly linked list: no prev means o was the head, and no next means it was
// the tail. n's bounds and mask do not shrink; only a fresh RbtResetNode clears them.
void RbtUnlink(BoundsTreeNode& n, BoundsObject* o)
{
    (o->prev ? o->prev->next : n.first) = o->next;
    (o->next ? o->next->prev : n.last) = o->prev;
    o->next = o->prev = nullptr;
}

// Adds o at the tail and widens n's bounds and layer mask to include it. o's old links are
// overwritten, so o must not still be linked into another list.
void RbtAppend(BoundsTreeNode& n, BoundsObject* o)
{
    o->prev = n.last;
    o->next = nullptr;
    (n.last ? n.last->next : n.first) = o;
    n.last = o;
    RbtGrow(n.bounds, o->bounds);
    n.mask |= o->mask;
}

// 0 unless two of: enough below, enough above, something across.
float RbtSplitScore(const BoundsTreeNode& n, int axis, float centre, uint32_t perLeaf)
{
    uint32_t count = 0, below = 0, above = 0;
    for (const BoundsObject* o = n.first; o; o = o->next)
    {
        ++count;
        // An object counts below when its max on the axis is under the centre and above when its
        // min is over it. One that touches or straddles the centre counts as across, which matches
        // how Split divides the objects.
        if (o->bounds[axis + 3] < centre)
            ++below;
        else if (o->bounds[axis] > centre)
            ++above;
    }
    const uint32_t across = count - below - above;
    // With perLeaf 4 and 10 objects, 8 below and 2 above gives holds 1, so the score is 0. Five
    // below and five above gives holds 2 and a score of 2.
    const int holds = (below >= perLeaf) + (above >= perLeaf) + (across >= 1);
    if (holds < 2 || count == 0)
        return 0.0f;
    // Balanced splits score highest because each term peaks when half the objects are on its side.
    // With perLeaf 2, 4 below and 4 above out of 8 scores 2, while 6 below and 2 above scores
    // about 1.42.
    return RbtFastSine(kRbtPi * float(below) / float(count)) + RbtFastSine(kRbtPi * float(above) / float(count));
}

} // namespace

void BoundsTreeRoot::Init()
{
    RbtResetNode(node);
    count = 0;
    valid = 0;
}

void RoomBoundsTree::EmptyBounds(float out[6])
{
    // The inverted box has min above max on every axis, which RbtGrow treats as covering nothing.
    out[0] = out[1] = out[2] = kRbtEmptyMin;
    out[3] = out[4] = out[5] = -kRbtEmptyMin;
}

uint32_t RoomBoundsTree::LayerOf(uint32_t mask)
{
    const uint32_t low = mask & 0xFFFFu;
    // Returns the index of the lowest set bit among the low 16 bits, so mask 0x00070008 gives 3. A
    // mask with no layer bits also gives 0, the same as layer 0.
    return low ? uint32_t(__builtin_ctz(low)) : 0u;
}

RoomBoundsTree::RoomBoundsTree(const AllocDesc* desc, const RoomBoundsTreeSettings& settings)
    : roots{desc, desc}, allocator(desc), growthStep(settings.growthStep),
      childCapacity{settings.childCapacity[0], settings.childCapacity[1]},
      objectsPerLeaf(settings.objectsPerLeaf), name(settings.name ? settings.name : "")
{
    // If either initial array cannot be allocated, whichever one succeeded is freed and the tree
    // starts with no slots; Insert then grows it from zero by growthStep.
    if (settings.initialCapacity)
    {
        AllocResult o = allocator.AllocateAligned(sizeof(BoundsObject) * settings.initialCapacity, 8);
        AllocResult k = allocator.AllocateAligned(sizeof(BoundsKey) * settings.initialCapacity, 8);
        if (o.pointer && k.pointer)
        {
            objects = static_cast<BoundsObject*>(o.pointer);
            keys = static_cast<BoundsKey*>(k.pointer);
            slotCount = settings.initialCapacity;
            for (uint32_t i = 0; i < slotCount; ++i)
            {
                RbtEmptyObject(objects[i]);
                keys[i] = BoundsKey{nullptr, 0};
            }
        }
        else
        {
            HeapAllocator::Free(o.pointer);
            HeapAllocator::Free(k.pointer);
        }
    }
    // Each root's child array is reserved at its configured capacity up front, and ChildRoom takes
    // the smaller of this reservation and that capacity.
    for (uint32_t r = 0; r < 2; ++r)
        roots[r].children.Reserve(childCapacity[r]);
}

RoomBoundsTree::~RoomBoundsTree()
{
    Clear();
}

uint32_t RoomBoundsTree::ChildRoom(uint32_t r) const
{
    // Room left is the smaller limit minus the children already used, and is never negative. For
    // example, capacity 24 with 23 used leaves 1, which is too little for Split's pair of
    // children.
    const uint32_t limit =
        childCapacity[r] < roots[r].children.Capacity() ? childCapacity[r] : roots[r].children.Capacity();
    const uint32_t used = roots[r].children.Count();
    return used < limit ? limit - used : 0;
}

int32_t RoomBoundsTree::Insert(const BoundsRegistration& reg)
{
    if (!reg.user || reg.layer > 15)
        return -1;
    uint32_t slot = 0;
    // A linear scan for the lowest slot whose user is null, so removed slots are reused before the
    // arrays grow.
    while (slot < slotCount && objects[slot].user)
        ++slot;
    if (slot == slotCount)
    {
        // Grows by growthStep slots at a time, computed in 64 bits so the cap check cannot wrap.
        // For example, 50 full slots with step 50 gives 100.
        const uint64_t grown = uint64_t(slotCount) + growthStep;
        if (growthStep == 0 || grown > 0xFFFFFFu)
            return -1;
        AllocResult o = allocator.AllocateAligned(sizeof(BoundsObject) * grown, 8);
        AllocResult k = allocator.AllocateAligned(sizeof(BoundsKey) * grown, 8);
        if (!o.pointer || !k.pointer)
        {
            HeapAllocator::Free(o.pointer);
            HeapAllocator::Free(k.pointer);
            return -1;
        }
        auto* newObjects = static_cast<BoundsObject*>(o.pointer);
        auto* newKeys = static_cast<BoundsKey*>(k.pointer);
        if (slotCount)
        {
            // The objects are copied byte for byte, so their prev and next pointers still point
            // into the old array until the roots are rebuilt.
            std::memcpy(newObjects, objects, sizeof(BoundsObject) * slotCount);
            std::memcpy(newKeys, keys, sizeof(BoundsKey) * slotCount);
        }
        for (uint32_t i = slotCount; i < grown; ++i)
        {
            RbtEmptyObject(newObjects[i]);
            newKeys[i] = BoundsKey{nullptr, 0};
        }
        HeapAllocator::Free(objects);
        HeapAllocator::Free(keys);
        objects = newObjects;
        keys = newKeys;
        slotCount = uint32_t(grown);
        // Root 1's links pointed into the old array; root 0 is rebuilt for the insertion anyway.
        roots[1].valid = 0;
    }
    BoundsObject& obj = objects[slot];
    std::memcpy(obj.bounds, reg.bounds, sizeof obj.bounds);
    // Puts the layer bit in the low half and the id in the high half: layer 3 with id 7 gives
    // 0x00070008, which LayerOf and IdOf split back apart.
    obj.mask = (1u << reg.layer) + (uint32_t(reg.id) << 16);
    obj.next = obj.prev = nullptr;
    obj.user = reg.user;
    // Every new object goes to root 0. Only the name pointer is kept, not a copy of its text.
    keys[slot] = BoundsKey{reg.name, 0};
    ++roots[0].count;
    roots[0].valid = 0;
    return int32_t(slot);
}

void RoomBoundsTree::Remove(int32_t slot)
{
    if (slot < 0 || uint32_t(slot) >= slotCount || !objects[slot].user)
        return;
    // Clearing user frees the slot, but the object is not unlinked from its node's list. Marking
    // the root invalid makes the next Rebuild regather, and that regather skips free slots.
    RbtEmptyObject(objects[slot]);
    BoundsTreeRoot& root = roots[keys[slot].root & 1];
    // The count is lowered only when it is above zero, so it cannot wrap.
    if (root.count)
        --root.count;
    root.valid = 0;
}

void RoomBoundsTree::UpdateBounds(int32_t slot, const float bounds[6])
{
    if (slot < 0 || uint32_t(slot) >= slotCount || !objects[slot].user)
        return;
    BoundsObject& obj = objects[slot];
    bool same = true;
    // Uses exact float comparison, so any difference at all counts as a change.
    for (int i = 0; i < 6; ++i)
        same = same && obj.bounds[i] == bounds[i];
    if (same)
        return;
    std::memcpy(obj.bounds, bounds, sizeof obj.bounds);
    // An object already in root 1 is taken out of root 1 and put back. Its count stays the same,
    // but the root is still marked for rebuild.
    BoundsTreeRoot& old = roots[keys[slot].root & 1];
    if (old.count)
        --old.count;
    old.valid = 0;
    keys[slot].root = 1;
    ++roots[1].count;
    roots[1].valid = 0;
}

void RoomBoundsTree::Rebuild(uint32_t rootIndex)
{
    const uint32_t r = rootIndex & 1;
    BoundsTreeRoot& root = roots[r];
    // Nothing under this root changed since its last build, so its node and children are kept.
    if (root.valid)
        return;
    RbtResetNode(root.node);
    if (root.children.Count())
        root.children.Erase(root.children.begin(), root.children.end() - 1);
    // The root is marked valid before the early return, so an empty root is not reset again until
    // something invalidates it.
    root.valid = 1;
    if (root.count == 0)
        return;
    GatherRoot(r);
    if (root.count > objectsPerLeaf)
        Split(r, &root.node);
}

void RoomBoundsTree::GatherRoot(uint32_t r)
{
    BoundsTreeNode& node = roots[r].node;
    for (uint32_t i = 0; i < slotCount; ++i)
        if (objects[i].user && (keys[i].root & 1) == r)
        {
            // Links left over from an earlier build are dropped before the object is appended.
            objects[i].next = objects[i].prev = nullptr;
            RbtAppend(node, &objects[i]);
        }
}

void RoomBoundsTree::Split(uint32_t r, BoundsTreeNode* node)
{
    TFArray<BoundsTreeNode>& children = roots[r].children;
    // The loop follows the chain of right children and recurses for left children. Each split
    // needs room for two more children.
    while (node && ChildRoom(r) >= 2)
    {
        float centre[3];
        for (int a = 0; a < 3; ++a)
            centre[a] = (node->bounds[a] + node->bounds[a + 3]) * 0.5f;
        int axis = -1;
        float best = 0.0f;
        for (int a = 0; a < 3; ++a)
        {
            const float score = RbtSplitScore(*node, a, centre[a], objectsPerLeaf);
            if (score > best)
            {
                best = score;
                axis = a;
            }
        }
        // No axis scored above 0, so the node keeps all its objects unsplit.
        if (axis < 0)
            return;
        const float split = centre[axis];
        BoundsTreeNode left, right;
        RbtResetNode(left);
        RbtResetNode(right);
        uint32_t leftCount = 0, rightCount = 0;
        for (BoundsObject* o = node->first; o;)
        {
            // Objects that lie across the split line stay on this node. next is saved first
            // because unlinking clears o's links.
            BoundsObject* next = o->next;
            if (o->bounds[axis + 3] < split)
            {
                RbtUnlink(*node, o);
                RbtAppend(left, o);
                ++leftCount;
            }
            else if (o->bounds[axis] > split)
            {
                RbtUnlink(*node, o);
                RbtAppend(right, o);
                ++rightCount;
            }
            o = next;
        }
        // Room for both was checked above, so the array keeps its block and these pointers hold.
        BoundsTreeNode* leftNode = nullptr;
        BoundsTreeNode* rightNode = nullptr;
        if (leftCount)
        {
            children.PushBack(left);
            leftNode = children.end() - 1;
            node->left = leftNode;
        }
        if (rightCount)
        {
            children.PushBack(right);
            rightNode = children.end() - 1;
            node->right = rightNode;
        }
        // A left child holding more than objectsPerLeaf is split first by recursion. The right
        // child continues in this loop, so recursion depth grows only along left branches.
        if (leftNode && leftCount > objectsPerLeaf && ChildRoom(r) >= 2)
            Split(r, leftNode);
        node = rightNode && rightCount > objectsPerLeaf ? rightNode : nullptr;
    }
}

void RoomBoundsTree::Clear()
{
    // Releases the slot arrays and each root's child storage, then resets both roots so counts and
    // validity start from zero. Insert can still grow the tree again from no slots.
    HeapAllocator::Free(objects);
    HeapAllocator::Free(keys);
    objects = nullptr;
    keys = nullptr;
    slotCount = 0;
    for (BoundsTreeRoot& root : roots)
    {
        if (root.children.Count())
            root.children.Erase(root.children.begin(), root.children.end() - 1);
        root.children.Reserve(0);
        root.Init();
    }
}
