// Actor instances and slot playback: creation forms, the motion bone, distance fade, slots, the play and
// fade-in steps (clamping, passes, wraps, random variants) and the slot callbacks.
#include "ActorTestModel.h"
#include "actor/qActorAnimate.h"
#include "actor/qActorInstance.h"
#include "actor/qActorModel.h"
#include "actor/qActorNodes.h"
#include "actor/qAnimTree.h"
#include "kernel/qkMemory.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkSharedRandom.h"
#include "support/ActorImageBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace
{
using B = ActorImageBuilder;
// Hash shared by the four stride variants; the variant look-ups key on it.
const uint32_t kGroup = qkNameHash("stride");

// "root" (index 0, position keys) with a child "arm" (1); "motion" (2) beside it with position keys.
// Animations: "run" frames [0, 10]; four variants of the group "stride" at [20, 30], [40, 50], [60, 70],
// [80, 90]; the root's x runs from 0 to 10 across each.
std::vector<uint8_t> Walker(bool motion = true, uint32_t modelFlags = 0)
{
    // Builds the walker image that every test here loads; the Slots fixture also creates its actor
    // from it.
    B b(2);
    const uint32_t root = b.AddNode(1, "root", 0);
    b.SetNodeFlags(root, 0x1);
    b.AddNode(3, "arm", 1, root);
    // The two forms differ only in this name. The creation test expects a motion node with
    // "motion" and none with "mover", so the motion bone is found by this node's name.
    const uint32_t m = b.AddNode(3, motion ? "motion" : "mover", 2);
    b.SetNodeFlags(m, 0x1);
    b.SetFlags(modelFlags);
    // Gives nodes 0 and 2 the same two position keys: x = 1 at the first frame and x = 10 at the
    // last. Over a 10-frame animation each frame therefore moves x by 0.9, and the pose and motion
    // tests derive their numbers from this.
    auto keys = [&](uint32_t anim, uint16_t first, uint16_t last)
    {
        for (uint32_t node : {0u, 2u})
        {
            const uint32_t set = b.SetTracks(anim, node);
            b.SetKeys(set, B::Position, {first, last}, {1, 0, 0, 10, 0, 0});
        }
    };
    keys(b.AddAnim("run", 0, 10, 0, 3), 0, 10);
    // Each variant gets its own 10-frame span, 20 frames apart (v = 2 covers frames 60 to 70),
    // plus the group hash, its index v and the group size 4.
    for (uint8_t v = 0; v < 4; ++v)
    {
        const uint16_t first = uint16_t(20 + 20 * v);
        keys(b.AddAnim(("stride" + std::to_string(v)).c_str(), first, first + 10, 0, 3, kGroup, v, 4), first,
             uint16_t(first + 10));
    }
    return b.Build();
}

// The fixture's actor holds at most three playing slots: three plays succeed and a fourth is
// refused in the busy-slot test.
struct Slots : CreatedActorTest
{
    Slots() : CreatedActorTest(Walker(), 3) {}
    // Null when no animation has that name.
    const uint8_t* Anim(const char* name) { return qActorFindAnimByHash(model, qkNameHash(name)); }
};

// Each callback call is appended as "event:start frame" and compared with an expected sequence;
// tests clear it before use.
std::vector<std::string> g_calls;
int Record(int event, ActorInstance*, const uint8_t* anim, void* user)
{
    // Times are in 1024ths of a frame (stride1 at fraction 0.5 is 45 × 1024). Shifting the start
    // right by 10 gives the start frame: 0 for "run", 20 for "stride0".
    g_calls.push_back(std::to_string(event) + ":" + std::to_string(qaU32(anim, QA_ANIM_START) >> 10));
    return user != nullptr; // a non-null user value stops the rest of the frame's callbacks
}
} // namespace

