// Splitter and procedural nodes: bone weights down a hierarchy, the masked mix, readers, the sine swing.
#include "AnimGraphTestGraph.h"

#include "actor/qActorInstance.h"
#include "actor/qActorNodes.h"
#include "animgraph/AnimGraphClasses.h"
#include "animgraph/AnimGraphHooks.h"
#include "animgraph/CFProceduralNodes.h"
#include "animgraph/CFSplitterNode.h"
#include "kernel/qkNameHash.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace
{
// root(0) -> spine(1) -> {neck(2), arm(3)}; root -> leg(4).
const char* const kSplitBoneNames[5] = {"root", "spine", "neck", "arm", "leg"};
// Parent index per bone, -1 for the root.
const int kSplitParents[5] = {-1, 0, 1, 1, 0};

// A model-less actor: five nodes, each with its own index, name hash and parent pointer.
struct SplitActor
{
    std::vector<NodeInstance> nodes = std::vector<NodeInstance>(5);
    ActorInstance actor;
    SplitActor()
    {
        for (int i = 0; i < 5; ++i)
        {
            nodes[i].ownIndex = static_cast<uint16_t>(i);
            nodes[i].nameHash = qkNameHash(kSplitBoneNames[i]);
            nodes[i].parent = kSplitParents[i] < 0 ? nullptr : &nodes[kSplitParents[i]];
        }
        actor.nodes = nodes.data();
        actor.nodeCount = 5;
    }
};

struct SplitPair
{
    const char* bone;
    float weight;
};

struct WeightCase
{
    const char* what;
    std::vector<SplitPair> pairs;
    float expected[5];
};

// Each bone takes the weight of the nearest listed bone among itself and its ancestors, or 0 if
// none is listed.
TEST(SplitterWeights, NearestListedAncestorOrSelfGivesTheWeight)
{
    // In "root spreads, arm overrides", neck climbs to spine, which is unlisted, then to root, so
    // it gets 0.25, while arm is listed itself and gets 1.
    const WeightCase cases[] = {
        {"spine drives everything below it", {{"spine", 1.0f}}, {0, 1, 1, 1, 0}},
        {"a listed child overrides its parent", {{"spine", 1.0f}, {"neck", 0.5f}}, {0, 1, 0.5f, 1, 0}},
        {"root spreads, arm overrides", {{"root", 0.25f}, {"arm", 1.0f}}, {0.25f, 0.25f, 0.25f, 1, 0.25f}},
        {"a key of no bone weights nothing", {{"tail", 1.0f}}, {0, 0, 0, 0, 0}},
        {"the first matching entry counts", {{"leg", 0.75f}, {"leg", 0.1f}}, {0, 0, 0, 0, 0.75f}},
        {"an empty list", {}, {0, 0, 0, 0, 0}},
    };
    SplitActor a;
    for (const WeightCase& c : cases)
    {
        std::vector<uint32_t> keys;
        std::vector<float> weights;
        for (const SplitPair& p : c.pairs)
        {
            keys.push_back(qkNameHash(p.bone));
            weights.push_back(p.weight);
        }
        // Prefilled with 9 so any bone the fill skipped would show; every case expects each bone
        // to be written.
        float out[5] = {9, 9, 9, 9, 9};
        // Takes the actor, then the key hashes and weights as parallel arrays with their count,
        // then the output and its bone count.
        FillSplitterBoneWeights(&a.actor, keys.data(), weights.data(), static_cast<uint32_t>(keys.size()), out, 5);
        for (int b = 0; b < 5; ++b)
            EXPECT_FLOAT_EQ(out[b], c.expected[b]) << c.what << ", bone " << kSplitBoneNames[b];
    }
}

// A leaf whose every bone has position x, rotation identity, and channel values x.
struct SplitLeaf : CFPlaybackGraphNode
{
    float x = 0.0f;
    // Every bone goes to (x, x, x) with identity rotation and each channel to x, so the mixed
    // output shows which leaf a bone came from.
    void Evaluate(AnimRunContext& c) override
    {
        flags |= PGN_FINISHED | PGN_POSE_VALID;
        BeginFrame();
        ResetPose(Pose(c.format));
        auto* bones = static_cast<FullBonePose*>(buffers[0]);
        for (uint32_t b = 0; b < c.format.boneCount; ++b)
        {
            bones[b].position = {x, x, x, 1};
            bones[b].rotation = {0, 0, 0, 1};
        }
        for (uint32_t i = 0; i < c.format.channelCount; ++i)
            Channels()[i] = x;
    }
};

// Record for the splitter test leaf, constructed in place in pool memory.
const PlaybackClassRecord kSplitLeafClass = {"SplitLeaf", "", sizeof(SplitLeaf), sizeof(PlaybackLink), 8, 8,
                                             [](void* m) -> CFPlaybackGraphNode* { return new (m) SplitLeaf(); },
                                             &CreateRootPlaybackLink, 0, -1};

// One channel per bone.
const AnimChannelEntry kSplitChannels[5] = {{0, {0, 0}, 0}, {1, {0, 0}, 0}, {2, {0, 0}, 0}, {3, {0, 0}, 0},
                                            {4, {0, 0}, 0}};

// A splitter over one leaf per weight row. Leaf i poses at x = 2i + 1, and link i reads its bone
// weights straight from row i.
struct SplitTree
{
    SplitActor a;
    PlaybackNodePool nodes{8};
    PoseBufferPool poses;
    AnimRunContext context;
    PlaybackLayout parentLayout, leafLayout;
    CFPlaybackGraphNode* parent = nullptr;
    std::vector<SplitLeaf*> leaves;
    // Owns the rows the links point into; the vectors are never resized, so those pointers stay
    // valid for the tree's life.
    std::vector<std::vector<float>> weights;

    explicit SplitTree(const std::vector<std::vector<float>>& w) : weights(w)
    {
        RegisterAnimGraphModule();
        context.actor = &a.actor;
        context.format.boneCount = 5;
        context.format.channels = kSplitChannels;
        context.format.channelCount = 5;
        // Bone masks are on, so each link's mask decides which bones it touches.
        context.format.useBoneMasks = true;
        poses.Configure(context.format, 8);
        context.passes[0].pool = &poses;
        EXPECT_TRUE(ComputePlaybackLayoutFor(parentLayout, FindPlaybackClassRecord("CFPlaybackGraphNodeSplitter"),
                                             static_cast<int32_t>(w.size()), 5));
        EXPECT_TRUE(ComputePlaybackLayoutFor(leafLayout, &kSplitLeafClass, 0, 5));
        AnimPassRecord* passes[3] = {&context.passes[0], &context.passes[1], &context.passes[2]};
        parent = CreatePlaybackNode(parentLayout, &nodes);
        parent->Bind(passes, nullptr, 0);
        for (size_t i = 0; i < w.size(); ++i)
        {
            auto* leaf = static_cast<SplitLeaf*>(CreatePlaybackNode(leafLayout, &nodes));
            leaf->Bind(passes, nullptr, 0);
            leaf->x = static_cast<float>(2 * i + 1); // 1, 3, 5 ...
            PlaybackLinkEntry* e = parent->AddLink(leaf);
            ++leaf->referenceCount;
            // Each splitter link gets five weights, one per bone, pointing into the tree's own
            // copy.
            auto* link = static_cast<SplitterPlaybackLink*>(e->link);
            link->boneWeights = weights[i].data();
            link->boneWeightCount = 5;
            leaves.push_back(leaf);
        }
    }
    ~SplitTree()
    {
        DestroyPlaybackNode(parent, &nodes);
        for (SplitLeaf* l : leaves)
            DestroyPlaybackNode(l, &nodes);
    }
    // Order matters: leaf poses first, then link weights, then masks rebuilt from the bone
    // weights, and only then the mix.
    void Evaluate()
    {
        for (SplitLeaf* l : leaves)
            l->Evaluate(context);
        parent->UpdateWeights();
        for (PlaybackLinkEntry* e = parent->FirstLink(); e; e = parent->NextLink(e))
            e->link->RebuildMask(5);
        parent->Evaluate(context);
    }
    float X(uint32_t b) const { return static_cast<const FullBonePose*>(parent->buffers[0])[b].position.x; }
};

struct MixCase
{
    const char* what;
    std::vector<std::vector<float>> weights; // per link, per bone
    float x[5];                              // expected position x per bone
    float channels[5];
};

TEST(SplitterEvaluate, LinksMixByBoneWeightAndUnweightedBonesShowTheReference)
{
    // In "half weight", bone 1 starts from link 0's x = 1 and moves halfway toward link 1's 3,
    // giving 2. The expected channels are the sum of the leaf values of every link whose mask
    // holds that bone, so bones 1 and 2, masked in both links, expect 1 + 3 = 4.
    const MixCase cases[] = {
        {"later of two full links copies",
         {{1, 1, 1, 1, 1}, {0, 1, 1, 1, 0}},
         {1, 3, 3, 3, 1},
         {1, 4, 4, 4, 1}},
        {"half weight in the second lands halfway",
         {{1, 1, 1, 1, 1}, {0, 0.5f, 0.5f, 0, 0}},
         {1, 2, 2, 1, 1},
         {1, 4, 4, 1, 1}},
        {"bones no link weights hold the reference pose",
         {{0, 1, 1, 1, 0}, {0, 0, 0, 0, 0}},
         {0, 1, 1, 1, 0},
         {0, 1, 1, 1, 0}},
        {"legs from one, upper body from the other",
         {{1, 0, 0, 0, 1}, {0, 1, 1, 1, 0}},
         {1, 3, 3, 3, 1},
         {1, 3, 3, 3, 1}},
    };
    for (const MixCase& c : cases)
    {
        SplitTree t(c.weights);
        // The pooled buffer held something else before; that must not show through.
        t.Evaluate();
        for (uint32_t b = 0; b < 5; ++b)
        {
            EXPECT_FLOAT_EQ(t.X(b), c.x[b]) << c.what << ", bone " << b;
            EXPECT_FLOAT_EQ(t.parent->Channels()[b], c.channels[b]) << c.what << ", channel " << b;
        }
        EXPECT_TRUE(t.parent->flags & PGN_POSE_VALID) << c.what;
        for (PlaybackLinkEntry* e = t.parent->FirstLink(); e; e = t.parent->NextLink(e))
            EXPECT_FLOAT_EQ(e->link->weight, 1.0f) << c.what;
    }
}

TEST(SplitterEvaluate, LinkMaskHoldsBonesWeightedAboveZero)
{
    // Only weights above zero enter the mask: 0.5 and 1 at bones 1 and 3, and nothing where the
    // weight is 0.
    SplitTree t({{0, 0.5f, 0, 1, 0}});
    auto* link = static_cast<SplitterPlaybackLink*>(t.parent->FirstLink()->link);
    link->RebuildMask(5);
    const bool expected[5] = {false, true, false, true, false};
    for (uint32_t b = 0; b < 5; ++b)
        EXPECT_EQ(BoneMaskTest(*link->mask, b), expected[b]) << b;
}

// A link input component: pair count at 56, pairs from 60.
std::vector<uint8_t> SplitInput(const std::vector<SplitPair>& pairs, uint32_t storedCount, uint32_t size)
{
    // The count at offset 56 is stored exactly as given, apart from the pairs actually written.
    // Pairs stop once the next 8-byte pair would pass the end, so 68 bytes hold a single pair at
    // 60..67.
    std::vector<uint8_t> bytes(size, 0);
    std::memcpy(&bytes[56], &storedCount, 4);
    for (size_t k = 0; k < pairs.size() && 60 + 8 * k + 8 <= size; ++k)
    {
        const uint32_t key = qkNameHash(pairs[k].bone);
        std::memcpy(&bytes[60 + 8 * k], &key, 4);
        std::memcpy(&bytes[64 + 8 * k], &pairs[k].weight, 4);
    }
    return bytes;
}

// Attaching gives the links one shared block of linkCount × boneCount weights; detaching frees it
// and clears each link's pointer and count.
TEST(SplitterReaders, AttachFillsEachLinkAndDetachFreesTheBlock)
{
    SplitActor actor;
    TestGraph g({"CFDesignerGraphNodeSplitter"}, {2}, 5);
    CFDesignerGraphNode* node = g.nodes[0];
    AnimGraphHookArgs a;
    a.actor = &actor.actor;
    a.boneCount = 5;
    a.linkCount = 2;
    RunDesignerHook(DesignerClasses(), node->buildRecord->classIndex, DH_ATTACH_TO_GRAPH, node, &a);
    auto* l0 = static_cast<DesignerSplitterLink*>(node->links.entries[0].link);
    auto* l1 = static_cast<DesignerSplitterLink*>(node->links.entries[1].link);
    ASSERT_NE(l0->boneWeights, nullptr);
    EXPECT_EQ(l1->boneWeights, l0->boneWeights + 5); // one block, the first link's array first
    EXPECT_EQ(l0->boneCount, 5u);

    // Link 0 lists the spine; link 1 claims 3 pairs but the stored object holds only one.
    const auto in0 = SplitInput({{"spine", 1.0f}}, 1, 68);
    // Link 1 claims 3 pairs in 68 bytes, so only the leg pair is present. The reader stops at the
    // component's end and never reads the spine entry.
    const auto in1 = SplitInput({{"leg", 0.5f}, {"spine", 1.0f}}, 3, 68);
    const std::vector<uint8_t>* inputs[2] = {&in0, &in1};
    for (int32_t i = 0; i < 2; ++i)
    {
        AnimGraphHookArgs r;
        r.actor = &actor.actor;
        r.component = inputs[i]->data();
        r.componentSize = static_cast<uint32_t>(inputs[i]->size());
        r.link = i;
        RunDesignerHook(DesignerClasses(), node->buildRecord->classIndex, DH_READ_LINK_VALUES, node, &r);
    }
    const float expected0[5] = {0, 1, 1, 1, 0};
    const float expected1[5] = {0, 0, 0, 0, 0.5f};
    for (int b = 0; b < 5; ++b)
    {
        EXPECT_FLOAT_EQ(l0->boneWeights[b], expected0[b]) << b;
        EXPECT_FLOAT_EQ(l1->boneWeights[b], expected1[b]) << b;
    }
    EXPECT_TRUE(node->IsChildActive(0) == false); // no child linked yet

    RunDesignerHook(DesignerClasses(), node->buildRecord->classIndex, DH_DETACH_FROM_GRAPH, node, &a);
    EXPECT_EQ(l0->boneWeights, nullptr);
    EXPECT_EQ(l1->boneWeights, nullptr);
    EXPECT_EQ(l1->boneCount, 0u);
}

// Advance adds step / 60 to the phase: 0 + 30/60 gives 0.5, and 0.25 + 150/60 = 2.75 wraps to
// 0.75.
TEST(ProceduralClock, AdvanceWrapsThePhase)
{
    struct Case
    {
        float phase, step, expected;
    };
    const Case cases[] = {
        {0.0f, 30.0f, 0.5f},   // half a cycle
        {0.0f, 60.0f, 1.0f},   // exactly one: kept at 1
        {0.5f, 150.0f, 0.0f},  // 2.5 cycles on from 0.5
        {0.25f, 150.0f, 0.75f},
        {0.75f, 30.0f, 0.25f}, // one wrap
    };
    for (const Case& c : cases)
    {
        LoopingClock clock;
        clock.SetPhase(c.phase);
        clock.Advance(c.step);
        EXPECT_NEAR(clock.phase, c.expected, 1e-5f) << c.phase << " + " << c.step;
    }
}

// A sine node over one leaf on the 5-bone actor.
struct SineTree
{
    SplitActor a;
    PlaybackNodePool nodes{4};
    PoseBufferPool poses;
    AnimRunContext context;
    PlaybackLayout sineLayout, leafLayout;
    CFPlaybackGraphNodeProceduralSine* sine = nullptr;
    SplitLeaf* leaf = nullptr;
    ProceduralSineValues values;

    SineTree()
    {
        RegisterAnimGraphModule();
        context.actor = &a.actor;
        context.format.boneCount = 5;
        poses.Configure(context.format, 4);
        context.passes[0].pool = &poses;
        EXPECT_TRUE(ComputePlaybackLayoutFor(
            sineLayout, FindPlaybackClassRecord("CFPlaybackGraphNodeProceduralSine"), 1, 5));
        EXPECT_TRUE(ComputePlaybackLayoutFor(leafLayout, &kSplitLeafClass, 0, 5));
        AnimPassRecord* passes[3] = {&context.passes[0], &context.passes[1], &context.passes[2]};
        sine = static_cast<CFPlaybackGraphNodeProceduralSine*>(CreatePlaybackNode(sineLayout, &nodes));
        sine->Bind(passes, nullptr, 0);
        leaf = static_cast<SplitLeaf*>(CreatePlaybackNode(leafLayout, &nodes));
        leaf->Bind(passes, nullptr, 0);
        sine->AddLink(leaf);
        ++leaf->referenceCount;
        sine->values = &values;
    }
    ~SineTree()
    {
        DestroyPlaybackNode(sine, &nodes);
        DestroyPlaybackNode(leaf, &nodes);
    }
    // Evaluates the leaf and then the sine on every call, and returns a reference into the sine's
    // buffer that holds until the next evaluation.
    const Quaternion& Rotation(uint32_t b)
    {
        leaf->Evaluate(context);
        sine->Evaluate(context);
        return static_cast<const FullBonePose*>(sine->buffers[0])[b].rotation;
    }
};

// Copies only x, y and z of the selected axis.
void SetAxis(ProceduralSineValues& v, int32_t selector)
{
    const Vec4 a = SineAxisOf(selector);
    v.axis[0] = a.x;
    v.axis[1] = a.y;
    v.axis[2] = a.z;
}

TEST(ProceduralSine, SwingFollowsThePhaseAboutTheSelectedAxis)
{
    struct Case
    {
        float phase;
        int32_t selector;
        float degrees; // signed angle about the axis
    };
    // The expected angles follow 45 degrees times the sine of 2π·phase: 0.25 gives +45, 0.75 gives
    // -45, and 0 and 0.5 give 0.
    const Case cases[] = {
        {0.25f, 0, 45.0f}, {0.75f, 0, -45.0f}, {0.0f, 0, 0.0f}, {0.5f, 0, 0.0f},
        {0.25f, 1, 45.0f}, {0.25f, 2, 45.0f},  {0.75f, 2, -45.0f},
    };
    for (const Case& c : cases)
    {
        SineTree t;
        t.values.boneKey = qkNameHash("arm");
        SetAxis(t.values, c.selector);
        t.sine->clock.SetPhase(c.phase);
        const Quaternion q = t.Rotation(3);
        const float axis[3] = {q.x, q.y, q.z};
        // Twice the atan2 of the axis component over w gives the signed angle in radians; 57.29578
        // turns it into degrees.
        const float angle = 2.0f * std::atan2(axis[c.selector], q.w) * 57.29578f;
        EXPECT_NEAR(angle, c.degrees, 1e-3f) << c.phase << " axis " << c.selector;
        // The other two vector components must be zero, so the turn lies about the selected axis
        // alone.
        for (int k = 0; k < 3; ++k)
            if (k != c.selector)
                EXPECT_NEAR(axis[k], 0.0f, 1e-6f) << c.phase << " axis " << c.selector;
        // Other bones pass through unchanged.
        const Quaternion& other = static_cast<const FullBonePose*>(t.sine->buffers[0])[2].rotation;
        // Bone 2 keeps an exact identity rotation.
        EXPECT_EQ(other.w, 1.0f);
        EXPECT_TRUE(t.sine->flags & PGN_POSE_VALID);
    }
}

TEST(ProceduralSine, UnknownBoneKeyLeavesThePoseAndAnInvalidChildInvalidates)
{
    SineTree t;
    // tail names no bone of this actor.
    t.values.boneKey = qkNameHash("tail");
    SetAxis(t.values, 0);
    t.sine->clock.SetPhase(0.25f);
    for (uint32_t b = 0; b < 5; ++b)
        EXPECT_EQ(t.Rotation(b).w, 1.0f) << b;

    t.leaf->Evaluate(t.context);
    // The child's pose-valid flag is cleared after it evaluates, and the sine node then drops its
    // own.
    t.leaf->flags &= ~PGN_POSE_VALID;
    t.sine->Evaluate(t.context);
    EXPECT_FALSE(t.sine->flags & PGN_POSE_VALID);
}

TEST(ProceduralSine, StartsCycleTheAxisAndReadersSetDefaults)
{
    TestGraph g({"CFDesignerGraphNodeProceduralSine"}, {0}, 5);
    auto* node = static_cast<CFDesignerGraphNodeProceduralSine*>(g.nodes[0]);
    ASSERT_NE(node->Values(), nullptr);

    // The bone name field is 32 bytes: a name running past it is cut there.
    std::vector<uint8_t> component(160, 0);
    // Forty bytes of 'a' from offset 96, running past the 32-byte field.
    std::memset(&component[96], 'a', 40);
    AnimGraphHookArgs a;
    a.component = component.data();
    a.componentSize = static_cast<uint32_t>(component.size());
    // Non-default amplitude and selector, so the reader's reset shows.
    node->Values()->amplitude = 9.0f;
    node->Values()->axisSelector = 2;
    RunDesignerHook(DesignerClasses(), node->buildRecord->classIndex, DH_READ_VALUES, node, &a);
    EXPECT_EQ(node->Values()->boneKey, qkNameHash(std::string(32, 'a').c_str()));
    // Amplitude resets to π/4 radians, which is 45 degrees.
    EXPECT_FLOAT_EQ(node->Values()->amplitude, 0.7853982f);
    EXPECT_EQ(node->Values()->axisSelector, 0);
    EXPECT_EQ(node->Values()->word, 1u);

    // Each start moves the selector on by one and wraps after 2: 0 → 1 → 2 → 0 → 1.
    const int32_t expected[4] = {1, 2, 0, 1};
    for (int32_t expect : expected)
    {
        node->OnStarted();
        EXPECT_EQ(node->Values()->axisSelector, expect);
    }
    const struct
    {
        int32_t in, out;
    } clamps[] = {{-4, 0}, {0, 0}, {2, 2}, {7, 2}};
    // ValidateValues clamps into 0..2: -4 gives 0, and 7 gives 2.
    for (const auto& c : clamps)
    {
        node->Values()->axisSelector = c.in;
        node->ValidateValues();
        EXPECT_EQ(node->Values()->axisSelector, c.out) << c.in;
    }
}
} // namespace
