// Playback passes over hand-built trees: weights, blend factors, pose evaluation, masks, steps.
#include "animgraph/AnimGraphModule.h"
#include "animgraph/AnimGraphPasses.h"
#include "animgraph/CFDesignerGraphNode.h"
#include "animgraph/CFPlaybackGraphNode.h"
#include "actor/qActorInstance.h"

#include <gtest/gtest.h>

#include <cmath>

#include <memory>
#include <new>
#include <string>
#include <vector>

namespace
{
// Bone count for every tree's pose format; pose loops, masks and the bone checks in the tests all
// cover bones 0 through 39.
constexpr uint32_t kBones = 40;

// Points at a vector only while PostEvaluatePass runs in the visit-order test, so PostEvaluate
// records node names there and stays silent in every other test.
std::vector<std::string>* g_trace = nullptr;

// A link whose mask keeps bones lo .. hi - 1.
struct RangeLink : PlaybackLink
{
    // The defaults clear no bone, since no uint32_t is below 0 or at least 0xFFFFFFFF; setting lo
    // 20 and hi 30 keeps only bones 20 through 29.
    uint32_t lo = 0, hi = 0xFFFFFFFF;
    // Runs the base rebuild first and then clears every bone outside lo .. hi - 1, so the result
    // is the base mask narrowed to the range rather than a range that the base call could
    // overwrite.
    void RebuildMask(uint32_t boneCount) override
    {
        PlaybackLink::RebuildMask(boneCount);
        for (uint32_t b = 0; b < boneCount; ++b)
            if (b < lo || b >= hi)
                BoneMaskSet(*mask, b, false);
    }
};

// Blends its children with the weights it is given (or 1/n).
struct BlendNode : CFPlaybackGraphNode, AnimTimeListener
{
    // Label that PostEvaluate pushes into g_trace, so the trace test can check the visit order by
    // name.
    std::string name;
    // When non-empty, holds one weight per link in link order; UpdateWeights indexes it without a
    // bounds check, so it must have at least as many entries as the node has links.
    std::vector<float> weights;
    // Call counters that the tests read to prove a pass reached a node exactly once or ended its
    // frame once per reading.
    int evaluations = 0, endFrames = 0, advances = 0;
    // Given weights overwrite each link's weight in order; an empty vector falls back to the base
    // weighting, which the tests expect to share 1/n over n links.
    void UpdateWeights() override
    {
        if (weights.empty())
            return CFPlaybackGraphNode::UpdateWeights();
        size_t i = 0;
        for (PlaybackLinkEntry* e = FirstLink(); e; e = NextLink(e))
            e->link->weight = weights[i++];
    }
    // Counts the call and then blends the children through the shared blending routine, so the
    // counter shows whether a second pose pass re-evaluated the node.
    void Evaluate(AnimRunContext& c) override
    {
        ++evaluations;
        EvaluateBlendingNode(*this, c);
    }
    void EndFrame() override
    {
        ++endFrames;
        CFPlaybackGraphNode::EndFrame();
    }
    void PostEvaluate(PlaybackNodeAllocator*) override
    {
        if (g_trace)
            g_trace->push_back(name);
    }
    // Counts time steps for TimeStepPass; a duration of 0 is enough because no test depends on
    // cycle length.
    void AdvanceTime(float) override { ++advances; }
    float CycleDuration() override { return 0.0f; }
};

// A leaf whose pose puts x at every bone's position.
struct LeafNode : BlendNode
{
    // Written into every bone's position.x and into the root motion translation, so a blend's
    // result can be checked as a weighted mean of these values.
    float x = 0.0f;
    // When false, Evaluate still marks the node finished but clears PGN_POSE_VALID, so a parent
    // sees a child that ran but gave no pose.
    bool valid = true;
    int samples = 0;
    // Sets finished and valid before BeginFrame and clears valid again if the leaf is marked
    // invalid or got no buffer, for example when a two-buffer pool is empty; only a held buffer is
    // reset to the format's pose and filled with x.
    void Evaluate(AnimRunContext& c) override
    {
        ++evaluations;
        flags |= PGN_FINISHED | PGN_POSE_VALID;
        BeginFrame();
        if (!valid || !buffers[0])
        {
            flags &= ~PGN_POSE_VALID;
            return;
        }
        ResetPose(Pose(c.format));
        auto* bones = static_cast<FullBonePose*>(buffers[0]);
        for (uint32_t b = 0; b < c.format.boneCount; ++b)
            bones[b].position.x = x;
        rootMotion.translation.x = x;
    }
    // Counts output sampling, so the step test can see whether PreparePoseOutput reached the leaf.
    void SampleForOutput(AnimRunContext&) override { ++samples; }
};

// Constructs T in memory that the node pool supplies; the class records use it as their node
// factory.
template <typename T> CFPlaybackGraphNode* Create(void* m)
{
    return new (m) T();
}

// Gives the sizes of BlendNode and RangeLink and factories that construct them in place, so every
// node and link the layout makes for this class is one of these test types; the bone mask test
// relies on that when it casts links to RangeLink.
const PlaybackClassRecord kBlendClass = {"TestBlend", "", sizeof(BlendNode), sizeof(RangeLink), 8, 8,
                                         &Create<BlendNode>, [](void* m) -> PlaybackLink* { return new (m) RangeLink(); },
                                         0, -1};
// Same as the blend record but builds LeafNode, which Make picks whenever T is LeafNode.
const PlaybackClassRecord kLeafClass = {"TestLeaf", "", sizeof(LeafNode), sizeof(RangeLink), 8, 8,
                                        &Create<LeafNode>, [](void* m) -> PlaybackLink* { return new (m) RangeLink(); },
                                        0, -1};

// Owns the node and pose pools, the run context and the layouts of one test tree, and destroys
// every node it made when the test ends.
struct Tree
{
    PlaybackNodePool nodes{16};
    PoseBufferPool poses;
    AnimRunContext context;
    std::vector<std::unique_ptr<PlaybackLayout>> layouts;
    std::vector<CFPlaybackGraphNode*> all;