TEST(ActorInstances, CreationFormsFlagsAndMotionBone)
{
    ActorTestModel loaded(Walker());
    ASSERT_NE(loaded.model, nullptr);
    ActorInstance record;
    // Without a caller record QA_IF_ONE_BLOCK is set. With one, that record itself is returned and
    // the flag stays clear. Requested flags such as QA_IF_NO_SCALE and QA_IF_ANIM_TREE carry into
    // the result.
    struct Case
    {
        ActorInstance* record;
        uint32_t flags;
        uint16_t expect;
    } cases[] = {
        {nullptr, 0, QA_IF_ONE_BLOCK | QA_IF_NODE_REF_IDENTITY | QA_IF_MOTION_BONE},
        {&record, QA_IF_NO_SCALE, QA_IF_NODE_REF_IDENTITY | QA_IF_NO_SCALE | QA_IF_MOTION_BONE},
        {nullptr, QA_IF_ANIM_TREE,
         QA_IF_ONE_BLOCK | QA_IF_NODE_REF_IDENTITY | QA_IF_MOTION_BONE | QA_IF_ANIM_TREE},
    };
    for (const Case& c : cases)
    {
        ActorInstance* a = qActorCreate(c.record, loaded.model, 4, 2, c.flags, 0);
        ASSERT_NE(a, nullptr);
        if (c.record)
        {
            EXPECT_EQ(a, c.record);
        }
        EXPECT_EQ(a->flags, c.expect);
        EXPECT_EQ(a->groupSelection[0], 1u);
        EXPECT_EQ(a->groupSelection[1], 0u);
        EXPECT_EQ(a->groupSelection[2], 0u);
        EXPECT_EQ(a->lastNotifiedSlot, 255);
        EXPECT_EQ(a->nodeCount, 3u);
        ASSERT_NE(a->motionNode, nullptr);
        EXPECT_EQ(a->motionNode, &a->nodes[2]);
        EXPECT_TRUE(a->motionNode->flags & QA_NI_MOTION);
        // The fourth argument, 2 here, comes back as extraCount.
        EXPECT_EQ(a->extraCount, 2u);
        EXPECT_EQ(a->eventCapacity, 32);
        // An instance is reachable through its serial until destroyed; afterwards the same serial
        // finds nothing.
        EXPECT_EQ(qActorFromSerial(a->serial), a);
        if (c.flags & QA_IF_ANIM_TREE)
        {
            ASSERT_NE(a->treeRoot, nullptr);
            EXPECT_EQ(a->treeRoot->kind, QA_TN_BLEND);
            EXPECT_EQ(a->treeRoot->flags, QA_TF_LOCKED);
            // Three nodes at 48 bytes each.
            EXPECT_EQ(a->sampleBlockSize, 3u * 48u);
        }
        const uint32_t serial = a->serial;
        qActorDestroy(a);
        EXPECT_EQ(qActorFromSerial(serial), nullptr);
    }

    // The image with "mover" has no motion node, so neither the pointer nor QA_IF_MOTION_BONE is
    // set.
    ActorTestModel plain(Walker(false));
    ActorInstance* a = qActorCreate(nullptr, plain.model, 1, 0, 0, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->motionNode, nullptr);
    EXPECT_FALSE(a->flags & QA_IF_MOTION_BONE);
    qActorDestroy(a);
}

