// Pose operations over a real actor: clip sampling into full and compact poses, the reference pose, the
// pose written into the bones (undriven runs, scale reset, base records) and the root-motion hand-over.
#include "actor/ActorTestModel.h"
#include "actor/qActorAnimate.h"
#include "actor/qActorImage.h"
#include "actor/qActorInstance.h"
#include "actor/qActorNodes.h"
#include "actor/qAnimTracks.h"
#include "animgraph/AnimActorPose.h"
#include "animgraph/AnimGraphPasses.h"
#include "animgraph/CFPlaybackGraphNode.h"
#include "kernel/qkNameHash.h"
#include "support/ActorImageBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
using B = ActorImageBuilder;

// Each unit of time is 1/1024 of a clip frame, so 60 * kFrame is the middle of the 120-frame clip
// "walk" and 120 * kFrame is its end.
constexpr int32_t kFrame = 1024;
// s squared plus s squared is 1, so (0, 0, s, s) is a unit quaternion.
constexpr float kHalfTurn = 0.70710677f; // a quarter turn about z: (0, 0, s, s)

// "hip" (0) over "arm" (1) over "hand" (2). One 2 s clip "walk" [0, 120]: hip position (0,0,0) -> (2,4,6) and
// scale 1 -> 2 with one float track 0 -> 50; arm position (1,0,0) throughout; the hand has no track. Two
// event keys on the hip. Base records: hip at (10,0,0) turned a quarter about z, scale 2; arm at (0,5,0);
// hand at (0,0,1).
std::vector<uint8_t> Skeleton()
{
    B b(2);
    const uint32_t hip = b.AddNode(1, "hip", 0);
    b.SetNodeFlags(hip, 0x1 | 0x4 | 0x8);
    // Position keys scale by 0.5 from a zero origin: the hip's keys (4, 8, 12) decode to (2, 4, 6)
    // and the arm's key 2 decodes to 1.
    b.SetRange(hip, B::Position, {0, 0, 0}, {0.5f, 0.5f, 0.5f});
    // Scale keys scale by 0.25, so hip keys 4 and 8 become scale 1 and 2; at the clip's middle
    // that gives 1.5.
    b.SetRange(hip, B::Scale, {0, 0, 0}, {0.25f, 0.25f, 0.25f});
    // The float track's key 100 decodes through 0.5 to 50, which gives 25 at the clip's middle.
    b.SetFloatRanges(hip, 0, {{0.0f, 0.5f}});
    b.SetEvents(hip, {{30, 0, "step_left"}, {90, 0, "step_right"}});
    const uint32_t arm = b.AddNode(1, "arm", 1, hip);
    b.SetNodeFlags(arm, 0x1);
    b.SetRange(arm, B::Position, {0, 0, 0}, {0.5f, 0.5f, 0.5f});
    b.AddNode(1, "hand", 2, arm);

    const uint32_t walk = b.AddAnim("walk", 0, 120, 0, 3);
    const uint32_t hipSet = b.SetTracks(walk, 0);
    b.SetKeys(hipSet, B::Position, {0, 120}, {0, 0, 0, 4, 8, 12});
    b.SetKeys(hipSet, B::Scale, {0, 120}, {4, 4, 4, 8, 8, 8});
    b.SetFloatTracks(walk, 1, 0, {{{0, 0}, {120, 100}}});
    const uint32_t armSet = b.SetTracks(walk, 1);
    b.SetKeys(armSet, B::Position, {0, 120}, {2, 0, 0, 2, 0, 0});

    // Three records of twelve 4-byte floats each, 48 bytes apiece: position, rotation (x, y, z, w)
    // and scale as three 4-wide vectors.
    const uint32_t bases = b.Alloc(3 * 48);
    const float records[3][12] = {{10, 0, 0, 1, 0, 0, kHalfTurn, kHalfTurn, 2, 2, 2, 1},
                                  {0, 5, 0, 1, 0, 0, 0, 1, 1, 1, 1, 1},
                                  {0, 0, 1, 1, 0, 0, 0, 1, 1, 1, 1, 1}};
    for (uint32_t r = 0; r < 3; ++r)
        for (uint32_t w = 0; w < 12; ++w)
            b.PutF(bases + r * 48 + w * 4, records[r][w]);
    b.Put32(144, bases);
    return b.Build();
}

