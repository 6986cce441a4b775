// Blender nodes: weight normalising, attach and release by weight, additive blends, range curves, readers.
#include "AnimGraphTestGraph.h"

#include "animgraph/AnimGraphBindings.h"
#include "animgraph/AnimGraphClasses.h"
#include "animgraph/AnimGraphHooks.h"
#include "animgraph/CFBlenderNodes.h"
#include "animgraph/CFSwitcherNodes.h"
#include "kernel/qmQuaternion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace
{
// Four bones per pose. The tree sets the context format to this count and sizes both playback
// layouts with it, so Bone(b) is only meaningful for b from 0 to 3.
constexpr uint32_t kBlenderTestBones = 4;

// A leaf whose pose has position x and rotation q at every bone and in its root motion.
struct BlenderTestLeaf : CFPlaybackGraphNode
{
    float x = 0.0f;
    Quaternion q{0, 0, 0, 1};
    // Sets finished and pose-valid first, then resets the pose for the context's format. It then
    // writes only position.x and rotation into every bone of buffer 0 and into root motion, so
    // every other field keeps what ResetPose left.
    void Evaluate(AnimRunContext& c) override
    {
        flags |= PGN_FINISHED | PGN_POSE_VALID;
        BeginFrame();
        ResetPose(Pose(c.format));
        auto* bones = static_cast<FullBonePose*>(buffers[0]);
        for (uint32_t b = 0; b < c.format.boneCount; ++b)
        {
            bones[b].position.x = x;
            bones[b].rotation = q;
        }
        rootMotion.translation.x = x;
        rootMotion.rotation = q;
    }
};

// Passed to ComputePlaybackLayoutFor directly rather than found by name. Its factory
// placement-constructs the leaf in the memory it is given, and links come from the root link
// factory.
const PlaybackClassRecord kBlenderTestLeafClass = {"BlenderTestLeaf",
                                                   "",
                                                   sizeof(BlenderTestLeaf),
                                                   sizeof(PlaybackLink),
                                                   8,
                                                   8,
                                                   [](void* m) -> CFPlaybackGraphNode*
                                                   { return new (m) BlenderTestLeaf(); },
                                                   &CreateRootPlaybackLink,
                                                   0,
                                                   -1};

// One playback blender of the given class over leaves, with the passes and pools it needs.
struct BlenderTestTree
{
    // One pool holds the parent and all its leaves; the largest tree here uses five nodes.
    PlaybackNodePool nodes{8};
    // Configured in the constructor from the context format and attached to pass 0 only.
    PoseBufferPool poses;
    AnimRunContext context;
    PlaybackLayout parentLayout, leafLayout;
    CFPlaybackGraphNode* parent = nullptr;
    std::vector<BlenderTestLeaf*> leaves;

    // The module is registered first so that FindPlaybackClassRecord can resolve className. The
    // bone count must be in the format before poses.Configure and both layout computations read
    // it. Each leaf is bound to the same three passes, added as a parent link, and has its
    // reference count raised here by the test.
    BlenderTestTree(const char* className, uint32_t leafCount)
    {
        RegisterAnimGraphModule();
        context.format.boneCount = kBlenderTestBones;
        poses.Configure(context.format, 8);
        context.passes[0].pool = &poses;
        EXPECT_TRUE(ComputePlaybackLayoutFor(parentLayout, FindPlaybackClassRecord(className),
                                             static_cast<int32_t>(leafCount), kBlenderTestBones));
        EXPECT_TRUE(ComputePlaybackLayoutFor(leafLayout, &kBlenderTestLeafClass, 0, kBlenderTestBones));
        AnimPassRecord* passes[3] = {&context.passes[0], &context.passes[1], &context.passes[2]};
        parent = CreatePlaybackNode(parentLayout, &nodes);
        parent->Bind(passes, nullptr, 0);
        for (uint32_t i = 0; i < leafCount; ++i)
        {
            auto* leaf = static_cast<BlenderTestLeaf*>(CreatePlaybackNode(leafLayout, &nodes));
            leaf->Bind(passes, nullptr, 0);
            parent->AddLink(leaf);
            ++leaf->referenceCount;
            leaves.push_back(leaf);
        }
    }
    // Destroys the parent before the leaves; every node goes back to the same pool.
    ~BlenderTestTree()
    {
        DestroyPlaybackNode(parent, &nodes);
        for (BlenderTestLeaf* l : leaves)
            DestroyPlaybackNode(l, &nodes);
    }
    // Steps i entries along the parent's link list with no bounds check, so i must be below the
    // leaf count. The cast assumes the parent's class uses blender links.
    BlenderPlaybackLink* Link(uint32_t i)
    {
        PlaybackLinkEntry* e = parent->FirstLink();
        while (i--)
            e = parent->NextLink(e);
        return static_cast<BlenderPlaybackLink*>(e->link);
    }
    // Children are evaluated first so their poses exist. UpdateWeights then turns requested
    // weights into weights before the parent blends.
    void Evaluate()
    {
        for (BlenderTestLeaf* l : leaves)
            l->Evaluate(context);
        parent->UpdateWeights();
        parent->Evaluate(context);
    }
    // Bone b of the parent's first pose buffer, which holds the blended result after Evaluate.
    const FullBonePose& Bone(uint32_t b = 0) const
    {
        return static_cast<const FullBonePose*>(parent->buffers[0])[b];
    }
};

// Angle about Y in degrees, for a quaternion of the form (0, sin(a/2), 0, cos(a/2)). For 90
// degrees, y = w = 0.7071, atan2 gives pi/4, and doubling and multiplying by 57.29578 (degrees per
// radian) gives 90.
float BlenderTestAngleY(const Quaternion& q)
{
    return 2.0f * std::atan2(q.y, q.w) * 57.29578f;
}

// A component object of size bytes with fields written at their offsets.
struct BlenderTestComponent
{
    // Starts as 256 zero bytes; every offset written in these tests lies below 108. Writes are not
    // bounds-checked beyond the vector's own indexing.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(256, 0);
    // Copies the float's four bytes at offset at and returns the object, so writes chain as
    // F32(92, -1).F32(96, 3).
    BlenderTestComponent& F32(uint32_t at, float v)
    {
        std::memcpy(&bytes[at], &v, 4);
        return *this;
    }
    BlenderTestComponent& U8(uint32_t at, uint8_t v)
    {
        bytes[at] = v;
        return *this;
    }
};

// Runs one hook of the node's designer class over the component bytes. link is -1 for node-level
// hooks and a link index for the link-level ones. Any hook that reports failure fails the test.
void BlenderTestRunHook(CFDesignerGraphNode* node, int hook, const BlenderTestComponent& c,
                        uint32_t linkCount, int32_t link = -1)
{
    AnimGraphHookArgs a;
    a.component = c.bytes.data();
    a.componentSize = static_cast<uint32_t>(c.bytes.size());
    a.linkCount = linkCount;
    a.link = link;
    RunDesignerHook(DesignerClasses(), node->buildRecord->classIndex, hook, node, &a);
    EXPECT_FALSE(a.failed);
}
} // namespace

