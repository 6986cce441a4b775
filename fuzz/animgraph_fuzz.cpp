// Animation-graph (type 22) and anim-tree (type 21) images. The first byte picks the kind, the rest is
// the image. A graph image goes through its fix-up, the set build (its own entries resolve to itself),
// the playback context and the read hooks, then runs as an actor's graph for a few frames; a tree image
// goes through its fix-up in a package and is applied to an actor instance, with and without a blend
// time, and the tree run for a few frames.
#include "FuzzPackage.h"
#include "actor/qActorAnimate.h"
#include "actor/qActorApplyAnimTree.h"
#include "actor/qActorGraphResources.h"
#include "actor/qActorInstance.h"
#include "actor/qActorModel.h"
#include "actor/qAnimTree.h"
#include "animgraph/AnimFrameLists.h"
#include "animgraph/AnimGraphInstance.h"
#include "animgraph/AnimGraphModule.h"
#include "animgraph/AnimGraphSet.h"
#include "animgraph/AnimRunContext.h"
#include "animgraph/AnimSyncGroup.h"
#include "writers/ActorImageBuilder.h"
#include "writers/PackageBuilder.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
constexpr uint32_t kGraphHash = 0x6A0F0001u, kTreeHash = 0x6A0F0002u, kModelHash = 0x6A0F0003u;

const ActorDataResource* ResolveSelf(void* user, uint32_t handle)
{
    return handle == kGraphHash ? static_cast<const ActorDataResource*>(user) : nullptr;
}

// A two-node model with the animations the corpus names, made once; its package stays loaded.
struct Rig
{
    std::vector<uint8_t> bytes;
    QkPackage* package = nullptr;
    ActorModel* model = nullptr;

    Rig()
    {
        qkSetResourceHeadless(false);
        qActorInstallHandlers();
        qAnimTreeInstallHandlers();
        ActorImageBuilder b(2);
        const uint32_t hip = b.AddNode(1, "hip", 0);
        b.AddNode(1, "knee", 1, hip);
        for (const char* name : {"walk", "run"})
        {
            const uint32_t a = b.AddAnim(name, 0, 10, 0, 2);
            b.SetKeys(b.SetTracks(a, 0), ActorImageBuilder::Position, {0, 10}, {1, 0, 0, 1, 0, 0});
        }
        const std::vector<uint8_t> pak = PackageBuilder(16).Add(kModelHash, "ACTR", b.Build()).Build();
        package = FuzzLoadPackage(pak.data(), pak.size(), bytes);
        model = package ? qActorModelOfRecord(qkFindResource(kModelHash, QA_RES_ACTOR, 0)) : nullptr;
        // Without the model no tree would run: the harness is broken, not the input.
        if (!model)
        {
            std::fprintf(stderr, "animgraph_fuzz: the model for the graphs and trees did not load\n");
            std::abort();
        }
    }
};

Rig& SharedRig()
{
    static Rig rig;
    return rig;
}

void RunGraph(uint8_t* image, uint32_t size)
{
    RegisterAnimGraphModule();
    std::unique_ptr<ActorDataResource> record(qFixupAnimGraphImage(image, size, kGraphHash));
    if (!record)
        return;
    record->nameHash = kGraphHash;
    AnimGraphSet set;
    if (!BuildAnimGraphSet(set, record.get(), "Fuzz", ResolveSelf, record.get()))
        return;
    AnimRunContext run;
    AnimClipTable clips;
    AnimFrameLists lists;
    AnimGraphHookArgs base;
    run.clipTable = &clips;
    run.lists = &lists;
    base.run = &run;
    base.lists = &lists;
    AnimPlaybackContext context;
    if (!BuildPlaybackContext(context, set, base))
        return;
    RunReadHooks(context);
    TearDownPlaybackContext(context);

    // The same image run as an actor's graph for a few frames.
    Rig& rig = SharedRig();
    ActorInstance* actor = qActorCreate(nullptr, rig.model, 1, 0, 0, 0);
    if (!actor)
        return;
    {
        AnimGraphInstance::SetResolver(ResolveSelf, record.get());
        AnimGraphInstance graph;
        uint32_t ownerFlags = 0;
        graph.SetActor(actor, &ownerFlags);
        if (graph.Start(record.get(), false))
            for (int frame = 0; frame < 3; ++frame)
            {
                graph.Update(1.0f);
                graph.PreparePoseOutput();
                graph.EvaluateForStep(1.0f);
                graph.OutputPose();
            }
        graph.Stop();
        AnimGraphInstance::SetResolver(nullptr, nullptr);
    }
    qActorDestroy(actor);
}

void RunTree(const uint8_t* image, size_t size)
{
    Rig& actor = SharedRig();
    const std::vector<uint8_t> pak =
        PackageBuilder(16).Add(kTreeHash, "ANMT", std::vector<uint8_t>(image, image + size)).Build();
    std::vector<uint8_t> bytes;
    QkPackage* package = FuzzLoadPackage(pak.data(), pak.size(), bytes);
    if (!package)
        return;
    const auto* tree = static_cast<const AnimTreeResource*>(qkFindResource(kTreeHash, QA_RES_ANIM_TREE, 0));
    if (tree)
        if (ActorInstance* instance = qActorCreate(nullptr, actor.model, 8, 0, QA_IF_ANIM_TREE, 8))
        {
            for (float blend : {0.0f, 0.5f, 0.0f})
            {
                qActorApplyAnimTree(instance, actor.model, tree, blend);
                for (int frame = 0; frame < 3; ++frame)
                    qActorAnimate(instance, 1.0f);
            }
            qActorDestroy(instance);
        }
    FuzzUnloadPackage(package);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    const bool tree = data[0] & 1;
    // The loader hands images over in 4-byte aligned memory of its own.
    std::vector<uint32_t> copy(size / 4 + 1, 0);
    std::memcpy(copy.data(), data + 1, size - 1);
    auto* image = reinterpret_cast<uint8_t*>(copy.data());
    if (tree)
        RunTree(image, size - 1);
    else
        RunGraph(image, uint32_t(size - 1));
    return 0;
}
