// One-node operations of collision nodes: creation, state and count, flag words, position and motion.
#include "physics/collision/CollisionNode.h"

#include "kernel/services/qkLog.h"
#include "physics/collision/CollisionWorld.h"

#include <cmath>
#include <cstring>

namespace
{
// Bit patterns for the empty box, set through memcpy. They differ only in the sign bit, so the max
// is the negative of the min and each axis has min above max.
constexpr uint32_t kCnEmptyMinBits = 0x7EAAAAAA;
constexpr uint32_t kCnEmptyMaxBits = 0xFEAAAAAA;

// memcpy reinterprets the 32 bits as a float without breaking the aliasing rules.
float CnFromBits(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// p - (n . p) n for the plane's unit normal n.
Vec4 CnOntoPlane(const CollisionNodeHandle& node, const Vec4& p)
{
    // The first three floats of an attached plane are read as its normal; with no plane, the point
    // comes back unchanged apart from w, which is set to 1.
    const auto* plane = static_cast<const float*>(qCollisionNodeGetPlane(node));
    if (!plane)
        return {p.x, p.y, p.z, 1.0f};
    const float d = plane[0] * p.x + plane[1] * p.y + plane[2] * p.z;
    // With normal (0,1,0), the point (3,5,2) gives d = 5 and becomes (3,0,2).
    return {p.x - d * plane[0], p.y - d * plane[1], p.z - d * plane[2], 1.0f};
}

// A box the pool gave goes back; any other is left alone.
void CnReturnPoolBox(void* box)
{
    if (box)
        qHandlePoolFreePointer(&CollisionAABoxPool, box);
}
} // namespace

void qCollisionBoxMakeEmpty(CollisionBox* box)
{
    const float lo = CnFromBits(kCnEmptyMinBits);
    const float hi = CnFromBits(kCnEmptyMaxBits);
    box->min.x = box->min.y = box->min.z = lo;
    box->max.x = box->max.y = box->max.z = hi;
}

CollisionNodeHandle qCollisionNodeFromWord(uint32_t word)
{
    // The inverse of qCollisionNodeWord: the page is in the low 16 bits and the slot in the high
    // 16 bits.
    const uint16_t page = uint16_t(word & 0xFFFF);
    const uint16_t slot = uint16_t(word >> 16);
    const PoolPageTable& t = CollisionNodePool.table;
    // A page out of range, a slot past the page size, or a page without storage all give the
    // invalid handle.
    if (page >= t.count || slot >= CollisionNodePool.slotsPerPage || !t.pages[page].storage)
        return qCollisionNodeInvalid();
    return {page, slot, t.pages[page].storage};
}

int qCollisionNodeCreate(CollisionNodeHandle* node, uint32_t state, void* userData, CollisionBox* box,
                         const char* name, int line)
{
    (void)name;
    (void)line;
    // A valid handle means the node is re-initialised in place instead of taking a new slot.
    const bool reused = qCollisionNodeValid(*node);
    uint32_t keep = 0;
    uint32_t saved = 0;
    if (!reused)
    {
        if (!qHandlePoolAlloc(&CollisionNodePool, &node->page, &node->slot, &node->storage))
        {
            *node = qCollisionNodeInvalid();
            qkLog("qCollisionNodeCreate: the CollisionNode pool has no free slot\n");
            return 0;
        }
        qCollisionNodeField<void*>(*node, NodeAttachment) = nullptr;
    }
    else
    {
        // A node in use leaves its world and lists first, so no list keeps a stale link.
        if (CollisionWorld* w = qCollisionNodeWorld(*node))
            qCollisionNodeRemoveFromWorld(w, *node);
        const CollisionNodeHandle next = qCollisionNodeRef(*node, NodeNext);
        // A node whose next link is invalid or points to itself is in no ring, so there is nothing
        // to unlink.
        if (qCollisionNodeValid(next) && !qCollisionNodeSame(next, *node))
        {
            const CollisionNodeHandle prev = qCollisionNodeRef(*node, NodePrev);
            qCollisionNodeRef(prev, NodeNext) = next;
            qCollisionNodeRef(next, NodePrev) = prev;
        }
        state |= NodeStateReinitialised;
        // The child-list sentinel stays owned: dropping it would lose its slot.
        keep = qCollisionNodeState(*node) & NodeStateOwnsChildList;
        saved = qCollisionNodeField<uint32_t>(*node, NodeSavedChildList);
    }

    void* oldBox = reused ? qCollisionNodeGetBounds(*node) : nullptr;
    // When the state asks for a box and the caller gives none, the node's old box is emptied and
    // used again; clearing oldBox keeps it from being returned to the pool below.
    if (!box && oldBox && (state & (NodeStateBoundsFromChildren | NodeStateOwnBox)))
    {
        box = static_cast<CollisionBox*>(oldBox); // the node's own box serves again
        qCollisionBoxMakeEmpty(box);
        oldBox = nullptr;
    }
    else if (!box && (state & (NodeStateBoundsFromChildren | NodeStateOwnBox)))
    {
        void* taken = nullptr;
        // If the pool has no box, box stays null and the node carries none, because the box bit is
        // set only when a box exists.
        if (qHandlePoolAllocPointer(&CollisionAABoxPool, &taken))
        {
            box = static_cast<CollisionBox*>(taken);
            qCollisionBoxMakeEmpty(box);
        }
    }
    // An old box that is being replaced, or is no longer asked for, is detached and then returned
    // to the pool.
    if (oldBox && oldBox != box)
    {
        qCollisionNodeAttachBox(*node, nullptr);
        CnReturnPoolBox(oldBox);
    }
    if (box)
        state |= NodeStateBox;
    if (reused)
        qCollisionNodeAttachPlane(*node, nullptr);

    const CollisionNodeHandle none = qCollisionNodeInvalid();
    // Every hierarchy link is reset, so the node ends with no parent, children, siblings or linked
    // node.
    for (int a : {NodeParent, NodeChildList, NodeNext, NodePrev, NodeLinkedNode})
        qCollisionNodeRef(*node, a) = none;
    qCollisionNodeWorld(*node) = nullptr;
    qCollisionNodeContentCount(*node) = 0;
    qCollisionNodeUserData(*node) = userData;
    qCollisionNodeRadius(*node) = 0.0f;
    qCollisionNodeCategories(*node) = 0;
    qCollisionNodeExcludes(*node) = 0;
    // The saved child-list word survives only while the node still owns that sentinel; otherwise
    // it is cleared.
    qCollisionNodeField<uint32_t>(*node, NodeSavedChildList) = keep ? saved : 0;
    // Only the attachment bits count before the state is set below.
    qCollisionNodeState(*node) &= NodeStatePlane | NodeStateBox;
    if (box)
        qCollisionNodeAttachBox(*node, box);
    qCollisionNodePoint(*node, NodeMotion) = {0.0f, 0.0f, 0.0f, 0.0f};
    qCollisionNodePoint(*node, NodeStartPoint) = {0.0f, 0.0f, 0.0f, 1.0f};
    qCollisionNodePoint(*node, NodeEndPoint) = {0.0f, 0.0f, 0.0f, 1.0f};
    if (userData)
    {
        qCollisionNodeContentCount(*node) = 1;
        state |= NodeStateContent;
    }
    else
        state |= 0x10;
    // A full mask includes the dynamic bit, so the default flag words are also written; the world
    // was just cleared, so they go straight into the two words.
    qCollisionNodeSetState(*node, 0xFFFFFFFF, (state | NodeStateWordsFromChildren | keep) & ~NodeStatePlane);
    return 1;
}

void qCollisionNodeSetState(const CollisionNodeHandle& node, uint32_t mask, uint32_t values)
{
    // Only 0x3 of the categories and 0x51 of the excludes change. Because 0x10, the asleep bit,
    // lies in the 0x51 mask, the dynamic branch clears it from excludes and the static branch sets
    // it. Both choices read the words as they were before the change.
    if (mask & NodeStateDynamic)
    {
        const uint32_t categories = qCollisionNodeCategories(node);
        const uint32_t excludes = qCollisionNodeExcludes(node);
        uint32_t c, e;
        if (values & NodeStateDynamic)
        {
            c = NodeWordDynamic;
            e = (excludes & 0x40) ? 0x1u : 0u;
        }
        else
        {
            c = NodeWordStatic;
            // A static node whose categories already hold 0x1 gets 0x51 in its masked exclude
            // bits; one without it gets 0x11.
            e = (categories & 0x1) ? 0x51u : 0x11u;
        }
        if (qCollisionNodeWorld(node))
            qCollisionNodeSetFlags(node, 0x3, c, 0x51, e, false, false);
        else
            qCollisionNodeSetFlagWords(node, 0x3, c, 0x51, e);
    }
    uint32_t& state = qCollisionNodeState(node);
    // With mask 0x0F and values 0x05, the low four bits become 0101 and the bits above them are
    // kept.
    state = (values & mask) | (state & ~mask);
}

void qCollisionNodeSetCount(const CollisionNodeHandle& node, int32_t count)
{
    qCollisionNodeContentCount(node) = count;
    uint32_t& state = qCollisionNodeState(node);
    // A count of 0 or below clears both bits, a count of 1 sets only content, and 3 sets both.
    if (count <= 0)
        state &= ~(NodeStateContent | NodeStateSeveral);
    else if (count == 1)
        state = (state | NodeStateContent) & ~NodeStateSeveral;
    else
        state |= NodeStateContent | NodeStateSeveral;
}

void qCollisionNodeSetFlagWords(const CollisionNodeHandle& node, uint32_t mask0, uint32_t value0,
                                uint32_t mask1, uint32_t value1)
{
    uint32_t& c = qCollisionNodeCategories(node);
    uint32_t& e = qCollisionNodeExcludes(node);
    // Bits of a value outside its mask are ignored, so each word changes only where its mask is
    // set.
    c = (c & ~mask0) | (mask0 & value0);
    e = (e & ~mask1) | (mask1 & value1);
}

void qCollisionNodeSetFlags(const CollisionNodeHandle& node, uint32_t mask0, uint32_t value0, uint32_t mask1,
                            uint32_t value1, bool refreshParent, bool recurse)
{
    // Inside a world the change goes through the world's update, which can refresh the parent and
    // recurse; outside a world only the words are written.
    if (qCollisionNodeWorld(node))
        qCollisionNodeUpdateFlagsInWorld(node, mask0, value0, mask1, value1, refreshParent, recurse);
    else
        qCollisionNodeSetFlagWords(node, mask0, value0, mask1, value1);
}

void qCollisionNodeSetPosition(const CollisionNodeHandle& node, const Vec4& point)
{
    const Vec4 p = CnOntoPlane(node, point);
    qCollisionNodePoint(node, NodeStartPoint) = p;
    qCollisionNodePoint(node, NodeEndPoint) = p;
    // A zero motion together with the cleared moving bit leaves the node at rest at the projected
    // point.
    qCollisionNodePoint(node, NodeMotion) = {0.0f, 0.0f, 0.0f, 0.0f};
    qCollisionNodeState(node) &= ~NodeStateMoving;
}

void qCollisionNodeSetMotion(const CollisionNodeHandle& node, const Vec4& position, const Vec4& motion,
                             float length)
{
    // The w of the motion holds its length, and lengths below 0.0002 count as not moving.
    qCollisionNodePoint(node, NodeMotion) = {motion.x, motion.y, motion.z, length};
    if (length >= 0.0002f)
        qCollisionNodeState(node) |= NodeStateMoving;
    else
        qCollisionNodeState(node) &= ~NodeStateMoving;
    const Vec4 p = CnOntoPlane(node, position);
    qCollisionNodePoint(node, NodeStartPoint) = p;
    // The end point is the projected start plus the motion, and the motion itself is not
    // projected.
    qCollisionNodePoint(node, NodeEndPoint) = {p.x + motion.x, p.y + motion.y, p.z + motion.z, 1.0f};
}

CollisionNodeHandle qCollisionNodeGetChildListHandle(const CollisionNodeHandle& node)
{
    if (!(qCollisionNodeState(node) & NodeStateOwnsChildList))
        return qCollisionNodeInvalid();
    // The sentinel comes back only when the node owns it and its saved word still names a page
    // with storage.
    return qCollisionNodeFromWord(qCollisionNodeField<uint32_t>(node, NodeSavedChildList));
}

bool qCollisionNodesMayPair(const CollisionNodeHandle& a, const CollisionNodeHandle& b)
{
    // The rule is symmetric: if a excludes 0x2 and b's categories hold 0x2, the pair is refused
    // whichever node is asked first.
    return (qCollisionNodeExcludes(a) & qCollisionNodeCategories(b)) == 0 &&
           (qCollisionNodeExcludes(b) & qCollisionNodeCategories(a)) == 0;
}
