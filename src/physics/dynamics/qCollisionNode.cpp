// Collision-node operations: state and filter bits, bounds and placement, plane and ray tests, pair and ray
// walks over node rings.
#include "physics/dynamics/qCollisionNode.h"

#include "kernel/services/qkLog.h"
#include "physics/collision/CollisionRay.h"
#include "physics/dynamics/qSimVector.h"

#include <atomic>
#include <cstring>

namespace
{
// These return references into the node's own fields, so assigning through them writes the node
// directly.
uint32_t& Flags(const CollisionNodeHandle& n)
{
    return qCollisionNodeField<uint32_t>(n, NodeState);
}

uint32_t& Categories(const CollisionNodeHandle& n)
{
    return qCollisionNodeField<uint32_t>(n, NodeCategories);
}

uint32_t& Excludes(const CollisionNodeHandle& n)
{
    return qCollisionNodeField<uint32_t>(n, NodeExcludes);
}

// Repacks the node's stored next handle as a link word, the form the walks compare against their
// end handle.
NodeLinkWord NextLink(const CollisionNodeHandle& n)
{
    return qCollisionNodeLink(qCollisionNodeField<CollisionNodeHandle>(n, NodeNext));
}

bool Passive(const CollisionNodeHandle& n)
{
    return (Categories(n) & 0x10u) && (Excludes(n) & 0x10u);
}

// The plane of a node that carries one (null otherwise).
const float* PlaneOf(const CollisionNodeHandle& n)
{
    return (Flags(n) & NodeStatePlane) ? static_cast<const float*>(qCollisionNodeGetPlane(n)) : nullptr;
}

const ShapeBoxData* BoxOf(const CollisionNodeHandle& n)
{
    return (Flags(n) & NodeStateBox) ? static_cast<const ShapeBoxData*>(qCollisionNodeGetBounds(n)) : nullptr;
}

// Symmetric: either node's exclusions meeting the other's categories filters the pair. Categories
// 0x2 against exclusions 0x11 share no bit, so that direction passes.
bool Filtered(const CollisionNodeHandle& a, const CollisionNodeHandle& b)
{
    return (Excludes(b) & Categories(a)) || (Categories(b) & Excludes(a));
}
} // namespace

// Flags follow the count: 0 clears active and shared, 1 leaves only active, any other count
// (negatives too) sets both, but only when the stored count was below 2; going from 3 to 5 changes
// no flag, and an unchanged count returns before anything is written.
void qCollisionNodeSetState(const CollisionNodeHandle& node, int32_t count)
{
    int32_t& stored = qCollisionNodeField<int32_t>(node, NodeContentCount);
    if (count == stored)
        return;
    uint32_t& f = Flags(node);
    if (count == 0)
        f &= ~(NodeActive | NodeShared);
    else if (count == 1)
        f = (f | NodeActive) & ~NodeShared;
    else if (stored < 2)
        f |= NodeActive | NodeShared;
    stored = count;
}

void qCollisionNodeClearWorld(const CollisionNodeHandle& node)
{
    qCollisionNodeField<void*>(node, NodeWorld) = nullptr;
    // Empties the child list to a none link with null storage, which the ray walk treats as no
    // children.
    qCollisionNodeField<CollisionNodeHandle>(node, NodeChildList) = qCollisionNodeFromLink({NodeLinkNone, nullptr});
}

