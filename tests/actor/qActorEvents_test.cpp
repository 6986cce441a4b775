// Action events: "<actionlist>" raised through the kernel's events and resolved against live instances
// (forged texts resolve to nothing), the kind-1 queue and its dispatch, and the slot playback's windows.
#include "ActorTestModel.h"
#include "actor/qActorAnimate.h"
#include "actor/qActorEvents.h"
#include "actor/qActorInstance.h"
#include "actor/qActorNodes.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkEvent.h"
#include "support/ActorImageBuilder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
using B = ActorImageBuilder;

// "base" (0) with a child "hand" (1) that carries the events; "run" [0, 10].
std::vector<uint8_t> Hand(const std::vector<B::Event>& events)
{
    // The builder argument 2 is used as it stands; the nodes below are added at node indices 0 and
    // 1, and the tests rely on those indices because the event text names the node by index.
    B b(2);
    const uint32_t base = b.AddNode(1, "base", 0);
    const uint32_t hand = b.AddNode(1, "hand", 1, base);
    // Only "hand" carries events, so every dispatched or raised event comes from node index 1,
    // which Dispatch checks.
    b.SetEvents(hand, events);
    b.AddAnim("run", 0, 10, 0, 2);
    return b.Build();
}

// Frames of the dispatched events in call order; the tests compare whole vectors, so both the
// count and the order must match.
std::vector<int32_t> g_frames;
// Sentinel -1 stays in place when Dispatch is never called, which is how
// NodeEventWindowsByDirection tells "nothing dispatched" apart from a dispatch with inclusive 0.
int g_inclusive = -1;
void Dispatch(ActorInstance*, NodeInstance* node, const uint8_t* event, const uint8_t*, AnimTreeNode* leaf,
              int32_t, int32_t, int inclusive)
{
    EXPECT_EQ(node->ownIndex, 1);
    // The tests fire with a null animation tree node, so the leaf handed to the dispatch must be
    // null too.
    EXPECT_EQ(leaf, nullptr);
    g_frames.push_back(qaI32(event, QA_EVENT_FRAME));
    g_inclusive = inclusive;
}

int g_evaluations = 0;
void Evaluate(ActorInstance*)
{
    ++g_evaluations;
}

// SetUp registers "<actionlist>" and adds a queue client before any instance fires events, so
// raised event texts have a reader. Only the dispatch callback is installed.
struct Events : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_EQ(qkInitEvents(), 1);
        ASSERT_EQ(qkRegisterEvent("<actionlist>"), 1);
        client = qkAddEventClientQueue("<actionlist>", 16, 0, 1);
        ASSERT_NE(client, nullptr);
        qSetActionCallbacks(nullptr, nullptr, Dispatch);
        g_frames.clear();
    }
    void TearDown() override
    {
        qSetActionCallbacks(nullptr, nullptr, nullptr);
        qkRemoveEventClient(&client);
        // The loop unregisters until the event is gone, so a registration left over from the test
        // cannot carry into the next SetUp's qkRegisterEvent check.
        while (qkEventExists("<actionlist>"))
            qkUnregisterEvent("<actionlist>");
        qkShutdownEvents();
    }
    // Reads texts until the queue reports none, returning them in arrival order and leaving the
    // queue empty for the next check.
    std::vector<std::string> Drain()
    {
        std::vector<std::string> out;
        char text[QK_EVENT_TEXT_SIZE];
        while (qkReadEventQueue(client, text, nullptr))
            out.push_back(text);
        return out;
    }
    EventClient* client = nullptr;
};
} // namespace