// The instances' serial table takes its storage from the default heap; when the last instance goes,
// nothing of it may stay there, or that heap could not be destroyed empty at shutdown.
TEST(ActorInstances, TheLastInstanceGoneLeavesNothingInTheHeap)
{
    // If no default heap exists, the test makes one and shuts it down at the end, so it runs both
    // alone and after other setup of memory.
    const bool ownHeaps = qkGetDefaultHeap() == nullptr;
    if (ownHeaps)
        ASSERT_EQ(qkInitMemory(nullptr, 8 * 1024 * 1024, 0, 0), 1);
    KernelHeap* heap = qkGetDefaultHeap();
    ASSERT_NE(heap, nullptr);
    {
        ActorTestModel loaded(Walker());
        ASSERT_NE(loaded.model, nullptr);
        // One create and destroy first, so storage made once on first use is already in the heap
        // when the baseline is read.
        qActorDestroy(qActorCreate(nullptr, loaded.model, 1, 0, 0, 0)); // first-use storage elsewhere
        std::vector<ActorInstance*> made(200); // enough to grow the table past any size it had
        HeapInfo info{};
        qkGetHeapInfo(heap, &info);
        const uint32_t base = info.allocations, baseUsed = info.used;
        for (ActorInstance*& a : made)
            a = qActorCreate(nullptr, loaded.model, 1, 0, 0, 0);
        for (ActorInstance* a : made)
        {
            EXPECT_NE(a, nullptr);
            qActorDestroy(a);
        }
        qkGetHeapInfo(heap, &info);
        // Both the allocation count and the bytes used must return to the baseline once all 200
        // instances are gone.
        EXPECT_EQ(info.allocations, base);
        EXPECT_EQ(info.used, baseUsed);
        // The table works again afterwards.
        ActorInstance* again = qActorCreate(nullptr, loaded.model, 1, 0, 0, 0);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(qActorFromSerial(again->serial), again);
        qActorDestroy(again);
    }
    if (ownHeaps)
        qkShutdownMemory();
}

TEST(ActorInstances, FailedAllocationAnswersNullInBothForms)
{
    ActorTestModel loaded(Walker());
    ASSERT_NE(loaded.model, nullptr);
    ActorInstance record;
    // The failing calls may print to stderr; that output is captured and discarded to keep it out
    // of the test log.
    testing::internal::CaptureStderr();
    // A leaf capacity whose sample pool no allocation can hold.
    EXPECT_EQ(qActorCreate(&record, loaded.model, 4, 0, QA_IF_ANIM_TREE, 0x7FFFFFFF), nullptr);
    // The allocating form answers null just as the caller-record form does.
    EXPECT_EQ(qActorCreate(nullptr, loaded.model, 4, 0, QA_IF_ANIM_TREE, 0x7FFFFFFF), nullptr);
    testing::internal::GetCapturedStderr();
}

TEST(ActorInstances, DistanceFadeValuesOfTheModel)
{
    struct Case
    {
        float distance, factor;
        float storedFactor, nearValue, farValue, reciprocal;
    } cases[] = {
        {500.0f, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f},           // beyond far: all zero, the factor untouched
        {400.0f, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f},           // at far
        {200.0f, 2.0f, 1.0f, 0.01625f, 0.00625f, 100.0f}, // factor clamped to 1, t = 0.5, v = 0.625
        {0.0f, -1.0f, 0.0f, 0.0575f, 0.0475f, 100.0f},    // factor clamped to 0, t = 1, v = 4.75
    };
    // Each case writes the distance and factor into the image's header before loading, so the
    // stored values are produced by the load. In both in-range cases near exceeds far by 0.01, one
    // over the reciprocal 100, and far is the case's v divided by 100. At or beyond 400 all three
    // are zero.
    for (const Case& c : cases)
    {
        std::vector<uint8_t> image = Walker(true, QA_MF_DISTANCE_FADE);
        auto put = [&](uint32_t at, float v) { std::memcpy(image.data() + at, &v, 4); };
        put(QA_MODEL_FADE_DISTANCE, c.distance);
        put(QA_MODEL_FADE_FACTOR, c.factor);
        ActorTestModel loaded(image);
        ASSERT_NE(loaded.model, nullptr);
        const uint8_t* h = qActorHeader(loaded.model);
        EXPECT_FLOAT_EQ(qaF32(h, QA_MODEL_FADE_FACTOR), c.storedFactor) << c.distance;
        EXPECT_NEAR(qaF32(h, QA_MODEL_FADE_NEAR), c.nearValue, 1e-6f) << c.distance;
        EXPECT_NEAR(qaF32(h, QA_MODEL_FADE_FAR), c.farValue, 1e-6f) << c.distance;
        // The reciprocal is checked with a looser tolerance than the other values.
        EXPECT_NEAR(qaF32(h, QA_MODEL_FADE_RECIPROCAL), c.reciprocal, 1e-2f) << c.distance;
    }
}

