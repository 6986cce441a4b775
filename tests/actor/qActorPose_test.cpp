// Pose sampling and blending: weight bytes and still nodes in tree samples, blends into node poses by weight,
// times no animation covers, and pose copies by node name.
#include "ActorTestModel.h"
#include "actor/qActorAnimate.h"
#include "actor/qActorInstance.h"
#include "actor/qActorNodes.h"
#include "actor/qActorPose.h"
#include "actor/qAnimTracks.h"
#include "actor/qAnimTree.h"
#include "kernel/qkNameHash.h"
#include "kernel/qmInterpolation.h"
#include "support/ActorImageBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
using B = ActorImageBuilder;

// "hip" (0) over "knee" (1) over "toe" (2); position keys on all three, orientation keys on the hip.
// "rest" [0, 10] x = 2; "swing" [20, 30] x = 6 and the hip turned a quarter about z. stillHip sets bit 2
// in the hip's three channel flags.
std::vector<uint8_t> Leg(bool stillHip = false, const char* kneeName = "knee")
{
    B b(2);
    const uint32_t hip = b.AddNode(1, "hip", 0);
    b.SetNodeFlags(hip, 0x3);
    b.SetRange(hip, B::Orientation, {0, 0, 0, 0}, {0.001f, 0.001f, 0.001f, 0.001f});
    const uint32_t knee = b.AddNode(1, kneeName, 1, hip);
    b.SetNodeFlags(knee, 0x1);
    const uint32_t toe = b.AddNode(1, "toe", 2, knee);
    b.SetNodeFlags(toe, 0x1);
    // Bit 2 goes into three byte fields of the hip record; only the still-node test builds the
    // model this way.
    if (stillHip)
        for (uint32_t field : {14u, 66u, 94u})
            b.Put8(hip + field, 4);
    // Each animation spans frames first to first + 10 and gives every node two equal position
    // keys, so x stays constant across it; the hip's orientation keys repeat q for both frames,
    // holding its turn fixed too.
    auto anim = [&](const char* name, uint16_t first, uint16_t x, std::vector<uint16_t> q)
    {
        const uint32_t a = b.AddAnim(name, first, first + 10, 0, 3);
        for (uint32_t node : {0u, 1u, 2u})
        {
            const uint32_t set = b.SetTracks(a, node);
            b.SetKeys(set, B::Position, {first, uint16_t(first + 10)}, {x, 0, 0, x, 0, 0});
            if (node == 0)
            {
                std::vector<uint16_t> both = q;
                both.insert(both.end(), q.begin(), q.end());
                b.SetKeys(set, B::Orientation, {first, uint16_t(first + 10)}, both);
            }
        }
    };
    anim("rest", 0, 2, {0, 0, 0, 1000});
    // Swing's quaternion values are read under the hip's orientation range; the blend test expects
    // its z and w near 0.707.
    anim("swing", 20, 6, {0, 0, 707, 707});
    const uint32_t box = 88;
    const float corners[6] = {-1, 1, -2, 2, -3, 3};
    // The six box floats start at byte 88 and are doubled for the still-hip model, so its x bounds
    // are (-2, 2) and its z bounds (-6, 6), as the copy test checks.
    for (uint32_t i = 0; i < 6; ++i)
        b.PutF(box + i * 4, corners[i] * (stillHip ? 2.0f : 1.0f));
    return b.Build();
}

struct Pose : CreatedActorTest
{
    Pose() : CreatedActorTest(Leg(), 2) {}
};

// A tree instance with one "swing" leaf that holds a block (filled from the first frame: x = 2).
struct TreeSample
{
    ActorInstance* actor;
    AnimTreeNode* leaf;
    // The animation is set before the zero-length advance, so the leaf's sample block exists and
    // holds the swing's first frame.
    TreeSample(ActorModel* model, uint32_t flags = 0)
    {
        actor = qActorCreate(nullptr, model, 4, 0, QA_IF_ANIM_TREE | flags, 0);
        leaf = qAnimTreeCreateNode(actor, nullptr);
        qAnimTreeSetAnim(actor, leaf, qActorFindAnimByHash(model, qkNameHash("swing")), 1.0f, 0.0f, 0, -1);
        qAnimTreeAdvance(actor, 0.0f);
    }
    ~TreeSample() { qActorDestroy(actor); }
    // Each node takes 12 sample floats, or 8 when the instance has no scale, and the first is
    // position x; with scale, node 2 reads index 24.
    float X(uint32_t node) const { return leaf->sample[node * ((actor->flags & QA_IF_NO_SCALE) ? 8 : 12)]; }
};
} // namespace

