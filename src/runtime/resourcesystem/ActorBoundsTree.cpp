// Bounds tree: median-of-box splits over sphere centres, then a culling walk with a small explicit stack.
#include "runtime/resourcesystem/ActorBoundsTree.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int kLooseDepth = 10; // from here on only whole spheres leave the node
constexpr int kMaxDepth = 40;   // guards against degenerate inputs
constexpr int kMinSide = 3;     // a side with fewer records is not made
constexpr int kStackSize = 16;

// Widens the box to hold the whole sphere: centre minus and plus radius on each axis.
void Grow(float mn[3], float mx[3], const float s[4])
{
    for (int a = 0; a < 3; ++a)
    {
        mn[a] = std::min(mn[a], s[a] - s[3]);
        mx[a] = std::max(mx[a], s[a] + s[3]);
    }
}
} // namespace

int ActorPlaneSet::TestSphere(const float c[3], float radius) const
{
    // A centre more than radius behind any plane ends the test as outside; a plane within radius
    // only lowers the answer to intersect. At most eight planes are read, whatever count says.
    int result = CULL_INSIDE;
    for (uint32_t i = 0; i < count && i < 8; ++i)
    {
        const float* p = planes[i];
        float d = p[0] * c[0] + p[1] * c[1] + p[2] * c[2] + p[3];
        if (d < -radius)
            return CULL_OUTSIDE;
        if (d < radius)
            result = CULL_INTERSECT;
    }
    return result;
}

int ActorPlaneSet::TestBox(const float c[3], const float h[3]) const
{
    int result = CULL_INSIDE;
    for (uint32_t i = 0; i < count && i < 8; ++i)
    {
        const float* p = planes[i];
        float d = p[0] * c[0] + p[1] * c[1] + p[2] * c[2] + p[3];
        // r is the box's half extent projected on the plane normal, so the box is tested like a
        // sphere of that radius; e.g. normal (1,0,0) with half (2,3,4) gives r 2.
        float r = std::fabs(p[0]) * h[0] + std::fabs(p[1]) * h[1] + std::fabs(p[2]) * h[2];
        if (d < -r)
            return CULL_OUTSIDE;
        if (d < r)
            result = CULL_INTERSECT;
    }
    return result;
}

void ActorBoundsTree::Build(const float (*spheres)[4], uint32_t count)
{
    // Only the pointer is kept, and Cull reads the spheres through it, so the array must outlive
    // every Cull.
    m_spheres = spheres;
    m_nodes.clear();
    m_refs.clear();
    // With count 0 the root box stays inverted and the root holds no records and no children.
    float mn[3] = {BOUNDS_EMPTY, BOUNDS_EMPTY, BOUNDS_EMPTY};
    float mx[3] = {-BOUNDS_EMPTY, -BOUNDS_EMPTY, -BOUNDS_EMPTY};
    std::vector<uint32_t> all(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        all[i] = i;
        Grow(mn, mx, spheres[i]);
    }
    m_refs.reserve(count);
    BuildNode(all, mn, mx, 0);
}

uint32_t ActorBoundsTree::BuildNode(std::vector<uint32_t>& records, const float boxMin[3], const float boxMax[3],
                                    int depth)
{
    // The slot is taken before the children are built so this node keeps its index; it is written
    // at the end because the recursion grows m_nodes and may move any reference into it.
    const uint32_t index = uint32_t(m_nodes.size());
    m_nodes.emplace_back();
    ActorBoundsNode node;
    for (int a = 0; a < 3; ++a)
    {
        node.splitCentre[a] = (boxMin[a] + boxMax[a]) * 0.5f;
        node.splitHalf[a] = (boxMax[a] - boxMin[a]) * 0.5f;
    }
    // The split axis is the longest side of the split box; a tie keeps the lower axis.
    int axis = 0;
    for (int a = 1; a < 3; ++a)
        if (boxMax[a] - boxMin[a] > boxMax[axis] - boxMin[axis])
            axis = a;
    const float mid = node.splitCentre[axis];

    std::vector<uint32_t> own, lower, upper;
    if (depth < kMaxDepth)
        for (uint32_t r : records)
        {
            const float* s = m_spheres[r];
            // Before kLooseDepth a record goes by its centre alone, so its sphere may stick out of
            // the child box; a centre exactly on mid stays with the node. From there on only a
            // sphere wholly on one side leaves.
            if (depth < kLooseDepth)
                (s[axis] < mid ? lower : s[axis] > mid ? upper : own).push_back(r);
            else
                (s[axis] + s[3] < mid ? lower : s[axis] - s[3] > mid ? upper : own).push_back(r);
        }
    else
        own = records;
    // A side with fewer than three records folds back into own; e.g. 2 lower and 10 upper leaves
    // own two larger and only an upper child.
    if (lower.size() < size_t(kMinSide))
    {
        own.insert(own.end(), lower.begin(), lower.end());
        lower.clear();
    }
    if (upper.size() < size_t(kMinSide))
    {
        own.insert(own.end(), upper.begin(), upper.end());
        upper.clear();
    }

    float tmin[3] = {BOUNDS_EMPTY, BOUNDS_EMPTY, BOUNDS_EMPTY};
    float tmax[3] = {-BOUNDS_EMPTY, -BOUNDS_EMPTY, -BOUNDS_EMPTY};
    // The tight box covers every record of the subtree, not only own ones, since all of them are
    // still in records here.
    for (uint32_t r : records)
        Grow(tmin, tmax, m_spheres[r]);
    for (int a = 0; a < 3; ++a)
    {
        node.tightCentre[a] = (tmin[a] + tmax[a]) * 0.5f;
        node.tightHalf[a] = (tmax[a] - tmin[a]) * 0.5f;
    }
    // Own refs go in before the children build, and each child appends its own refs and then its
    // children's, so a node's whole subtree is one run of subtreeCount refs from first, which
    // AddRange relies on.
    node.first = uint32_t(m_refs.size());
    node.count = uint16_t(std::min<size_t>(own.size(), 0xffff));
    node.ownCount = uint32_t(own.size());
    node.subtreeCount = uint32_t(records.size());
    m_refs.insert(m_refs.end(), own.begin(), own.end());
    // The caller's list is freed before recursing, as the children only need lower and upper.
    records.clear();
    records.shrink_to_fit();

    // The children's split boxes are this node's split box cut at mid on the split axis.
    float lmax[3] = {boxMax[0], boxMax[1], boxMax[2]};
    float umin[3] = {boxMin[0], boxMin[1], boxMin[2]};
    lmax[axis] = mid;
    umin[axis] = mid;
    if (!lower.empty())
    {
        // The lower child is built next, so it always lands at index + 1; Walk finds it that way.
        node.flags |= BOUNDS_LOWER_FOLLOWS;
        BuildNode(lower, boxMin, lmax, depth + 1);
    }
    if (!upper.empty())
        node.upper = BuildNode(upper, umin, boxMax, depth + 1);
    m_nodes[index] = node;
    return index;
}

