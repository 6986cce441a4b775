// The running world's frame over 10,000 nodes in 3 sectors beside the world's own, each with one behaviour
// whose Update adds to a counter, beside plain loops; and the view preparation of those nodes, half in view,
// beside plain loops. The like-for-like plain rows (PlainNodeUpdateLoop, PlainPrepareForView) do the same
// work per node as the world: the flag tests, the per-node results and the draw-list output. The bare rows (a
// vector of behaviours, a sphere test) leave that work out and are kept as floors. The walk-only,
// batches-only and test-only rows split the world's rows into their parts; the visibility-pass row runs
// the preparation through the sectors' rings, as a frame does.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "app/ConfigStore.h"
#include "app/contexts/CFCamera.h"
#include "world/BehaviourBlock.h"
#include "world/BehaviourKinds.h"
#include "world/CFBehaviour.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/Sector.h"
#include "world/SectorPasses.h"
#include "world/Transform.h"
#include "world/ViewCulling.h"
#include "world/WorldDrawList.h"
#include "world/WorldNodePools.h"

namespace
{
constexpr int kNodes = 10000;
constexpr int kSectors = 4;     // code sectors, the first the world's own
constexpr int kNodeSectors = 3; // the others, which hold the nodes

uint64_t sCounter = 0;

class CountingBehaviour : public CFBehaviour
{
  public:
    explicit CountingBehaviour(CFWorldNode* n) : CFBehaviour(n, BK_USER) { phaseFlags = PHASE_UPDATE; }
    void Update() override { ++sCounter; }
};

// How the nodes are spread over the sectors. Grouped is how a loaded world has them: a world file holds
// each sector's node records after its sector record, so a sector's nodes take neighbouring slots.
// Interleaved deals them out in turn (node i to sector i mod 3), so a sector's nodes lie three slots apart.
enum class NodeLayout
{
    Grouped,
    Interleaved,
};

// The sector of node i in that layout.
size_t SectorOfNode(size_t i, NodeLayout layout)
{
    return layout == NodeLayout::Grouped ? i * kNodeSectors / kNodes : i % kNodeSectors;
}

// A world of kSectors code sectors, kNodes updatable, drawable nodes in the kNodeSectors beside the world's
// own; half stand before the camera.
struct FrameWorld
{
    explicit FrameWorld(NodeLayout layout = NodeLayout::Grouped)
    {
        ConfigStore::Create();
        WorldNodePoolsInit(100, 128, 0, 1, 0);
        world = new CFMode_World();
        world->maxVisibleNodes = 0xFFFF;
        world->CreateCodeSectors(kSectors);
        std::vector<Sector*> sectors;
        for (WorldSectorCell* c = world->sectorHead; c; c = c->next)
            if (c->sector != world->mainSector)
            {
                c->sector->flags |= SECTOR_RECORD_0x10;
                sectors.push_back(c->sector);
            }
        world->mainSector->flags |= SECTOR_RECORD_0x10;
        for (int i = 0; i < kNodes && sectors.size() == size_t(kNodeSectors); ++i)
        {
            CFWorldNode* n = CFWorldNode::Create(true);
            if (!n)
                break;
            n->FeatureFlags() = NODE_UPDATE | NODE_RENDER0 | NODE_VIEW_TESTED;
            n->StateFlags() = NODE_STATE_ENABLED | NODE_STATE_VISIBLE;
            n->GetDrawRecord(true);
            auto* t = new Transform();
            // Even nodes before the camera (looking down -z), odd ones behind it.
            t->SetPosition(
                {float(i % 100) - 50.0f, float(i / 100) - 50.0f, (i % 2) ? 500.0f : -500.0f, 1.0f});
            n->CommittedTransform() = t;
            n->data->radius[n->slot] = 1.0f;
            n->data->box[n->slot] = {{-1, -1, -1, 1}, {1, 1, 1, 1}};
            behaviours.push_back(std::make_unique<CountingBehaviour>(n));
            n->Behaviours().AddBehaviour(behaviours.back().get());
            n->LinkAsSibling(sectors[SectorOfNode(size_t(i), layout)], nullptr);
            nodes.push_back(n);
        }
        world->loadState = 4;
        camera.SetNearFar(1.0f, 10000.0f);
        BuildViewTestContext(&view, &camera, 0);
    }
    ~FrameWorld()
    {
        for (CFWorldNode* n : nodes)
            if (Transform*& t = n->CommittedTransform())
            {
                t->Release(0);
                t = nullptr;
            }
        delete world;
        behaviours.clear();
        WorldNodePoolsShutdown();
        ConfigStore::Destroy();
    }
    CFMode_World* world = nullptr;
    std::vector<std::unique_ptr<CountingBehaviour>> behaviours;
    std::vector<CFWorldNode*> nodes;
    CFCamera camera;
    ViewTestContext view;