// Zero elapsed time returns 0 and keeps the node poses. It still resets the motion delta to no
// move and identity rotation, and it marks a physics step.
TEST_F(Slots, ZeroFramesLeavePosesAndZeroTheMotionDelta)
{
    // The play arguments used throughout are: mode, animation, speed in 1024ths of a frame per
    // unit of elapsed time, start time (-1 for the animation's first frame), fade rate, slot
    // flags, callback, user value and pass count.
    ASSERT_EQ(qActorPlayAnim(actor, QA_SLOT_PLAY, Anim("run"), 1024, -1, 0, 0, nullptr, nullptr, 1), 1);
    actor->nodes[0].position = {5, 6, 7, 1};
    actor->motionPosition = {1, 2, 3, 1};
    actor->motionOrientation = {0.5f, 0.5f, 0.5f, 0.5f};
    EXPECT_EQ(qActorAnimate(actor, 0), 0);
    EXPECT_EQ(actor->nodes[0].position.x, 5.0f);
    EXPECT_EQ(actor->motionPosition.x, 0.0f);
    EXPECT_EQ(actor->motionOrientation.w, 1.0f);
    EXPECT_TRUE(actor->flags & QA_IF_PHYSICS_STEP);
    EXPECT_EQ(actor->slots[0].time, 0);
}

TEST_F(Slots, BusySlotsRefuseAnotherPlayAndStopFreesThem)
{
    // Three plays fill every slot; the next play is refused.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(qActorPlayAnim(actor, QA_SLOT_PLAY, Anim("run"), 1024, -1, 0, 0, Record, nullptr, 1), 1);
    EXPECT_EQ(qActorPlayAnim(actor, QA_SLOT_PLAY, Anim("run"), 1024, -1, 0, 0, nullptr, nullptr, 1), 0);
    const uint8_t* anim = nullptr;
    EXPECT_EQ(qActorGetSlotAnim(actor, &anim), 1);
    EXPECT_EQ(anim, Anim("run"));
    g_calls.clear();
    qActorStopSlots(actor, 1); // the two after the current one
    // Each stopped slot that had a callback reports event 1.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"1:0", "1:0"}));
    // The freed slot after the current one takes this play and starts at the given time, 5.
    EXPECT_EQ(qActorPlayAnim(actor, QA_SLOT_PLAY, Anim("run"), 1024, 5, 0, 0, nullptr, nullptr, 1), 1);
    EXPECT_EQ(actor->slots[1].time, 5);
    qActorStopSlots(actor, 0);
    // Stopping all slots resets the current slot to 0 and the notified slot to 255, and leaves no
    // current animation.
    EXPECT_EQ(actor->currentSlot, 0);
    EXPECT_EQ(actor->lastNotifiedSlot, 255);
    EXPECT_EQ(qActorGetSlotAnim(actor, &anim), 0);
}