TEST(AnimBlender, NormaliseDropsWeightsBelowTheFloor)
{
    struct Case
    {
        std::vector<float> requested;
        std::vector<float> expected;
    };
    // Worked case: in the first case 0.0005 is dropped, and the remaining 0.3 + 0.3 is normalised
    // to 0.5 each. In the last case three weights of 1 sum to 3, so each becomes 1/3 and the zero
    // stays 0. Weights that already sum to 1 are kept.
    const Case cases[] = {
        {{0.3f, 0.3f, 0.0005f}, {0.5f, 0.5f, 0.0f}},
        {{0.0005f, 0.0002f}, {0.5f, 0.5f}}, // all below the floor: 1/n
        {{0.0f, 0.0f, 0.0f}, {1.0f / 3, 1.0f / 3, 1.0f / 3}},
        {{0.25f, 0.75f}, {0.25f, 0.75f}},
        {{1.0f, 1.0f, 0.0f, 1.0f}, {1.0f / 3, 1.0f / 3, 0.0f, 1.0f / 3}},
    };
    for (const Case& k : cases)
    {
        // Each case builds its own tree so that the link count matches its weight list.
        BlenderTestTree t("CFPlaybackGraphNodeBlender", static_cast<uint32_t>(k.requested.size()));
        for (uint32_t i = 0; i < k.requested.size(); ++i)
            t.Link(i)->requestedWeight = k.requested[i];
        // Weights need only UpdateWeights; nothing is evaluated.
        t.parent->UpdateWeights();
        for (uint32_t i = 0; i < k.expected.size(); ++i)
            EXPECT_FLOAT_EQ(t.Link(i)->weight, k.expected[i]) << "link " << i << " of " << k.requested.size();
    }
}