// Only bits 0x3 of the categories and 0x51 of the exclusions are rewritten. Bit 0x40 remembers a
// 0x1 exclusion while static: a dynamic node excluding 0x1 turned static gets 0x1|0x10|0x40, and
// turned back dynamic regains 0x1 because 0x40 was set.
void qCollisionNodeSetStateFlags(const CollisionNodeHandle& node, uint32_t mask, uint32_t value)
{
    if (mask & NodeDynamic)
    {
        uint32_t categories, exclusions;
        if (value & NodeDynamic)
        {
            categories = 0x2u;
            exclusions = (Excludes(node) & 0x40u) ? 0x1u : 0u; // the exclusion held while static comes back
        }
        else
        {
            categories = 0x1u;
            exclusions = 0x1u | 0x10u | ((Excludes(node) & 0x1u) ? 0x40u : 0u);
        }
        // A node in a world goes through qCollisionNodeUpdateFlags with the same masks and values;
        // a node outside one has its words edited in place.
        if (qCollisionNodeField<void*>(node, NodeWorld))
        {
            CollisionNodeHandle h = node;
            qCollisionNodeUpdateFlags(&h, 0x3u, categories, 0x51u, exclusions, 1, 1);
        }
        else
        {
            Categories(node) = (Categories(node) & ~0x3u) | categories;
            Excludes(node) = (Excludes(node) & ~0x51u) | exclusions;
        }
    }
    uint32_t& f = Flags(node);
    f = (f & ~mask) | (value & mask);
}

void qCollisionNodeSetBounds(const CollisionNodeHandle& node, float radius, void* box, void* plane)
{
    qCollisionNodeField<float>(node, NodeRadius) = radius;
    qCollisionNodeAttachBox(node, box);
    qCollisionNodeAttachPlane(node, plane);
}

void qCollisionNodeSetPlacement(const CollisionNodeHandle& node, const Vec4& p, const Vec4& d, float length)
{
    // Motion keeps the sweep direction in xyz and its length in w; lengths under 0.0002 do not
    // count as moving.
    qCollisionNodeField<Vec4>(node, NodeMotion) = {d.x, d.y, d.z, length};
    uint32_t& f = Flags(node);
    if (length >= 0.0002f)
        f |= NodeMoving;
    else
        f &= ~NodeMoving;
    Vec4& position = qCollisionNodeField<Vec4>(node, NodeStartPoint);
    // A plane node's position loses its component along the normal: p (0,5,0) with normal (0,1,0)
    // becomes (0,0,0). The plane's fourth word is not used here.
    if (const float* plane = PlaneOf(node))
    {
        const Vec4 n = {plane[0], plane[1], plane[2], 1.0f};
        const float s = qSimDot3(n, p);
        position.x = p.x - s * n.x;
        position.y = p.y - s * n.y;
        position.z = p.z - s * n.z;
    }
    else
        position = p;
    Vec4& end = qCollisionNodeField<Vec4>(node, NodeEndPoint);
    end.x = position.x + d.x;
    end.y = position.y + d.y;
    end.z = position.z + d.z;
}

int qCollisionNodeTestPlane(void*, uint32_t passFlags, const CollisionNodeHandle& a,
                            const CollisionNodeHandle& b)
{
    const float* plane = PlaneOf(b);
    if (!plane)
        return 0;
    const Vec4 n = {plane[0], plane[1], plane[2], 1.0f};
    const float w = plane[3];
    const float r = qCollisionNodeField<float>(a, NodeRadius);
    uint32_t& fa = Flags(a);
    uint32_t& fb = Flags(b);
    // Swept form, when a moving node allows it and passFlags does not forbid it: both nodes are
    // marked, and the test is start distance below r, or start plus motion along the normal below
    // r. With normal (0,1,0), w 0, r 1, start y 3 and motion y -2.5: 3 is not below 1, but 0.5 is,
    // so 1.
    if (!(passFlags & 0x2u) && (fa & NodeSweptTests) && (fa & NodeMoving))
    {
        fa |= NodeSweptMark;
        fb |= NodeSweptMark;
        const float s = qSimDot3(n, qCollisionNodeField<Vec4>(a, NodeStartPoint)) - w;
        if (s < r)
            return 1;
        return s + qSimDot3(n, qCollisionNodeField<Vec4>(a, NodeMotion)) < r ? 1 : 0;
    }
    // Otherwise the marks are cleared and only the end point is tested, first against the plane,
    // then against B's box if it has one.
    fa &= ~NodeSweptMark;
    fb &= ~NodeSweptMark;
    const Vec4& end = qCollisionNodeField<Vec4>(a, NodeEndPoint);
    if (qSimDot3(n, end) - w >= r)
        return 0;
    const ShapeBoxData* boxB = BoxOf(b);
    if (!boxB)
        return 1;
    if (const ShapeBoxData* boxA = BoxOf(a))
        return boxA->min.x <= boxB->max.x && boxA->max.x >= boxB->min.x && boxA->min.y <= boxB->max.y &&
                       boxA->max.y >= boxB->min.y && boxA->min.z <= boxB->max.z && boxA->max.z >= boxB->min.z
                   ? 1
                   : 0;
    // Without a box of its own, A is tested as the cube of half-side r around its end point.
    return end.x - r <= boxB->max.x && end.x + r >= boxB->min.x && end.y - r <= boxB->max.y &&
                   end.y + r >= boxB->min.y && end.z - r <= boxB->max.z && end.z + r >= boxB->min.z
               ? 1
               : 0;
}

