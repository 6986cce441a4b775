// The split of a compound node: candidates along the longest axis, sorted by position and cut into runs,
// each run re-linked under a new group node; groups still holding more than the limit are split again.
#include "physics/collision/CollisionSplit.h"

#include "kernel/services/qkLog.h"
#include "physics/collision/CollisionWorld.h"

#include <algorithm>
#include <vector>

namespace
{
// Axis 0 reads x, 1 reads y, and any other value reads z.
float CsAxisOf(const Vec4& v, int axis)
{
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

// The node's attached box, or its sphere's.
CollisionBox CsBoxOf(const CollisionNodeHandle& n)
{
    if (const auto* b = static_cast<const CollisionBox*>(qCollisionNodeGetBounds(n)))
        return *b;
    const Vec4& c = qCollisionNodePoint(n, NodeStartPoint);
    const float r = qCollisionNodeRadius(n);
    // Box of the bounding sphere: centre (1, 2, 3) with radius 1 gives min (0, 1, 2) and max (2,
    // 3, 4), with w set to 1.
    return {{c.x - r, c.y - r, c.z - r, 1.0f}, {c.x + r, c.y + r, c.z + r, 1.0f}};
}

std::vector<CollisionNodeHandle> CsChildren(const CollisionNodeHandle& node)
{
    std::vector<CollisionNodeHandle> out;
    // No child-list sentinel means no children. Otherwise the list is read from the entry after
    // the sentinel until it comes back round or meets an invalid handle.
    const CollisionNodeHandle s = qCollisionNodeRef(node, NodeChildList);
    if (!qCollisionNodeValid(s))
        return out;
    for (CollisionNodeHandle c = qCollisionNodeRef(s, NodeNext); qCollisionNodeValid(c) && !qCollisionNodeSame(c, s);
         c = qCollisionNodeRef(c, NodeNext))
        out.push_back(c);
    return out;
}

// One handle array is shared by every level of the recursion. used only grows, so groups made at
// deeper levels take the slots after those of the first level.
struct CsSupply
{
    CollisionNodeHandle* handles;
    int capacity;
    int used;
};

bool CsMarked(const std::vector<uint32_t>& marks, const CollisionNodeHandle& n)
{
    return std::find(marks.begin(), marks.end(), qCollisionNodeWord(n)) != marks.end();
}

// Splits one compound, then recurses into the groups it made, down to depth 32. The whole
// recursion draws from one supply.
void CsSplit(CollisionWorld* w, const CollisionNodeHandle& compound, int limit, CsSupply& supply, int depth)
{
    const std::vector<CollisionNodeHandle> children = CsChildren(compound);
    if (int(children.size()) <= limit || depth > 32)
        return;
    // The words of the children before the split. Afterwards, the children without a mark are the
    // groups just made, and only those are split again.
    std::vector<uint32_t> marks;
    for (const CollisionNodeHandle& c : children)
        marks.push_back(qCollisionNodeWord(c));
    const CollisionBox box = CsBoxOf(compound);
    const int axis = qCollisionSplitAxis(box);
    // Half the compound's extent on the split axis. A child wider than this, such as one 6 wide in
    // a compound from 0 to 10, is no candidate and stays directly under the compound.
    const float half = (CsAxisOf(box.max, axis) - CsAxisOf(box.min, axis)) * 0.5f;
    std::vector<CollisionNodeHandle> candidates;
    for (const CollisionNodeHandle& c : children)
    {
        const CollisionBox b = CsBoxOf(c);
        if (CsAxisOf(b.max, axis) - CsAxisOf(b.min, axis) <= half)
            candidates.push_back(c);
    }
    const int n = int(candidates.size());
    // Returning here also skips the recursion, so nothing is made at this level or below.
    if (n <= 3 || limit >= n)
        return;
    const int groups = qCollisionSplitGroupCount(n, limit);
    // Candidates are ordered by their start point on the axis. The sort is stable, so candidates
    // at the same position keep their list order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [axis](const CollisionNodeHandle& a, const CollisionNodeHandle& b)
                     {
                         return CsAxisOf(qCollisionNodePoint(a, NodeStartPoint), axis) <
                                CsAxisOf(qCollisionNodePoint(b, NodeStartPoint), axis);
                     });
    for (int g = 0; g < groups; ++g)
    {
        // When the handles run out, the remaining runs stay under the compound.
        if (supply.used >= supply.capacity)
        {
            qkLog("qCollisionNodeSplit: out of group handles; the rest stay under the compound\n");
            break;
        }
        CollisionNodeHandle& group = supply.handles[supply.used];
        // A failed creation leaves the handle slot unused and stops further groups at this level.
        if (!qCollisionNodeCreate(&group, CollisionSplitGroupState, nullptr, nullptr, "CollisionSplit", 0))
            break;
        supply.used += 1;
        // The group joins the compound without a refresh; qCollisionNodeSplit refreshes the tree
        // once at the end.
        qCollisionNodeAddToWorld(w, group, compound, false);
        // With n = 10 and groups = 3, the starts are 0, 3 and 6, and the last run ends at n. That
        // gives runs of 3, 3 and 4.
        const int from = qCollisionSplitRunStart(n, groups, g);
        const int to = g + 1 < groups ? qCollisionSplitRunStart(n, groups, g + 1) : n;
        for (int i = from; i < to; ++i)
            qCollisionNodeSetParent(candidates[size_t(i)], group, true);
    }
    for (const CollisionNodeHandle& c : CsChildren(compound))
        if (!CsMarked(marks, c) && qCollisionNodeValid(qCollisionNodeRef(c, NodeChildList)))
            CsSplit(w, c, limit, supply, depth + 1);
}
} // namespace

