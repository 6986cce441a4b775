// Bound node references turned into nodes and into a first-block behaviour, beside a plain loop that
// reads the same nodes from a handle-indexed pointer table.
#include <benchmark/benchmark.h>

#include <vector>

#include "registry/ParamValues.h"
#include "world/CFBehaviour.h"
#include "world/CFWorldNode.h"
#include "world/NodeReferences.h"
#include "world/WorldNodePools.h"

namespace
{

// A million references over a thousand nodes, so each node is referenced about a thousand times.
constexpr int kRefs = 1000000;
constexpr int kNodes = 1000;

// Shared by all four runs. Creation stops at the first node the pools cannot supply, and every
// node gets one behaviour of kind 5. `refs` and `handles` are filled in the same order, so every
// loop visits the same nodes in the same sequence.
struct Nodes
{
    std::vector<CFWorldNode*> nodes;
    std::vector<CFBehaviour*> behaviours;
    std::vector<NodeReference> refs;
    // The table has 65,536 entries, indexed by a handle's low 16 bits. The high 16 bits are
    // compared with the node's serial.
    std::vector<CFWorldNode*> table; // by pool and slot
    std::vector<uint32_t> handles;

    Nodes()
    {
        WorldNodePoolsInit(100, 128, 0, 1, 0);
        for (int i = 0; i < kNodes; ++i)
        {
            CFWorldNode* n = CFWorldNode::Create(false);
            if (!n)
                break;
            nodes.push_back(n);
            behaviours.push_back(new CFBehaviour(n, uint8_t(5)));
            n->Behaviours().AddBehaviour(behaviours.back());
        }
        table.assign(256 * 256, nullptr);
        refs.reserve(kRefs);
        handles.reserve(kRefs);
        // The loop stops at once when no node was created, leaving every vector empty.
        for (size_t i = 0; i < size_t(kRefs) && !nodes.empty(); ++i)
        {
            // The stride walks the nodes out of order. For example, i=1 picks node 7919 % 1000 =
            // 919 and i=2 picks node 838.
            CFWorldNode* n = nodes[(i * 7919) % nodes.size()];
            // The references are created already bound, carrying the node's name hash and handle.
            refs.push_back(NodeReference{n->NameHash(), 0, n->Handle(), 0, nullptr});
            handles.push_back(n->Handle());
            // A node's slot is written again every time it is picked, always with the same
            // pointer.
            table[(n->Handle() & 0xFFFF)] = n;
        }
    }
    // Behaviours are deleted before the pools shut down.
    ~Nodes()
    {
        for (CFBehaviour* b : behaviours)
            delete b;
        WorldNodePoolsShutdown();
    }
};

void BM_ResolveBound(benchmark::State& state)
{
    Nodes n;
    for (auto _ : state)
        for (NodeReference& r : n.refs)
            benchmark::DoNotOptimize(NodeReferenceResolve(&r, nullptr));
    state.SetItemsProcessed(state.iterations() * kRefs);
}
BENCHMARK(BM_ResolveBound)->Unit(benchmark::kMillisecond);

void BM_FindBehaviourFirstBlock(benchmark::State& state)
{
    Nodes n;
    for (auto _ : state)
        for (NodeReference& r : n.refs)
            benchmark::DoNotOptimize(NodeReferenceFindBehaviour(&r, 5, nullptr));
    state.SetItemsProcessed(state.iterations() * kRefs);
}
BENCHMARK(BM_FindBehaviourFirstBlock)->Unit(benchmark::kMillisecond);

// The alternative: a pointer table indexed by the handle, checked against the serial.
void BM_PointerTable(benchmark::State& state)
{
    Nodes n;
    for (auto _ : state)
        for (uint32_t h : n.handles)
        {
            CFWorldNode* node = n.table[h & 0xFFFF];
            // An empty slot or a serial that no longer matches yields null, so a handle whose slot
            // holds a different node is not taken for it.
            benchmark::DoNotOptimize(node && node->serial == uint16_t(h >> 16) ? node : nullptr);
        }
    state.SetItemsProcessed(state.iterations() * kRefs);
}
BENCHMARK(BM_PointerTable)->Unit(benchmark::kMillisecond);

// The alternative for behaviours: the same table, then the node's first block searched for the kind.
void BM_PointerTableFirstBlock(benchmark::State& state)
{
    Nodes n;
    for (auto _ : state)
        for (uint32_t h : n.handles)
        {
            CFWorldNode* node = n.table[h & 0xFFFF];
            CFBehaviour* found = nullptr;
            if (node && node->serial == uint16_t(h >> 16))
            {
                const BehaviourBlock& first = node->Behaviours();
                // Only the first block's four kinds are searched, and the search stops at the
                // first match.
                for (int i = 0; i < 4 && !found; ++i)
                    if (first.kinds[i] == 5)
                        found = first.behaviours[i];
            }
            benchmark::DoNotOptimize(found);
        }
    state.SetItemsProcessed(state.iterations() * kRefs);
}
BENCHMARK(BM_PointerTableFirstBlock)->Unit(benchmark::kMillisecond);

} // namespace
