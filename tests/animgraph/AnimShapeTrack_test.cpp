// Shape tracks sampled with a clip: a track of several keys at any time, a track of one key only at its time.
#include "actor/ActorTestModel.h"
#include "actor/qActorInstance.h"
#include "actor/qActorNodes.h"
#include "animgraph/AnimActorPose.h"
#include "kernel/qkNameHash.h"
#include "support/ActorImageBuilder.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using B = ActorImageBuilder;

// "face" (0) with a track set in "blink" and a morph track of the given keys (weight = key value x 0.01).
std::vector<uint8_t> FaceModel(const std::vector<B::MorphKey>& keys)
{
    B b(2);
    const uint32_t face = b.AddNode(1, "face", 0);
    b.SetNodeFlags(face, 0x1);
    b.SetRange(face, B::Position, {0, 0, 0}, {0.5f, 0.5f, 0.5f});
    const float offset[3] = {0, 0, 0}, step[3] = {0.01f, 0.01f, 0.01f};
    b.SetNodeMorph(face, b.AddMorph(0x2, offset, step, keys));
    const uint32_t blink = b.AddAnim("blink", 0, 120, 0, 1);
    b.SetKeys(b.SetTracks(blink, 0), B::Position, {0, 120}, {0, 0, 0, 0, 0, 0});
    return b.Build();
}
} // namespace

TEST(AnimShapeTrack, OneKeyHoldsOnlyAtItsTimeSeveralKeysAlways)
{
    struct Case
    {
        std::vector<B::MorphKey> keys;
        int32_t frame;
        float expected; // weight of shape 1; -1: left as it was
    };
    const Case cases[] = {
        {{{30, {50, 0, 0}, {1, 0, 0}}}, 30, 0.5f},
        {{{30, {50, 0, 0}, {1, 0, 0}}}, 0, -1.0f},
        {{{30, {50, 0, 0}, {1, 0, 0}}}, 60, -1.0f},
        {{{0, {0, 0, 0}, {1, 0, 0}}, {120, {60, 0, 0}, {1, 0, 0}}}, 60, 0.3f},
        {{{0, {0, 0, 0}, {1, 0, 0}}, {120, {60, 0, 0}, {1, 0, 0}}}, 0, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.keys.size() << " keys at frame " << c.frame);
        ActorTestModel loaded{FaceModel(c.keys)};
        ASSERT_NE(loaded.model, nullptr) << loaded.log;
        ActorInstance* actor = qActorCreate(nullptr, loaded.model, 1, 0, 0, 0);
        ASSERT_NE(actor, nullptr);
        const uint8_t* blink = qActorFindAnimByHash(loaded.model, qkNameHash("blink"));
        ASSERT_NE(blink, nullptr);
        AnimPoseFormat format;
        AnimPoseFormatFromActor(actor, format);
        std::vector<FullBonePose> pose(1);
        float weights[2] = {-1.0f, -1.0f};
        ShapeWeights shapes;
        shapes.weights = weights;
        shapes.count = 2;
        SampleClip(actor, format, PoseView{pose.data(), 1, false}, nullptr, &shapes, blink, c.frame * 1024,
                   nullptr);
        EXPECT_NEAR(weights[0], c.expected, 1e-4f);
        EXPECT_EQ(weights[1], -1.0f);
        qActorDestroy(actor);
    }
}
