// Modifier nodes over a model-backed actor: the step the actor's advance begins (flag 0x20) and the look-at
// factor gate the head aim, the last found bone of the list turns, the consuming node takes the step; the
// real two-bone solver bends the chain, and limits of 0..0 keep the limited joints at rest.
#include "actor/ActorTestModel.h"
#include "actor/qActorAnimate.h"
#include "actor/qActorInstance.h"
#include "actor/qActorNodes.h"
#include "animgraph/AnimActorPose.h"
#include "animgraph/AnimGraphClasses.h"
#include "animgraph/AnimGraphHooks.h"
#include "animgraph/AnimGraphModule.h"
#include "animgraph/AnimNodeKinds.h"
#include "animgraph/CFModifierNodes.h"
#include "kernel/qkNameHash.h"
#include "support/ActorImageBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <vector>

namespace
{
using B = ActorImageBuilder;

// "neck" (0) over "head" (1) over "tip" (2), no tracks.
std::vector<uint8_t> ModifierSkeleton()
{
    B b(2);
    // AddNode returns the new node's index, which later calls pass as the parent, so neck, head
    // and tip form one chain.
    const uint32_t neck = b.AddNode(1, "neck", 0);
    const uint32_t head = b.AddNode(1, "head", 1, neck);
    b.AddNode(1, "tip", 2, head);
    return b.Build();
}

// A leaf whose bones sit one unit apart along x, unturned and unscaled.
struct Leaf : CFPlaybackGraphNode
{
    // Sets finished and pose-valid, then gives every bone local x = 1 and unit scale. Rotations
    // stay as ResetPose leaves them, which the tests read as unturned, so any turn on the
    // modifier's output comes from the modifier.
    void Evaluate(AnimRunContext& c) override
    {
        flags |= PGN_FINISHED | PGN_POSE_VALID;
        BeginFrame();
        ResetPose(Pose(c.format));
        for (uint32_t b = 0; b < c.format.boneCount; ++b)
        {
            static_cast<FullBonePose*>(buffers[0])[b].position.x = 1.0f;
            static_cast<FullBonePose*>(buffers[0])[b].scale = {1, 1, 1, 0};
        }
    }
};
// Record for the test leaf, so ComputePlaybackLayoutFor can size it and CreatePlaybackNode can
// construct it in place in pool memory.
const PlaybackClassRecord kLookLeafClass = {"LookLeaf",
                                        "",
                                        sizeof(Leaf),
                                        sizeof(PlaybackLink),
                                        8,
                                        8,
                                        [](void* m) -> CFPlaybackGraphNode* { return new (m) Leaf(); },
                                        &CreateRootPlaybackLink,
                                        0,
                                        -1};

// Holds a real actor built from the three-bone skeleton, plus the node pool, pose buffers and run
// context. Make builds one modifier over one leaf, Run evaluates them child first, and Bone reads
// the modifier's output.
struct LookAt : ::testing::Test
{
    ActorTestModel loaded{ModifierSkeleton()};
    ActorInstance* actor = nullptr;
    PlaybackNodePool nodes{4};
    PoseBufferPool poses;
    AnimRunContext context;
    CFPlaybackGraphNodeModifier* modifier = nullptr;
    Leaf* leaf = nullptr;
    HeadLookAtValues values;