    // The format is set before the pool is configured, so every buffer is sized for 40 bones with
    // masks; a small poseBuffers count lets a test run the pool dry.
    explicit Tree(uint32_t poseBuffers = 16)
    {
        RegisterAnimGraphModule();
        context.format.boneCount = kBones;
        context.format.useBoneMasks = true;
        poses.Configure(context.format, poseBuffers);
        context.passes[0].pool = &poses;
    }
    // Returns each node to the node pool; the layouts, held in unique_ptrs, outlive this loop
    // because members are destroyed only after the destructor body runs.
    ~Tree()
    {
        for (CFPlaybackGraphNode* n : all)
            DestroyPlaybackNode(n, &nodes);
    }
    // Builds a layout for the requested link count, creates the node from it and keeps the layout
    // alive in layouts; the node listens to its own time so TimeStepPass reaches AdvanceTime, and
    // it is bound to all three pass records of the context.
    template <typename T> T* Make(const std::string& name, int32_t links)
    {
        layouts.push_back(std::make_unique<PlaybackLayout>());
        EXPECT_TRUE(ComputePlaybackLayoutFor(*layouts.back(), std::is_same_v<T, LeafNode> ? &kLeafClass : &kBlendClass,
                                             links, static_cast<int32_t>(kBones)));
        auto* n = static_cast<T*>(CreatePlaybackNode(*layouts.back(), &nodes));
        n->name = name;
        n->timeListener = n;
        AnimPassRecord* passes[3] = {&context.passes[0], &context.passes[1], &context.passes[2]};
        n->Bind(passes, nullptr, 0);
        all.push_back(n);
        return n;
    }
    // Adds the link and counts one more reference on the child; a child linked from two parents
    // therefore has a count of 2, which the single-evaluation test relies on when it expects the
    // child to be released only after its second reading.
    PlaybackLinkEntry* Link(CFPlaybackGraphNode* parent, CFPlaybackGraphNode* child)
    {
        PlaybackLinkEntry* e = parent->AddLink(child);
        ++child->referenceCount;
        return e;
    }
};

// Reads position.x of one bone from the node's first buffer; it is only meaningful while that
// buffer is still held.
float X(const CFPlaybackGraphNode* n, uint32_t bone = 0)
{
    return static_cast<const FullBonePose*>(n->buffers[0])[bone].position.x;
}
} // namespace