TEST_F(Events, ActionListEventsNameLiveInstancesOnly)
{
    ActorTestModel loaded(Hand({{3, 0, "wave"}, {4, 1, "queued"}}));
    ASSERT_NE(loaded.model, nullptr) << loaded.log;
    ActorInstance* a = qActorCreate(nullptr, loaded.model, 1, 0, 0, 0);
    ASSERT_NE(a, nullptr);
    const uint8_t* run = qActorFindAnimByHash(loaded.model, qkNameHash("run"));
    // Times are in 1/1024 frame units: the window runs from frame 2 to frame 5. Only the kind-0
    // "wave" at frame 3 is raised as text, and the kind-1 event at frame 4 is queued on the
    // instance instead.
    qAnimTreeFireEvents(a, loaded.model, run, nullptr, 2 * 1024, 5 * 1024, 0);
    const std::vector<std::string> raised = Drain();
    ASSERT_EQ(raised.size(), 1u);
    char expect[64];
    // The raised text is the instance serial as 8 hex digits, the node index as 8 hex digits, then
    // the action text.
    std::snprintf(expect, sizeof expect, "%08x 00000001 wave", a->serial);
    EXPECT_EQ(raised[0], expect);
    EXPECT_EQ(a->eventCount, 1); // the kind-1 event waits in the queue

    ActorInstance* who = nullptr;
    NodeInstance* node = nullptr;
    const char* action = nullptr;
    ASSERT_TRUE(qActorResolveEventText(raised[0].c_str(), &who, &node, &action));
    EXPECT_EQ(who, a);
    EXPECT_EQ(node, &a->nodes[1]);
    EXPECT_STREQ(action, "wave");

    char outOfRange[64], odd[64];
    std::snprintf(outOfRange, sizeof outOfRange, "%08x 00000002 wave", a->serial);
    std::snprintf(odd, sizeof odd, "%08x 0000001 wave", a->serial);
    // The cases are a node index past the instance's two nodes, a node field one digit short, a
    // serial given as it stands, an empty text, a serial with nothing after it, non-hex digits and
    // a null pointer. Each must fail and leave who null.
    const char* forged[] = {outOfRange, odd, "0badf00d 00000000 wave", "", "12345678", "zzzzzzzz 00000000 x",
                            nullptr};
    for (const char* text : forged)
    {
        who = nullptr;
        EXPECT_FALSE(qActorResolveEventText(text, &who, &node, &action)) << (text ? text : "null");
        EXPECT_EQ(who, nullptr);
    }
    qActorDestroy(a);
    EXPECT_FALSE(qActorResolveEventText(raised[0].c_str(), &who, &node, &action)); // gone with the instance
}

TEST_F(Events, QueuedEventsGoToTheDispatchOnce)
{
    ActorTestModel loaded(Hand({{3, 1, "a"}, {4, 1, "b"}, {9, 1, "c"}}));
    ASSERT_NE(loaded.model, nullptr);
    ActorInstance* a = qActorCreate(nullptr, loaded.model, 1, 0, 0, 0);
    const uint8_t* run = qActorFindAnimByHash(loaded.model, qkNameHash("run"));
    struct Case
    {
        int32_t from, to;
        int inclusive;
        std::vector<int32_t> frames;
    } cases[] = {
        {3 * 1024, 4 * 1024, 0, {4}},       {3 * 1024, 4 * 1024, 1, {3, 4}},
        {4 * 1024 + 600, 3 * 1024, 0, {4}}, // ordered; 4.6 rounds to frame 5
        {4 * 1024, 4 * 1024 + 100, 0, {}},  // one frame: nothing unless inclusive
        {4 * 1024, 4 * 1024 + 100, 1, {4}},
    };
    for (const Case& c : cases)
    {
        // Clearing eventCount empties the kind-1 queue, so events from the previous case are not
        // dispatched again.
        a->eventCount = 0;
        g_frames.clear();
        qAnimTreeFireEvents(a, loaded.model, run, nullptr, c.from, c.to, c.inclusive);
        qActorDispatchEvents(a);
        // The second dispatch finds the queue already drained, so each frame may appear only once
        // in g_frames.
        qActorDispatchEvents(a);
        EXPECT_EQ(g_frames, c.frames) << c.from << " " << c.to;
    }
    a->eventCount = 0;
    qAnimTreeFireEvents(a, loaded.model, run, nullptr, 0, 10 * 1024, 0);
    // With an evaluation callback set, the dispatch calls it once, and the queued events from the
    // whole 0..10 range never reach Dispatch.
    a->evaluationCallback = Evaluate;
    g_evaluations = 0;
    g_frames.clear();
    qActorDispatchEvents(a);
    EXPECT_EQ(g_evaluations, 1);
    EXPECT_TRUE(g_frames.empty());
    qActorDestroy(a);
}