// A mask byte of 0 leaves the node at x = 2 from the first fill. 255 takes the parent's byte, and
// any other byte samples the node at frame 20, where x = 6.
TEST_F(Pose, WeightBytesUnderTheirParent)
{
    struct Case
    {
        uint8_t hip, knee, toe;
        float hipX, kneeX, toeX;
    } cases[] = {
        {255, 255, 255, 6, 6, 6},
        {0, 255, 255, 2, 2, 2}, // 255 takes the parent's 0: not sampled
        {0, 200, 255, 2, 6, 6}, // its own 200: sampled, and the toe takes it
        {0, 200, 0, 2, 6, 2},
    };
    // Both flag settings run so that both sample strides are checked.
    for (uint32_t flags : {0u, uint32_t(QA_IF_NO_SCALE)})
        for (const Case& c : cases)
        {
            TreeSample t(model, flags);
            ASSERT_NE(t.leaf->sample, nullptr);
            EXPECT_EQ(t.X(1), 2.0f);
            t.leaf->mask[0] = c.hip, t.leaf->mask[1] = c.knee, t.leaf->mask[2] = c.toe;
            // 20 * 1024 is the swing's first frame, where every x is 6.
            qAnimTreeSampleNode(t.actor, t.leaf, 20 * 1024);
            EXPECT_EQ(t.X(0), c.hipX) << int(c.knee);
            EXPECT_EQ(t.X(1), c.kneeX) << int(c.knee);
            EXPECT_EQ(t.X(2), c.toeX) << int(c.knee);
        }
}

// The hip is marked still, so an undirty leaf skips it and its whole subtree, leaving x = 2 for
// all three nodes; a dirty leaf samples all three at 6.
TEST(PoseStill, StillNodeIsSkippedWithItsSubtreeUnlessDirty)
{
    ActorTestModel loaded(Leg(true));
    ASSERT_NE(loaded.model, nullptr) << loaded.log;
    for (bool dirty : {false, true})
    {
        TreeSample t(loaded.model);
        // Only QA_TF_DIRTY is toggled; the leaf's other flags stay as creation left them.
        t.leaf->flags = dirty ? t.leaf->flags | QA_TF_DIRTY : t.leaf->flags & ~QA_TF_DIRTY;
        qAnimTreeSamplePose(t.actor, t.leaf, 20 * 1024);
        const float expect = dirty ? 6.0f : 2.0f;
        for (uint32_t node = 0; node < 3; ++node)
            EXPECT_EQ(t.X(node), expect) << node << " " << dirty;
    }
}

TEST_F(Pose, BlendIntoTheCurrentPoseByWeight)
{
    Quaternion swing{}, rest{};
    const uint8_t* hip = actor->nodes[0].modelNode;
    // Both references are sampled straight from the image: mid-swing at frame 25, and the rest
    // pose at time 0.
    ASSERT_TRUE(
        qAnimSampleOrientation(swing, model->image, qActorAnimAtTime(model, 25 * 1024), hip, 25 * 1024));
    ASSERT_TRUE(qAnimSampleOrientation(rest, model->image, qActorAnimAtTime(model, 0), hip, 0));
    for (float w : {0.0f, 0.25f, 1.0f})
    {
        // Each weight starts again from the rest pose. The dirty bits are cleared so the check
        // below shows that the blend sets them.
        qActorSampleAnim(actor, model, 0);
        EXPECT_FLOAT_EQ(actor->nodes[0].position.x, 2.0f);
        actor->nodes[0].flags &= ~(QA_NI_POS_DIRTY | QA_NI_ORIENT_DIRTY);
        qActorBlendAnimAtTime(actor, model, 25 * 1024, w);
        EXPECT_EQ(actor->currentTime, 25 * 1024);
        // Position blends linearly from rest x 2 to swing x 6: weight 0.25 gives 2 + 4 x 0.25 = 3.
        EXPECT_FLOAT_EQ(actor->nodes[0].position.x, 2.0f + 4.0f * w) << w;
        EXPECT_FLOAT_EQ(actor->nodes[2].position.x, 2.0f + 4.0f * w) << w;
        Quaternion expect;
        qmQuatSlerpBisect(expect, rest, swing, w);
        const Quaternion& q = actor->nodes[0].orientation;
        EXPECT_FLOAT_EQ(q.z, expect.z) << w;
        EXPECT_FLOAT_EQ(q.w, expect.w) << w;
        EXPECT_TRUE(actor->nodes[0].flags & QA_NI_ORIENT_DIRTY);
        EXPECT_EQ(actor->nodes[0].blendWeight, w);
        // The blend stores the pose it started from, x = 2, not the result.
        EXPECT_EQ(actor->nodes[0].savedPosition.x, 2.0f);
    }
    EXPECT_NEAR(actor->nodes[0].orientation.z, 0.707f, 1e-3f); // weight 1 gives the sample
    EXPECT_NEAR(actor->nodes[0].orientation.w, 0.707f, 1e-3f);
}