TEST(AnimGraphPasses, AccumulatedWeightSumsEveryPath)
{
    Tree t;
    auto* root = t.Make<BlendNode>("root", 2);
    auto* a = t.Make<BlendNode>("a", 1);
    auto* b = t.Make<BlendNode>("b", 1);
    auto* c = t.Make<LeafNode>("c", 0);
    t.Link(root, a);
    t.Link(root, b);
    t.Link(a, c);
    t.Link(b, c);
    // Root passes full weight to both branches, so c gets 1 x 0.25 through a and 1 x 0.5 through
    // b: 0.75 accumulated, with 0.5 as the weight of the path via b.
    root->weights = {1.0f, 1.0f};
    a->weights = {0.25f};
    b->weights = {0.5f};
    for (int frame = 0; frame < 2; ++frame)
    {
        // Resetting before each propagation keeps the second frame's totals equal to the first;
        // without it c would accumulate again.
        ResetWeightsPass(t.context, root);
        PropagateWeightsPass(root);
        EXPECT_EQ(root->accumulatedWeight, 1.0f);
        EXPECT_EQ(c->accumulatedWeight, 0.75f);
        EXPECT_EQ(c->pathWeight, 0.5f); // the path walked last
    }
    // Without given weights a node shares 1/n.
    root->weights.clear();
    ResetWeightsPass(t.context, root);
    PropagateWeightsPass(root);
    EXPECT_EQ(a->accumulatedWeight, 0.5f);
    EXPECT_EQ(c->accumulatedWeight, 0.5f * 0.25f + 0.5f * 0.5f);
}

TEST(AnimGraphPasses, WeightsFlowOverEachLinkOnce)
{
    // A link that loops back adds to the node it reaches and is not followed again.
    {
        Tree t;
        auto* root = t.Make<BlendNode>("root", 1);
        auto* a = t.Make<BlendNode>("a", 1);
        auto* b = t.Make<BlendNode>("b", 1);
        t.Link(root, a);
        t.Link(a, b);
        t.Link(b, a);
        // Root has one link and no given weights, so a gets 1; b gets 1 x 0.5 = 0.5, and the loop
        // link back adds 0.5 x 0.25 = 0.125 to a, giving 1.125.
        a->weights = {0.5f};
        b->weights = {0.25f};
        ResetWeightsPass(t.context, root);
        PropagateWeightsPass(root);
        EXPECT_EQ(b->accumulatedWeight, 0.5f);
        EXPECT_EQ(a->accumulatedWeight, 1.0f + 0.5f * 0.25f);
        EXPECT_EQ(b->pathWeight, 0.5f);
    }
    // 15 levels of four links to the next node: 4^15 paths, each level's weight the sum over them, the
    // last path walked the one over every fourth link.
    {
        Tree t;
        auto* root = t.Make<BlendNode>("root", 4);
        BlendNode* previous = root;
        for (int level = 0; level < 15; ++level)
        {
            auto* next = t.Make<BlendNode>("level", 4);
            for (int k = 0; k < 4; ++k)
                t.Link(previous, next);
            // Each level's four weights sum to 1, so the sum over all paths into each level stays
            // 1, while the path over every 0.1 link ends with 0.1 to the 15th power, 1e-15.
            previous->weights = {0.4f, 0.3f, 0.2f, 0.1f};
            previous = next;
        }
        ResetWeightsPass(t.context, root);
        PropagateWeightsPass(root);
        EXPECT_NEAR(previous->accumulatedWeight, 1.0f, 1e-5f);
        EXPECT_NEAR(previous->pathWeight, std::pow(0.1, 15), 1e-20);
    }
}