TEST_F(Slots, AnimationLookUps)
{
    EXPECT_EQ(qActorFindAnimVariant(model, kGroup, 2), Anim("stride2"));
    // Index 4 is past the four variants. Index -1 instead picks one at random from the group, as
    // the loop checks.
    EXPECT_EQ(qActorFindAnimVariant(model, kGroup, 4), nullptr);
    EXPECT_EQ(qActorFindAnimVariant(model, qkNameHash("none"), 0), nullptr);
    for (int i = 0; i < 20; ++i)
    {
        const uint8_t* pick = qActorFindAnimVariant(model, kGroup, -1);
        ASSERT_NE(pick, nullptr);
        EXPECT_EQ(qaU32(pick, QA_ANIM_GROUP_HASH), kGroup);
    }
    // Expects the animation with the lowest start frame, with its start time written out.
    int32_t start = -1;
    EXPECT_EQ(qActorFindEarliestAnim(model, &start), Anim("run"));
    EXPECT_EQ(start, 0);
    // stride1 spans frames 40 to 50. Fraction 0.5 is frame 45, and time 42 × 1024 is (42 − 40) /
    // 10 = 0.2 of the way.
    EXPECT_EQ(qAnimTimeAt(Anim("stride1"), 0.5f), 45 * 1024);
    EXPECT_FLOAT_EQ(qAnimFractionOf(Anim("stride1"), 42 * 1024), 0.2f);

    // A group of two: index 2 is out of range.
    B b;
    b.AddNode(3, "only", 0);
    // The last argument is the group size; with size 2, index 2 is refused.
    b.AddAnim("a", 0, 1, 0, 1, kGroup, 0, 2);
    b.AddAnim("b", 2, 3, 0, 1, kGroup, 1, 2);
    ActorTestModel pair(b.Build());
    ASSERT_NE(pair.model, nullptr);
    EXPECT_NE(qActorFindAnimVariant(pair.model, kGroup, 1), nullptr);
    EXPECT_EQ(qActorFindAnimVariant(pair.model, kGroup, 2), nullptr);
}

TEST_F(Slots, PlayStepAdvancesAndClampsToWholeFrames)
{
    struct Case
    {
        float speed, elapsed;
        bool clamp;
        int32_t expect;
    } cases[] = {
        {2048, 0.25f, false, 512}, {1536, 1, true, 2048}, {1535, 1, true, 1024},
        {1536, 1, false, 1536},    {-100, 1, true, 0},
    };
    for (const Case& c : cases)
    {
        // Backward cases start one frame in, at 1024, and the expected time is offset by the same
        // amount.
        ASSERT_EQ(qActorPlayAnim(actor, QA_SLOT_PLAY, Anim("run"), c.speed, 1024 * (c.speed < 0), 0, 0,
                                 nullptr, nullptr, 1),
                  1);
        AnimSlot* slot = &actor->slots[actor->currentSlot];
        // The flag is set or cleared per case because all cases share one actor.
        actor->flags =
            uint16_t(c.clamp ? actor->flags | QA_IF_CLAMP_FRAMES : actor->flags & ~QA_IF_CLAMP_FRAMES);
        float remaining = c.elapsed;
        EXPECT_EQ(qActorAdvanceAnim(actor, slot, &remaining, c.elapsed, 0), 1);
        EXPECT_EQ(slot->time, c.expect + 1024 * (c.speed < 0)) << c.speed;
        // Frees the slot so the next case's play lands in a fresh one.
        qActorStopSlots(actor, 0);
    }
}