TEST(AnimBlender, BlendGivesTheWeightedMeanOfTheChildren)
{
    BlenderTestTree t("CFPlaybackGraphNodeBlender", 3);
    const float xs[] = {10.0f, 20.0f, 30.0f};
    // These normalise to 0.5, 0.5 and 0, so x is (10 + 20) / 2 = 15 and the third leaf's 30 adds
    // nothing. Root motion is blended the same way.
    const float ws[] = {0.3f, 0.3f, 0.0005f};
    for (uint32_t i = 0; i < 3; ++i)
    {
        t.leaves[i]->x = xs[i];
        t.Link(i)->requestedWeight = ws[i];
    }
    t.Evaluate();
    ASSERT_TRUE(t.parent->flags & PGN_POSE_VALID);
    EXPECT_NEAR(t.Bone(2).position.x, 15.0f, 1e-4f);
    EXPECT_NEAR(t.parent->rootMotion.translation.x, 15.0f, 1e-4f);
}

TEST(AnimBlender, AdditiveAddsScaledChildrenOntoTheBaseOrTheResetPose)
{
    struct Case
    {
        bool withBase;
        float addedWeight;
        float expectX;
        float expectAngle;
    };
    // Base: x 5, rotated 30 degrees about Y; added child: x 2, 90 degrees about Y.
    const Case cases[] = {
        {true, 0.5f, 5.0f + 1.0f, 30.0f + 45.0f},
        {true, 0.0f, 5.0f, 30.0f},
        {false, 0.5f, 1.0f, 45.0f},
        {false, 1.0f, 2.0f, 90.0f},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << "base " << k.withBase << ", weight " << k.addedWeight);
        BlenderTestTree t("CFPlaybackGraphNodeBlenderAdditive", 2);
        auto* p = static_cast<CFPlaybackGraphNodeBlenderAdditive*>(t.parent);
        // The base is flagged both on the node and on its first link.
        p->hasBase = k.withBase;
        auto* base = static_cast<AdditivePlaybackLink*>(t.Link(0));
        base->isBase = k.withBase;
        base->requestedWeight = 1.0f;
        t.leaves[0]->x = k.withBase ? 5.0f : 100.0f;
        // Degrees are turned into radians by 0.017453292 before building the Y rotation.
        qmQuatRotationY(t.leaves[0]->q, 30.0f * 0.017453292f);
        t.Link(1)->requestedWeight = k.addedWeight;
        t.leaves[1]->x = 2.0f;
        qmQuatRotationY(t.leaves[1]->q, 90.0f * 0.017453292f);
        if (!k.withBase)
        {
            // Without a base the first child is added like any other.
            t.leaves[0]->x = 0.0f;
            t.leaves[0]->q = Quaternion{0, 0, 0, 1};
            // With no base, the first child is an identity pose at weight 0, so only the second
            // child is added onto the reset pose.
            base->requestedWeight = 0.0f;
        }
        t.Evaluate();
        ASSERT_TRUE(t.parent->flags & PGN_POSE_VALID);
        EXPECT_NEAR(t.Bone(1).position.x, k.expectX, 1e-4f);
        EXPECT_NEAR(BlenderTestAngleY(t.Bone(1).rotation), k.expectAngle,
                    0.15f); // the engine power is approximate
        EXPECT_NEAR(t.parent->rootMotion.translation.x, k.expectX, 1e-4f);
        EXPECT_NEAR(BlenderTestAngleY(t.parent->rootMotion.rotation), k.expectAngle, 0.15f);
        // Additive weights are not normalised; below the floor they count as 0.
        EXPECT_FLOAT_EQ(t.Link(1)->weight, k.addedWeight);
    }
}