TEST(AnimGraphPasses, LerpFactorsGiveTheWeightedMean)
{
    struct Case
    {
        bool firstValid;
        float expectX;
    };
    // With all three valid the blend is 5 + 6 + 6 = 17; with the first invalid the second takes
    // its place whole and the third blends at 0.2, giving 20 x 0.8 + 30 x 0.2 = 22.
    for (const Case& k : {Case{true, 0.5f * 10 + 0.3f * 20 + 0.2f * 30}, Case{false, 20 * 0.8f + 30 * 0.2f}})
    {
        Tree t;
        auto* root = t.Make<BlendNode>("root", 3);
        LeafNode* leaves[3];
        for (int i = 0; i < 3; ++i)
        {
            leaves[i] = t.Make<LeafNode>("leaf", 0);
            leaves[i]->x = 10.0f * (i + 1);
            t.Link(root, leaves[i]);
        }
        leaves[0]->valid = k.firstValid;
        root->weights = {0.5f, 0.3f, 0.2f};
        ResetWeightsPass(t.context, root);
        ComputeLerpFactors(*root);
        std::vector<float> factors;
        for (PlaybackLinkEntry* e = root->FirstLink(); e; e = root->NextLink(e))
            factors.push_back(e->link->lerpFactor);
        // Each factor is a link's weight over the sum of the weights up to and including it: 0.5 /
        // 0.5 = 1, 0.3 / 0.8 = 0.375 and 0.2 / 1.0 = 0.2, so lerping in order gives the weighted
        // mean.
        EXPECT_FLOAT_EQ(factors[0], 1.0f);
        EXPECT_FLOAT_EQ(factors[1], 0.375f);
        EXPECT_FLOAT_EQ(factors[2], 0.2f);

        EXPECT_TRUE(EvaluatePosePass(t.context, root));
        EXPECT_TRUE(root->flags & PGN_POSE_VALID);
        EXPECT_NEAR(X(root), k.expectX, 1e-4f);
        EXPECT_NEAR(X(root, kBones - 1), k.expectX, 1e-4f);
        EXPECT_NEAR(root->rootMotion.translation.x, k.expectX, 1e-4f);
        // Each child read gave its buffers back.
        EXPECT_EQ(t.poses.InUse(), k.firstValid ? 1u : 2u);
    }
}

TEST(AnimGraphPasses, PoseIsEvaluatedOncePerFrame)
{
    Tree t;
    auto* root = t.Make<BlendNode>("root", 2);
    auto* a = t.Make<BlendNode>("a", 1);
    auto* b = t.Make<BlendNode>("b", 1);
    auto* c = t.Make<LeafNode>("c", 0);
    t.Link(root, a);
    t.Link(root, b);
    t.Link(a, c);
    t.Link(b, c);
    c->x = 4.0f;
    // The second pass finds the nodes already finished and evaluates nothing again; c is still
    // reached through both a and b in the first pass.
    EXPECT_TRUE(EvaluatePosePass(t.context, root));
    EXPECT_TRUE(EvaluatePosePass(t.context, root));
    EXPECT_EQ(c->evaluations, 1);
    EXPECT_EQ(root->evaluations, 1);
    // The shared child was read twice and released after the second reading.
    EXPECT_EQ(c->endFrames, 2);
    EXPECT_EQ(c->buffers[0], nullptr);
    EXPECT_EQ(X(root), 4.0f);
    EXPECT_EQ(t.poses.InUse(), 1u);

    // Clearing the finished flags is what lets the next pose pass evaluate the tree again.
    ClearEvaluatedPass(t.context, root);
    EXPECT_FALSE(c->flags & PGN_FINISHED);
    EXPECT_FALSE(root->flags & PGN_FINISHED);
    EXPECT_TRUE(EvaluatePosePass(t.context, root));
    EXPECT_EQ(c->evaluations, 2);
}