    void SetUp() override
    {
        // Registration comes first because Make looks the modifier classes up by name.
        RegisterAnimGraphModule();
        ASSERT_NE(loaded.model, nullptr) << loaded.log;
        actor = qActorCreate(nullptr, loaded.model, 1, 0, 0, 0);
        ASSERT_NE(actor, nullptr);
        // The root matrix is computed before the pose format is taken from the actor.
        qActorComputeRootMatrix(actor);
        AnimPoseFormatFromActor(actor, context.format);
        // Bone() casts the output to FullBonePose, which only holds when the format is not
        // compact.
        ASSERT_FALSE(context.format.compact);
        context.actor = actor;
        poses.Configure(context.format, 4);
        context.passes[0].pool = &poses;
        // Enabled, with the target word set, aiming at (1, 10, 0), well off the x axis the bones
        // lie on, so an active aim has to rotate the head.
        values.mode = 1;
        values.enabled = values.targetWord = 1;
        values.target[0] = 1.0f;
        values.target[1] = 10.0f;
        values.target[2] = 0.0f;
    }
    void TearDown() override
    {
        // Checked for null because a test may destroy the nodes itself and clear these pointers;
        // the modifier goes back to the pool before the leaf it links to.
        if (modifier)
            DestroyPlaybackNode(modifier, &nodes);
        if (leaf)
            DestroyPlaybackNode(leaf, &nodes);
        if (actor)
            qActorDestroy(actor);
    }
    void Make(const char* playbackClass)
    {
        PlaybackLayout layout, leafLayout;
        // The modifier gets one link and the leaf none, both over three bones.
        ASSERT_TRUE(ComputePlaybackLayoutFor(layout, FindPlaybackClassRecord(playbackClass), 1, 3));
        ASSERT_TRUE(ComputePlaybackLayoutFor(leafLayout, &kLookLeafClass, 0, 3));
        AnimPassRecord* passes[3] = {&context.passes[0], &context.passes[1], &context.passes[2]};
        modifier = static_cast<CFPlaybackGraphNodeModifier*>(CreatePlaybackNode(layout, &nodes));
        ASSERT_NE(modifier, nullptr);
        modifier->Bind(passes, nullptr, 0);
        leaf = static_cast<Leaf*>(CreatePlaybackNode(leafLayout, &nodes));
        leaf->Bind(passes, nullptr, 0);
        modifier->AddLink(leaf);
        ++leaf->referenceCount;
        // Points at the fixture's values, so a test can still change them after Make.
        modifier->values = &values;
    }
    const FullBonePose& Bone(uint32_t b) const
    {
        return static_cast<const FullBonePose*>(modifier->buffers[0])[b];
    }
    void Run()
    {
        leaf->Evaluate(context);
        // Clearing the flags first means the pose-valid check below reflects only this evaluation.
        modifier->flags = 0;
        modifier->Evaluate(context);
        ASSERT_NE(modifier->flags & PGN_POSE_VALID, 0u);
    }
};

bool Unturned(const Quaternion& q)
{
    // q and -q are the same rotation, so |w| within 1e-5 of 1 counts as the identity for either
    // sign.
    return std::fabs(std::fabs(q.w) - 1.0f) < 1e-5f;
}

TEST_F(LookAt, ThePendingStepAndFactorGateTheAimAndTheStepIsTaken)
{
    struct Case
    {
        const char* what;
        bool stepped; // the actor's advance began a step
        float factor;
        std::vector<const char*> bones;
        bool turns;
    };
    // With {"head", "nope"} only head is found, so head is the last found bone and turns. The list
    // {"nope", nullptr} also holds a null name, and neither of its entries may turn anything.
    const Case cases[] = {
        {"stepped with a factor: the last found bone turns", true, 1.0f, {"head", "nope"}, true},
        {"a factor above 1.5 also turns", true, 2.0f, {"head"}, true},
        {"factor 0: not active", true, 0.0f, {"head"}, false},
        {"no step pending", false, 1.0f, {"head"}, false},
        {"no bone of the list found", true, 1.0f, {"nope", nullptr}, false},
        {"an empty list", true, 1.0f, {}, false},
    };
    Make("CFPlaybackGraphNodeHeadLookAt");
    auto* look = static_cast<CFPlaybackGraphNodeHeadLookAt*>(modifier);
    look->target = values.target;
    for (const Case& c : cases)
    {
        // Cleared each round so a step begun for one case cannot carry into the next.
        actor->flags &= uint16_t(~QA_IF_PHYSICS_STEP);
        if (c.stepped)
            qActorBeginStep(actor, 1.0f);
        actor->lookAtFactor = c.factor;
        look->boneNames = c.bones.data();
        look->boneCount = c.bones.size();
        Run();
        // Every case ends with the flag clear: taken by the node where a step was begun, never set
        // where none was.
        EXPECT_EQ(actor->flags & QA_IF_PHYSICS_STEP, 0u) << c.what;
        EXPECT_EQ(!Unturned(Bone(1).rotation), c.turns) << c.what;
        EXPECT_TRUE(Unturned(Bone(0).rotation)) << c.what;
        EXPECT_TRUE(Unturned(Bone(2).rotation)) << c.what;
        // The aim only rotates: each bone keeps the leaf's x = 1.
        for (uint32_t b = 0; b < 3; ++b)
            EXPECT_NEAR(Bone(b).position.x, 1.0f, 1e-5f) << c.what << " bone " << b;
    }
}

// target is never set here, so even with a step pending and factor 1 the head stays unturned, yet
// the step is still taken.
TEST_F(LookAt, WithoutATargetNothingTurns)
{
    Make("CFPlaybackGraphNodeHeadLookAt");
    auto* look = static_cast<CFPlaybackGraphNodeHeadLookAt*>(modifier);
    const char* bones[] = {"head"};
    look->boneNames = bones;
    look->boneCount = 1;
    qActorBeginStep(actor, 1.0f);
    actor->lookAtFactor = 1.0f;
    Run();
    EXPECT_TRUE(Unturned(Bone(1).rotation));
    EXPECT_EQ(actor->flags & QA_IF_PHYSICS_STEP, 0u);
}

TEST_F(LookAt, FootIkWithAnEmptyListPassesThePoseAndClearsTheRequest)
{
    Make("CFPlaybackGraphNodeFootIK");
    IkChain storage[2] = {};
    // No requests are listed, with room for two.
    IkChainList list{storage, nullptr, 0, 0};
    modifier->requests = &list;
    modifier->requestCapacity = 2;
    qActorBeginStep(actor, 1.0f);
    Run();
    EXPECT_EQ(actor->flags & QA_IF_PHYSICS_STEP, 0u);
    for (uint32_t b = 0; b < 3; ++b)
    {
        EXPECT_NEAR(Bone(b).position.x, 1.0f, 1e-5f) << b;
        EXPECT_TRUE(Unturned(Bone(b).rotation)) << b;
    }
}

// Each link is one unit long, so the straight chain ends at x = 3 along the axis, while the target
// (2.5, 1) lies off it. The plain solver has to bend the middle joint, and zeroed limits hold it.
TEST_F(LookAt, TwoBoneIkBendsTheChainAndZeroLimitsKeepTheJointsAtRest)
{
    struct Case
    {
        const char* what;
        const char* playbackClass;
        uint32_t constrained;
        bool middleTurns;
    };
    const Case cases[] = {
        {"plain: the middle joint bends", "CFPlaybackGraphNode2BoneIK", 0, true},
        {"limits 0..0: the middle joint stays at rest", "CFPlaybackGraphNode2BoneIKConstrained", 1, false},
    };
    for (const Case& c : cases)
    {
        Make(c.playbackClass);
        TwoBoneIkConstrainedValues ik;
        ik.mode = 1;
        ik.enabled = ik.targetWord = 1;
        ik.target[0] = 2.5f;
        ik.target[1] = 1.0f;
        ik.root = &actor->nodes[0];
        ik.middle = &actor->nodes[1];
        ik.end = &actor->nodes[2];
        ik.flag = 0; // the target in model space
        ik.constrained = c.constrained;
        modifier->values = &ik;
        IkChain storage[1] = {};
        // Zero-initialized, so every limit is 0..0.
        IkLimits limits[1] = {};
        // Limits are handed over only in the constrained case.
        IkChainList list{storage, c.constrained ? limits : nullptr, 0, 0};
        modifier->requests = &list;
        modifier->requestCapacity = 1;
        Run();
        // Each run appends exactly one request for the chain.
        EXPECT_EQ(list.count, 1) << c.what;
        EXPECT_EQ(!Unturned(Bone(1).rotation), c.middleTurns) << c.what;
        if (c.constrained)
            EXPECT_TRUE(Unturned(Bone(2).rotation)) << c.what;
        // Destroyed and cleared so the next case's Make starts fresh and TearDown does not destroy
        // the same nodes twice.
        DestroyPlaybackNode(modifier, &nodes);
        DestroyPlaybackNode(leaf, &nodes);
        modifier = nullptr;
        leaf = nullptr;
    }
}

TEST(AnimHeadLookAtReaders, TargetIsTheOriginAndTheBoneListIsCleared)
{
    RegisterAnimGraphModule();
    const int32_t index = FindDesignerClass(qkNameHash("CFDesignerGraphNodeHeadLookAt"));
    ASSERT_GE(index, 0);
    const DesignerClassRecord* r = GetDesignerClass(index);
    // The designer node is built in place in an aligned stack buffer, after checking that its
    // class fits.
    alignas(16) unsigned char memory[1024];
    ASSERT_LE(r->nodeSize, sizeof(memory));
    auto* node = static_cast<CFDesignerGraphNodeHeadLookAt*>(r->createNode(memory));
    HeadLookAtValues values;
    // Every target component is set to 5 so the reader's reset to the origin shows.
    values.target[0] = values.target[1] = values.target[2] = values.target[3] = 5.0f;
    node->values = &values;
    const char* bones[] = {"head"};
    node->boneNames = bones;
    node->boneCount = 1;
    std::vector<uint8_t> component(272, 0);
    // Offset 92 of the component holds the mode, read back as 3 below.
    component[92] = 3;
    AnimGraphHookArgs a;
    a.component = component.data();
    a.componentSize = static_cast<uint32_t>(component.size());
    // Values are read before node fields, the same order the other reader tests use.
    RunDesignerHook(DesignerClasses(), index, DH_READ_VALUES, node, &a);
    RunDesignerHook(DesignerClasses(), index, DH_READ_NODE_FIELDS, node, &a);
    EXPECT_FALSE(a.failed);
    EXPECT_EQ(values.mode, 3);
    EXPECT_EQ(values.target[0], 0.0f);
    EXPECT_EQ(values.target[1], 0.0f);
    EXPECT_EQ(values.target[2], 0.0f);
    // The origin comes back as a point, with w = 1.
    EXPECT_EQ(values.target[3], 1.0f);
    EXPECT_EQ(node->boneNames, nullptr);
    EXPECT_EQ(node->boneCount, 0u);
    EXPECT_EQ(values.enabled, 0u); // the configuring code switches it on
    node->values = nullptr;
    // Placement-new built the node, so its destructor is called by hand and the stack buffer
    // itself needs no freeing.
    node->~CFDesignerGraphNodeHeadLookAt();
}
} // namespace

