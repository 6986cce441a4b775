// The pair walk over 1,000 collision nodes kept in rings (32 groups under one top ring), with a pair step
// written here after the world's (sphere bounds test, then the children of group nodes), beside every-pair
// sphere tests of the same 1,000 spheres. Both sides meet each pair once, as the world's pair walk does
// (each node against those after it in its ring), and must count the same touching pairs.
#include "PhysicsBench.h"

#include "physics/collision/CollisionPools.h"
#include "physics/dynamics/SimWorldOps.h"
#include "physics/dynamics/qCollisionNode.h"

#include <cmath>
#include <vector>

namespace
{
constexpr int kGroups = 32;
constexpr int kPerGroup = 31; // 992 leaves, 32 group nodes and the heads: about 1,000 nodes

int gHits = 0;

bool Touch(const CollisionNodeHandle& a, const CollisionNodeHandle& b)
{
    const Vec4& pa = qCollisionNodeField<Vec4>(a, NodeEndPoint);
    const Vec4& pb = qCollisionNodeField<Vec4>(b, NodeEndPoint);
    const float r = qCollisionNodeField<float>(a, NodeRadius) + qCollisionNodeField<float>(b, NodeRadius);
    const float dx = pa.x - pb.x, dy = pa.y - pb.y, dz = pa.z - pb.z;
    return dx * dx + dy * dy + dz * dz <= r * r;
}

int PairStep(void* context, const CollisionNodeHandle* a, const CollisionNodeHandle* b, uint32_t fa,
             uint32_t fb, SimNodePairCallback callback, void* user);

// Each node of the ring after head against itself and against the nodes after it: every pair once.
int WalkRingOnce(void* context, const NodeLinkWord& head, SimNodePairCallback callback, void* user)
{
    const CollisionNodeHandle sentinel = qCollisionNodeFromLink(head);
    for (NodeLinkWord l = qCollisionNodeField<NodeLinkWord>(sentinel, NodeNext); l.handle != head.handle;)
    {
        const CollisionNodeHandle a = qCollisionNodeFromLink(l);
        const NodeLinkWord next = qCollisionNodeField<NodeLinkWord>(a, NodeNext);
        const uint32_t fa = qCollisionNodeField<uint32_t>(a, NodeState);
        if (PairStep(context, &a, &a, fa, fa, callback, user) == -1)
            return -1;
        if (next.handle != head.handle &&
            qCollisionNodeWalkPairs(context, l, NodeLinkNone, next, head.handle, callback, user) == -1)
            return -1;
        l = next;
    }
    return 0;
}

// The world's pair step in brief: the bounds test, the callback for nodes that are not groups, then a group's
// ring against the other node.
int PairStep(void* context, const CollisionNodeHandle* a, const CollisionNodeHandle* b, uint32_t fa,
             uint32_t fb, SimNodePairCallback callback, void* user)
{
    if (a->page == b->page && a->slot == b->slot)
    {
        if (!(fa & NodeGroup))
            return 1;
        // A group against itself: each child against the children after it.
        return WalkRingOnce(context, qCollisionNodeField<NodeLinkWord>(*a, NodeChildList), callback, user);
    }
    if (!Touch(*a, *b))
        return 0;
    if (!(fa & NodeGroup) && !(fb & NodeGroup))
    {
        ++gHits;
        return 1;
    }
    const CollisionNodeHandle* group = (fa & NodeGroup) ? a : b;
    const CollisionNodeHandle* other = (fa & NodeGroup) ? b : a;
    const NodeLinkWord head = qCollisionNodeField<NodeLinkWord>(*group, NodeChildList);
    const NodeLinkWord first = qCollisionNodeField<NodeLinkWord>(qCollisionNodeFromLink(head), NodeNext);
    return qCollisionNodeWalkPairs(context, first, head.handle, qCollisionNodeLink(*other), NodeLinkNone,
                                   callback, user);
}

struct Scene
{
    bool ok = false;
    std::vector<CollisionNodeHandle> all;
    std::vector<CollisionNodeHandle> leaves;
    CollisionNodeHandle topHead{};
    std::vector<Vec4> spheres; // x, y, z, radius

