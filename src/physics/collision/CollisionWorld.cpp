// The node hierarchy of a collision world: creation and destruction of the world, linking, removal,
// re-ordering by sleep, the refresh of bounds and flag words, and node destruction.
#include "physics/collision/CollisionWorld.h"

#include "kernel/qkMemory.h"
#include "kernel/services/qkLog.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// The handle written wherever a link is cleared. Given as a parent it means the top level, as in
// qCollisionWorldCreate.
const CollisionNodeHandle kCwNone = {0xFFFF, 0xFFFF, nullptr};

// A reference into the node's handle array, so assigning to it rewrites the link in place.
CollisionNodeHandle& CwRef(const CollisionNodeHandle& n, int array)
{
    return qCollisionNodeRef(n, array);
}

// A sentinel heading an empty circular list.
void CwMakeSelfList(const CollisionNodeHandle& s)
{
    CwRef(s, NodeNext) = s;
    CwRef(s, NodePrev) = s;
}

// Splices the node out of its circular list; its own links stay.
void CwSplice(const CollisionNodeHandle& n)
{
    // The node's own links still point at its old neighbours. Code that tests NodeNext afterwards,
    // as qCollisionNodeAddToWorld does, still sees a valid link until an insert or a clear
    // overwrites it.
    const CollisionNodeHandle next = CwRef(n, NodeNext);
    const CollisionNodeHandle prev = CwRef(n, NodePrev);
    CwRef(prev, NodeNext) = next;
    CwRef(next, NodePrev) = prev;
}

// at is taken by value because CwInsertBefore passes a reference to at's NodePrev, which the
// assignment to next's NodePrev rewrites.
void CwInsertAfter(const CollisionNodeHandle at,
                   const CollisionNodeHandle n) // copies: the links change below
{
    const CollisionNodeHandle next = CwRef(at, NodeNext);
    CwRef(n, NodePrev) = at;
    CwRef(n, NodeNext) = next;
    CwRef(next, NodePrev) = n;
    CwRef(at, NodeNext) = n;
}

void CwInsertBefore(const CollisionNodeHandle at, const CollisionNodeHandle n)
{
    CwInsertAfter(CwRef(at, NodePrev), n);
}

// Awake nodes right after the sentinel, asleep ones right before it.
void CwInsertBySleep(const CollisionNodeHandle& sentinel, const CollisionNodeHandle& n)
{
    // Asleep nodes therefore gather at the tail of every list and awake ones at the head.
    if (qCollisionNodeAsleep(n))
        CwInsertBefore(sentinel, n);
    else
        CwInsertAfter(sentinel, n);
}

void CwAddToAncestors(const CollisionNodeHandle& from, int32_t delta)
{
    // Adds delta to from itself and to each ancestor up to the top. An invalid from changes
    // nothing.
    if (delta == 0)
        return;
    for (CollisionNodeHandle a = from; qCollisionNodeValid(a); a = CwRef(a, NodeParent))
        qCollisionNodeSetCount(a, qCollisionNodeContentCount(a) + delta);
}

CollisionBox CwSphereBox(const CollisionNodeHandle& n)
{
    const Vec4& c = qCollisionNodePoint(n, NodeStartPoint);
    const float r = qCollisionNodeRadius(n);
    return {{c.x - r, c.y - r, c.z - r, 1.0f}, {c.x + r, c.y + r, c.z + r, 1.0f}};
}

// The child's attached box, or its sphere's box.
CollisionBox CwChildBox(const CollisionNodeHandle& n)
{
    if (const auto* b = static_cast<const CollisionBox*>(qCollisionNodeGetBounds(n)))
        return *b;
    return CwSphereBox(n);
}

void CwCopyXYZ(Vec4& to, const Vec4& from)
{
    to.x = from.x;
    to.y = from.y;
    to.z = from.z;
}

void CwChildWords(const CollisionNodeHandle& n, const CollisionNodeHandle& sentinel)
{
    // A parent's words are the AND over its content children: a bit stays set only when every such
    // child has it. With no content child, both words stay all ones.
    uint32_t categories = 0xFFFFFFFF, excludes = 0xFFFFFFFF;
    for (CollisionNodeHandle c = CwRef(sentinel, NodeNext); !qCollisionNodeSame(c, sentinel);
         c = CwRef(c, NodeNext))
    {
        if (!(qCollisionNodeState(c) & NodeStateContent))
            continue;
        categories &= qCollisionNodeCategories(c);
        excludes &= qCollisionNodeExcludes(c);
    }
    qCollisionNodeSetFlags(n, 0xFFFFFFFF, categories, 0xFFFFFFFF, excludes, false, false);
}

