// The attachment pass of 10,000 attached nodes against a plain loop of the same matrix products.
#include <benchmark/benchmark.h>

#include <vector>

#include "app/ConfigStore.h"
#include "kernel/qmMatrix.h"
#include "world/AttachmentStore.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/NodeMotion.h"
#include "world/Transform.h"
#include "world/WorldFile.h"
#include "world/WorldNodePools.h"

namespace
{

// The number of pairs: each pair is a target and a rider, 20,000 nodes in all.
constexpr int kAttached = 10000;

struct AttachedWorld
{
    // Setup runs in this order: config store, node pools, the world with its code sector, an
    // attachment store sized for every rider, then the node pairs. Each rider's attachment is
    // resolved once here, before any timed pass.
    AttachedWorld()
    {
        ConfigStore::Create();
        WorldNodePoolsInit(200, 128, 0, 1, 0);
        world = new CFMode_World();
        world->CreateCodeSectors(1);
        AddAttachmentStore(&world->fileState.attachmentStores, kAttached);
        Offset.Init(0, nullptr, nullptr);
        Offset.position = {0, 1, 0, 1};
        Offset.SetRotationEuler(0.1f, 0.2f, 0.3f);
        for (int i = 0; i < kAttached; ++i)
        {
            CFWorldNode* target = Node(float(i));
            CFWorldNode* rider = Node(0.0f);
            rider->AttachToNode(target, 0, 0x7, &Offset, false);
            rider->ResolveAttachment();
            targets.push_back(target);
            riders.push_back(rider);
        }
    }
    // Teardown runs in reverse: riders are detached while the world still exists, the pools are
    // shut down after the world is deleted, and the config store goes last.
    ~AttachedWorld()
    {
        for (CFWorldNode* r : riders)
            r->Detach();
        delete world;
        WorldNodePoolsShutdown();
        ConfigStore::Destroy();
    }
    // Creates an enabled, visible node with a pooled transform at (x, 0, 0) and a yaw of x*0.01,
    // linked into the main sector. Target i gets x = i, and every rider gets x = 0.
    CFWorldNode* Node(float x)
    {
        CFWorldNode* n = CFWorldNode::Create(false);
        Transform* t = TakePooledTransform();
        t->position = {x, 0, 0, 1};
        t->SetRotationEuler(0.0f, x * 0.01f, 0.0f);
        n->CommittedTransform() = t;
        n->StateFlags() = NODE_STATE_ENABLED | NODE_STATE_VISIBLE;
        n->LinkAsSibling(world->mainSector, nullptr);
        return n;
    }
    CFMode_World* world = nullptr;
    // Every rider is attached with this one transform, so all attachments share the same relative
    // offset: position (0, 1, 0) and Euler angles 0.1, 0.2, 0.3.
    Transform Offset;
    std::vector<CFWorldNode*> targets;
    std::vector<CFWorldNode*> riders;
};

void BM_AttachmentStoreUpdateAll(benchmark::State& state)
{
    // Made per run: the other world benchmarks re-create the node pools this world's nodes live in.
    AttachedWorld w;
    for (auto _ : state)
    {
        // The stamp is advanced before each pass, as a frame would advance it, so each iteration
        // runs as its own frame.
        AdvanceAttachmentFrameStamp();
        w.world->fileState.attachmentStores->UpdateAll();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kAttached);
}
BENCHMARK(BM_AttachmentStoreUpdateAll);

void BM_PlainMatrixProducts(benchmark::State& state)
{
    // Made per run: the other world benchmarks re-create the node pools this world's nodes live in.
    AttachedWorld w;
    for (auto _ : state)
    {
        for (int i = 0; i < kAttached; ++i)
        {
            Matrix44 relative, target, m;
            // The relative matrix is rebuilt from `Offset` for each node, as well as the target's.
            w.Offset.GetMatrix(relative);
            w.targets[size_t(i)]->CommittedTransform()->GetMatrix(target);
            // Rider = target × relative, with the product written back into the rider's committed
            // transform.
            qmMatMultiply(m, target, relative);
            w.riders[size_t(i)]->CommittedTransform()->SetMatrix(m);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kAttached);
}
BENCHMARK(BM_PlainMatrixProducts);

} // namespace