// On flat ground foot placement asks for the end bone where the clip already put it: the solved pose keeps
// every bone of the chain where the clip left it.
TEST_F(LookAt, FootIkAtTheClipsOwnFootLeavesThePose)
{
    Make("CFPlaybackGraphNodeFootIK");
    IkChain storage[2] = {};
    // One request, for the neck-head-tip chain, in model space at full weight.
    IkChainList list{storage, nullptr, 0, 1};
    storage[0].root = &actor->nodes[0];
    storage[0].middle = &actor->nodes[1];
    storage[0].end = &actor->nodes[2];
    storage[0].target = {3.0f, 0.0f, 0.0f, 1.0f}; // the leaf's bones one unit apart: the tip at 3
    storage[0].weight = 1.0f;
    storage[0].worldSpace = 0;
    modifier->requests = &list;
    modifier->requestCapacity = 2;
    qActorBeginStep(actor, 1.0f);
    Run();
    for (uint32_t b = 0; b < 3; ++b)
    {
        // The looser 1e-3 tolerance leaves room for solver rounding; local positions and rotations
        // must still match the leaf's.
        EXPECT_NEAR(Bone(b).position.x, 1.0f, 1e-3f) << b;
        EXPECT_NEAR(Bone(b).position.y, 0.0f, 1e-3f) << b;
        EXPECT_NEAR(std::fabs(Bone(b).rotation.w), 1.0f, 1e-3f) << b;
    }
}