int qCollisionNodeTestRay(const CollisionRay& ray, const CollisionNodeHandle& node)
{
    const Vec4& position = qCollisionNodeField<Vec4>(node, NodeStartPoint);
    // A ray starting on or in front of the plane through the node's position is rejected when its
    // approach along the normal, scaled by the direction's w, does not exceed its distance:
    // distance 2 and approach 1.5 give 0.
    if (const float* plane = PlaneOf(node))
    {
        const Vec4 n = {plane[0], plane[1], plane[2], 1.0f};
        const float d = qSimDot3(qSimSub3(ray.origin, position), n);
        if (d >= 0.0f)
        {
            const float e = -qSimDot3(n, ray.direction) * ray.direction.w;
            if (e <= d)
                return 0;
        }
        const ShapeBoxData* box = BoxOf(node);
        return box ? (qCollisionRayHitsBox(ray, *box) ? 1 : 0) : 1;
    }
    const ShapeBoxData* box = BoxOf(node);
    if (!box)
    {
        // The atomic exchange lets only the first caller, across threads, write the message.
        static std::atomic<bool> logged{false};
        if (!logged.exchange(true))
            qkLog("qCollisionNodeTestRay: a node with neither plane nor box is skipped\n");
        return 0;
    }
    if (!qCollisionRayHitsBox(ray, *box))
        return 0;
    const float r = qCollisionNodeField<float>(node, NodeRadius);
    // After the box test the ray must also pass within r of the node's position;
    // qCollisionRayNearPoint receives the squared radius.
    return qCollisionRayNearPoint(ray, position, r * r) ? 1 : 0;
}

