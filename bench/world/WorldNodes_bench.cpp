// A frame over 10,000 moving nodes: MovingTransform::Update then GetMatrix, reached through node
// handles and the node pages, beside the same maths over a plain vector of structs.
#include <benchmark/benchmark.h>

#include <vector>

#include "world/CFWorldNode.h"
#include "world/Transform.h"
#include "world/WorldNodePools.h"

namespace
{

// Count of nodes updated per timed iteration, and the multiplier for the items-processed figure at
// the end of each benchmark.
constexpr int kNodes = 10000;
constexpr float kDt = 1.0f / 60.0f;

// Both benchmarks call this with the same index, so node i starts from the same flags, motion and
// pose in either storage.
void Prepare(MovingTransform& m, Transform& t, int i)
{
    m.flags |= MOVING_OFFSET_SPIN | MOVING_NO_OFFSET;
    m.velocity = {float(i % 7), 1.0f, -0.5f, 1.0f};
    m.acceleration = {0.0f, -9.8f, 0.0f, 1.0f};
    m.spin = {0.0f, 0.0087f, 0.0f, 0.99996f};
    t.SetPosition({float(i), 0.0f, float(i % 13), 1.0f});
    t.SetScale(1.0f, 2.0f, 1.0f);
    t.SetRotationEulerYXZ(0.1f, float(i) * 0.01f, 0.0f);
}

void BM_NodeStorage(benchmark::State& state)
{
    // The pools must be set up before any node is created or any pooled transform is taken, and
    // they are shut down only after timing ends.
    WorldNodePoolsInit(100, 128, 0, 1, 0);
    std::vector<uint32_t> handles;
    handles.reserve(kNodes);
    for (int i = 0; i < kNodes; ++i)
    {
        CFWorldNode* n = CFWorldNode::Create(false);
        MovingTransform* m = TakePooledMovingTransform();
        Transform* t = TakePooledTransform();
        Prepare(*m, *t, i);
        // The pending slot must hold the MovingTransform, because the timed loop reads
        // pendingTransform back and static_casts it to that type.
        n->CommittedTransform() = t;
        n->PendingTransform() = m;
        handles.push_back(n->Handle());
    }
    // The page pool is looked up once here so the timed loop measures only the per-handle lookup.
    const NodePagePool& pages = GetNodePagePool();
    Matrix44 out;
    for (auto _ : state)
    {
        for (uint32_t h : handles)
        {
            // The low byte picks the page, the next byte the slot, and the top 16 bits hold the
            // serial; for example, handle 0x00070203 gives page 3, slot 2 and serial 7.
            const uint32_t page = h & 0xFF, slot = (h >> 8) & 0xFF;
            NodePage* d = pages.PageData(page);
            // A missing page or a serial mismatch marks a stale handle, which is skipped rather
            // than updated.
            if (!d || d->serial[slot] != uint16_t(h >> 16))
                continue;
            auto* mover = static_cast<MovingTransform*>(d->pendingTransform[slot]);
            Transform* t = d->transform[slot];
            mover->Update(kDt, t);
            t->GetMatrix(out);
            // Keeps the matrix write from being removed as dead, since out is overwritten for
            // every node.
            benchmark::DoNotOptimize(out);
        }
    }
    // Items are counted per node, so the per-item rate compares directly with BM_PlainVector.
    state.SetItemsProcessed(state.iterations() * kNodes);
    WorldNodePoolsShutdown();
}
BENCHMARK(BM_NodeStorage)->MinWarmUpTime(0.2);

struct PlainNode
{
    MovingTransform mover;
    Transform transform;
};

void BM_PlainVector(benchmark::State& state)
{
    // Mover and transform sit side by side in one contiguous array, with no handle decoding or
    // page lookup.
    std::vector<PlainNode> nodes(kNodes);
    for (int i = 0; i < kNodes; ++i)
        Prepare(nodes[size_t(i)].mover, nodes[size_t(i)].transform, i);
    Matrix44 out;
    for (auto _ : state)
    {
        for (PlainNode& n : nodes)
        {
            n.mover.Update(kDt, &n.transform);
            n.transform.GetMatrix(out);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_PlainVector)->MinWarmUpTime(0.2);

} // namespace