    CollisionNodeHandle Node(uint32_t flags, const Vec4& at, float radius)
    {
        CollisionNodeHandle n{};
        if (qHandlePoolAlloc(&CollisionNodePool, &n.page, &n.slot, &n.storage) != 1)
            return n;
        qCollisionNodeField<uint32_t>(n, NodeState) = flags;
        qCollisionNodeField<float>(n, NodeRadius) = radius;
        qCollisionNodeSetPlacement(n, at, {0, 0, 0, 1}, 0.0f);
        qCollisionNodeField<NodeLinkWord>(n, NodeChildList) = {NodeLinkNone, nullptr};
        all.push_back(n);
        return n;
    }
    static void Ring(const std::vector<CollisionNodeHandle>& ring)
    {
        for (size_t i = 0; i < ring.size(); ++i)
            qCollisionNodeField<NodeLinkWord>(ring[i], NodeNext) =
                qCollisionNodeLink(ring[(i + 1) % ring.size()]);
    }

    Scene()
    {
        if (qCollisionPoolsInit(128, 16, 1, 1, nullptr) != 1)
            return;
        std::vector<CollisionNodeHandle> top;
        topHead = Node(0, {0, 0, 0, 1}, 0.0f);
        top.push_back(topHead);
        for (int g = 0; g < kGroups; ++g)
        {
            // Groups on a grid of cells 10 apart; leaves of radius 0.5 scattered in a cell of 8.
            const Vec4 centre = {float(g % 8) * 10.0f, float(g / 8) * 10.0f, 0.0f, 1.0f};
            CollisionNodeHandle group = Node(NodeActive | NodeGroup, centre, 7.0f);
            top.push_back(group);
            std::vector<CollisionNodeHandle> ring;
            CollisionNodeHandle head = Node(0, centre, 0.0f);
            ring.push_back(head);
            for (int i = 0; i < kPerGroup; ++i)
            {
                const float a = float(i) * 2.4f, r = 0.5f + 3.5f * float(i) / kPerGroup;
                const Vec4 at = {centre.x + r * std::cos(a), centre.y + r * std::sin(a), 0.3f * float(i % 5),
                                 1.0f};
                CollisionNodeHandle leaf = Node(NodeActive, at, 0.5f);
                ring.push_back(leaf);
                leaves.push_back(leaf);
                spheres.push_back({at.x, at.y, at.z, 0.5f});
            }
            Ring(ring);
            qCollisionNodeField<NodeLinkWord>(group, NodeChildList) = qCollisionNodeLink(head);
        }
        Ring(top);
        for (const CollisionNodeHandle& n : all)
            if (!n.storage)
                return;
        ok = true;
    }
    ~Scene()
    {
        for (CollisionNodeHandle& n : all)
            if (n.storage)
                qCollisionNodeRelease(&n);
        qCollisionPoolsShutdown();
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // Every group against itself and against the groups after it in the top ring.
    int Walk() { return WalkRingOnce(nullptr, qCollisionNodeLink(topHead), nullptr, nullptr); }
};

void BM_NodeWalkPairs(benchmark::State& state)
{
    const SimWorldOps saved = SimWorldHooks;
    SimWorldHooks.collisionNodePairStep = PairStep;
    {
        Scene s;
        if (!s.ok)
        {
            state.SkipWithError("nodes could not be made");
            SimWorldHooks = saved;
            return;
        }
        for (auto _ : state)
        {
            gHits = 0;
            s.Walk();
            benchmark::DoNotOptimize(gHits);
        }
        state.counters["hits"] = gHits;
        state.counters["nodes"] = double(s.all.size());
    }
    SimWorldHooks = saved;
}
BENCHMARK(BM_NodeWalkPairs);

void BM_NodeAllPairsSpheres(benchmark::State& state)
{
    Scene s;
    if (!s.ok)
    {
        state.SkipWithError("nodes could not be made");
        return;
    }
    const std::vector<Vec4>& sp = s.spheres;
    int hits = 0;
    for (auto _ : state)
    {
        hits = 0;
        for (size_t i = 0; i < sp.size(); ++i)
            for (size_t j = i + 1; j < sp.size(); ++j)
            {
                const float dx = sp[i].x - sp[j].x, dy = sp[i].y - sp[j].y, dz = sp[i].z - sp[j].z;
                const float r = sp[i].w + sp[j].w;
                hits += dx * dx + dy * dy + dz * dz <= r * r ? 1 : 0;
            }
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = hits;
}
BENCHMARK(BM_NodeAllPairsSpheres);
} // namespace