TEST_F(Events, NodeEventWindowsByDirection)
{
    // The event at frame 12 lies outside "run" [0, 10] and never appears, even in the wrapped
    // windows.
    ActorTestModel loaded(Hand({{2, 1, "two"}, {5, 1, "five"}, {8, 1, "eight"}, {12, 1, "outside"}}));
    ASSERT_NE(loaded.model, nullptr);
    ActorInstance* a = qActorCreate(nullptr, loaded.model, 1, 0, 0, 0);
    const uint8_t* run = qActorFindAnimByHash(loaded.model, qkNameHash("run"));
    NodeInstance* hand = &a->nodes[1];
    struct Case
    {
        int32_t from, to, direction;
        int inclusive;
        std::vector<int32_t> frames;
    } cases[] = {
        {2048, 5120, 1, 0, {5}},     {2048, 5120, 1, 1, {2, 5}},     // forward
        {8192, 2048, 1, 0, {2}},     {8192, 2048, 1, 1, {2, 8}},     // forward, wrapped
        {8192, 2048, -1, 0, {2, 5}}, {8192, 2048, -1, 1, {2, 5, 8}}, // backward
        {2048, 8192, -1, 0, {8}},    {2048, 8192, -1, 1, {2, 8}},    // backward, wrapped
        {5120, 5120, 1, 0, {}},      {5120, 5120, 1, 1, {5}},        // one frame
    };
    // Exclusive windows drop the start frame and keep the end frame. Wrapped windows run past the
    // range end and start again from 0, for example 8 to 2 forward gives only 2. Frames are
    // recorded in the node's event list order, not in the walk direction.
    for (const Case& c : cases)
    {
        g_frames.clear();
        g_inclusive = -1;
        qActorFireNodeEvents(a, hand, hand->modelNode, c.from, c.to, c.direction, c.inclusive, run);
        EXPECT_EQ(g_frames, c.frames) << c.from << " " << c.to << " " << c.direction << " " << c.inclusive;
        // Any dispatch from qActorFireNodeEvents passes inclusive 1 to the callback, even in the
        // cases fired with inclusive 0.
        EXPECT_EQ(g_inclusive, c.frames.empty() ? -1 : 1);
    }
    EXPECT_EQ(a->eventCount, 0); // called directly, never queued
    qActorDestroy(a);
}

TEST_F(Events, SlotPlaybackRaisesKindZeroEvents)
{
    ActorTestModel loaded(Hand({{3, 0, "step"}}));
    ASSERT_NE(loaded.model, nullptr);
    ActorInstance* a = qActorCreate(nullptr, loaded.model, 1, 0, 0, 0);
    // The animation plays at 2048 in the slot with the repeat flag, so it loops instead of
    // stopping at frame 10.
    ASSERT_EQ(qActorPlayAnim(a, QA_SLOT_PLAY, qActorFindAnimByHash(loaded.model, qkNameHash("run")), 2048, -1,
                             0, QA_SF_REPEAT, nullptr, nullptr, 1),
              1);
    size_t raised = 0;
    for (int frame = 0; frame < 10; ++frame) // two frames a step: one loop of 10 frames every 5 steps
    {
        qActorAnimate(a, 1.0f);
        raised += Drain().size();
    }
    // Ten steps of two frames each run two full loops, and the kind-0 "step" at frame 3 is raised
    // once per loop.
    EXPECT_EQ(raised, 2u);
    qActorDestroy(a);
}