int ActorBoundsTree::Test(const ActorPlaneSet& view, const ActorPlaneSet* second, const float c[3],
                          const float h[3]) const
{
    int a = view.TestBox(c, h);
    if (a == CULL_OUTSIDE || !second)
        return a;
    int b = second->TestBox(c, h);
    if (b == CULL_OUTSIDE)
        return CULL_OUTSIDE;
    // Outside either set is outside; inside only when inside both, else intersect.
    return a == CULL_INSIDE && b == CULL_INSIDE ? CULL_INSIDE : CULL_INTERSECT;
}

void ActorBoundsTree::AddRange(uint32_t first, uint32_t count, bool (*accept)(uint32_t, void*), void* user,
                               std::vector<uint32_t>* out) const
{
    // The run is bounded by m_refs' size as well as by count.
    for (uint32_t i = first; i < first + count && i < m_refs.size(); ++i)
        if (!accept || accept(m_refs[i], user))
            out->push_back(m_refs[i]);
}

void ActorBoundsTree::Cull(const ActorPlaneSet& view, const ActorPlaneSet* second, const float camera[3],
                           bool (*accept)(uint32_t, void*), void* user, std::vector<uint32_t>* out) const
{
    // An empty tree or null out adds nothing; out is appended to, never cleared.
    if (!m_nodes.empty() && out)
        Walk(0, view, second, camera, accept, user, out);
}

void ActorBoundsTree::Walk(uint32_t start, const ActorPlaneSet& view, const ActorPlaneSet* second,
                           const float camera[3], bool (*accept)(uint32_t, void*), void* user,
                           std::vector<uint32_t>* out) const
{
    uint32_t stack[kStackSize];
    int top = 0;
    stack[top++] = start;
    auto push = [&](uint32_t n) {
        // When the 16 slots are full the node is walked at once by recursion into the same out, so
        // no node is dropped, only visited earlier.
        if (top < kStackSize)
            stack[top++] = n;
        else
            Walk(n, view, second, camera, accept, user, out);
    };
    while (top > 0)
    {
        const ActorBoundsNode& n = m_nodes[stack[--top]];
        int t = Test(view, second, n.splitCentre, n.splitHalf);
        if (t == CULL_OUTSIDE)
            continue;
        // The tighter box is tested only when the split box intersects and the node has children
        // or own records; a node with neither keeps the intersect answer and adds nothing.
        if (t == CULL_INTERSECT && (n.upper || (n.flags & BOUNDS_LOWER_FOLLOWS) || n.count))
            t = Test(view, second, n.tightCentre, n.tightHalf);
        if (t == CULL_OUTSIDE)
            continue;
        // A node wholly inside takes its whole subtree run with no sphere tests.
        if (t == CULL_INSIDE)
        {
            AddRange(n.first, n.subtreeCount, accept, user, out);
            continue;
        }
        // Only the node's own records are tested sphere by sphere here; its children are tested
        // when they are popped.
        for (uint32_t i = n.first; i < n.first + n.ownCount && i < m_refs.size(); ++i)
        {
            const float* s = m_spheres[m_refs[i]];
            if (view.TestSphere(s, s[3]) == CULL_OUTSIDE || (second && second->TestSphere(s, s[3]) == CULL_OUTSIDE))
                continue;
            if (!accept || accept(m_refs[i], user))
                out->push_back(m_refs[i]);
        }
        // The node's index is recovered from its address, which holds because m_nodes does not
        // change during a walk.
        const uint32_t self = uint32_t(&n - m_nodes.data());
        const bool hasLower = (n.flags & BOUNDS_LOWER_FOLLOWS) != 0;
        const uint32_t lower = self + 1;
        if (hasLower && n.upper)
        {
            // Squared distances from the camera to the split centres; e.g. camera at the origin,
            // lower at (1,0,0), upper at (3,0,0): upper is pushed first, so lower pops first.
            auto dist = [&](uint32_t k) {
                const float* c = m_nodes[k].splitCentre;
                float d = 0;
                for (int a = 0; a < 3; ++a)
                    d += (c[a] - camera[a]) * (c[a] - camera[a]);
                return d;
            };
            // The nearer child is walked first: it goes on the stack last.
            if (dist(lower) <= dist(n.upper))
                push(n.upper), push(lower);
            else
                push(lower), push(n.upper);
        }
        else if (hasLower)
            push(lower);
        else if (n.upper)
            push(n.upper);
    }
}