TEST_F(Pose, TimesNoAnimationCoversChangeNothing)
{
    qActorSampleAnim(actor, model, 5 * 1024);
    std::vector<NodeInstance> before(actor->nodes, actor->nodes + actor->nodeCount);
    // 15 falls in the gap between rest (0 to 10) and swing (20 to 30), -1 is before both, and 31
    // is after both. None of these calls may move the time or change a single node byte.
    for (int32_t time : {15 * 1024, -1, 31 * 1024})
    {
        qActorSampleAnim(actor, model, time);
        qActorBlendAnimAtTime(actor, model, time, 0.5f);
        EXPECT_EQ(actor->currentTime, 5 * 1024);
        EXPECT_EQ(std::memcmp(before.data(), actor->nodes, sizeof(NodeInstance) * before.size()), 0) << time;
    }
    // Half-way through swing (frames 20 to 30) is frame 25, so the time becomes 25 * 1024.
    qActorSampleAnimAt(actor, qActorFindAnimByHash(model, qkNameHash("swing")), 0.5f);
    EXPECT_EQ(actor->currentTime, 25 * 1024);
    EXPECT_FLOAT_EQ(actor->nodes[1].position.x, 6.0f);
}

TEST_F(Pose, CopyByNodeNameLeavesNodesWithoutANamesakeAtTheirFirstFrame)
{
    // The source has "hip", "shin" and "toe": the knee has no namesake there.
    ActorTestModel source(Leg(true, "shin"));
    ASSERT_NE(source.model, nullptr);
    for (uint32_t i = 0; i < 3; ++i)
        actor->nodes[i].position = {9, 9, 9, 1};
    qActorCopyPoseByNodeName(source.model, actor);
    const NodeInstance* n = actor->nodes;
    EXPECT_FALSE(n[0].flags & QA_NI_NO_UPDATE);
    EXPECT_EQ(n[0].flags & 0x5C0u, 0x5C0u);
    EXPECT_EQ(n[0].nodeIndex, 0u);
    EXPECT_FLOAT_EQ(n[0].position.x, 2.0f); // the source's earliest animation at its start
    // The knee has no namesake in the source, so it is cut off from updates and gets index
    // 0xFFFFFFFF. It is still posed from its own model's first frame.
    EXPECT_TRUE(n[1].flags & QA_NI_NO_UPDATE);
    EXPECT_FALSE(n[1].flags & QA_NI_NO_PREP);
    EXPECT_EQ(n[1].nodeIndex, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(n[1].position.x, 2.0f); // its own first frame
    EXPECT_FLOAT_EQ(n[1].orientation.w, 1.0f);
    EXPECT_EQ(n[1].scale.x, 1.0f);
    EXPECT_FALSE(n[2].flags & QA_NI_NO_UPDATE);
    // The box comes from the source, whose bounds were doubled.
    EXPECT_EQ(actor->boxMin.x, -2.0f);
    EXPECT_EQ(actor->boxMax.x, 2.0f);
    EXPECT_EQ(actor->boxMin.z, -6.0f);
    EXPECT_EQ(actor->boxMax.z, 6.0f);
}