TEST_F(Slots, PassesWrapAndHandTheRestToTheNextSlot)
{
    ASSERT_EQ(qActorPlayAnim(actor, QA_SLOT_PLAY, Anim("run"), 4096, -1, 0, 0, nullptr, nullptr, 3), 1);
    ASSERT_EQ(qActorPlayAnim(actor, QA_SLOT_PLAY, Anim("stride0"), 1024, -1, 0, 0, nullptr, nullptr, 1), 1);
    AnimSlot* slot = &actor->slots[0];
    // 4096 a step over [0, 10240]: the overshoot continues from the start modulo 10241.
    const int32_t times[] = {4096, 8192, 2048, 6144, 10240, 4096, 8192};
    // Passes drop by one each time the time runs past 10240 (8192 + 4096 = 12288 leaves 2048).
    // Landing exactly on 10240 is not a wrap. The remaining time is left unchanged while the slot
    // keeps playing.
    const int32_t passes[] = {3, 3, 2, 2, 2, 1, 1};
    for (size_t i = 0; i < std::size(times); ++i)
    {
        float remaining = 1.0f;
        ASSERT_EQ(qActorAdvanceAnim(actor, slot, &remaining, 1.0f, 0), 1) << i;
        EXPECT_EQ(slot->time, times[i]) << i;
        EXPECT_EQ(slot->passes, passes[i]) << i;
        EXPECT_EQ(remaining, 1.0f);
    }
    float remaining = 1.0f;
    // On the last pass, 8192 + 4096 overshoots. The 2048 needed to reach 10240 is half the step,
    // so half the elapsed time is handed back. The slot is freed, play moves to slot 1, and slot 0
    // is recorded as the last notified.
    EXPECT_EQ(qActorAdvanceAnim(actor, slot, &remaining, 1.0f, 0), 0);
    EXPECT_FLOAT_EQ(remaining, 0.5f); // (10240 - 8192) of the 4096 went to this slot
    EXPECT_EQ(slot->inUse, 0);
    EXPECT_EQ(actor->currentSlot, 1);
    EXPECT_EQ(actor->lastNotifiedSlot, 0);

    // Alone in the ring, a finished slot holds its last frame.
    qActorStopSlots(actor, 0);
    // Speed 8192 from 8192 overshoots the end. With no next slot the step returns 1, the time
    // stays on the last frame and the slot is freed.
    ASSERT_EQ(qActorPlayAnim(actor, QA_SLOT_PLAY, Anim("run"), 8192, 8192, 0, 0, nullptr, nullptr, 1), 1);
    remaining = 1.0f;
    EXPECT_EQ(qActorAdvanceAnim(actor, &actor->slots[0], &remaining, 1.0f, 0), 1);
    EXPECT_EQ(actor->slots[0].time, 10240);
    EXPECT_EQ(actor->slots[0].inUse, 0);
}

TEST_F(Slots, RandomVariantsNeverRepeatTheirIndex)
{
    // Speed 11264 is 11 frames, more than the 10-frame span, so every step wraps. With the random
    // flags, each wrap swaps in a different variant of the group.
    ASSERT_EQ(qActorPlayAnim(actor, QA_SLOT_PLAY, Anim("stride0"), 11264, -1, 0,
                             QA_SF_REPEAT | QA_SF_RANDOM | QA_SF_RANDOM_NEW, nullptr, nullptr, 1),
              1);
    AnimSlot* slot = &actor->slots[0];
    int seen[4] = {};
    for (int i = 0; i < 200; ++i)
    {
        const uint8_t before = qaU8(slot->anim, QA_ANIM_VARIANT);
        float remaining = 1.0f;
        qActorAdvanceAnim(actor, slot, &remaining, 1.0f, 0);
        const uint8_t after = qaU8(slot->anim, QA_ANIM_VARIANT);
        ASSERT_NE(after, before) << i; // every step wraps (11264 > 10241)
        ++seen[after];
        // The time must fall inside the range of whichever variant is now playing.
        EXPECT_GE(slot->time, qaI32(slot->anim, QA_ANIM_START));
        EXPECT_LE(slot->time, qaI32(slot->anim, QA_ANIM_END));
    }
    // Over 200 steps every one of the four variants should have been chosen.
    for (int v = 0; v < 4; ++v)
        EXPECT_GT(seen[v], 0) << v;
}

