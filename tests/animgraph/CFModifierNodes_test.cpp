// Modifier nodes: gating by mode, enabled and target word; IK readers; the request append's clamp.
#include "AnimGraphTestGraph.h"

#include "actor/qActorIk.h"
#include "actor/qActorInstance.h"
#include "actor/qActorNodes.h"
#include "animgraph/AnimGraphClasses.h"
#include "animgraph/AnimGraphHooks.h"
#include "animgraph/AnimGraphModule.h"
#include "animgraph/CFModifierNodes.h"
#include "kernel/qkNameHash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace
{
const std::string kLongBone(32, 'b'); // fills its field exactly, no terminator

// A bare actor with no model: three nodes named by hash and chained by parent, enough for the
// readers to resolve bones by name.
struct IkActor
{
    std::vector<NodeInstance> nodes = std::vector<NodeInstance>(3);
    ActorInstance actor;
    IkActor()
    {
        const std::string names[3] = {"thigh", kLongBone, "foot"};
        for (int i = 0; i < 3; ++i)
        {
            nodes[i].nameHash = qkNameHash(names[i].c_str());
            nodes[i].parent = i ? &nodes[i - 1] : nullptr;
        }
        // Only the root's subtree size is set, covering all three nodes.
        nodes[0].subtreeSize = 3;
        actor.nodes = nodes.data();
        actor.nodeCount = 3;
    }
};

// Zero-filled component bytes. Name copies without a terminator, so shorter names end on the zero
// fill and the 32-character name has no terminator at all. Both setters return *this so writes
// chain.
struct IkComponent
{
    std::vector<uint8_t> bytes = std::vector<uint8_t>(272, 0);
    IkComponent& Name(uint32_t at, const std::string& n)
    {
        std::memcpy(&bytes[at], n.data(), n.size());
        return *this;
    }
    IkComponent& F32(uint32_t at, float v)
    {
        std::memcpy(&bytes[at], &v, 4);
        return *this;
    }
};

// Dispatches by the node's own class index and fails the test if the hook reports failure.
void RunIkHook(CFDesignerGraphNode* node, int hook, IkComponent& c, ActorInstance* actor)
{
    AnimGraphHookArgs a;
    a.actor = actor;
    a.component = c.bytes.data();
    a.componentSize = static_cast<uint32_t>(c.bytes.size());
    RunDesignerHook(DesignerClasses(), node->buildRecord->classIndex, hook, node, &a);
    EXPECT_FALSE(a.failed);
}

TEST(AnimModifierReaders, BonesByNameTargetAndLimitsInRadians)
{
    IkActor actor;
    struct Case
    {
        const char* what;
        std::string root, middle;
        bool resolves;
    };
    // Only the root name varies while middle and end always resolve, so a null root can only come
    // from the root name.
    const Case cases[] = {
        {"all three resolve; the long name stops at its field", "thigh", kLongBone, true},
        {"an unknown name leaves its bone null", "hip", kLongBone, false},
        {"an empty name leaves its bone null", "", kLongBone, false},
    };
    for (const Case& c : cases)
    {
        // A fresh graph per case, so no earlier read carries over.
        TestGraph g({"CFDesignerGraphNode2BoneIKConstrained"}, {1}, 3);
        auto* n = static_cast<CFDesignerGraphNode2BoneIKConstrained*>(g.nodes[0]);
        IkComponent comp;
        // The middle name runs into the end name's field start only if read past 32 bytes.
        comp.Name(96, c.root).Name(128, c.middle).Name(160, "foot").F32(92, 0.0f);
        // Offsets 192 to 200 carry the target and 204 the weight.
        comp.F32(192, 1.0f).F32(196, 2.0f).F32(200, 3.0f).F32(204, 1.0f);
        // Four limit vectors, 16 bytes apart, each holding x, y, z in degrees. Component k of
        // limit i holds 10i + k; for example offset 208 + 32 + 4 = 244 holds 21.
        for (uint32_t i = 0; i < 4; ++i)
            for (uint32_t k = 0; k < 3; ++k)
                comp.F32(208 + 16 * i + 4 * k, static_cast<float>(10 * i + k));
        RunIkHook(n, DH_READ_VALUES, comp, &actor.actor);
        RunIkHook(n, DH_READ_NODE_FIELDS, comp, &actor.actor);
        const TwoBoneIkValues& v = *n->IkValues();
        EXPECT_EQ(v.root, c.resolves ? &actor.nodes[0] : nullptr) << c.what;
        EXPECT_EQ(v.middle, &actor.nodes[1]) << c.what;
        EXPECT_EQ(v.end, &actor.nodes[2]) << c.what;
        EXPECT_EQ(v.target[0], 1.0f);
        EXPECT_EQ(v.target[2], 3.0f);
        EXPECT_EQ(v.weight, 1.0f);
        // flag, constrained and autoEnable come out as 1 though the component never sets them, so
        // the readers set them.
        EXPECT_EQ(v.flag, 1u);
        EXPECT_EQ(v.constrained, 1u);
        EXPECT_EQ(v.autoEnable, 1u);
        const auto& lim = static_cast<const TwoBoneIkConstrainedValues&>(v).limits;
        for (uint32_t i = 0; i < 4; ++i)
        {
            for (uint32_t k = 0; k < 3; ++k)
                EXPECT_FLOAT_EQ(lim[i][k], static_cast<float>(10 * i + k) * 0.017453292f);
            // Each limit's w comes out as 1.
            EXPECT_EQ(lim[i][3], 1.0f);
        }
    }
}

TEST(AnimModifierReaders, ModifierModeAndAutoEnable)
{
    TestGraph g({"CFDesignerGraphNodeModifier", "CFDesignerGraphNode2BoneIK"}, {1, 1}, 3);
    IkComponent comp;
    // Mode 2 at offset 92, as a 32-bit little-endian integer.
    std::memcpy(&comp.bytes[92], "\x02\x00\x00\x00", 4);
    for (CFDesignerGraphNode* node : g.nodes)
    {
        auto* m = static_cast<CFDesignerGraphNodeModifier*>(node);
        // Set to 1 beforehand so the checks below show the reads clearing them.
        m->Values()->enabled = m->Values()->targetWord = 1;
        RunIkHook(m, DH_READ_VALUES, comp, nullptr);
        RunIkHook(m, DH_READ_NODE_FIELDS, comp, nullptr);
        EXPECT_EQ(m->Values()->mode, 2);
        EXPECT_EQ(m->Values()->enabled, 0u);
        EXPECT_EQ(m->Values()->targetWord, 0u);
    }
    auto* plain = static_cast<CFDesignerGraphNodeModifier*>(g.nodes[0]);
    auto* ik = static_cast<CFDesignerGraphNodeModifier*>(g.nodes[1]);
    // Only the IK class auto-enables.
    EXPECT_EQ(plain->Values()->autoEnable, 0u);
    EXPECT_EQ(ik->Values()->autoEnable, 1u);
    // ActivateBegin then sets the target word and enabled on the auto-enabling node and leaves the
    // plain one off.
    plain->ActivateBegin();
    ik->ActivateBegin();
    EXPECT_EQ(plain->Values()->targetWord, 0u);
    EXPECT_EQ(ik->Values()->targetWord, 1u);
    EXPECT_EQ(ik->Values()->enabled, 1u);
    plain->SetModifierTarget(0);
    EXPECT_EQ(plain->Values()->enabled, 0u);
}

// A leaf whose bones sit at x.
struct IkLeaf : CFPlaybackGraphNode
{
    // Bone b sits at x = 4 + b, so a passed-through pose shows 4, 5, 6 and a swapped bone is
    // caught.
    void Evaluate(AnimRunContext& c) override
    {
        flags |= PGN_FINISHED | PGN_POSE_VALID;
        BeginFrame();
        ResetPose(Pose(c.format));
        for (uint32_t b = 0; b < c.format.boneCount; ++b)
            static_cast<FullBonePose*>(buffers[0])[b].position.x = 4.0f + static_cast<float>(b);
    }
};
const PlaybackClassRecord kIkLeafClass = {"IkLeaf", "", sizeof(IkLeaf), sizeof(PlaybackLink), 8, 8,
                                          [](void* m) -> CFPlaybackGraphNode* { return new (m) IkLeaf(); },
                                          &CreateRootPlaybackLink, 0, -1};

TEST(AnimModifierEvaluate, ModeEnabledAndTargetGateThePass)
{
    struct Case
    {
        const char* what;
        int32_t mode;
        uint32_t enabled, target;
        bool evaluated;
    };
    // In the last case all three gates are open, but the values' bones stay as
    // default-constructed, so nothing is solved and no request is added.
    const Case cases[] = {
        {"mode 0 passes the child through", 0, 1, 0, true},
        {"enabled without a target skips the node", 1, 1, 0, false},
        {"not enabled passes through", 1, 0, 0, true},
        {"applies, but unresolved bones apply nothing", 1, 1, 1, true},
    };
    RegisterAnimGraphModule(); // the IK playback class is looked up by name
    for (const Case& c : cases)
    {
        IkActor actor;
        PlaybackNodePool nodes{4};
        PoseBufferPool poses;
        AnimRunContext context;
        context.actor = &actor.actor;
        // Only the bone count is set; the actor has no model to derive a format from.
        context.format.boneCount = 3;
        poses.Configure(context.format, 4);
        context.passes[0].pool = &poses;
        PlaybackLayout ikLayout, leafLayout;
        ASSERT_TRUE(ComputePlaybackLayoutFor(ikLayout, FindPlaybackClassRecord("CFPlaybackGraphNode2BoneIK"), 1, 3));
        ASSERT_TRUE(ComputePlaybackLayoutFor(leafLayout, &kIkLeafClass, 0, 3));
        AnimPassRecord* passes[3] = {&context.passes[0], &context.passes[1], &context.passes[2]};
        auto* ik = static_cast<CFPlaybackGraphNode2BoneIK*>(CreatePlaybackNode(ikLayout, &nodes));
        ik->Bind(passes, nullptr, 0);
        auto* leaf = static_cast<IkLeaf*>(CreatePlaybackNode(leafLayout, &nodes));
        leaf->Bind(passes, nullptr, 0);
        ik->AddLink(leaf);
        ++leaf->referenceCount;
        TwoBoneIkValues values;
        values.mode = c.mode;
        values.enabled = c.enabled;
        values.targetWord = c.target;
        ik->values = &values;
        IkChain storage[1] = {};
        IkChainList list{storage, nullptr, 0, 0};
        ik->requests = &list;
        ik->requestCapacity = 1;

        leaf->Evaluate(context);
        // Cleared so the pose-valid check reflects only this evaluation.
        ik->flags = 0;
        ik->Evaluate(context);
        EXPECT_EQ((ik->flags & PGN_POSE_VALID) != 0, c.evaluated) << c.what;
        // Positions are only checked when the node produced a pose.
        for (uint32_t b = 0; c.evaluated && b < 3; ++b)
            EXPECT_EQ(static_cast<const FullBonePose*>(ik->buffers[0])[b].position.x, 4.0f + b) << c.what;
        // No case appends a request.
        EXPECT_EQ(list.count, 0) << c.what;
        DestroyPlaybackNode(ik, &nodes);
        DestroyPlaybackNode(leaf, &nodes);
    }
}

// Weights are clamped into 0..1 (-1 gives 0, 0.5 stays, 3 gives 1), and limits land in the
// parallel array at the same slot.
TEST(AnimIkRequests, AppendClampsTheWeightAndRefusesWhenFull)
{
    IkChain storage[2] = {};
    IkLimits limitStorage[2] = {};
    IkChainList list{storage, limitStorage, 0, 0};
    const float weights[3][2] = {{-1.0f, 0.0f}, {0.5f, 0.5f}, {3.0f, 1.0f}};
    for (const auto& w : weights)
    {
        // The count is reset so each row writes slot 0.
        list.count = 0;
        IkChain c{};
        c.weight = w[0];
        c.useLimits = 1;
        IkLimits l{};
        l.middleUpper.x = 0.25f;
        ASSERT_TRUE(qActorAppendIkRequest(&list, 2, c, &l));
        EXPECT_EQ(storage[0].weight, w[1]) << w[0];
        EXPECT_EQ(limitStorage[0].middleUpper.x, 0.25f);
    }
    IkChain c{};
    EXPECT_TRUE(qActorAppendIkRequest(&list, 2, c, nullptr));
    EXPECT_EQ(storage[1].useLimits, 0u); // no limits given: not solved as limited
    // A third append is refused at capacity 2, and the count stays 2.
    EXPECT_FALSE(qActorAppendIkRequest(&list, 2, c, nullptr));
    EXPECT_EQ(list.count, 2);
}
} // namespace
