// The world's box query: a temporary node with the box walks the collision world and hands over the owners
// of the nodes it overlaps.
#include "physics/dynamics/qSimulationWorld.h"

#include "kernel/services/qkLog.h"
#include "physics/collision/CollisionWorld.h"

#include <cmath>

namespace
{
struct BqQuery
{
    SimulationWorld* world;
    CollisionNodeHandle node;
    const CollisionBox* box;
    void** results;
    int capacity;
    SimBoxVisitorFn visitor;
    void* value;
    int count;
    bool stopped;
};

// The node's box, or its sphere's; false for an unbounded node without a box (a plane).
bool BqBoxOf(const CollisionNodeHandle& n, CollisionBox* out)
{
    if (const auto* b = static_cast<const CollisionBox*>(qCollisionNodeGetBounds(n)))
    {
        *out = *b;
        return true;
    }
    const float r = qCollisionNodeRadius(n);
    if (r >= CollisionUnboundedRadius)
        return false;
    const Vec4& c = qCollisionNodePoint(n, NodeStartPoint);
    *out = {{c.x - r, c.y - r, c.z - r, 1.0f}, {c.x + r, c.y + r, c.z + r, 1.0f}};
    return true;
}

// Strict on every axis: touching boxes do not overlap.
bool BqOverlap(const CollisionBox& a, const CollisionBox& b)
{
    return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y &&
           a.min.z < b.max.z && b.min.z < a.max.z;
}

void BqTake(BqQuery& q, void* owner)
{
    if (q.results)
    {
        if (q.count >= q.capacity)
        {
            q.stopped = true;
            return;
        }
        q.results[q.count] = owner;
    }
    q.count += 1;
    if (q.visitor && !q.visitor(q.world, owner, q.box, q.value))
        q.stopped = true;
}

void BqWalkList(BqQuery& q, const CollisionNodeHandle& sentinel)
{
    const CollisionWorld* cw = q.world->collisionWorld;
    for (CollisionNodeHandle n = qCollisionNodeRef(sentinel, NodeNext);
         !q.stopped && qCollisionNodeValid(n) && !qCollisionNodeSame(n, sentinel);
         n = qCollisionNodeRef(n, NodeNext))
    {
        if (qCollisionNodeSame(n, cw->neverColliding) || !(qCollisionNodeState(n) & NodeStateContent))
            continue;
        // A group's words are the AND of its content: failing them, every node below fails too.
        if (!qCollisionNodesMayPair(q.node, n))
            continue;
        CollisionBox b;
        if (BqBoxOf(n, &b) && !BqOverlap(*q.box, b))
            continue;
        if (void* owner = qCollisionNodeUserData(n))
            BqTake(q, owner);
        const CollisionNodeHandle children = qCollisionNodeRef(n, NodeChildList);
        if (!q.stopped && qCollisionNodeValid(children))
            BqWalkList(q, children);
    }
}
} // namespace

int qSimulationBoxQuery(SimulationWorld* w, const CollisionBox& box, uint32_t group, uint32_t mask,
                        void** results, int capacity, SimBoxVisitorFn visitor, void* value)
{
    if (!w || !w->collisionWorld || (results && capacity <= 0))
        return 0;
    BqQuery q = {w, qCollisionNodeInvalid(), nullptr, results, capacity, visitor, value, 0, false};
    if (!qCollisionNodeCreate(&q.node, NodeStateDynamic | NodeStateOwnBox, nullptr, nullptr, "BoxQuery", 0))
        return 0;
    // A single enabled content node with the query's filter words.
    auto* own = static_cast<CollisionBox*>(qCollisionNodeGetBounds(q.node));
    CollisionBox local = box;
    if (own)
        *own = box;
    q.box = own ? own : &local;
    qCollisionNodeSetCount(q.node, 1);
    qCollisionNodeSetFlagWords(q.node, 0xFFFFFFFF, group | 0x80, 0xFFFFFFFF, mask);
    const float hx = (box.max.x - box.min.x) * 0.5f, hy = (box.max.y - box.min.y) * 0.5f,
                hz = (box.max.z - box.min.z) * 0.5f;
    qCollisionNodeRadius(q.node) = std::sqrt(hx * hx + hy * hy + hz * hz);
    qCollisionNodeSetPosition(q.node, {box.min.x + hx, box.min.y + hy, box.min.z + hz, 1.0f});
    BqWalkList(q, w->collisionWorld->topLevel);
    qCollisionNodeDestroyNode(&q.node, "BoxQuery", 0);
    return q.count;
}
