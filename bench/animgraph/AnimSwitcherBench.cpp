// A switcher cross-fading two clip children on a 64-bone actor, against sampling both clips and one lerp.
#include "actor/qActorAnimate.h"
#include "actor/qActorInstance.h"
#include "actor/qActorModel.h"
#include "animgraph/AnimActorPose.h"
#include "animgraph/AnimGraphClasses.h"
#include "animgraph/AnimGraphModule.h"
#include "animgraph/AnimGraphPasses.h"
#include "animgraph/CFSwitcherNodes.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkPackage.h"
#include "kernel/services/qkResourceTable.h"
#include "support/ActorImageBuilder.h"
#include "support/LoadedPackage.h"
#include "support/PackageBuilder.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <new>
#include <vector>

namespace
{
constexpr uint32_t kSwitchBenchBones = 64;
constexpr int kSwitchBenchEvaluations = 10000;

// Builds the actor image both benchmarks load. It has 64 bones, each added with the previous
// bone's returned node id as its parent, so they form one chain. It also has two clips, "walk" and
// "run", which carry identical keys on every bone.
std::vector<uint8_t> SwitchBenchSkeleton()
{
    using B = ActorImageBuilder;
    B b(2);
    uint32_t parent = 0;
    for (uint32_t i = 0; i < kSwitchBenchBones; ++i)
    {
        const std::string name = "bone" + std::to_string(i);
        parent = b.AddNode(1, name.c_str(), i, parent);
        b.SetNodeFlags(parent, 0x1);
        b.SetRange(parent, B::Position, {0, 0, 0}, {0.5f, 0.5f, 0.5f});
    }
    for (const char* clip : {"walk", "run"})
    {
        const uint32_t anim = b.AddAnim(clip, 0, 120, 0, kSwitchBenchBones);
        // Each bone gets three keys, at times 0, 60 and 120, with three values per key: (0,0,0),
        // (4,2,1) and (8,8,8). The nine-value list matches three entries per time.
        for (uint32_t i = 0; i < kSwitchBenchBones; ++i)
            b.SetKeys(b.SetTracks(anim, i), B::Position, {0, 60, 120}, {0, 0, 0, 4, 2, 1, 8, 8, 8});
    }
    return b.Build();
}

// A clip child: samples its clip at a fixed time when evaluated.
struct SwitchBenchClip : CFPlaybackGraphNode
{
    ActorInstance* actor = nullptr;
    const uint8_t* clip = nullptr;
    int32_t time = 0;
    // Marks the node finished with a valid pose, then clears the valid flag when there is no pose
    // buffer. A node without buffers[0] therefore reports finished but with no pose. The clip and
    // time never change, so every evaluation repeats identical sampling work.
    void Evaluate(AnimRunContext& c) override
    {
        flags |= PGN_FINISHED | PGN_POSE_VALID;
        BeginFrame();
        if (buffers[0])
            SampleClip(actor, c.format, Pose(c.format), nullptr, nullptr, clip, time, nullptr);
        else
            flags &= ~PGN_POSE_VALID;
    }
};

// The factory constructs the node by placement new in memory handed in by the caller. The record
// carries sizeof(SwitchBenchClip) as its size, which covers the actor, clip and time fields.
const PlaybackClassRecord kSwitchBenchClipClass = {"SwitchBenchClip",
                                                   "",
                                                   sizeof(SwitchBenchClip),
                                                   sizeof(PlaybackLink),
                                                   8,
                                                   8,
                                                   [](void* m) -> CFPlaybackGraphNode*
                                                   { return new (m) SwitchBenchClip(); },
                                                   &CreateRootPlaybackLink,
                                                   0,
                                                   -1};

struct SwitchBenchWorld
{
    std::unique_ptr<LoadedPackage> package;
    ActorModel* model = nullptr;
    ActorInstance* actor = nullptr;
    const uint8_t* clips[2] = {nullptr, nullptr};