TEST(AnimRangeCurve, OverlappingKeysShareTheParameter)
{
    struct Case
    {
        float x;
        float out0, out1;
    };
    // Keys 0 (0..0.6) and 1 (0.4..1) overlap on 0.4..0.6, where l = (x - 0.4) / 0.2. Key 1 gets l
    // and key 0 gets 1 - l. For example, 0.45 gives l 0.25, so the outputs are 0.75 and 0.25.
    const Case cases[] = {
        {0.5f, 0.5f, 0.5f},    {0.401f, 1.0f, 0.0f},                      // l 0.005 snaps to 0
        {0.599f, 0.0f, 1.0f},                                             // l 0.995 snaps to 1
        {0.45f, 0.75f, 0.25f}, {0.0f, 1.0f, 0.0f},                        // the first key holds its start
        {0.2f, 1.0f, 0.0f},    {0.8f, 0.0f, 1.0f},   {-3.0f, 1.0f, 0.0f}, // clamped to the minimum
        {7.0f, 0.0f, 1.0f},
    };
    RangeCurve c;
    c.Init(2);
    c.SetRange(0.0f, 1.0f, 0);
    c.SetKey(0, 0.0f, 0.6f);
    c.SetKey(1, 0.4f, 1.0f);
    // Setting keys links neighbours: each key records where the next one starts and where the
    // previous one ends.
    EXPECT_EQ(c.keys[0].nextStart, 0.4f);
    EXPECT_EQ(c.keys[1].previousEnd, 0.6f);
    for (const Case& k : cases)
    {
        c.Evaluate(k.x);
        EXPECT_NEAR(c.keys[0].output, k.out0, 1e-5f) << "x " << k.x;
        EXPECT_NEAR(c.keys[1].output, k.out1, 1e-5f) << "x " << k.x;
    }
}

TEST(AnimRangeCurve, CyclicCurveWrapsTheLastKeyIntoTheFirst)
{
    // Range 0..4; key 0 spans 3.5..1 across the wrap, key 1 0.5..2.5, key 2 2..4.
    RangeCurve c;
    c.Init(3);
    // The third argument 1 makes the curve cyclic, which lets key 0 run from 3.5 past the top of
    // the range to 1.
    c.SetRange(0.0f, 4.0f, 1);
    c.SetKey(0, 3.5f, 1.0f);
    c.SetKey(1, 0.5f, 2.5f);
    c.SetKey(2, 2.0f, 4.0f);
    // In the cyclic curve the first key's previousEnd is the range top 4, and the last key's
    // nextStart is key 0's start 3.5. This gives the pair an overlap across the wrap.
    EXPECT_EQ(c.keys[0].previousEnd, 4.0f);
    EXPECT_EQ(c.keys[2].nextStart, 3.5f);
    // 3.75 lies in key 2 and (wrapped) in key 0: A is the last key, B key 0, s 3.5, t 4: l 0.5.
    c.Evaluate(3.75f);
    EXPECT_NEAR(c.keys[2].output, 0.5f, 1e-5f);
    EXPECT_NEAR(c.keys[0].output, 0.5f, 1e-5f);
    EXPECT_EQ(c.keys[1].output, 0.0f);
    // 0.75: keys 0 and 1 overlap on 0.5..1.
    c.Evaluate(0.75f);
    EXPECT_NEAR(c.keys[0].output, 0.5f, 1e-5f);
    EXPECT_NEAR(c.keys[1].output, 0.5f, 1e-5f);
    // 1.5: key 1 alone.
    c.Evaluate(1.5f);
    EXPECT_EQ(c.keys[1].output, 1.0f);
    EXPECT_EQ(c.keys[0].output + c.keys[2].output, 0.0f);
}

TEST(AnimRangeCurve, TableLookupFindsTheKeyHoldingTheClampedParameter)
{
    // Starts 0, 0.3 and 0.7 split 0..1 into three keys. Lookup clamps x into the range and returns
    // the key whose start is the last one not above it: 0.3 gives 1, 0.29 gives 0, and 5 clamps to
    // 1 and gives 2. The same index is left in foundIndex.
    RangeTable t;
    t.Init(3);
    t.SetRange(0.0f, 1.0f, 0);
    t.SetStart(0, 0.0f);
    t.SetStart(1, 0.3f);
    t.SetStart(2, 0.7f);
    struct Case
    {
        float x;
        int32_t index;
    };
    for (const Case& k :
         {Case{0.3f, 1}, Case{1.0f, 2}, Case{-1.0f, 0}, Case{0.29f, 0}, Case{0.7f, 2}, Case{5.0f, 2}})
    {
        EXPECT_EQ(t.Lookup(k.x), k.index) << "x " << k.x;
        EXPECT_EQ(t.foundIndex, k.index);
    }
}