TEST_F(Slots, FadeInOvershootGivesTheRestBack)
{
    ASSERT_EQ(qActorPlayAnim(actor, QA_SLOT_FADE_IN, Anim("run"), 1024, -1, 0.5f, 0, nullptr, nullptr, 1), 1);
    AnimSlot* slot = &actor->slots[0];
    // Weight 0.9 rising at rate 0.5 over 0.4 reaches 1.1. The 0.1 beyond full takes 0.2 of time at
    // that rate, and that time is handed back. The slot switches to plain play and returns 0, with
    // its time unmoved.
    slot->fadeWeight = 0.9f;
    float remaining = 0.4f;
    EXPECT_EQ(qActorAdvanceAnimFade(&remaining, actor, slot, 0.4f, 0), 0);
    EXPECT_FLOAT_EQ(slot->fadeWeight, 1.1f);
    EXPECT_NEAR(remaining, 0.2f, 1e-6f);
    EXPECT_EQ(slot->mode, QA_SLOT_PLAY);
    EXPECT_EQ(slot->time, 0);

    // Inside the fade the time moves and the weight rises.
    ASSERT_EQ(qActorPlayAnim(actor, QA_SLOT_FADE_IN, Anim("run"), 1024, -1, 0.5f, 0, nullptr, nullptr, 1), 1);
    // The second fade-in takes slot 1. Over one unit at rate 0.5 the weight reaches 0.5 and the
    // time advances 1024 as in plain play; it returns 1 while still fading.
    slot = &actor->slots[1];
    remaining = 1.0f;
    EXPECT_EQ(qActorAdvanceAnimFade(&remaining, actor, slot, 1.0f, 0), 1);
    EXPECT_FLOAT_EQ(slot->fadeWeight, 0.5f);
    EXPECT_EQ(slot->time, 1024);
}

TEST_F(Slots, AnimateQueuesCallbacksInOrderAndSamplesThePose)
{
    g_calls.clear();
    // Speed 6144 with two passes: one unit reaches 6144, which is 0.6 of the span, so x = 1 + 9 ×
    // 0.6. Event 2 is posted on this first step.
    ASSERT_EQ(qActorPlayAnim(actor, QA_SLOT_PLAY, Anim("run"), 6144, -1, 0, 0, Record, nullptr, 2), 1);
    EXPECT_EQ(qActorAnimate(actor, 1.0f), 0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"2:0"}));
    EXPECT_EQ(actor->slots[0].time, 6144);
    EXPECT_FLOAT_EQ(actor->nodes[0].position.x, 6.4f); // 1 + 9 x 0.6
    EXPECT_EQ(actor->lastStep, 1.0f);
    g_calls.clear();
    qActorAnimate(actor, 1.0f); // wraps: 12288 - 10240 = 2048
    // Event 3 is posted when the time wraps to start its second pass.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"3:0"}));
    g_calls.clear();
    qActorAnimate(actor, 1.0f); // 8192
    qActorAnimate(actor, 1.0f); // ends and holds the last frame
    // Event 0 is posted when the slot ends on its last pass.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"0:0"}));
    EXPECT_FLOAT_EQ(actor->nodes[0].position.x, 10.0f);

    // A callback that answers non-zero stops the rest of the frame's queue; no-events slots post nothing.
    qActorStopSlots(actor, 0);
    g_calls.clear();
    int stop = 1;
    // Speed 10240 takes exactly one unit to reach the end, so the remaining 0.5 goes to stride0 at
    // speed 1024: 512 past frame 20. The non-null user value makes the first callback stop the
    // queue, and the QA_SF_NO_EVENTS slot adds nothing.
    ASSERT_EQ(qActorPlayAnim(actor, QA_SLOT_PLAY, Anim("run"), 10240, -1, 0, 0, Record, &stop, 1), 1);
    ASSERT_EQ(qActorPlayAnim(actor, QA_SLOT_PLAY, Anim("stride0"), 1024, -1, 0, QA_SF_NO_EVENTS, Record,
                             nullptr, 1),
              1);
    qActorAnimate(actor, 1.5f);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"2:0"})); // "0:0" was queued behind it
    EXPECT_EQ(actor->currentSlot, 1);
    EXPECT_EQ(actor->slots[1].time, 20 * 1024 + 512); // the half frame left over
}