    // Sets up engine state and loads a one-entry package built in memory around the skeleton
    // image, then processes it. It then looks up the actor model, creates an instance and finds
    // both clips by name hash. Any early return leaves the actor or a clip null, which Ready
    // reports.
    SwitchBenchWorld()
    {
        RegisterAnimGraphModule();
        qkSetLanguage(1);
        qkSetResourceHeadless(false);
        qActorInstallHandlers();
        PackageBuilder builder(16);
        package = LoadPackageFromBytes(builder.Add(0xBE9C0101u, "ACTR", SwitchBenchSkeleton()).Build());
        if (!package || package->status != QK_PAK_OK)
            return;
        qkProcessPackage(package->package, "PAKLOADED");
        model = qActorModelOfRecord(qkFindResource(0xBE9C0101u, QA_RES_ACTOR, 0));
        if (!model)
            return;
        actor = qActorCreate(nullptr, model, 1, 0, 0, 0);
        clips[0] = qActorFindAnimByHash(model, qkNameHash("walk"));
        clips[1] = qActorFindAnimByHash(model, qkNameHash("run"));
    }
    // Destroys the instance, then walks the package's slots, nulling each one before releasing its
    // resource and resource image. A package that failed to load, or has no slots, skips the walk.
    ~SwitchBenchWorld()
    {
        if (actor)
            qActorDestroy(actor);
        QkPackage* p = package ? package->package : nullptr;
        for (uint32_t i = 0; p && p->slots && i < p->entryCount; ++i)
            if (QkResourceRecord* r = p->slots[i])
            {
                p->slots[i] = nullptr;
                qkReleaseResource(r);
                qkReleaseResourceImage(r);
            }
    }
    // True only when the instance and both clips were found; otherwise both benchmarks skip with
    // an error.
    bool Ready() const { return actor && clips[0] && clips[1]; }
};

void BM_SwitcherCrossFade(benchmark::State& state)
{
    SwitchBenchWorld world;
    if (!world.Ready())
    {
        state.SkipWithError("actor or clips did not load");
        return;
    }
    PlaybackNodePool nodes(4);
    PoseBufferPool poses;
    AnimRunContext context;
    context.actor = world.actor;
    AnimPoseFormatFromActor(world.actor, context.format);
    poses.Configure(context.format, 4);
    context.passes[0].pool = &poses;
    PlaybackLayout switchLayout, clipLayout;
    // The switcher is laid out with 2 for the third argument and each clip with 0; two clips are
    // linked to the switcher below. Both layouts cover all 64 bones.
    if (!ComputePlaybackLayoutFor(switchLayout, FindPlaybackClassRecord("CFPlaybackGraphNodeSwitcher"), 2,
                                  kSwitchBenchBones) ||
        !ComputePlaybackLayoutFor(clipLayout, &kSwitchBenchClipClass, 0, kSwitchBenchBones))
    {
        state.SkipWithError("no layout");
        return;
    }
    AnimPassRecord* passes[3] = {&context.passes[0], &context.passes[1], &context.passes[2]};
    auto* sw = static_cast<CFPlaybackGraphNodeSwitcher*>(CreatePlaybackNode(switchLayout, &nodes));
    sw->Bind(passes, nullptr, 0);
    sw->flags |= PGN_PINNED;
    for (int i = 0; i < 2; ++i)
    {
        auto* clip = static_cast<SwitchBenchClip*>(CreatePlaybackNode(clipLayout, &nodes));
        clip->Bind(passes, nullptr, 0);
        clip->actor = world.actor;
        clip->clip = world.clips[i];
        // Both children sample at the same time value that BM_TwoSamplesAndLerp uses, so the two
        // benchmarks read the same points of the same clips.
        clip->time = 30 * 1024;
        PlaybackLinkEntry* e = sw->AddLink(clip);
        ++clip->referenceCount;
        LinkFade& f = CFPlaybackGraphNodeSwitcher::Fade(e)->fade;
        f.weight = 0.5f; // mid cross-fade, held
        // With weight 0.5 held, the first child fades out and the second fades in, so both feed
        // the switcher's pose on every evaluation.
        f.state = i == 0 ? FADE_OUT : FADE_IN;
    }
    // Each benchmark iteration runs 10,000 rounds of reset, evaluate and clear on the switcher,
    // hence the millisecond unit. A failed round breaks the inner loop, and the skipped state then
    // ends the outer one.
    for (auto _ : state)
        for (int i = 0; i < kSwitchBenchEvaluations; ++i)
        {
            ResetWeightsPass(context, sw);
            if (!EvaluatePosePass(context, sw) || !(sw->flags & PGN_POSE_VALID))
            {
                state.SkipWithError("the switcher made no pose");
                break;
            }
            ClearEvaluatedPass(context, sw);
        }
    benchmark::DoNotOptimize(sw->buffers[0]);
    ReleasePlaybackReference(sw, &nodes);
}
BENCHMARK(BM_SwitcherCrossFade)->Unit(benchmark::kMillisecond);

// The baseline samples the same two clips at the same time into two plain arrays of 64 bone poses,
// then does one lerp at 0.5. It repeats this 10,000 times per iteration, with no graph nodes or
// pose pool.
void BM_TwoSamplesAndLerp(benchmark::State& state)
{
    SwitchBenchWorld world;
    if (!world.Ready())
    {
        state.SkipWithError("actor or clips did not load");
        return;
    }
    AnimPoseFormat format;
    AnimPoseFormatFromActor(world.actor, format);
    std::vector<FullBonePose> a(kSwitchBenchBones), b(kSwitchBenchBones);
    const PoseView pa{a.data(), kSwitchBenchBones, format.compact};
    const PoseView pb{b.data(), kSwitchBenchBones, format.compact};
    for (auto _ : state)
        for (int i = 0; i < kSwitchBenchEvaluations; ++i)
        {
            SampleClip(world.actor, format, pa, nullptr, nullptr, world.clips[0], 30 * 1024, nullptr);
            SampleClip(world.actor, format, pb, nullptr, nullptr, world.clips[1], 30 * 1024, nullptr);
            LerpPose(pa, pb, 0.5f, nullptr);
        }
    benchmark::DoNotOptimize(a.data());
}
BENCHMARK(BM_TwoSamplesAndLerp)->Unit(benchmark::kMillisecond);
} // namespace