TEST(AnimBlenderDesigner, WeightChangesAttachAndReleaseChildren)
{
    // Blender 0 with three clip children; its playback node has room for two links only.
    TestGraph g({"CFDesignerGraphNodeBlender", "CFDesignerGraphNodeAnim", "CFDesignerGraphNodeAnim",
                 "CFDesignerGraphNodeAnim"},
                {3, 0, 0, 0}, 3);
    for (uint32_t i = 0; i < 3; ++i)
        g.Link(0, i, i + 1);
    auto* b = static_cast<CFDesignerGraphNodeBlender*>(g.nodes[0]);
    // Link capacity is smaller than the number of designer links, which is what drives the refusal
    // below.
    ASSERT_TRUE(b->ComputePlaybackLayout(2, 3));
    PlaybackNodePool pool(6);
    b->playback = CreatePlaybackNode(b->layout, &pool);
    ASSERT_NE(b->playback, nullptr);
    *b->Weight(0) = 0.5f;
    *b->Weight(1) = 0.0f;
    *b->Weight(2) = 0.0f;
    AttachSubtree(b, &pool);
    // Before any PreUpdate the only attached link requests weight 1, while its designer weight is
    // 0.5.
    b->ActivateEnd();
    EXPECT_EQ(b->playback->ActiveLinkCount(), 1u);
    EXPECT_EQ(static_cast<BlenderPlaybackLink*>(b->BlenderLink(0)->playbackLink->link)->requestedWeight,
              1.0f);

    // Two rise from 0 with one free link: the first is attached, the second stays 0.
    *b->Weight(1) = 0.7f;
    *b->Weight(2) = 0.4f;
    b->ValidateValues();
    // Activate returns the number of attach or release changes. Link 2 finds no free playback
    // link, so it is not attached and its designer weight is forced back to 0.
    EXPECT_EQ(b->Activate(&pool), 1);
    b->ActivateEnd();
    EXPECT_NE(b->BlenderLink(1)->playbackLink, nullptr);
    EXPECT_EQ(b->BlenderLink(2)->playbackLink, nullptr);
    EXPECT_EQ(*b->Weight(2), 0.0f);
    EXPECT_FALSE(b->IsChildActive(2));
    // PreUpdate copies the designer weight 0.7 into the attached link's requested weight.
    b->PreUpdate();
    EXPECT_EQ(static_cast<BlenderPlaybackLink*>(b->BlenderLink(1)->playbackLink->link)->requestedWeight,
              0.7f);

    // Nothing changes: nothing to do.
    EXPECT_EQ(b->Activate(&pool), 0);
    // Link 0 falls to 0: released, its playback node returned to the pool.
    const uint32_t before = pool.InUse();
    *b->Weight(0) = 0.0f;
    // Releasing link 0 frees its child's only attachment, so the child's playback node returns to
    // the pool and a link slot opens.
    EXPECT_EQ(b->Activate(&pool), 1);
    b->ActivateEnd();
    EXPECT_EQ(b->BlenderLink(0)->playbackLink, nullptr);
    EXPECT_EQ(g.nodes[1]->attachCount, 0);
    EXPECT_EQ(pool.InUse(), before - 1);
    // Now link 2 may rise.
    *b->Weight(2) = 0.4f;
    EXPECT_EQ(b->Activate(&pool), 1);
    EXPECT_NE(b->BlenderLink(2)->playbackLink, nullptr);

    // Weights outside 0..1 are clamped.
    *b->Weight(1) = 3.0f;
    *b->Weight(2) = -1.0f;
    // Clamping happens in ValidateValues, not when a weight is written.
    b->ValidateValues();
    EXPECT_EQ(*b->Weight(1), 1.0f);
    EXPECT_EQ(*b->Weight(2), 0.0f);
    // ReleaseSubtree frees the attached children; the blender's own playback node is destroyed
    // separately, after which the pool is empty.
    ReleaseSubtree(b, &pool);
    DestroyPlaybackNode(b->playback, &pool);
    EXPECT_EQ(pool.InUse(), 0u);
}