int qCollisionSplitAxis(const CollisionBox& box)
{
    const float ex = box.max.x - box.min.x, ey = box.max.y - box.min.y, ez = box.max.z - box.min.z;
    // Ties favour the later axis: extents 4, 4, 4 give z, while 4, 4, 2 give x.
    int axis = ex >= ey ? 0 : 1;
    const float longest = axis == 0 ? ex : ey;
    if (ez >= longest)
        axis = 2;
    return axis;
}

int qCollisionSplitGroupCount(int n, int limit)
{
    // For n = 10 and limit = 8, g falls from 8 to 4, since 3 * 3 = 9 is below 10, and 10 < 8 is
    // false, so the answer is 4. For n = 5 and limit = 4, g stops at 3, then 5 < 6 takes off (6 -
    // 5 + 1) / 2 = 1, giving 2.
    int g = limit;
    while (g > 1 && (g - 1) * (g - 1) >= n)
        g -= 1;
    if (n < 2 * g)
        g -= (2 * g - n + 1) / 2;
    return g < 1 ? 1 : g;
}

int qCollisionSplitRunStart(int n, int groups, int w)
{
    if (w <= 0 || groups <= 0)
        return 0;
    // The 64-bit product keeps n * w from overflowing. n = 10 with groups = 4 gives starts 0, 2, 5
    // and 7; the result never exceeds n - 1.
    const int at = int((int64_t(n) * w) / groups);
    return at < n - 1 ? at : n - 1;
}

int qCollisionNodeChildCount(const CollisionNodeHandle& node)
{
    return int(CsChildren(node).size());
}

int qCollisionNodeSplit(CollisionWorld* w, const CollisionNodeHandle& compound, int limit,
                        CollisionNodeHandle* handles, int capacity)
{
    // Every rejected call answers 0 and changes nothing; the compound must belong to the given
    // world.
    if (!w || limit <= 1 || !handles || capacity <= 0 || !qCollisionNodeValid(compound) ||
        qCollisionNodeWorld(compound) != w)
        return 0;
    CsSupply supply = {handles, capacity, 0};
    CsSplit(w, compound, limit, supply, 0);
    // This runs only when a group was made. RefreshChildrenFirst computes the new groups' bounds
    // and words before the compound's own, and RefreshClimb carries the change up through its
    // ancestors.
    if (supply.used)
        qCollisionNodeRefresh(w, compound, RefreshBounds | RefreshWords | RefreshClimb | RefreshChildrenFirst);
    return supply.used;
}
