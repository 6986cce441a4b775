// RunUpdate over 10,000 nodes of four behaviours, half of them with Update, node by node and in the
// world's batches, beside a plain loop over a vector of the same behaviours that tests each object's
// phase flags.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "world/CFBehaviour.h"
#include "world/BehaviourBlock.h"

namespace
{

constexpr int kNodes = 10000;
constexpr int kPerNode = 4;

class Counter : public CFBehaviour
{
  public:
    Counter() : CFBehaviour(nullptr, BK_USER) {}
    void Update() override { ++ticks; }
    uint32_t ticks = 0;
    uint8_t payload[240] = {}; // objects of a realistic size (a prop is larger still)
};

struct Scene
{
    std::vector<std::unique_ptr<Counter>> objects;
    std::vector<BehaviourBlock> blocks;
    std::vector<CFBehaviour*> flat;
    std::vector<BehaviourBlock*> nodes; // each node's first block, as a sector hands them over

    Scene()
    {
        // Allocated in one order, attached in another, so neither walk reads memory in sequence.
        objects.reserve(kNodes * kPerNode);
        for (int i = 0; i < kNodes * kPerNode; ++i)
            objects.push_back(std::make_unique<Counter>());
        std::vector<Counter*> order;
        for (auto& o : objects)
            order.push_back(o.get());
        std::mt19937 random(12345);
        std::shuffle(order.begin(), order.end(), random);
        blocks.resize(kNodes);
        for (int n = 0; n < kNodes; ++n)
        {
            blocks[size_t(n)].Init();
            for (int k = 0; k < kPerNode; ++k)
            {
                Counter* b = order[size_t(n * kPerNode + k)];
                if ((n * kPerNode + k) % 2 == 0)
                    b->phaseFlags = PHASE_UPDATE;
                blocks[size_t(n)].AddBehaviour(b);
                flat.push_back(b);
            }
            nodes.push_back(&blocks[size_t(n)]);
        }
    }
};

Scene& GetScene()
{
    static Scene scene;
    return scene;
}

// Arg 1: the rest of a frame has pushed the behaviours out of the caches (256 MB touched between
// iterations, outside the timing); arg 0: everything stays cached.
void EvictCaches(benchmark::State& state)
{
    if (state.range(0) == 0)
        return;
    state.PauseTiming();
    static std::vector<uint8_t> other(256u << 20, 1); // made outside the timing too
    uint32_t sum = 0;
    for (size_t i = 0; i < other.size(); i += 64)
        sum += other[i]++;
    benchmark::DoNotOptimize(sum);
    state.ResumeTiming();
}

// One untimed pass before the timing: the fixed-count rows cannot take a timed warm-up.
void WarmUp(Scene& scene)
{
    for (BehaviourBlock& block : scene.blocks)
        block.RunUpdate();
}

void BM_RunUpdate(benchmark::State& state)
{
    Scene& scene = GetScene();
    WarmUp(scene);
    for (auto _ : state)
    {
        EvictCaches(state);
        for (BehaviourBlock& block : scene.blocks)
            block.RunUpdate();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kNodes);
}

// The world's way: batches of up to 100 nodes, the next node's first flagged behaviour loading ahead.
void BM_RunUpdateBatch(benchmark::State& state)
{
    Scene& scene = GetScene();
    WarmUp(scene);
    for (auto _ : state)
    {
        EvictCaches(state);
        for (size_t at = 0; at < scene.nodes.size(); at += 100)
            BehaviourBlock::RunUpdateBatch(scene.nodes.data() + at,
                                           int32_t(std::min<size_t>(100, scene.nodes.size() - at)));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kNodes);
}

void BM_PlainVectorLoop(benchmark::State& state)
{
    Scene& scene = GetScene();
    WarmUp(scene);
    for (auto _ : state)
    {
        EvictCaches(state);
        for (CFBehaviour* b : scene.flat)
            if (b->phaseFlags & PHASE_UPDATE)
                b->Update();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kNodes);
}

} // namespace

// The evicting runs take a fixed count (each iteration sweeps the whole buffer outside the timing), so they
// warm up by the untimed pass; a timed warm-up cannot go with a fixed count.
BENCHMARK(BM_RunUpdate)->MinWarmUpTime(0.2)->Arg(0);
BENCHMARK(BM_RunUpdate)->Arg(1)->Iterations(200);
BENCHMARK(BM_RunUpdateBatch)->MinWarmUpTime(0.2)->Arg(0);
BENCHMARK(BM_RunUpdateBatch)->Arg(1)->Iterations(200);
BENCHMARK(BM_PlainVectorLoop)->MinWarmUpTime(0.2)->Arg(0);
BENCHMARK(BM_PlainVectorLoop)->Arg(1)->Iterations(200);