TEST(AnimBlenderDesigner, ParametricWeightsFollowTheCurveAndAdditiveBaseIsAlwaysActive)
{
    TestGraph g({"CFDesignerGraphNodeBlenderParametric", "CFDesignerGraphNodeBlenderAdditive"}, {2, 3}, 3);
    auto* p = static_cast<CFDesignerGraphNodeBlenderParametric*>(g.nodes[0]);
    p->curve.Init(2);
    p->curve.SetRange(0.0f, 1.0f, 0);
    p->curve.SetKey(0, 0.0f, 0.6f);
    p->curve.SetKey(1, 0.4f, 1.0f);
    p->Parameter() = 1.5f;
    // ValidateValues clamps the parameter into the curve's range, so 1.5 becomes its maximum of 1.
    p->ValidateValues();
    EXPECT_EQ(p->Parameter(), 1.0f);
    for (const float x : {0.5f, 0.401f})
    {
        p->Parameter() = x;
        // ActivateBegin recomputes the weights from the curve at the current parameter; at both
        // 0.5 and 0.401 they sum to 1. At 0.401 the blend snaps, leaving key 0 at 1 and key 1 at
        // 0, so only child 0 counts as active.
        p->ActivateBegin();
        EXPECT_EQ(*p->Weight(0) + *p->Weight(1), 1.0f);
    }
    EXPECT_EQ(*p->Weight(0), 1.0f);
    EXPECT_TRUE(p->IsChildActive(0));
    EXPECT_FALSE(p->IsChildActive(1));

    auto* a = static_cast<CFDesignerGraphNodeBlenderAdditive*>(g.nodes[1]);
    // Setting baseIndex marks child 1 active even though its weight has not been written. Activate
    // with no pool changes nothing, returns 0 and leaves the base weight at 1.
    static_cast<BlenderAdditiveValues*>(a->values)->baseIndex = 1;
    EXPECT_TRUE(a->IsChildActive(1));
    EXPECT_FALSE(a->IsChildActive(0));
    EXPECT_EQ(a->Activate(nullptr), 0);
    EXPECT_EQ(*a->Weight(1), 1.0f);
}

TEST(AnimBlenderReaders, ComponentFieldsLandInValuesCurveAndLinks)
{
    TestGraph g({"CFDesignerGraphNodeBlenderParametric", "CFDesignerGraphNodeBlenderAdditive",
                 "CFDesignerGraphNodeBlender"},
                {2, 2, 1}, 3);
    auto* p = static_cast<CFDesignerGraphNodeBlenderParametric*>(g.nodes[0]);
    BlenderTestRunHook(p, DH_ATTACH_TO_GRAPH, BlenderTestComponent{}, 2);
    // Node fields: the float minimum is at 92, the float maximum at 96 and the cyclic byte at 100.
    // The range is derived as 3 - (-1) = 4, and the byte 0xFF is widened with its sign to all bits
    // set.
    BlenderTestRunHook(p, DH_READ_NODE_FIELDS,
                       BlenderTestComponent().F32(92, -1.0f).F32(96, 3.0f).U8(100, 0xFF), 2);
    EXPECT_EQ(p->curve.minimum, -1.0f);
    EXPECT_EQ(p->curve.maximum, 3.0f);
    EXPECT_EQ(p->curve.range, 4.0f);
    EXPECT_EQ(p->curve.cyclic, 0xFFFFFFFFu); // sign-extended
    BlenderTestRunHook(p, DH_READ_VALUES, BlenderTestComponent().F32(104, 0.25f), 2);
    EXPECT_EQ(p->Parameter(), 0.25f);
    // Link fields for link 1 hold its key's start at 60 and end at 64. Its weight is read from the
    // link values at 56.
    BlenderTestRunHook(p, DH_READ_LINK_FIELDS, BlenderTestComponent().F32(60, 0.5f).F32(64, 2.5f), 2, 1);
    BlenderTestRunHook(p, DH_READ_LINK_VALUES, BlenderTestComponent().F32(56, 0.625f), 2, 1);
    EXPECT_EQ(p->curve.keys[1].start, 0.5f);
    EXPECT_EQ(p->curve.keys[1].end, 2.5f);
    EXPECT_EQ(*p->Weight(1), 0.625f);
    // Detaching frees the curve's keys.
    BlenderTestRunHook(p, DH_DETACH_FROM_GRAPH, BlenderTestComponent{}, 2);
    EXPECT_TRUE(p->curve.keys.empty());

    auto* a = static_cast<CFDesignerGraphNodeBlenderAdditive*>(g.nodes[1]);
    struct Case
    {
        uint8_t noBase, index;
        int32_t expected;
        bool logged;
    };
    // Byte 92 asks for no base and byte 93 gives the base index. An index of 2 or 200 is outside
    // the two links, so it gives -1 and logs "no base". Asking for no base gives -1 without a
    // message.
    for (const Case& k : {Case{0, 1, 1, false}, Case{0, 0, 0, false}, Case{1, 1, -1, false},
                          Case{0, 2, -1, true}, Case{0, 200, -1, true}})
    {
        testing::internal::CaptureStderr();
        BlenderTestRunHook(a, DH_READ_VALUES, BlenderTestComponent().U8(92, k.noBase).U8(93, k.index), 2);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(static_cast<BlenderAdditiveValues*>(a->values)->baseIndex, k.expected);
        EXPECT_EQ(a->BaseIndex(), k.expected);
        EXPECT_EQ(log.find("no base") != std::string::npos, k.logged) << log;
    }

    // A plain blender reads its link weight from the same offset 56.
    BlenderTestRunHook(g.nodes[2], DH_READ_LINK_VALUES, BlenderTestComponent().F32(56, 0.125f), 1, 0);
    EXPECT_EQ(*static_cast<CFDesignerGraphNodeBlender*>(g.nodes[2])->Weight(0), 0.125f);
}