// SetUp builds a fresh model and actor for each test and TearDown destroys the actor, so tests
// that mutate node flags or the node do not affect each other.
struct ActorPose : ::testing::Test
{
    ActorTestModel loaded{Skeleton()};
    ActorInstance* actor = nullptr;
    const uint8_t* walk = nullptr;
    AnimChannelEntry channel{0, {0, 0}, 0};
    AnimRunContext context;
    CFPlaybackGraphNode node;
    std::vector<FullBonePose> full = std::vector<FullBonePose>(3);
    std::vector<CompactBonePose> compact = std::vector<CompactBonePose>(3);
    // -1 is a sentinel showing whether sampling wrote the float channel.
    float channels[1] = {-1.0f};
    // One word is enough storage for the three-bone mask that BoneMaskInit builds over it.
    uint32_t maskWords[1] = {};

    // Callers that rebuild with other flags must destroy the previous actor first and null it, as
    // CompactPosesCarryNoScale does, or it leaks.
    void Make(uint32_t flags)
    {
        ASSERT_NE(loaded.model, nullptr) << loaded.log;
        actor = qActorCreate(nullptr, loaded.model, 1, 0, flags, 0);
        ASSERT_NE(actor, nullptr);
        ASSERT_EQ(actor->nodeCount, 3u);
        walk = qActorFindAnimByHash(loaded.model, qkNameHash("walk"));
        ASSERT_NE(walk, nullptr);
        AnimPoseFormatFromActor(actor, context.format);
        context.format.channels = &channel;
        context.format.channelCount = 1;
        context.actor = actor;
        // The node's pose buffer must match the pose layout the format chose, full or compact.
        node.buffers[0] = context.format.compact ? static_cast<void*>(compact.data()) : full.data();
        node.buffers[1] = channels;
        BoneMaskInit(node.boneMask, maskWords, 3);
    }
    void SetUp() override { Make(0); }
    void TearDown() override
    {
        // The buffers point into the fixture's own arrays, so the node's pointers are cleared
        // before those arrays go away.
        node.buffers[0] = node.buffers[1] = nullptr;
        // actor stays null when an assertion in Make stops before creation.
        if (actor)
            qActorDestroy(actor);
    }
    // Every bone's position at a value the actor never produces.
    void Mark()
    {
        // Rotation is left at the identity so only position and scale act as markers of untouched
        // bones.
        for (FullBonePose& p : full)
            p = FullBonePose{{7, 7, 7, 1}, {0, 0, 0, 1}, {7, 7, 7, 0}};
        for (CompactBonePose& p : compact)
            p = CompactBonePose{{7, 7, 7, 1}, {0, 0, 0, 1}};
    }
};

// Only x, y and z are compared; w is checked separately where it matters.
void ExpectVec(const Vec4& v, float x, float y, float z, const char* what)
{
    EXPECT_NEAR(v.x, x, 1e-5f) << what;
    EXPECT_NEAR(v.y, y, 1e-5f) << what;
    EXPECT_NEAR(v.z, z, 1e-5f) << what;
}
} // namespace

TEST_F(ActorPose, TheClipIsTwoSecondsWithTwoEventKeys)
{
    // 120 frames of 1024 units are 122880 units, and 122880 / 61440 = 2.
    EXPECT_FLOAT_EQ(static_cast<float>(qaI32(walk, QA_ANIM_END) - qaI32(walk, QA_ANIM_START)) / 61440.0f, 2.0f);
    EXPECT_EQ(qaU32(actor->nodes[0].modelNode, 140), 2u);
    EXPECT_EQ(context.format.boneCount, 3u);
    // With no creation flags the actor gets full poses, which carry scale.
    EXPECT_FALSE(context.format.compact);
}

TEST_F(ActorPose, SamplingWritesTrackedBonesAndTheChannelWithinTheMask)
{
    struct Case
    {
        bool hipInMask;
    };
    for (const Case& k : {Case{true}, Case{false}})
    {
        Mark();
        // The sentinel is restored each pass so the second case cannot see the first case's 25.
        channels[0] = -1.0f;
        BoneMaskSetAll(node.boneMask);
        BoneMaskSet(node.boneMask, 0, k.hipInMask);
        ShapeWeights none;
        // At frame 60 the hip is halfway from (0, 0, 0) to (2, 4, 6), so (1, 2, 3), with scale 1.5
        // and channel 25.
        SampleClip(actor, context.format, PoseView{full.data(), 3, false}, channels, &none, walk, 60 * kFrame,
                   &node.boneMask);
        if (k.hipInMask)
        {
            ExpectVec(full[0].position, 1, 2, 3, "hip position");
            ExpectVec(full[0].scale, 1.5f, 1.5f, 1.5f, "hip scale");
            EXPECT_NEAR(channels[0], 25.0f, 1e-4f);
        }
        else
        {
            ExpectVec(full[0].position, 7, 7, 7, "hip outside the mask");
            EXPECT_EQ(channels[0], -1.0f); // its channel follows the owning bone
        }
        ExpectVec(full[1].position, 1, 0, 0, "arm position");
        // The marker scale 7 is replaced by 1, so a tracked bone gets an identity scale even
        // without scale keys.
        ExpectVec(full[1].scale, 1, 1, 1, "arm has no scale keys: unscaled");
        // Sampling leaves a bone without a track untouched, so it keeps the marker.
        ExpectVec(full[2].position, 7, 7, 7, "hand has no track");
        EXPECT_EQ(full[0].position.w, 1.0f);
    }
}