TEST_F(Slots, MotionNodeMovesTheActor)
{
    ASSERT_EQ(qActorPlayAnim(actor, QA_SLOT_PLAY, Anim("run"), 1024, -1, 0, 0, nullptr, nullptr, 1), 1);
    qActorAnimate(actor, 1.0f); // restart: the record starts at the first key
    qActorAnimate(actor, 2.0f);
    Vec4 p;
    Quaternion q;
    // The motion node's x moves 0.9 per frame, so two frames give 1.8 and no rotation.
    qActorGetMotion(actor, &p, &q);
    EXPECT_FLOAT_EQ(p.x, 1.8f); // two frames of 0.9
    EXPECT_FLOAT_EQ(q.w, 1.0f);
}

TEST_F(Slots, TreeLeavesCarryTheMotionOfTheFrameAcrossLoops)
{
    // A separate tree-flagged instance, since the fixture's actor has no tree.
    ActorInstance* tree = qActorCreate(nullptr, model, 4, 0, QA_IF_ANIM_TREE, 0);
    ASSERT_NE(tree, nullptr);
    AnimTreeNode* leaf = qAnimTreeCreateNode(tree, nullptr);
    qAnimTreeSetAnim(tree, leaf, Anim("run"), 1.0f, 0.0f, 0, -1); // 10 frames a loop
    // Each frame runs advance, leaf sampling and blend, in that order. Twelve frames cross the
    // 10-frame loop once, and the per-frame motion must stay 0.9 across that crossing.
    for (int frame = 1; frame <= 12; ++frame)
    {
        qAnimTreeAdvance(tree, 1.0f);
        qAnimTreeSampleLeaves(tree);
        qAnimTreeBlend(tree, 1.0f);
        EXPECT_NEAR(leaf->motionPosition.x, 0.9f, 1e-4f) << frame; // 9 units over 10 frames, loops included
        EXPECT_NEAR(tree->treeRoot->motionPosition.x, 0.9f, 1e-4f) << frame;
        EXPECT_NEAR(tree->treeRoot->motionOrientation.w, 1.0f, 1e-5f); // the fast normalise
    }
    qActorDestroy(tree);
}

TEST_F(Slots, ModifyTheCurrentSlotAndGroupSelection)
{
    EXPECT_EQ(qActorPlayAnim(actor, QA_SLOT_PLAY, Anim("run"), 1024, -1, 0.25f, 0, nullptr, nullptr, 1), 1);
    // With mask 0x7 on a playing slot the speed is applied, yet the fade rate and weight read 0
    // even though the play was given 0.25.
    AnimSlot* slot = qActorModifySlot(actor, 2048, 0.5f, 0.5f, 0x7);
    ASSERT_EQ(slot, &actor->slots[0]);
    EXPECT_EQ(slot->speed, 2048.0f);
    EXPECT_EQ(slot->fadeRate, 0.0f); // fade settings only for a fading slot
    EXPECT_EQ(slot->fadeWeight, 0.0f);
    slot->mode = QA_SLOT_FADE_IN;
    // With mask 0x6 the speed argument 0 is not applied, so bit 0x1 governs the speed. The fade
    // rate and weight are applied now that the slot is fading.
    qActorModifySlot(actor, 0, 0.5f, 0.75f, 0x6);
    EXPECT_EQ(slot->speed, 2048.0f);
    EXPECT_EQ(slot->fadeRate, 0.5f);
    EXPECT_EQ(slot->fadeWeight, 0.75f);

    // Stores selection 5 and parameter 9 for group 2; the call for group 3 leaves the checked
    // values unchanged.
    qActorSetGroupSelection(actor, 2, 5, 9);
    qActorSetGroupSelection(actor, 3, 7, 7); // no such group
    EXPECT_EQ(actor->groupSelection[2], 5u);
    EXPECT_EQ(actor->groupParameters[2], 9u);
    qActorAddMotion(Vec4{1, 1, 1, 1}, Vec4{2, 3, 4, 1}, actor);
    EXPECT_EQ(actor->motionPosition.x, 1.0f);
    EXPECT_EQ(actor->motionPosition.z, 3.0f);
}