void CwChildBounds(CollisionWorld* w, const CollisionNodeHandle& n, const CollisionNodeHandle& sentinel)
{
    CollisionBox scratch;
    // A node without an attached box still gets its centre and radius from the union, computed
    // into scratch.
    auto* target = static_cast<CollisionBox*>(qCollisionNodeGetBounds(n));
    if (!target)
        target = &scratch;
    bool started = false;
    Vec4 lo = {}, hi = {};
    for (CollisionNodeHandle c = CwRef(sentinel, NodeNext); !qCollisionNodeSame(c, sentinel);
         c = CwRef(c, NodeNext))
    {
        if (!(qCollisionNodeState(c) & NodeStateContent))
            continue;
        const bool hasBox = qCollisionNodeGetBounds(c) != nullptr;
        // Children without a box whose radius marks them unbounded would stretch the union without
        // limit, so they are left out.
        if (!hasBox && qCollisionNodeRadius(c) == CollisionUnboundedRadius)
            continue;
        const CollisionBox b = CwChildBox(c);
        if (!started)
        {
            lo = b.min;
            hi = b.max;
            started = true;
            continue;
        }
        lo.x = std::min(lo.x, b.min.x);
        lo.y = std::min(lo.y, b.min.y);
        lo.z = std::min(lo.z, b.min.z);
        hi.x = std::max(hi.x, b.max.x);
        hi.y = std::max(hi.y, b.max.y);
        hi.z = std::max(hi.z, b.max.z);
    }
    if (!started)
        return; // only unbounded children: nothing to enclose
    // Swept children widen the union by their motion on one side per axis. A positive component
    // raises the max; otherwise the min moves. A child with max.x 2 and motion.x 3 lifts hi.x to
    // at least 5.
    if (!(w->options & CollisionWorldNoMotionExtent))
        for (CollisionNodeHandle c = CwRef(sentinel, NodeNext); !qCollisionNodeSame(c, sentinel);
             c = CwRef(c, NodeNext))
        {
            const uint32_t s = qCollisionNodeState(c);
            if (!(s & NodeStateContent) || !(s & NodeStateSwept))
                continue;
            const CollisionBox b = CwChildBox(c);
            const Vec4& m = qCollisionNodePoint(c, NodeMotion);
            const float motion[3] = {m.x, m.y, m.z};
            const float cmin[3] = {b.min.x, b.min.y, b.min.z};
            const float cmax[3] = {b.max.x, b.max.y, b.max.z};
            float* l[3] = {&lo.x, &lo.y, &lo.z};
            float* h[3] = {&hi.x, &hi.y, &hi.z};
            for (int i = 0; i < 3; ++i)
            {
                if (motion[i] > 0.0f)
                    *h[i] = std::max(*h[i], cmax[i] + motion[i]);
                else
                    *l[i] = std::min(*l[i], cmin[i] + motion[i]);
            }
        }
    CwCopyXYZ(target->min, lo);
    CwCopyXYZ(target->max, hi);
    // The radius is sqrt(3) times the largest half extent, which gives a sphere about the centre
    // that holds the whole box. Half extents 1, 2, 3 give about 5.196, above the half diagonal of
    // about 3.742.
    const float hx = (hi.x - lo.x) * 0.5f, hy = (hi.y - lo.y) * 0.5f, hz = (hi.z - lo.z) * 0.5f;
    qCollisionNodeSetPosition(n, {lo.x + hx, lo.y + hy, lo.z + hz, 1.0f});
    qCollisionNodeRadius(n) = 1.7320508f * std::max(hx, std::max(hy, hz));
}

// The node leaves every link of the world; its counts and child-list sentinel stay.
void CwLetGo(void*, const CollisionNodeHandle& n, void*)
{
    // Clearing the world pointer means a later qCollisionNodeDestroyNode by the node's owner does
    // not try to take it out of this world.
    qCollisionNodeWorld(n) = nullptr;
    CwRef(n, NodeParent) = kCwNone;
    CwRef(n, NodeChildList) = kCwNone;
    CwRef(n, NodeNext) = kCwNone;
    CwRef(n, NodePrev) = kCwNone;
}