TEST(AnimGraphPasses, ParentWithoutBufferStillEndsItsChildrensFrame)
{
    // Each leaf takes one buffer, which leaves none for the root, so the root ends without a valid
    // pose.
    Tree t(2); // two pose buffers: both leaves take one, the parent none
    auto* root = t.Make<BlendNode>("root", 2);
    auto* a = t.Make<LeafNode>("a", 0);
    auto* b = t.Make<LeafNode>("b", 0);
    t.Link(root, a);
    t.Link(root, b);
    EvaluatePosePass(t.context, root);
    EXPECT_FALSE(root->flags & PGN_POSE_VALID);
    // Even with no buffer of its own the root ends each child's frame once, and the pool has all
    // buffers back.
    EXPECT_EQ(a->endFrames, 1);
    EXPECT_EQ(b->endFrames, 1);
    EXPECT_EQ(t.poses.InUse(), 0u);
}

TEST(AnimGraphPasses, EmptyBlendingNodeShowsTheReferencePose)
{
    Tree t;
    // The root has room for one link but gets no child, so it shows the reference pose: position w
    // and rotation w are 1, as they are for the root motion rotation.
    auto* root = t.Make<BlendNode>("root", 1);
    EXPECT_TRUE(EvaluatePosePass(t.context, root));
    EXPECT_TRUE(root->flags & PGN_POSE_VALID);
    const auto* bones = static_cast<const FullBonePose*>(root->buffers[0]);
    EXPECT_EQ(bones[3].position.w, 1.0f);
    EXPECT_EQ(bones[3].rotation.w, 1.0f);
    EXPECT_EQ(root->rootMotion.rotation.w, 1.0f);
}

TEST(AnimGraphPasses, TimeStepAndPostEvaluateVisitOncePerStamp)
{
    Tree t;
    auto* root = t.Make<BlendNode>("root", 2);
    auto* a = t.Make<BlendNode>("a", 1);
    auto* b = t.Make<BlendNode>("b", 1);
    auto* c = t.Make<LeafNode>("c", 0);
    t.Link(root, a);
    t.Link(root, b);
    t.Link(a, c);
    t.Link(b, c);
    // Two steps over a tree where c is reached through both a and b: each step advances c and
    // bumps its update counter once, not once per path.
    TimeStepPass(t.context, root, 1.0f);
    TimeStepPass(t.context, root, 1.0f);
    EXPECT_EQ(c->advances, 2);
    EXPECT_EQ(c->updateCounter, 2u);
    EXPECT_EQ(root->updateCounter, 2u);

    std::vector<std::string> trace;
    g_trace = &trace;
    PostEvaluatePass(t.context, root, &t.nodes);
    g_trace = nullptr;
    // Children are visited before their parents, and the shared child c appears only once although
    // it hangs under both a and b.
    EXPECT_EQ(trace, (std::vector<std::string>{"c", "a", "b", "root"}));
}

