// 100 graph instances of a one-clip graph on 64-bone actors, updated and output, against sampling the clip
// and writing the pose into the actors directly.
#include "actor/qActorAnimate.h"
#include "actor/qActorInstance.h"
#include "actor/qActorModel.h"
#include "actor/qActorNodes.h"
#include "animgraph/AnimActorPose.h"
#include "animgraph/AnimGraphInstance.h"
#include "animgraph/AnimGraphModule.h"
#include "animgraph/AnimPlayState.h"
#include "animgraph/CFPlaybackGraphNode.h"
#include "animgraph/AnimGraphImageBuilder.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkPackage.h"
#include "kernel/services/qkResourceTable.h"
#include "support/ActorImageBuilder.h"
#include "support/LoadedPackage.h"
#include "support/PackageBuilder.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
// With 64 bones the chain built below is 64 deep.
constexpr uint32_t kBones = 64;
constexpr int kInstances = 100;

// Builds a chain skeleton with one walk clip and returns the image bytes.
std::vector<uint8_t> BenchSkeleton()
{
    using B = ActorImageBuilder;
    B b(2);
    uint32_t parent = 0;
    std::vector<uint32_t> nodes;
    for (uint32_t i = 0; i < kBones; ++i)
    {
        const std::string name = "bone" + std::to_string(i);
        // Each new node becomes the parent of the next, so bones form a single chain.
        parent = b.AddNode(1, name.c_str(), i, parent);
        b.SetNodeFlags(parent, 0x1);
        b.SetRange(parent, B::Position, {0, 0, 0}, {0.5f, 0.5f, 0.5f});
        nodes.push_back(parent);
    }
    const uint32_t walk = b.AddAnim("walk", 0, 120, 0, kBones);
    for (uint32_t i = 0; i < kBones; ++i)
    {
        const uint32_t set = b.SetTracks(walk, i);
        // Three position keys per bone at frames 0, 60 and 120. The nine values are three xyz
        // triples: (0,0,0), (4,2,1) and (8,8,8).
        b.SetKeys(set, B::Position, {0, 60, 120}, {0, 0, 0, 4, 2, 1, 8, 8, 8});
    }
    return b.Build();
}

// Each benchmark builds its own world. The constructor registers handlers, loads the skeleton
// package, builds the graph and creates the actors; the destructor undoes this.
struct BenchWorld
{
    std::unique_ptr<LoadedPackage> package;
    ActorModel* model = nullptr;
    std::vector<uint8_t> graphBytes;
    std::unique_ptr<ActorDataResource> graph;
    std::vector<ActorInstance*> actors;

    BenchWorld()
    {
        RegisterAnimGraphModule();
        qkSetLanguage(1);
        qkSetResourceHeadless(false);
        qActorInstallHandlers();
        PackageBuilder builder(16);
        package = LoadPackageFromBytes(builder.Add(0xBE9C0001u, "ACTR", BenchSkeleton()).Build());
        // Returning early leaves model null, so Ready reports false.
        if (!package || package->status != QK_PAK_OK)
            return;
        qkProcessPackage(package->package, "PAKLOADED");
        // Looks up the record under the same id it was added with.
        model = qActorModelOfRecord(qkFindResource(0xBE9C0001u, QA_RES_ACTOR, 0));
        GraphImageBuilder g;
        const int entry = g.AddNode(1, "");
        GraphImageBuilder::Anim a;
        a.clip = "walk";
        g.Link(entry, g.AddAnim(2, a));
        // graphBytes stays a member for as long as the world exists.
        graphBytes = g.Build();
        graph.reset(
            qFixupAnimGraphImage(graphBytes.data(), static_cast<uint32_t>(graphBytes.size()), 0xBE9C0002u));
        // No actors are created when the model did not load.
        for (int i = 0; model && i < kInstances; ++i)
            actors.push_back(qActorCreate(nullptr, model, 1, 0, 0, 0));
    }
    ~BenchWorld()
    {
        // Actors are destroyed before the package records they were created from are released.
        for (ActorInstance* a : actors)
            if (a)
                qActorDestroy(a);
        QkPackage* p = package ? package->package : nullptr;
        for (uint32_t i = 0; p && p->slots && i < p->entryCount; ++i)
            if (QkResourceRecord* r = p->slots[i])
            {
                // The slot is cleared before its record is released.
                p->slots[i] = nullptr;
                qkReleaseResource(r);
                qkReleaseResourceImage(r);
            }
    }
    // Of the actors, only the last one is checked for null, together with the count.
    bool Ready() const { return model && graph && actors.size() == kInstances && actors.back(); }
};