// With the world and list links cleared first, qCollisionNodeDestroyNode skips both the removal
// from the world and the splice.
void CwReleaseNode(CollisionNodeHandle* node)
{
    if (qCollisionNodeValid(*node))
    {
        // Own nodes are sentinels or the never-colliding node: no world, no list worth keeping.
        qCollisionNodeWorld(*node) = nullptr;
        CwRef(*node, NodeNext) = kCwNone;
        CwRef(*node, NodePrev) = kCwNone;
        qCollisionNodeDestroyNode(node, "CollisionWorld", 0);
    }
}
} // namespace

CollisionWorld* qCollisionWorldCreate(CollisionWorld* w, uint32_t options, const AllocDesc* desc)
{
    // allocated tells qCollisionWorldDestroy whether to free the record; a caller's record is only
    // zeroed.
    uint32_t allocated = 0;
    if (!w)
    {
        w = static_cast<CollisionWorld*>(qkAllocate(sizeof(CollisionWorld),
                                                    desc ? desc : qkAllocDesc(QK_AD_COLLISION), QK_KIND_RAW,
                                                    alignof(CollisionWorld), "CollisionWorld", 0));
        if (!w)
            return nullptr;
        allocated = 1;
    }
    std::memset(static_cast<void*>(w), 0, sizeof *w);
    // All four handles start invalid, so qCollisionWorldDestroy on a half-built world releases
    // only the nodes already made.
    w->topLevel = w->reservedParent = w->detached = w->neverColliding = kCwNone;
    w->allocated = allocated;
    if (!qCollisionNodeCreate(&w->topLevel, 0, nullptr, nullptr, "CollisionWorld", 0))
    {
        qCollisionWorldDestroy(w);
        return nullptr;
    }
    CwMakeSelfList(w->topLevel);
    // The top-level list must exist before this node, since the node is added there.
    if (!qCollisionNodeCreate(&w->neverColliding, 0x84, nullptr, nullptr, "CollisionWorld", 0))
    {
        qCollisionWorldDestroy(w);
        return nullptr;
    }
    // With NodeStateWordsFromChildren cleared, refreshes leave the words that are set next
    // unchanged.
    qCollisionNodeState(w->neverColliding) &= ~NodeStateWordsFromChildren;
    qCollisionNodeSetFlagWords(w->neverColliding, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
    qCollisionNodeAddToWorld(w, w->neverColliding, kCwNone, true);
    w->options = options;
    if (!qCollisionNodeCreate(&w->detached, 0, nullptr, nullptr, "CollisionWorld", 0))
    {
        qCollisionWorldDestroy(w);
        return nullptr;
    }
    CwMakeSelfList(w->detached);
    return w;
}

void qCollisionWorldDestroy(CollisionWorld* w)
{
    if (!w)
        return;
    // The world leaves the deferral queue first, so a later flush does not refresh a record being
    // torn down.
    qCollisionUnqueueWorld(w);
    // Every node under the top level and in the detached list is let go, children before parents.
    if (qCollisionNodeValid(w->topLevel))
        qCollisionNodeWalk(nullptr, w->topLevel, CwLetGo, nullptr);
    if (qCollisionNodeValid(w->detached))
        qCollisionNodeWalk(nullptr, w->detached, CwLetGo, nullptr);
    CwReleaseNode(&w->neverColliding);
    CwReleaseNode(&w->topLevel);
    CwReleaseNode(&w->detached);
    w->nodeCount = 0;
    if (w->allocated)
        qkFree(w);
}

// An invalid parent puts the node at the top level with no parent, no count change and no refresh.
void qCollisionNodeLink(CollisionWorld* w, const CollisionNodeHandle& n, const CollisionNodeHandle& p,
                        bool refresh, bool addCounts)
{
    if (!qCollisionNodeValid(p))
    {
        CwInsertBySleep(w->topLevel, n);
        CwRef(n, NodeParent) = kCwNone;
        return;
    }
    // Read before the counts are added, to tell a parent gaining its first content apart from one
    // being extended.
    const bool wasEmpty = qCollisionNodeContentCount(p) == 0;
    // A parent without a child list gets its saved sentinel back, or a new one. The new sentinel's
    // word is stored in NodeSavedChildList and the parent owns it; qCollisionNodeDestroyNode
    // destroys it with the parent.
    if (!qCollisionNodeValid(CwRef(p, NodeChildList)))
    {
        CollisionNodeHandle s = qCollisionNodeGetChildListHandle(p);
        if (!qCollisionNodeValid(s))
        {
            s = kCwNone;
            if (!qCollisionNodeCreate(&s, 0, nullptr, nullptr, "CollisionNodeLink", 0))
            {
                qkLog("qCollisionNodeLink: no child list for the parent; the node stays unlinked\n");
                return;
            }
            qCollisionNodeField<uint32_t>(p, NodeSavedChildList) = qCollisionNodeWord(s);
            qCollisionNodeState(p) |= NodeStateOwnsChildList;
        }
        CwRef(p, NodeChildList) = s;
        CwMakeSelfList(s);
    }
    CwInsertBySleep(CwRef(p, NodeChildList), n);
    CwRef(n, NodeParent) = p;
    if (addCounts)
        CwAddToAncestors(p, qCollisionNodeContentCount(n));
    // A full refresh happens only when refresh is asked and deferral is off. Otherwise the world
    // is queued while deferring, and the parent is grown by the child at once.
    if (refresh && !qCollisionDeferralOn())
    {
        qCollisionNodeRefresh(w, p, RefreshBounds | RefreshWords | RefreshClimb);
        return;
    }
    if (qCollisionDeferralOn())
        qCollisionQueueWorld(w);
    // Quick extension of the parent by the new child.
    auto* pb = static_cast<CollisionBox*>(qCollisionNodeGetBounds(p));
    const auto* nb = static_cast<const CollisionBox*>(qCollisionNodeGetBounds(n));
    const Vec4& ns = qCollisionNodePoint(n, NodeStartPoint);
    // For the first content child, the parent takes the child's box, start point and radius as
    // they are.
    if (wasEmpty)
    {
        if (pb && nb)
        {
            CwCopyXYZ(pb->min, nb->min);
            CwCopyXYZ(pb->max, nb->max);
        }
        qCollisionNodePoint(p, NodeStartPoint) = ns;
        qCollisionNodeRadius(p) = qCollisionNodeRadius(n);
        return;
    }
    if (pb && nb)
    {
        pb->min.x = std::min(pb->min.x, nb->min.x);
        pb->min.y = std::min(pb->min.y, nb->min.y);
        pb->min.z = std::min(pb->min.z, nb->min.z);
        pb->max.x = std::max(pb->max.x, nb->max.x);
        pb->max.y = std::max(pb->max.y, nb->max.y);
        pb->max.z = std::max(pb->max.z, nb->max.z);
    }
    const Vec4& ps = qCollisionNodePoint(p, NodeStartPoint);
    const float dx = ns.x - ps.x, dy = ns.y - ps.y, dz = ns.z - ps.z;
    // The radius grows to reach the child's far side while the centre stays put. A parent at the
    // origin with radius 2 and a child at (3, 4, 0) with radius 1 give a reach of 6, so the radius
    // becomes 6.
    const float reach = std::sqrt(dx * dx + dy * dy + dz * dz) + qCollisionNodeRadius(n);
    qCollisionNodeRadius(p) = std::max(qCollisionNodeRadius(p), reach);
}

void qCollisionNodeUnlink(CollisionWorld* w, const CollisionNodeHandle& n, bool refresh, bool fixCounts)
{
    const CollisionNodeHandle p = CwRef(n, NodeParent);
    // Only the lone child of a list has next and prev both on the sentinel; clearing the parent's
    // link marks it childless.
    if (qCollisionNodeValid(p) && qCollisionNodeSame(CwRef(n, NodeNext), CwRef(n, NodePrev)))
        CwRef(p, NodeChildList) = kCwNone; // the sentinel stays for the next child
    CwSplice(n);
    // Counts come off from the old parent upward, before any refresh reads them.
    if (fixCounts)
        CwAddToAncestors(p, -qCollisionNodeContentCount(n));
    if (refresh && qCollisionNodeValid(p))
        qCollisionNodeRefresh(w, p, RefreshBounds | RefreshWords | RefreshClimb);
}

void qCollisionNodeAddToWorld(CollisionWorld* w, const CollisionNodeHandle& n, const CollisionNodeHandle& p,
                              bool refresh)
{
    if (!w || !qCollisionNodeValid(n))
        return;
    if (qCollisionNodeWorld(n))
    {
        qkLog("qCollisionNodeAddToWorld: the node is in a world already\n");
        return;
    }
    // A valid next link means the node sits in the detached list from an earlier removal.
    if (qCollisionNodeValid(CwRef(n, NodeNext)))
        CwSplice(n); // out of the detached list
    qCollisionNodeWorld(n) = w;
    w->nodeCount += 1;
    qCollisionNodeLink(w, n, p, refresh, true);
    // The node enters without children; a later link under it installs a sentinel again.
    CwRef(n, NodeChildList) = kCwNone;
}

void qCollisionNodeRemoveFromWorld(CollisionWorld* w, const CollisionNodeHandle& n)
{
    if (!w || qCollisionNodeWorld(n) != w)
        return;
    const CollisionNodeHandle p = CwRef(n, NodeParent);
    // Each pass moves the first child to this node's parent, and unlinking the last child clears
    // the child-list link, which ends the loop. Ancestor counts already include the children, so
    // only this node's own count falls.
    while (qCollisionNodeValid(CwRef(n, NodeChildList)))
    {
        const CollisionNodeHandle c = CwRef(CwRef(n, NodeChildList), NodeNext);
        qCollisionNodeUnlink(w, c, false, false);
        qCollisionNodeLink(w, c, p, false, false);
        qCollisionNodeSetCount(n, qCollisionNodeContentCount(n) - qCollisionNodeContentCount(c));
    }
    // The node leaves with its remaining count, which comes off its parent and ancestors, and the
    // parent is refreshed.
    qCollisionNodeUnlink(w, n, true, true);
    // Detached nodes and the never-colliding node's children may still name this node; those
    // references are cleared.
    for (CollisionNodeHandle d = CwRef(w->detached, NodeNext); !qCollisionNodeSame(d, w->detached);
         d = CwRef(d, NodeNext))
        if (qCollisionNodeSame(CwRef(d, NodeParent), n))
            CwRef(d, NodeParent) = kCwNone;
    const CollisionNodeHandle never = CwRef(w->neverColliding, NodeChildList);
    if (qCollisionNodeValid(never))
        for (CollisionNodeHandle c = CwRef(never, NodeNext); !qCollisionNodeSame(c, never);
             c = CwRef(c, NodeNext))
            if (qCollisionNodeSame(CwRef(c, NodeLinkedNode), n))
                CwRef(c, NodeLinkedNode) = kCwNone;
    CwRef(n, NodeChildList) = kCwNone;
    CwInsertAfter(w->detached, n);
    qCollisionNodeWorld(n) = nullptr;
    w->nodeCount -= 1;
}

void qCollisionNodeSetParent(const CollisionNodeHandle& n, const CollisionNodeHandle& p, bool refresh)
{
    // Nodes outside any world are ignored. The old parent loses the node's count and the new one
    // gains it, each refreshed when asked.
    CollisionWorld* w = qCollisionNodeWorld(n);
    if (!w)
        return;
    qCollisionNodeUnlink(w, n, refresh, true);
    qCollisionNodeLink(w, n, p, refresh, true);
}

void qCollisionNodeUpdateFlagsInWorld(const CollisionNodeHandle& n, uint32_t mask0, uint32_t value0,
                                      uint32_t mask1, uint32_t value1, bool refreshParent, bool recurse)
{
    const bool wasAsleep = qCollisionNodeAsleep(n);
    // The words change even for a node outside any world; only the re-ordering, refresh and
    // recursion need the world.
    qCollisionNodeSetFlagWords(n, mask0, value0, mask1, value1);
    CollisionWorld* w = qCollisionNodeWorld(n);
    if (!w)
        return;
    // A changed sleep bit re-links the node under the same parent so it moves to the other end of
    // its list; counts stay as they are.
    if (((mask0 | mask1) & NodeWordAsleep) && qCollisionNodeAsleep(n) != wasAsleep)
    {
        const CollisionNodeHandle p = CwRef(n, NodeParent);
        qCollisionNodeUnlink(w, n, false, false);
        qCollisionNodeLink(w, n, p, false, false);
    }
    const CollisionNodeHandle p = CwRef(n, NodeParent);
    if (refreshParent && qCollisionNodeValid(p))
        qCollisionNodeRefresh(w, p, RefreshWords | RefreshClimb);
    const CollisionNodeHandle s = CwRef(n, NodeChildList);
    if (recurse && qCollisionNodeValid(s))
        for (CollisionNodeHandle c = CwRef(s, NodeNext); !qCollisionNodeSame(c, s);)
        {
            const CollisionNodeHandle next = CwRef(c, NodeNext); // c may move to the back
            // Children get the same masks and values and recurse down the subtree, without
            // refreshing this node.
            qCollisionNodeSetFlags(c, mask0, value0, mask1, value1, false, true);
            c = next;
        }
}

void qCollisionNodeRefresh(CollisionWorld* w, const CollisionNodeHandle& start, uint32_t mode)
{
    CollisionNodeHandle n = start;
    for (;;)
    {
        // Checked on every step of the climb: while deferring, the world is queued and nothing is
        // recomputed.
        if (qCollisionDeferralOn())
        {
            qCollisionQueueWorld(w);
            return;
        }
        const CollisionNodeHandle s = CwRef(n, NodeChildList);
        // Children are refreshed first without climbing, so this node unions up-to-date boxes;
        // only the single chain climbs.
        if ((mode & RefreshChildrenFirst) && qCollisionNodeValid(s))
            for (CollisionNodeHandle c = CwRef(s, NodeNext); !qCollisionNodeSame(c, s);)
            {
                const CollisionNodeHandle next = CwRef(c, NodeNext);
                qCollisionNodeRefresh(w, c, mode & ~RefreshClimb);
                c = next;
            }
        const uint32_t state = qCollisionNodeState(n);
        const bool bounds = (mode & RefreshBounds) && (state & NodeStateBoundsFromChildren);
        const bool words = (mode & RefreshWords) && (state & NodeStateWordsFromChildren);
        // A node without content gets an empty box at the origin, radius 0 and fixed words.
        if (!(state & NodeStateContent))
        {
            if (bounds)
            {
                if (auto* b = static_cast<CollisionBox*>(qCollisionNodeGetBounds(n)))
                    b->min = b->max = {0.0f, 0.0f, 0.0f, 1.0f};
                qCollisionNodeRadius(n) = 0.0f;
            }
            if (words)
                qCollisionNodeSetFlags(n, 0xFFFFFFFF, 0x11, 0xFFFFFFFF, 0xFFFFFFFF, false, false);
        }
        else if (qCollisionNodeValid(s))
        {
            if (words)
                CwChildWords(n, s);
            if (bounds)
                CwChildBounds(w, n, s);
        }
        if (!(mode & RefreshClimb))
            return;
        const CollisionNodeHandle p = CwRef(n, NodeParent);
        // The climb stops at the top level or at a parent with no attached box.
        if (!qCollisionNodeValid(p) || !qCollisionNodeGetBounds(p))
            return;
        n = p;
        // Siblings met while climbing are not refreshed again.
        mode &= ~RefreshChildrenFirst;
    }
}

void qCollisionNodeDestroyNode(CollisionNodeHandle* node, const char* name, int line)
{
    if (!node || !qCollisionNodeValid(*node))
        return;
    const CollisionNodeHandle n = *node;
    // A node in a world first goes through the removal, which leaves it in the detached list; the
    // splice then takes it out of that list. A sentinel heading an empty list links to itself and
    // is not spliced.
    if (CollisionWorld* w = qCollisionNodeWorld(n))
        qCollisionNodeRemoveFromWorld(w, n);
    const CollisionNodeHandle next = CwRef(n, NodeNext);
    if (qCollisionNodeValid(next) && !qCollisionNodeSame(next, n))
        CwSplice(n);
    CwRef(n, NodeNext) = kCwNone;
    CwRef(n, NodePrev) = kCwNone;
    // The attached box goes back to CollisionAABoxPool and is detached from the node.
    if (void* box = qCollisionNodeGetBounds(n))
    {
        qHandlePoolFreePointer(&CollisionAABoxPool, box);
        qCollisionNodeAttachBox(n, nullptr);
    }
    CollisionNodeHandle sentinel = qCollisionNodeGetChildListHandle(n);
    if (qCollisionNodeValid(sentinel))
    {
        // An owned child-list sentinel is destroyed with the node, with the ownership bit cleared
        // first.
        qCollisionNodeState(n) &= ~NodeStateOwnsChildList;
        qCollisionNodeDestroyNode(&sentinel, name, line);
    }
    qCollisionNodeRelease(node);
}

void qCollisionNodeWalk(void* context, const CollisionNodeHandle& list, CollisionNodeVisitor visit,
                        void* user)
{
    // Walks in post-order: each node's children are walked before the node is visited. next is
    // read before the visit, so the visitor may clear the node's links. An invalid link ends the
    // walk.
    for (CollisionNodeHandle c = CwRef(list, NodeNext);
         qCollisionNodeValid(c) && !qCollisionNodeSame(c, list);)
    {
        const CollisionNodeHandle next = CwRef(c, NodeNext);
        const CollisionNodeHandle s = CwRef(c, NodeChildList);
        if (qCollisionNodeValid(s))
            qCollisionNodeWalk(context, s, visit, user);
        visit(context, c, user);
        c = next;
    }
}