TEST(AnimGraphPasses, BoneMaskPassCopiesFirstAndUnitesLater)
{
    Tree t;
    auto* root = t.Make<BlendNode>("root", 2);
    auto* a = t.Make<BlendNode>("a", 1);
    auto* b = t.Make<BlendNode>("b", 1);
    auto* c = t.Make<LeafNode>("c", 0);
    auto* ra = static_cast<RangeLink*>(t.Link(root, a)->link);
    auto* rb = static_cast<RangeLink*>(t.Link(root, b)->link);
    auto* ac = static_cast<RangeLink*>(t.Link(a, c)->link);
    t.Link(b, c);
    ra->lo = 0, ra->hi = 10;
    rb->lo = 20, rb->hi = 30;
    // c is reached with bones 0 to 9 narrowed to 5 to 39, that is 5 to 9, and with bones 20 to 29
    // through b's unrestricted link, so its mask is the union of the two.
    ac->lo = 5, ac->hi = 40; // ANDed with a's bones 0..9
    // Pre-setting every bit of c's mask shows that the first path to reach c copies its mask
    // rather than joining the stale bits.
    BoneMaskSetAll(c->boneMask);
    BoneMaskPass(t.context, root, kBones);
    EXPECT_EQ(BoneMaskNextClear(root->boneMask, 0), -1);
    for (uint32_t bone = 0; bone < kBones; ++bone)
    {
        EXPECT_EQ(BoneMaskTest(a->boneMask, bone), bone < 10) << bone;
        EXPECT_EQ(BoneMaskTest(c->boneMask, bone), (bone >= 5 && bone < 10) || (bone >= 20 && bone < 30)) << bone;
    }
}

TEST(AnimGraphPasses, FrameStepSnapsNearOneAndTwo)
{
    RegisterAnimGraphModule();
    // The cases bound the tolerance: 1.004 and 0.996 snap to 1, 1.996 and 2.004 snap to 2, while
    // 1.006 and 1.5 pass unchanged and 0 stays 0.
    const float tol = AnimGraphStepSnap();
    const std::pair<float, float> cases[] = {{1.004f, 1.0f}, {1.996f, 2.0f}, {1.5f, 1.5f}, {1.0f, 1.0f},
                                             {2.0f, 2.0f},   {0.996f, 1.0f}, {2.004f, 2.0f}, {1.006f, 1.006f},
                                             {0.0f, 0.0f}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(SnapFrameStep(in, tol), out) << in;
}

TEST(AnimGraphPasses, EvaluateForStepAndPreparePoseOutputNeedARunningGraph)
{
    Tree t;
    auto* root = t.Make<BlendNode>("root", 1);
    auto* leaf = t.Make<LeafNode>("leaf", 0);
    t.Link(root, leaf);
    // The designer node is built in aligned stack memory and destroyed by hand at the end of the
    // test, since nothing here owns it.
    alignas(16) unsigned char memory[sizeof(CFDesignerGraphNode)];
    auto* designer = new (memory) CFDesignerGraphNode();
    designer->playback = root;
    ActorInstance actor;
    uint32_t ownerFlags = 0;
    t.context.rootDesigner = designer;
    t.context.actor = &actor;
    t.context.ownerFlags = &ownerFlags;

    // Before the context is started, a step returns 1 without evaluating and PreparePoseOutput
    // leaves no output pending.
    EXPECT_EQ(EvaluateForStep(t.context, 1.004f), 1); // not started
    PreparePoseOutput(t.context);
    EXPECT_EQ(leaf->evaluations, 0);
    EXPECT_FALSE(t.context.poseOutputPending);

    t.context.started = true;
    // Started but with the owner flag word still 0, the step again evaluates nothing.
    EXPECT_EQ(EvaluateForStep(t.context, 1.004f), 1); // graph not running
    EXPECT_EQ(leaf->evaluations, 0);
    // With the owner flag word set to 0x1, PreparePoseOutput marks output pending and samples the
    // leaf once; the next step evaluates it and stores 1.996 snapped to 2.0 on the actor.
    ownerFlags = 0x1;
    PreparePoseOutput(t.context);
    EXPECT_TRUE(t.context.poseOutputPending);
    EXPECT_EQ(leaf->samples, 1);
    EXPECT_EQ(EvaluateForStep(t.context, 1.996f), 1);
    EXPECT_EQ(leaf->evaluations, 1);
    EXPECT_EQ(actor.lastStep, 2.0f);

    // With batch sampling set to 0, a further PreparePoseOutput samples nothing more.
    t.context.batchSampling = 0;
    PreparePoseOutput(t.context);
    EXPECT_EQ(leaf->samples, 1);
    designer->~CFDesignerGraphNode();
}