void BM_GraphInstancesUpdateAndOutput(benchmark::State& state)
{
    BenchWorld world;
    if (!world.Ready())
    {
        state.SkipWithError("actor or graph did not load");
        return;
    }
    std::vector<std::unique_ptr<AnimGraphInstance>> instances;
    // Each instance receives a pointer to its own element. The vector is sized once here and never
    // grows, so those pointers stay valid.
    std::vector<uint32_t> flags(kInstances, 0);
    for (int i = 0; i < kInstances; ++i)
    {
        instances.push_back(std::make_unique<AnimGraphInstance>());
        instances.back()->SetActor(world.actors[static_cast<size_t>(i)], &flags[static_cast<size_t>(i)]);
        if (!instances.back()->Start(world.graph.get(), false))
        {
            state.SkipWithError("graph did not start");
            return;
        }
    }
    for (auto _ : state)
        for (auto& inst : instances)
        {
            // Every instance runs these four calls in this order on each iteration.
            inst->Update(1.0f);
            inst->PreparePoseOutput();
            inst->EvaluateForStep(1.0f);
            inst->OutputPose();
        }
    // Read after the loop, so the pose writes count as used.
    benchmark::DoNotOptimize(world.actors[0]->nodes[0].position.x);
}
BENCHMARK(BM_GraphInstancesUpdateAndOutput)->Unit(benchmark::kMicrosecond);

void BM_SampleAndApplyDirectly(benchmark::State& state)
{
    BenchWorld world;
    if (!world.Ready())
    {
        state.SkipWithError("actor or graph did not load");
        return;
    }
    // The clip is found by the hash of its name.
    const uint8_t* walk = qActorFindAnimByHash(world.model, qkNameHash("walk"));
    if (!walk)
    {
        state.SkipWithError("no clip");
        return;
    }
    AnimRunContext context;
    // All actors share one model, so the first actor's format serves for every actor.
    AnimPoseFormatFromActor(world.actors[0], context.format);
    std::vector<FullBonePose> pose(kBones);
    CFPlaybackGraphNode node;
    // The node borrows the pose vector's storage and is detached at the end, before the vector is
    // destroyed.
    node.buffers[0] = pose.data();
    std::vector<AnimPlayState> states(kInstances);
    for (AnimPlayState& s : states)
        s.Init(walk, 1, ANIM_PLAY_LOOP);
    AnimStepResult step;
    for (auto _ : state)
        for (int i = 0; i < kInstances; ++i)
        {
            ActorInstance* actor = world.actors[static_cast<size_t>(i)];
            AnimPlayState& s = states[static_cast<size_t>(i)];
            s.Advance(step, 0.5f, 0.999f);
            context.actor = actor;
            // Samples into the node's pose buffer, then writes it into this actor.
            SampleClip(actor, context.format, node.Pose(context.format), nullptr, nullptr, walk, s.time,
                       nullptr);
            ApplyPoseToActor(actor, node, context, false);
        }
    node.buffers[0] = nullptr;
    benchmark::DoNotOptimize(world.actors[0]->nodes[0].position.x);
}
BENCHMARK(BM_SampleAndApplyDirectly)->Unit(benchmark::kMicrosecond);
} // namespace