TEST_F(ActorPose, CompactPosesCarryNoScale)
{
    // The actor is nulled so TearDown does not destroy it twice if Make fails.
    qActorDestroy(actor);
    actor = nullptr;
    Make(QA_IF_NO_SCALE);
    ASSERT_TRUE(context.format.compact);
    Mark();
    // Null channels, shape weights and mask are accepted; the mask then covers every bone.
    SampleClip(actor, context.format, PoseView{compact.data(), 3, true}, nullptr, nullptr, walk, 120 * kFrame,
               nullptr);
    ExpectVec(compact[0].position, 2, 4, 6, "hip at the clip's end");
    ExpectVec(compact[2].position, 7, 7, 7, "hand");

    // Position adds the base record's position: hip (2, 4, 6) + (10, 0, 0) = (12, 4, 6), and arm
    // (1, 0, 0) + (0, 5, 0) = (1, 5, 0).
    ApplyPoseToActor(actor, node, context, false);
    ExpectVec(actor->nodes[0].position, 12, 4, 6, "hip = pose + base");
    ExpectVec(actor->nodes[1].position, 1, 5, 0, "arm = pose + base");
}

TEST_F(ActorPose, ReferencePoseIsTheEarliestClipAtItsStart)
{
    Mark();
    channels[0] = 9.0f;
    node.rootMotion.translation = {1, 2, 3, 1};
    node.rootMotion.rotation = {0, 1, 0, 0};
    // Every output is overwritten, including the marked bones, the channel value 9 and the
    // non-identity root motion.
    ResetToReference(node, context);
    ExpectVec(full[0].position, 0, 0, 0, "hip at frame 0");
    ExpectVec(full[0].scale, 1, 1, 1, "hip scale at frame 0");
    ExpectVec(full[1].position, 1, 0, 0, "arm");
    ExpectVec(full[2].position, 0, 0, 0, "untracked hand takes the reset values");
    ExpectVec(full[2].scale, 1, 1, 1, "reset scale is the identity");
    EXPECT_EQ(channels[0], 0.0f);
    ExpectVec(node.rootMotion.translation, 0, 0, 0, "root motion");
    EXPECT_EQ(node.rootMotion.rotation.w, 1.0f);
}

TEST_F(ActorPose, OutputSkipsUndrivenRunsResetsScaleAndCombinesWithTheBase)
{
    // The arm starts a run of two bones (arm and hand) the pose does not drive; the hip's scale is reset.
    actor->nodes[1].flags |= ANIM_BONE_UNDRIVEN_RUN;
    actor->nodes[0].flags |= 0x1000;
    // The arm and hand positions are saved to show the undriven run leaves both untouched.
    const Vec4 arm = actor->nodes[1].position, hand = actor->nodes[2].position;
    Mark();
    SampleClip(actor, context.format, PoseView{full.data(), 3, false}, nullptr, nullptr, walk, 60 * kFrame,
               nullptr);
    // The sampled rotation is replaced by a quarter turn so composing it with the base's quarter
    // turn is visible.
    full[0].rotation = {0, 0, kHalfTurn, kHalfTurn};

    ApplyPoseToActor(actor, node, context, false);
    const NodeInstance& hip = actor->nodes[0];
    // The mid-clip position (1, 2, 3) plus the base position (10, 0, 0) gives (11, 2, 3).
    ExpectVec(hip.position, 11, 2, 3, "hip = pose + base");
    ExpectVec(hip.scale, 0, 0, 0, "scale reset before the base scale");
    // A quarter turn after a quarter turn: half a turn about z.
    EXPECT_NEAR(std::fabs(hip.orientation.z), 1.0f, 1e-5f);
    EXPECT_NEAR(hip.orientation.w, 0.0f, 1e-5f);
    EXPECT_EQ(actor->nodes[1].position.x, arm.x);
    EXPECT_EQ(actor->nodes[1].position.y, arm.y);
    EXPECT_EQ(actor->nodes[2].position.z, hand.z);
    EXPECT_EQ(actor->motionPosition.x, 0.0f);
    EXPECT_EQ(actor->motionOrientation.w, 1.0f);

    // The reset was written into the pose; sampled again and without the reset the scale is base x pose.
    EXPECT_EQ(full[0].scale.x, 0.0f);
    // The mask includes the bit set on the hip above, so the reset no longer applies.
    actor->nodes[0].flags &= ~0x7000u;
    SampleClip(actor, context.format, PoseView{full.data(), 3, false}, nullptr, nullptr, walk, 60 * kFrame,
               nullptr);
    ApplyPoseToActor(actor, node, context, false);
    ExpectVec(actor->nodes[0].scale, 3, 3, 3, "2 x 1.5");

    // An invalid pose writes nothing.
    actor->nodes[0].position = {-1, -1, -1, 1};
    // Without PGN_POSE_VALID, ApplyPoseToActor leaves every bone as it was.
    node.flags &= ~PGN_POSE_VALID;
    ApplyPoseToActor(actor, node, context, false);
    EXPECT_EQ(actor->nodes[0].position.x, -1.0f);
}