    // False, the run marked, when the world came out short.
    bool Built(benchmark::State& state) const
    {
        if (int(nodes.size()) == kNodes)
            return true;
        state.SkipWithError("the world could not be built");
        return false;
    }
};

void RunningWorldUpdate(benchmark::State& state, NodeLayout layout)
{
    FrameWorld f(layout);
    if (!f.Built(state))
        return;
    sCounter = 0;
    for (auto _ : state)
        f.world->Update();
    if (sCounter != uint64_t(state.iterations()) * kNodes)
        state.SkipWithError("not every behaviour updated");
    state.SetItemsProcessed(state.iterations() * kNodes);
}
void BM_RunningWorldUpdate(benchmark::State& state)
{
    RunningWorldUpdate(state, NodeLayout::Grouped);
}
BENCHMARK(BM_RunningWorldUpdate)->MinWarmUpTime(0.2);

// The sectors' nodes dealt out in turn: each sector's walk reads every third slot of the node pages.
void BM_RunningWorldUpdateInterleaved(benchmark::State& state)
{
    RunningWorldUpdate(state, NodeLayout::Interleaved);
}
BENCHMARK(BM_RunningWorldUpdateInterleaved)->MinWarmUpTime(0.2);

// The same frame with the batches counted instead of run: what the frame costs besides the behaviours'
// dispatch (the sector walk, the activity test, the batching and the other passes).
uint64_t sBlocksBatched = 0;
void CountBatch(BehaviourBlock* const*, int32_t count)
{
    sBlocksBatched += uint64_t(count);
}

void BM_RunningWorldWalkOnly(benchmark::State& state)
{
    FrameWorld f;
    if (!f.Built(state))
        return;
    sBlocksBatched = 0;
    SetUpdateBatchRunner(CountBatch);
    for (auto _ : state)
        f.world->Update();
    SetUpdateBatchRunner(nullptr);
    if (sBlocksBatched != uint64_t(state.iterations()) * kNodes)
        state.SkipWithError("not every node was batched");
    state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_RunningWorldWalkOnly)->MinWarmUpTime(0.2);

// The other part: the frame's batches, recorded from one frame, run again as they were handed over,
// without the walk that made them.
std::vector<std::vector<BehaviourBlock*>> sRecordedBatches;
void RecordBatch(BehaviourBlock* const* blocks, int32_t count)
{
    sRecordedBatches.emplace_back(blocks, blocks + count);
}

void BM_RunningWorldBatchesOnly(benchmark::State& state)
{
    FrameWorld f;
    if (!f.Built(state))
        return;
    sRecordedBatches.clear();
    SetUpdateBatchRunner(RecordBatch);
    f.world->Update();
    SetUpdateBatchRunner(nullptr);
    const std::vector<std::vector<BehaviourBlock*>> batches = std::move(sRecordedBatches);
    sRecordedBatches.clear();
    sCounter = 0;
    for (auto _ : state)
        for (const std::vector<BehaviourBlock*>& b : batches)
            BehaviourBlock::RunUpdateBatch(b.data(), int32_t(b.size()));
    if (sCounter != uint64_t(state.iterations()) * kNodes)
        state.SkipWithError("not every behaviour updated");
    state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_RunningWorldBatchesOnly)->MinWarmUpTime(0.2);

void BM_PlainBehaviourLoop(benchmark::State& state)
{
    FrameWorld f;
    std::vector<CFBehaviour*> plain;
    for (auto& b : f.behaviours)
        plain.push_back(b.get());
    sCounter = 0;
    for (auto _ : state)
        for (CFBehaviour* b : plain)
            b->Update();
    benchmark::DoNotOptimize(sCounter);
    state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_PlainBehaviourLoop)->MinWarmUpTime(0.2);

// The same loop visiting the behaviours in the interleaved world's order (sector by sector, every third
// one), so that it reads memory as that world's walk must: the part of the gap the node order alone makes.
void BM_PlainBehaviourLoopSectorOrder(benchmark::State& state)
{
    FrameWorld f(NodeLayout::Interleaved);
    std::vector<CFBehaviour*> plain;
    for (int s = 0; s < kNodeSectors; ++s)
        for (size_t i = size_t(s); i < f.behaviours.size(); i += kNodeSectors)
            plain.push_back(f.behaviours[i].get());
    sCounter = 0;
    for (auto _ : state)
        for (CFBehaviour* b : plain)
            b->Update();
    benchmark::DoNotOptimize(sCounter);
    state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_PlainBehaviourLoopSectorOrder)->MinWarmUpTime(0.2);

// The plain loop doing the world's update work: sector by sector, each node's update and activity flags
// tested, then each behaviour of its list that asks for the update phase called. Nodes are plain structs
// in one array per sector, behaviours held inline; the same nodes and calls, in the same order, as the
// world's pass over the same layout.
struct PlainUpdateNode
{
    uint32_t features;
    uint32_t state;
    uint16_t phase[4];
    uint8_t count;
    CFBehaviour* behaviours[4];
};

void PlainNodeUpdateLoop(benchmark::State& state, NodeLayout layout)
{
    FrameWorld f(layout);
    std::vector<std::vector<PlainUpdateNode>> sectors(kNodeSectors);
    for (size_t i = 0; i < f.nodes.size(); ++i)
    {
        CFWorldNode* n = f.nodes[i];
        PlainUpdateNode p{n->FeatureFlags(), n->StateFlags(), {}, 0, {}};
        p.behaviours[0] = f.behaviours[i].get();
        p.phase[0] = p.behaviours[0]->phaseFlags;
        p.count = 1;
        sectors[SectorOfNode(i, layout)].push_back(p);
    }
    // The activity clauses and the dormant bit beside the enabled one, as the world tests them.
    constexpr uint32_t kTested =
        NODE_STATE_ENABLED | NODE_STATE_DORMANT | 0x20000 | 0x10000 | 0x8000 | 0x4000 | 0x2000 | 0x800;
    sCounter = 0;
    for (auto _ : state)
        for (const std::vector<PlainUpdateNode>& nodes : sectors)
            for (const PlainUpdateNode& n : nodes)
            {
                if (!(n.features & NODE_UPDATE) || (n.state & kTested) != NODE_STATE_ENABLED)
                    continue;
                for (int b = 0; b < n.count; ++b)
                    if (n.phase[b] & PHASE_UPDATE)
                        n.behaviours[b]->Update();
            }
    if (sCounter != uint64_t(state.iterations()) * kNodes)
        state.SkipWithError("not every behaviour updated");
    state.SetItemsProcessed(state.iterations() * kNodes);
}
void BM_PlainNodeUpdateLoop(benchmark::State& state)
{
    PlainNodeUpdateLoop(state, NodeLayout::Grouped);
}
BENCHMARK(BM_PlainNodeUpdateLoop)->MinWarmUpTime(0.2);

void BM_PlainNodeUpdateLoopInterleaved(benchmark::State& state)
{
    PlainNodeUpdateLoop(state, NodeLayout::Interleaved);
}
BENCHMARK(BM_PlainNodeUpdateLoopInterleaved)->MinWarmUpTime(0.2);

void BM_PrepareForView(benchmark::State& state)
{
    FrameWorld f;
    if (int(f.nodes.size()) != kNodes || f.view.range.planes != 6)
    {
        state.SkipWithError("the world or its view could not be built");
        return;
    }
    int drawn = 0;
    for (auto _ : state)
    {
        drawn = 0;
        ++f.world->visibilityFrame;
        for (CFWorldNode* n : f.nodes)
            drawn += NodePrepareForView(f.world, n, f.view) ? 1 : 0;
    }
    if (drawn != kNodes / 2)
        state.SkipWithError("half the nodes should be in view");
    state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_PrepareForView)->MinWarmUpTime(0.2);

// The world's visibility pass as a frame runs it: each sector's category rings followed and every visible
// node that draws prepared for the view.
void BM_CollectVisibleNodes(benchmark::State& state)
{
    FrameWorld f;
    std::vector<Sector*> sectors;
    for (WorldSectorCell* c = f.world->sectorHead; c; c = c->next)
        sectors.push_back(c->sector);
    for (auto _ : state)
    {
        ++f.world->visibilityFrame;
        for (Sector* s : sectors)
            CollectVisibleSectorNodes(f.world, s, &f.view);
    }
    int inView = 0;
    for (CFWorldNode* n : f.nodes)
        inView += (n->FeatureFlags() & NODE_IN_VIEW) ? 1 : 0;
    if (inView != kNodes / 2)
        state.SkipWithError("half the nodes should be in view");
    state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_CollectVisibleNodes)->MinWarmUpTime(0.2);

// The view test alone, without the draw-list hand-over: the part of the preparation the test takes.
void BM_NodeTestInView(benchmark::State& state)
{
    FrameWorld f;
    int inside = 0;
    for (auto _ : state)
    {
        inside = 0;
        for (CFWorldNode* n : f.nodes)
            inside += NodeTestInView(f.world, n, f.view) ? 1 : 0;
    }
    if (inside != kNodes / 2)
        state.SkipWithError("half the nodes should be in view");
    state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_NodeTestInView)->MinWarmUpTime(0.2);

struct PlainSphere
{
    Vec4 centre;
    float radius;
};

void BM_PlainSphereFrustum(benchmark::State& state)
{
    FrameWorld f;
    std::vector<PlainSphere> spheres;
    for (CFWorldNode* n : f.nodes)
        spheres.push_back({n->CommittedTransform()->position, 1.0f});
    const Vec4* planes = f.view.volume.planes;
    int inside = 0;
    for (auto _ : state)
    {
        inside = 0;
        for (const PlainSphere& s : spheres)
        {
            bool in = true;
            for (int p = 0; p < 6 && in; ++p)
                in = planes[p].x * s.centre.x + planes[p].y * s.centre.y + planes[p].z * s.centre.z -
                         planes[p].w >=
                     -s.radius;
            inside += in ? 1 : 0;
        }
        benchmark::DoNotOptimize(inside);
    }
    if (inside != kNodes / 2)
        state.SkipWithError("half the spheres should be in view");
    state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_PlainSphereFrustum)->MinWarmUpTime(0.2);

// The plain loop doing the preparation's work: each node's sphere (the nodes are unscaled) against the six
// planes with the three answers, the answer and the in-view bit written back to the node, and each node in
// view appended to a draw list. Nodes are plain structs in one array.
struct PlainViewNode
{
    Vec4 centre;
    float radius;
    uint32_t features;
    uint8_t cullResult;
    CFWorldNode* node;
};

void BM_PlainPrepareForView(benchmark::State& state)
{
    FrameWorld f;
    std::vector<PlainViewNode> nodes;
    for (CFWorldNode* n : f.nodes)
        nodes.push_back(
            {n->CommittedTransform()->position, n->data->radius[n->slot], n->FeatureFlags(), 0, n});
    const Vec4* planes = f.view.volume.planes;
    std::vector<DrawItem> drawList;
    drawList.reserve(nodes.size());
    for (auto _ : state)
    {
        drawList.clear();
        for (PlainViewNode& n : nodes)
        {
            int32_t result = VOLUME_INSIDE;
            for (int p = 0; p < 6; ++p)
            {
                const float d = planes[p].x * n.centre.x + planes[p].y * n.centre.y +
                                planes[p].z * n.centre.z - planes[p].w;
                if (d < -n.radius)
                {
                    result = VOLUME_OUTSIDE;
                    break;
                }
                if (d < n.radius)
                    result = VOLUME_CROSSING;
            }
            n.cullResult = uint8_t(result);
            if (result == VOLUME_OUTSIDE)
            {
                n.features &= ~NODE_IN_VIEW;
                continue;
            }
            n.features |= NODE_IN_VIEW;
            if (n.features & NODE_RENDER_ANY)
                drawList.push_back({0.0f, 0, n.node, DRAW_ITEM_LIVE});
        }
        benchmark::DoNotOptimize(drawList.data());
    }
    if (drawList.size() != size_t(kNodes / 2))
        state.SkipWithError("half the nodes should be in view");
    state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_PlainPrepareForView)->MinWarmUpTime(0.2);
} // namespace