// What gameplay code writes through a bound node: the parametric kinds take the value as their parameter, a
// plain switcher as its child index; other kinds take nothing and read 0. The blender's ranges land in its
// curve, one per key.
TEST(AnimBlenderDesigner, NodeVariablesByKindAndBlendRanges)
{
    TestGraph g({"CFDesignerGraphNodeBlenderParametric", "CFDesignerGraphNodeSwitcherParametric",
                 "CFDesignerGraphNodeSwitcherRandomParametric", "CFDesignerGraphNodeSwitcher",
                 "CFDesignerGraphNodeSwitcherRandom", "CFDesignerGraphNodeBlender"},
                {3, 2, 2, 2, 2, 2}, 3);
    struct Case
    {
        int node;
        bool takes;
        float read; // what reading gives after writing 1
    };
    // Nodes 0 to 3 accept the value and read back 1. The random switcher and the plain blender
    // refuse it and read 0.
    for (const Case& k : {Case{0, true, 1.0f}, Case{1, true, 1.0f}, Case{2, true, 1.0f}, Case{3, true, 1.0f},
                          Case{4, false, 0.0f}, Case{5, false, 0.0f}})
    {
        EXPECT_EQ(SetNodeVariable(g.nodes[k.node], 1.0f), k.takes) << k.node;
        EXPECT_EQ(NodeVariable(g.nodes[k.node]), k.read) << k.node;
        EXPECT_EQ(NodeCurrentState(g.nodes[k.node]), 0u) << "no states: " << k.node;
        EXPECT_FALSE(RequestNodeState(g.nodes[k.node], 1u)) << k.node;
    }
    // The plain switcher stores the written 1.0 as child index 1.
    EXPECT_EQ(static_cast<CFDesignerGraphNodeSwitcher*>(g.nodes[3])->Values().childIndex, 1);
    EXPECT_FALSE(SetNodeVariable(nullptr, 1.0f));

    auto* p = static_cast<CFDesignerGraphNodeBlenderParametric*>(g.nodes[0]);
    p->curve.Init(3);
    p->curve.SetRange(0.0f, 1.0f, 0);
    // Three keys take the first three ranges; the fourth has no key to land in and does not make
    // the call fail.
    const float ranges[4][2] = {
        {0.0f, 0.5f}, {0.0f, 1.0f}, {0.5f, 1.0f}, {9.0f, 9.0f}}; // a fourth has no key
    ASSERT_TRUE(SetNodeBlendRanges(p, 4, ranges));
    EXPECT_FALSE(SetNodeBlendRanges(g.nodes[5], 3, ranges)) << "a plain blender has no curve";
    // Key 1 spans all of 0..1, so it always has weight. At 0.25 key 2 (0.5..1) is out of range,
    // and at 0.75 key 0 (0..0.5) is.
    for (const float x : {0.25f, 0.75f})
    {
        p->Parameter() = x;
        p->ActivateBegin();
        EXPECT_EQ(*p->Weight(1) > 0.0f, true) << x;
        EXPECT_EQ(*p->Weight(x < 0.5f ? 2 : 0), 0.0f) << x;
    }
}