int qCollisionNodeWalkPairs(void* context, const NodeLinkWord& startA, uint32_t endA,
                            const NodeLinkWord& startB, uint32_t endB, SimNodePairCallback callback,
                            void* user)
{
    // An end of 0xFFFFFFFF makes that side a single node instead of a ring; a start equal to A's
    // end is an empty ring, so nothing is walked.
    const bool ringA = endA != NodeLinkNone;
    const bool ringB = endB != NodeLinkNone;
    if (startA.handle == endA)
        return 0;
    // The installed pair step is called straight from here: the walk runs it for every pair it meets.
    auto step = [&](const CollisionNodeHandle& a, const CollisionNodeHandle& b)
    {
        // An installed hook replaces qCollisionNodePairStep for every pair, and a -1 from either
        // aborts the whole walk.
        if (const auto hook = SimWorldHooks.collisionNodePairStep)
            return hook(context, &a, &b, Flags(a), Flags(b), callback, user);
        return qCollisionNodePairStep(context, &a, &b, Flags(a), Flags(b), callback, user);
    };
    NodeLinkWord la = startA;
    while (la.handle != NodeLinkNone && la.storage)
    {
        const CollisionNodeHandle a = qCollisionNodeFromLink(la);
        const uint32_t fa = Flags(a);
        // The out-of-ring flags skip A only when A is walked as a ring.
        const bool skipA = !(fa & NodeActive) || (ringA && (fa & (NodeOutOfRing80 | NodeOutOfRing200)));
        if (!skipA)
        {
            const bool skipPassive = (fa & NodeSkipPassive) != 0;
            // When A carries bit 0x10 in either word, B's ring is walked only up to its first
            // passive node; with a single B this loop runs once.
            if ((Categories(a) | Excludes(a)) & 0x10u)
            {
                NodeLinkWord lb = startB;
                while (lb.handle != endB && lb.handle != NodeLinkNone && lb.storage)
                {
                    const CollisionNodeHandle b = qCollisionNodeFromLink(lb);
                    if (Passive(b))
                        break; // every later node of the ring is passive too
                    const uint32_t fb = Flags(b);
                    if ((fb & NodeActive) && !(ringB && (fb & (NodeOutOfRing80 | NodeOutOfRing200))) &&
                        !Filtered(a, b) && step(a, b) == -1)
                        return -1;
                    if (!ringB)
                        break;
                    lb = NextLink(b);
                }
            }
            else if (ringB)
            {
                NodeLinkWord lb = startB;
                while (lb.handle != endB && lb.handle != NodeLinkNone && lb.storage)
                {
                    const CollisionNodeHandle b = qCollisionNodeFromLink(lb);
                    const uint32_t fb = Flags(b);
                    // Here passive nodes are no stop: each is skipped only when A asks for it with
                    // NodeSkipPassive.
                    if ((fb & NodeActive) && !(fb & (NodeOutOfRing80 | NodeOutOfRing200)) &&
                        !Filtered(a, b) && !(skipPassive && Passive(b)) && step(a, b) == -1)
                        return -1;
                    lb = NextLink(b);
                }
            }
            else if (startB.handle != NodeLinkNone && startB.storage)
            {
                const CollisionNodeHandle b = qCollisionNodeFromLink(startB);
                if ((Flags(b) & NodeActive) && !Filtered(a, b) && !(skipPassive && Passive(b)) &&
                    step(a, b) == -1)
                    return -1;
            }
        }
        if (!ringA)
            break;
        la = NextLink(a);
        // Ring A ends when the next link comes back to its end handle.
        if (la.handle == endA)
            break;
    }
    return 0;
}

int qCollisionNodeWalkRay(void* context, const CollisionRay& query, const NodeLinkWord& start, uint32_t end,
                          NodeRayCallback callback, void* user)
{
    uint32_t words[2];
    // Word 0 holds the query's categories and word 1 its exclusions; each is checked against the
    // opposite word of the node.
    std::memcpy(words, &query.spare, sizeof words); // categories, exclusions
    int count = 0;
    NodeLinkWord l = start;
    while (l.handle != end && l.handle != NodeLinkNone && l.storage)
    {
        const CollisionNodeHandle n = qCollisionNodeFromLink(l);
        const uint32_t f = Flags(n);
        // The next link is read before the callback runs, so the walk goes on from it even if the
        // callback relinks this node.
        const NodeLinkWord next = NextLink(n);
        if ((f & NodeActive) && !(words[1] & Categories(n)) && !(Excludes(n) & words[0]) &&
            qCollisionNodeTestRay(query, n))
        {
            bool children = true;
            // Group nodes are never reported or counted themselves, but their children are still
            // searched.
            if (!(f & NodeGroup))
            {
                NodeLinkWord self = l;
                const int r = callback(context, &self, &query, user);
                if (r == -1)
                    return -1;
                if (r == 0)
                    children = false;
                else
                    ++count;
            }
            const NodeLinkWord head = qCollisionNodeLink(qCollisionNodeField<CollisionNodeHandle>(n, NodeChildList));
            // The child list head acts as the ring's end: the walk starts at the node after it,
            // stops on coming back to its handle, and its count is added to this one.
            if (children && head.handle != NodeLinkNone && head.storage)
            {
                const NodeLinkWord first = NextLink(qCollisionNodeFromLink(head));
                const int c = qCollisionNodeWalkRay(context, query, first, head.handle, callback, user);
                if (c == -1)
                    return -1;
                count += c;
            }
        }
        l = next;
    }
    return count;
}