TEST_F(ActorPose, BonesOutsideTheRootMaskShowTheReferencePose)
{
    context.format.useBoneMasks = true;
    Mark();
    SampleClip(actor, context.format, PoseView{full.data(), 3, false}, nullptr, nullptr, walk, 120 * kFrame,
               nullptr);
    BoneMaskSet(node.boneMask, 0, false);
    ApplyPoseToActor(actor, node, context, false);
    // The hip is outside the mask, so it takes frame 0's (0, 0, 0) instead of the clip end's (2,
    // 4, 6), plus the base (10, 0, 0).
    ExpectVec(actor->nodes[0].position, 10, 0, 0, "hip from frame 0 + base");
    ExpectVec(actor->nodes[1].position, 1, 5, 0, "arm from the pose + base");
}

TEST_F(ActorPose, RootMotionIsHandedOverInTheMotionBonesFrame)
{
    Mark();
    node.rootMotion.translation = {1, 0, 0, 1};
    // The rotation is not unit length: (0, 0, 2, 0) comes out with z = 1.
    node.rootMotion.rotation = {0, 0, 2, 0};
    actor->scale = {2, 3, 4, 1};
    actor->motionNode = nullptr;
    ApplyPoseToActor(actor, node, context, true);
    // With no motion node the translation is only multiplied by the instance scale: (1, 0, 0) x
    // (2, 3, 4) = (2, 0, 0).
    ExpectVec(actor->motionPosition, 2, 0, 0, "scaled by the instance");
    EXPECT_NEAR(actor->motionOrientation.z, 1.0f, 1e-6f);

    // The hip turned a quarter about z in its base: the motion is taken back into its frame.
    actor->motionNode = &actor->nodes[0];
    ApplyPoseToActor(actor, node, context, true);
    // Undoing the hip's base quarter turn about z takes (1, 0, 0) to (0, -1, 0); scaling by (2, 3,
    // 4) then gives (0, -3, 0).
    ExpectVec(actor->motionPosition, 0, -3, 0, "turned back, then scaled");
}

TEST_F(ActorPose, StepWithoutAGraphPosesEveryBoneFromTheReference)
{
    actor->nodes[1].flags |= ANIM_BONE_UNDRIVEN_RUN;
    // The context must be marked started for the step to evaluate.
    context.started = true;
    EXPECT_EQ(EvaluateForStep(context, 1.0f), 1);
    ExpectVec(actor->nodes[0].position, 10, 0, 0, "hip");
    ExpectVec(actor->nodes[0].scale, 2, 2, 2, "hip scale: base x frame-0 scale");
    // The arm is posed despite its undriven-run flag, since without a graph every bone takes the
    // reference pose plus its base.
    ExpectVec(actor->nodes[1].position, 1, 5, 0, "arm, every bone");
}

namespace
{
// One tracked bone "hip" (base: scale 2, a quarter turn about z) whose clip keys only the listed channels.
std::vector<uint8_t> ApKeyLayoutModel(bool position, bool rotation, bool scale)
{
    B b(2);
    const uint32_t hip = b.AddNode(1, "hip", 0);
    // Each keyed channel adds its own bit to the node's flags.
    b.SetNodeFlags(hip, (position ? 0x1u : 0u) | (rotation ? 0x2u : 0u) | (scale ? 0x4u : 0u));
    b.SetRange(hip, B::Position, {0, 0, 0}, {0.5f, 0.5f, 0.5f});
    b.SetRange(hip, B::Orientation, {0, 0, 0, 1}, {0, 0, 0, 0});
    b.SetRange(hip, B::Scale, {0, 0, 0}, {0.25f, 0.25f, 0.25f});
    const uint32_t anim = b.AddAnim("walk", 0, 120, 0, 1);
    const uint32_t set = b.SetTracks(anim, 0);
    if (position)
        b.SetKeys(set, B::Position, {0, 120}, {2, 2, 2, 2, 2, 2});
    if (rotation)
        b.SetKeys(set, B::Orientation, {0, 120}, {0, 0, 0, 0, 0, 0, 0, 0});
    if (scale)
        b.SetKeys(set, B::Scale, {0, 120}, {6, 6, 6, 6, 6, 6});
    const uint32_t base = b.Alloc(48);
    const float record[12] = {0, 0, 0, 1, 0, 0, kHalfTurn, kHalfTurn, 2, 2, 2, 1};
    for (uint32_t w = 0; w < 12; ++w)
        b.PutF(base + w * 4, record[w]);
    b.Put32(144, base);
    return b.Build();
}
} // namespace

TEST(ActorPoseKeyLayouts, UnkeyedRotationAndScaleSampleAsTheIdentity)
{
    struct Case
    {
        bool position, rotation, scale;
    };
    // Six combinations cover a pose with no keys, each channel alone or paired, and all three
    // keyed together.
    const Case cases[] = {{false, false, false}, {true, false, false}, {true, true, false},
                          {true, false, true},   {false, true, true},  {true, true, true}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << "keys: position " << k.position << " rotation " << k.rotation
                                        << " scale " << k.scale);
        ActorTestModel loaded{ApKeyLayoutModel(k.position, k.rotation, k.scale)};
        ASSERT_NE(loaded.model, nullptr) << loaded.log;
        ActorInstance* actor = qActorCreate(nullptr, loaded.model, 1, 0, 0, 0);
        ASSERT_NE(actor, nullptr);
        const uint8_t* walk = qActorFindAnimByHash(loaded.model, qkNameHash("walk"));
        ASSERT_NE(walk, nullptr);
        AnimRunContext context;
        AnimPoseFormatFromActor(actor, context.format);
        context.actor = actor;
        // A pooled buffer starts zeroed: nothing of it may leak through for a tracked bone.
        FullBonePose pose{};
        SampleClip(actor, context.format, PoseView{&pose, 1, false}, nullptr, nullptr, walk, 60 * kFrame,
                   nullptr);
        Quaternion keyed{0, 0, 0, 1};
        // The expected keyed rotation comes from sampling the same node and time directly.
        qAnimSampleOrientation(keyed, actor->model->image, walk, actor->nodes[0].modelNode, 60 * kFrame);
        const Quaternion want = k.rotation ? keyed : qmIdentityQuat;
        // The bytes are compared exactly, so the result must be the sampled quaternion or the
        // identity bit for bit.
        EXPECT_EQ(std::memcmp(&pose.rotation, &want, sizeof want), 0);
        // Scale keys of 6 decode through 0.25 to 1.5; without scale keys the pose scale is 1.
        const float s = k.scale ? 1.5f : 1.0f;
        ExpectVec(pose.scale, s, s, s, "pose scale");

        CFPlaybackGraphNode node;
        node.buffers[0] = &pose;
        node.flags |= PGN_POSE_VALID;
        ApplyPoseToActor(actor, node, context, false);
        const NodeInstance& hip = actor->nodes[0];
        // The base scale 2 multiplies the pose scale: 3 with scale keys, 2 without.
        ExpectVec(hip.scale, 2 * s, 2 * s, 2 * s, "base x pose scale");
        if (!k.rotation) // the base turn alone
        {
            EXPECT_NEAR(hip.orientation.z, kHalfTurn, 1e-6f);
            EXPECT_NEAR(hip.orientation.w, kHalfTurn, 1e-6f);
        }
        // The node only points at the stack-local pose, so the pointer is cleared before the actor
        // is destroyed and the loop moves on.
        node.buffers[0] = nullptr;
        qActorDestroy(actor);
    }
}
