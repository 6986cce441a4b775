// The graph instance over a real actor: start, snapped steps, the event queue, stop, pool defaults, a
// damaged resource, pose output, record and replay, eight instances updated on the animation pool, and the
// named nodes behaviours reach through the driver.
#include "actor/ActorTestModel.h"
#include "actor/qActorAnimate.h"
#include "actor/qActorInstance.h"
#include "actor/qActorNodes.h"
#include "animgraph/AnimGraphBindings.h"
#include "animgraph/AnimGraphInstance.h"
#include "animgraph/AnimGraphModule.h"
#include "animgraph/CFAnimClipNode.h"
#include "animgraph/CFModifierNodes.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkTaskPool.h"
#include "kernel/services/qkThread.h"
#include "kernel/services/qkWorkerPool.h"
#include "support/ActorImageBuilder.h"
#include "AnimGraphImageBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
// "hip" over "arm"; one 2 s clip "walk" [0, 120]: the hip moves (0,0,0) -> (2,4,6).
std::vector<uint8_t> InstanceTestSkeleton()
{
    using B = ActorImageBuilder;
    B b(2);
    const uint32_t hip = b.AddNode(1, "hip", 0);
    b.SetNodeFlags(hip, 0x1);
    b.SetRange(hip, B::Position, {0, 0, 0}, {0.5f, 0.5f, 0.5f});
    b.AddNode(1, "arm", 1, hip);
    // The walk clip spans frames 0 to 120.
    const uint32_t walk = b.AddAnim("walk", 0, 120, 0, 2);
    const uint32_t hipSet = b.SetTracks(walk, 0);
    b.SetKeys(hipSet, B::Position, {0, 120}, {0, 0, 0, 4, 8, 12});
    return b.Build();
}

// Builds an entry node with no component, keyed 1, over a clip node keyed 2 playing clip with the
// event "WalkDone". Passing a clip the actor lacks, such as "run", tests a missing reference.
std::vector<uint8_t> InstanceTestGraph(const char* clip)
{
    GraphImageBuilder g;
    const int entry = g.AddNode(1, "");
    GraphImageBuilder::Anim a;
    a.clip = clip;
    a.event = "WalkDone";
    const int node = g.AddAnim(2, a);
    g.Link(entry, node);
    return g.Build();
}

// These counters are globals, so SetUp resets them for each test. InstanceTestStarted also checks
// that the user value 77 given to SetCallbacks comes back.
int g_instanceTestStarted = 0;
int g_instanceTestStopped = 0;
void InstanceTestStarted(uintptr_t user)
{
    EXPECT_EQ(user, 77u);
    ++g_instanceTestStarted;
}
void InstanceTestStopped(uintptr_t)
{
    ++g_instanceTestStopped;
}

} // namespace

// Each test gets a fresh model, the graph record hashed 0x7001 and one actor. ownerFlags is the
// word handed to SetActor: tests read bit 0x1 while a graph is started and bit 0x2000 after
// MarkNoPose.
struct InstanceRig : ::testing::Test
{
    ActorTestModel loaded{InstanceTestSkeleton()};
    LoadedGraphImage graph{InstanceTestGraph("walk"), 0x7001};
    ActorInstance* actor = nullptr;
    uint32_t ownerFlags = 0;

    void SetUp() override
    {
        // The module is registered before the actor is made or any graph starts.
        RegisterAnimGraphModule();
        ASSERT_NE(loaded.model, nullptr) << loaded.log;
        ASSERT_NE(graph.record, nullptr);
        actor = qActorCreate(nullptr, loaded.model, 1, 0, 0, 0);
        ASSERT_NE(actor, nullptr);
        g_instanceTestStarted = g_instanceTestStopped = 0;
    }
    void TearDown() override
    {
        if (actor)
            qActorDestroy(actor);
    }
    CFDesignerGraphNodeAnim* Clip(AnimGraphInstance& i) const
    {
        // The answer is null both when there is no current context and when its root is not a clip
        // node.
        return i.CurrentContext() ? dynamic_cast<CFDesignerGraphNodeAnim*>(i.CurrentContext()->root)
                                  : nullptr;
    }
    void Frame(AnimGraphInstance& i, float step) const
    {
        // These four calls in this order make one full frame; InstanceTestAnimate repeats the same
        // sequence. Steps are counted in sixtieths of a second, so a step of 60 is one second.
        i.Update(step);
        i.PreparePoseOutput();
        i.EvaluateForStep(step);
        i.OutputPose();
    }
};

TEST_F(InstanceRig, StartBuildsTopLevelSetsTheOwnerBitAndStopUndoesIt)
{
    AnimGraphInstance inst;
    inst.SetActor(actor, &ownerFlags);
    inst.SetCallbacks(77, &InstanceTestStarted, &InstanceTestStopped);
    ASSERT_TRUE(inst.Start(graph.record.get(), false));
    EXPECT_TRUE(inst.Started());
    EXPECT_EQ(ownerFlags & 0x1u, 0x1u);
    ASSERT_EQ(inst.Sets().size(), 1u);
    EXPECT_EQ(inst.Sets()[0]->name, "TopLevel");
    EXPECT_EQ(g_instanceTestStarted, 1);
    CFDesignerGraphNodeAnim* clip = Clip(inst);
    ASSERT_NE(clip, nullptr);
    ASSERT_NE(clip->Playback(), nullptr);
    EXPECT_EQ(clip->Values()->clip, qActorFindAnimByHash(loaded.model, qkNameHash("walk")));
    EXPECT_EQ(clip->Playback()->stepCounter, 1u); // the start ran one step of 0
    EXPECT_EQ(clip->Playback()->state.phase, 0.0f);
    inst.Stop();
    EXPECT_FALSE(inst.Started());
    EXPECT_EQ(ownerFlags & 0x1u, 0u);
    EXPECT_EQ(g_instanceTestStopped, 1);
    // A second Stop finds nothing started and does not call the stopped callback again.
    inst.Stop();
    EXPECT_EQ(g_instanceTestStopped, 1);
}

TEST_F(InstanceRig, PoolsDefaultAndAClipMissingFromTheActorShowsTheReference)
{
    AnimGraphInstance inst;
    const AnimGraphPoolConfig& p = inst.Pools();
    EXPECT_EQ(p.playbackNodeCapacity, 100u);
    EXPECT_EQ(p.bufferCapacity, 100u);
    EXPECT_EQ(p.clipTableReserve, 16u);
    EXPECT_EQ(p.snapshotCount, 4u);
    EXPECT_EQ(p.batchClipSampling, 1u);
    LoadedGraphImage other(InstanceTestGraph("run"), 0x7002);
    inst.SetActor(actor, &ownerFlags);
    ASSERT_TRUE(inst.Start(other.record.get(), false));
    // "run" is not in the actor, so the clip node holds a null clip. After a second of frames it
    // raises no finish and leaves the hip at the origin.
    EXPECT_EQ(Clip(inst)->Values()->clip, nullptr);
    Frame(inst, 60.0f);
    EXPECT_TRUE(inst.MainHolder()->lists.subFrames.empty()); // never reports finishing
    EXPECT_NEAR(actor->nodes[0].position.x, 0.0f, 1e-5f);
}

TEST_F(InstanceRig, ADamagedResourceLeavesTheInstanceNotStarted)
{
    std::vector<uint8_t> bytes = InstanceTestGraph("walk");
    const uint32_t huge = 0x10000000u;
    // Replaces the node count at root offset 52 with a huge value. The record is built by hand, so
    // the image was never fixed up.
    std::memcpy(&bytes[52], &huge, 4);
    ActorDataResource record;
    record.image = bytes.data();
    record.imageSize = static_cast<uint32_t>(bytes.size());
    AnimGraphInstance inst;
    inst.SetActor(actor, &ownerFlags);
    EXPECT_FALSE(inst.Start(&record, false));
    EXPECT_FALSE(inst.Started());
    EXPECT_EQ(ownerFlags & 0x1u, 0u);
    EXPECT_FALSE(inst.Start(nullptr, false));
    // Update on an instance that never started still answers 1.
    EXPECT_EQ(inst.Update(1.0f), 1);
}

TEST_F(InstanceRig, TheGraphMovesTheActor)
{
    AnimGraphInstance inst;
    inst.SetActor(actor, &ownerFlags);
    ASSERT_TRUE(inst.Start(graph.record.get(), false));
    // 60 steps of 1/60 s halved: a quarter of the 2 s clip, frame 30 of 120.
    Frame(inst, 60.0f);
    // Phase 0.25 is frame 30 of 120, so the hip is a quarter of the way to (2,4,6): (0.5, 1, 1.5).
    EXPECT_NEAR(Clip(inst)->Playback()->state.phase, 0.25f, 1e-6f);
    EXPECT_NEAR(actor->nodes[0].position.x, 0.5f, 1e-4f);
    EXPECT_NEAR(actor->nodes[0].position.y, 1.0f, 1e-4f);
    EXPECT_NEAR(actor->nodes[0].position.z, 1.5f, 1e-4f);
    EXPECT_FALSE(inst.MainHolder()->run.poseOutputPending);
    inst.MarkNoPose();
    EXPECT_EQ(ownerFlags & 0x2000u, 0x2000u);
}

TEST_F(InstanceRig, QueueEventIsBoundedAndIgnoredWhenItCannotBeSeen)
{
    AnimGraphInstance inst;
    inst.QueueEvent("Early"); // not started
    inst.SetActor(actor, &ownerFlags);
    // Starting with true turns the recorder on. Started with false, as by StartGraph later, the
    // mode stays RECORDER_OFF.
    ASSERT_TRUE(inst.Start(graph.record.get(), true));
    inst.QueueEvent(nullptr);
    EXPECT_TRUE(inst.MainHolder()->lists.eventQueue.empty());
    // Thirty-three events are queued. The queue keeps 32, so the 33rd, "Dropped", is discarded and
    // the last entry is still "Jump".
    for (int i = 0; i < 33; ++i)
        inst.QueueEvent(i == 32 ? "Dropped" : "Jump");
    ASSERT_EQ(inst.MainHolder()->lists.eventQueue.size(), 32u);
    EXPECT_STREQ(inst.MainHolder()->lists.eventQueue.back().text, "Jump");
    inst.Update(1.0f);
    ASSERT_EQ(inst.Recorder().frames.size(), 1u);
    EXPECT_EQ(inst.Recorder().frames[0].events.size(), 32u); // recorded before the step saw them
    EXPECT_TRUE(inst.MainHolder()->lists.eventQueue.empty());
    // Once replay has begun, QueueEvent adds nothing.
    inst.BeginReplay();
    inst.QueueEvent("WhileReplaying");
    EXPECT_TRUE(inst.MainHolder()->lists.eventQueue.empty());
}

// Actor resources reach the instance only through the driver seam: its events and graph operations are the
// instance's own, never the plain driver's record.
TEST_F(InstanceRig, TheDriverSeamReachesTheInstance)
{
    AnimGraphInstance inst;
    // Calls made before Start are dropped. Afterwards, an unknown resource hash and an unknown
    // slot change no sets, and RecordedCalls stays empty because the instance handles the calls
    // itself.
    AnimGraphDriver& driver = inst;
    driver.QueueEvent("Early"); // not started
    driver.AttachGraph(0x11, 0, "slot");
    inst.SetActor(actor, &ownerFlags);
    ASSERT_TRUE(inst.Start(graph.record.get(), true));
    driver.QueueEvent("Jump");
    ASSERT_EQ(inst.MainHolder()->lists.eventQueue.size(), 1u);
    EXPECT_STREQ(inst.MainHolder()->lists.eventQueue.back().text, "Jump");
    const size_t sets = inst.Sets().size();
    driver.CreateInstance(0xBAD, "extra"); // no graph resource of that hash
    driver.DestroyInstance(0xBAD, "extra");
    driver.DetachGraph(0x11, 0, "no such slot");
    EXPECT_EQ(inst.Sets().size(), sets);
    EXPECT_TRUE(driver.RecordedCalls().empty());
}

TEST_F(InstanceRig, StepsNearOneAndTwoSnap)
{
    AnimGraphInstance inst;
    inst.SetActor(actor, &ownerFlags);
    ASSERT_TRUE(inst.Start(graph.record.get(), true));
    // 1.004 snaps to 1 and 1.996 snaps to 2, while 1.5 is far from both and is recorded unchanged.
    for (float s : {1.004f, 1.996f, 1.5f})
        inst.Update(s);
    const std::vector<RecordedFrame>& frames = inst.Recorder().frames;
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].step, 1.0f);
    EXPECT_EQ(frames[1].step, 2.0f);
    EXPECT_EQ(frames[2].step, 1.5f);
}

TEST_F(InstanceRig, TenRecordedFramesReplayOnePerUpdateThenStepsOfZero)
{
    AnimGraphInstance inst;
    inst.SetActor(actor, &ownerFlags);
    ASSERT_TRUE(inst.Start(graph.record.get(), true));
    const AnimGraphRecorder& rec = inst.Recorder();
    // Start itself records one change, the root transform.
    ASSERT_EQ(rec.changes.size(), 1u);
    EXPECT_EQ(rec.changes[0].kind, RECORD_ROOT_TRANSFORM);
    for (int i = 0; i < 10; ++i)
    {
        // The output switch is recorded against frame 4. The speed change at update 6 puts one
        // node entry in frame 6 and none in frame 5.
        if (i == 4)
            inst.SetOutputSwitch(1);
        if (i == 6)
            Clip(inst)->Values()->speed = 2.0f; // a value change is recorded with its frame
        inst.Update(6.0f);
    }
    ASSERT_EQ(rec.frames.size(), 10u);
    ASSERT_EQ(rec.changes.size(), 2u);
    EXPECT_EQ(rec.changes[1].kind, RECORD_OUTPUT_SWITCH);
    EXPECT_EQ(rec.changes[1].frame, 4u);
    EXPECT_EQ(rec.frames[6].nodes.size(), 1u);
    EXPECT_TRUE(rec.frames[5].nodes.empty());

    // Replay restarts the clip from phase 0 and feeds one recorded step of 6 per Update, whatever
    // step is passed.
    inst.BeginReplay();
    CFDesignerGraphNodeAnim* replayed = Clip(inst);
    ASSERT_NE(replayed, nullptr);
    ASSERT_EQ(replayed->Playback()->state.phase, 0.0f);
    // Each step moves 6 x 0.5 / 120 = 0.025 at speed 1, twice that from frame 6 on.
    const float expected[] = {0.025f, 0.05f, 0.075f, 0.1f,  0.125f, 0.15f,
                              0.2f,   0.25f, 0.3f,   0.35f, 0.35f,  0.35f};
    // Ten recorded frames: six at 0.025 reach 0.15, and four at 0.05 reach 0.35. The last two
    // updates find no frames left, so they step by zero and stay at 0.35. The replay also restores
    // output switch 1.
    for (float e : expected)
    {
        inst.Update(1.0f);
        EXPECT_NEAR(replayed->Playback()->state.phase, e, 1e-5f);
    }
    EXPECT_EQ(inst.MainHolder()->run.outputSwitch, 1u);
}

TEST_F(InstanceRig, PastTheFrameLimitChangesGoIntoTheLastFrame)
{
    AnimGraphInstance inst;
    inst.SetActor(actor, &ownerFlags);
    ASSERT_TRUE(inst.Start(graph.record.get(), true));
    // Five more updates than the frame limit leave the frame count at the limit. A change made
    // after that is recorded against the last frame.
    for (uint32_t i = 0; i < kAnimRecorderMaxFrames + 5; ++i)
        inst.Update(0.0f);
    inst.SetOutputSwitch(3);
    inst.Update(0.0f);
    const AnimGraphRecorder& rec = inst.Recorder();
    EXPECT_EQ(rec.frames.size(), kAnimRecorderMaxFrames);
    ASSERT_EQ(rec.changes.size(), 2u);
    EXPECT_EQ(rec.changes[1].frame, kAnimRecorderMaxFrames - 1);
}

namespace
{
// The task callback reaches the instances through this struct, passed as user1.
struct InstanceTestWorld
{
    std::vector<std::unique_ptr<AnimGraphInstance>> instances;
};

// Each call runs count instances: start, start + stride, and so on. Each one gets a full frame
// with a step of 6.
void InstanceTestAnimate(uint32_t start, uint32_t count, uint32_t stride, uintptr_t user1, uintptr_t)
{
    auto* world = reinterpret_cast<InstanceTestWorld*>(user1);
    for (uint32_t i = 0; i < count; ++i)
    {
        AnimGraphInstance& inst = *world->instances[start + i * stride];
        inst.Update(6.0f);
        inst.PreparePoseOutput();
        inst.EvaluateForStep(6.0f);
        inst.OutputPose();
    }
}
} // namespace

TEST_F(InstanceRig, EightInstancesUpdateInParallelOnTheAnimationPool)
{
    ASSERT_EQ(qkInitThreads(), 1);
    ASSERT_EQ(qkInitTaskSystem(256, 64, 7), 1);
    ASSERT_EQ(qkCreateTaskPool(1, 2, "Animation Task Pool"), 1);
    WorkerPool* workers = qkGetKernelWorkerPool();
    // Asks for four workers, so the eight instances can run on more than one thread.
    qkSetWantedWorkers(workers, 4);
    ASSERT_EQ(qkResizeWorkerPool(workers), 1);

    InstanceTestWorld world;
    std::vector<ActorInstance*> actors;
    std::vector<uint32_t> flags(8, 0);
    for (int i = 0; i < 8; ++i)
    {
        actors.push_back(qActorCreate(nullptr, loaded.model, 1, 0, 0, 0));
        world.instances.push_back(std::make_unique<AnimGraphInstance>());
        world.instances.back()->SetActor(actors.back(), &flags[static_cast<size_t>(i)]);
        ASSERT_TRUE(world.instances.back()->Start(graph.record.get(), false));
    }
    // Ten parallel frames run over instance indices 0 to 8.
    for (int frame = 0; frame < 10; ++frame)
        qkParallelFor(1, "Animation Update Eval Blend Prep", 0, 8, 1, &InstanceTestAnimate,
                      reinterpret_cast<uintptr_t>(&world), 0, 0, 1, nullptr);
    // Ten steps of 6: phase 0.25, the hip at frame 30.
    for (ActorInstance* a : actors)
        EXPECT_NEAR(a->nodes[0].position.x, 0.5f, 1e-4f);
    // The graph instances go first because they hold the actors they drive; only then are the
    // actors destroyed.
    world.instances.clear();
    for (ActorInstance* a : actors)
        qActorDestroy(a);
    qkShutdownThreads();
    qkShutdownTaskSystem();
}

TEST_F(InstanceRig, TheClipPlayerPlaysTheRequestIntoTheActor)
{
    const uint8_t* walk = qActorFindAnimByHash(loaded.model, qkNameHash("walk"));
    ASSERT_NE(walk, nullptr);
    struct Case
    {
        const char* what;
        int mode;
        float speed;
        int32_t startKey;
        float seconds;
        float hipX;
    };
    // Loop: 0.5 s is a quarter of 2 s, giving 0.5, and 2.5 s wraps to the same quarter. Once: it
    // holds the end, 2. Speed 2: half a second covers a full second of clip, giving 1. Start key
    // 60 * 1024 is frame 60, the middle, and half a second more reaches three quarters, 1.5.
    const Case cases[] = {
        {"loop from the start", 2, 1.0f, -1, 0.5f, 0.5f}, // a quarter of 2 s
        {"loop wraps", 2, 1.0f, -1, 2.5f, 0.5f},          // 1.25 turns
        {"once holds the end", 3, 1.0f, -1, 2.5f, 2.0f},
        {"speed", 2, 2.0f, -1, 0.5f, 1.0f},
        {"start key as phase", 2, 1.0f, 60 * 1024, 0.5f, 1.5f}, // from the middle
    };
    for (const Case& c : cases)
    {
        // A fresh player per case starts each case from its own request on the same actor.
        AnimClipPlayer player(actor);
        player.Play(AnimClipRequest{walk, c.mode, 0, 0.12f, c.speed, c.startKey});
        player.Advance(c.seconds);
        EXPECT_NEAR(actor->nodes[0].position.x, c.hipX, 1e-4f) << c.what;
        EXPECT_FLOAT_EQ(player.Current().blend, 0.12f) << c.what; // kept, not applied
    }
}

namespace
{
const ActorDataResource* g_instanceTestExtra = nullptr;

const ActorDataResource* InstanceTestResolve(void*, uint32_t handle)
{
    // The resolver matches on nameHash, which LoadedGraphImage sets from the hash it was given.
    return g_instanceTestExtra && g_instanceTestExtra->nameHash == handle ? g_instanceTestExtra : nullptr;
}
} // namespace

TEST_F(InstanceRig, ExtraGraphSetsAreMadeAndDestroyedByResource)
{
    LoadedGraphImage extra(InstanceTestGraph("walk"), 0x7003);
    g_instanceTestExtra = extra.record.get();
    AnimGraphInstance::SetResolver(&InstanceTestResolve, nullptr);
    AnimGraphInstance inst;
    // CreateGraphSet fails before Start and for a hash the resolver does not know. Each set adds
    // one context to the main holder.
    EXPECT_FALSE(inst.CreateGraphSet(0x7003, "Extra")); // not started
    inst.SetActor(actor, &ownerFlags);
    ASSERT_TRUE(inst.Start(graph.record.get(), false));
    EXPECT_FALSE(inst.CreateGraphSet(0x7777, "Missing"));
    ASSERT_TRUE(inst.CreateGraphSet(0x7003, "Extra"));
    ASSERT_EQ(inst.Sets().size(), 2u);
    EXPECT_EQ(inst.Sets()[1]->name, "Extra");
    EXPECT_EQ(inst.MainHolder()->contexts.size(), 2u);
    Frame(inst, 6.0f); // the extra set is built and read, not run
    EXPECT_FALSE(inst.DestroyGraphSet(0x7777, "Missing"));
    EXPECT_TRUE(inst.DestroyGraphSet(0x7003, "Extra"));
    EXPECT_EQ(inst.Sets().size(), 1u);
    EXPECT_EQ(inst.MainHolder()->contexts.size(), 1u);
    EXPECT_FALSE(inst.DestroyGraphSet(0x7003, "Extra"));
    // The resolver is static, so it is cleared to keep it out of later tests.
    AnimGraphInstance::SetResolver(nullptr, nullptr);
    g_instanceTestExtra = nullptr;
}

TEST_F(InstanceRig, FirstQueuedEventNameIsTheOldestWhileStarted)
{
    AnimGraphInstance inst;
    inst.SetActor(actor, &ownerFlags);
    ASSERT_TRUE(inst.Start(graph.record.get(), false));
    EXPECT_EQ(FirstQueuedEventName(inst), nullptr);
    inst.QueueEvent("Wave");
    inst.QueueEvent("Jump");
    ASSERT_NE(FirstQueuedEventName(inst), nullptr);
    EXPECT_STREQ(FirstQueuedEventName(inst), "Wave");
    const char* names[1] = {"no such node"};
    // A name that matches no node binds to -1, and FindBoundNode answers null for it. After Stop
    // there is no oldest event.
    BindNodeNames(inst, 1, names);
    EXPECT_EQ(FindBoundNode(inst, 0), nullptr);
    ASSERT_FALSE(inst.MainHolder()->contexts.empty());
    EXPECT_EQ(inst.MainHolder()->contexts[0]->bindings[0].node, -1);
    inst.Stop();
    EXPECT_EQ(FirstQueuedEventName(inst), nullptr);
}

namespace
{
const ActorDataResource* g_instanceTestByHandle = nullptr;
const ActorDataResource* InstanceTestResolveByHandle(void*, uint32_t handle)
{
    return g_instanceTestByHandle && g_instanceTestByHandle->nameHash == handle ? g_instanceTestByHandle
                                                                                : nullptr;
}
} // namespace

// Behaviours start and stop graphs through the driver seam: by resource handle, with the pool sizes they
// gave; the plain driver starts nothing.
TEST_F(InstanceRig, TheDriverStartsAGraphByHandleWithThePoolSizesGiven)
{
    AnimGraphDriver plain;
    // The plain driver has no graph to start, so any handle is refused.
    EXPECT_FALSE(plain.StartGraph(0x7001, false));
    EXPECT_FALSE(plain.GraphStarted());

    g_instanceTestByHandle = graph.record.get();
    AnimGraphInstance::SetResolver(&InstanceTestResolveByHandle, nullptr);
    AnimGraphInstance inst;
    AnimGraphDriver& driver = inst;
    inst.SetActor(actor, &ownerFlags);
    // The three sizes become the playback node capacity, the block size and the clip table
    // reserve.
    driver.SetPoolSizes(40, 1024, 8);
    EXPECT_FALSE(driver.StartGraph(0x7777, false)); // no such resource
    EXPECT_FALSE(driver.GraphStarted());
    EXPECT_EQ(ownerFlags & 0x1u, 0u);
    ASSERT_TRUE(driver.StartGraph(0x7001, false));
    EXPECT_TRUE(driver.GraphStarted());
    EXPECT_EQ(ownerFlags & 0x1u, 0x1u);
    EXPECT_EQ(inst.Pools().playbackNodeCapacity, 40u);
    EXPECT_EQ(inst.Pools().playbackNodeBlockSize, 1024u);
    EXPECT_EQ(inst.Pools().clipTableReserve, 8u);
    EXPECT_EQ(inst.Recorder().mode, RECORDER_OFF);
    // A step of 1 here is treated as 60 frames, one second, so the hip reaches x = 0.5.
    driver.Advance(1.0f); // 60 frames: a quarter of the 2 s clip
    const NodeInstance* hip = qActorFindNodeByName(actor->nodes, "hip");
    ASSERT_NE(hip, nullptr);
    EXPECT_NEAR(hip->position.x, 0.5f, 1e-4f);
    driver.StopGraph();
    EXPECT_FALSE(driver.GraphStarted());
    EXPECT_EQ(ownerFlags & 0x1u, 0u);
    AnimGraphInstance::SetResolver(nullptr, nullptr);
    g_instanceTestByHandle = nullptr;
}

namespace
{
// An entry over a "HeadLookAt" modifier (mode 1) over the clip node "Clip" playing "walk".
std::vector<uint8_t> InstanceTestLookGraph()
{
    GraphImageBuilder g;
    // The node name is written at object offset 56, and the word at 92 is the mode 1 named above.
    const int entry = g.AddNode(1, "");
    const int look = g.AddNode(2, "CFDesignerGraphNodeHeadLookAt");
    g.PutText(g.Object(look) + 56, "HeadLookAt");
    g.Put32(g.Object(look) + 92, 1);
    GraphImageBuilder::Anim a;
    a.clip = "walk";
    const int clip = g.AddAnim(3, a);
    g.PutText(g.Object(clip) + 56, "Clip");
    g.Link(entry, look);
    g.Link(look, clip);
    return g.Build();
}
} // namespace

// Behaviours reach named nodes through the driver: a bound modifier is switched on and off, a bound look-at
// node takes its target and a copy of its bone names; other entries answer false and the plain driver none.
TEST_F(InstanceRig, TheDriverSeamBindsNamesSwitchesModifiersAndAimsTheLookAt)
{
    // Names bind by index: 0, "Nope", matches no node, 1 is the look-at and 2 is the clip. Each
    // case checks the answer, enabled and targetWord after EnableModifier.
    LoadedGraphImage look{InstanceTestLookGraph(), 0x7003};
    ASSERT_NE(look.record, nullptr);
    AnimGraphInstance inst;
    AnimGraphDriver& driver = inst;
    inst.SetActor(actor, &ownerFlags);
    ASSERT_TRUE(inst.Start(look.record.get(), false));
    const char* names[] = {"Nope", "HeadLookAt", "Clip"};
    driver.BindNames(3, names);
    auto* node = dynamic_cast<CFDesignerGraphNodeHeadLookAt*>(FindBoundNode(inst, 1));
    ASSERT_NE(node, nullptr);

    struct Case
    {
        const char* what;
        int32_t k;
        bool on, answer;
        uint32_t enabled, target;
    };
    const Case cases[] = {
        {"unbound entry", 0, true, false, 0, 0},
        {"not a modifier", 2, true, false, 0, 0},
        {"switched on", 1, true, true, 1, 1},
        {"switched off", 1, false, true, 0, 0},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(driver.EnableModifier(c.k, c.on), c.answer) << c.what;
        EXPECT_EQ(node->Values()->enabled, c.enabled) << c.what;
        EXPECT_EQ(node->Values()->targetWord, c.target) << c.what;
    }

    const float target[4] = {0.0f, 10.0f, 0.0f, 1.0f};
    EXPECT_FALSE(driver.SetLookAt(2, target, nullptr, 0)); // the clip node
    {
        std::vector<std::string> bones = {"nope", "arm"};
        const char* list[] = {bones[0].c_str(), bones[1].c_str()};
        ASSERT_TRUE(driver.SetLookAt(1, target, list, 2));
    } // the caller's names are gone: the node keeps copies
    ASSERT_EQ(node->boneCount, 2u);
    EXPECT_STREQ(node->boneNames[1], "arm");
    EXPECT_FLOAT_EQ(node->LookAtValues()->target[1], 10.0f);
    const float moved[4] = {0.0f, 20.0f, 0.0f, 1.0f};
    // A null bone list with count 0 changes only the target and keeps the stored bones.
    ASSERT_TRUE(driver.SetLookAt(1, moved, nullptr, 0)); // only the target changes
    EXPECT_EQ(node->boneCount, 2u);
    EXPECT_FLOAT_EQ(node->LookAtValues()->target[1], 20.0f);

    // Switched off the arm follows the clip; switched on, with a step pending and a factor, it turns.
    actor->lookAtFactor = 1.0f;
    qActorBeginStep(actor, 1.0f);
    Frame(inst, 1.0f);
    const Quaternion followed = actor->nodes[1].orientation;
    qActorBeginStep(actor, 1.0f);
    Frame(inst, 1.0f);
    EXPECT_EQ(std::memcmp(&actor->nodes[1].orientation, &followed, sizeof followed), 0);
    driver.EnableModifier(1, true);
    qActorBeginStep(actor, 1.0f);
    Frame(inst, 1.0f);
    const Quaternion& turned = actor->nodes[1].orientation;
    const float dot =
        turned.x * followed.x + turned.y * followed.y + turned.z * followed.z + turned.w * followed.w;
    EXPECT_LT(std::fabs(dot), 0.999f);
    EXPECT_EQ(actor->flags & QA_IF_PHYSICS_STEP, 0u); // the node took the step

    AnimGraphDriver plain;
    // The plain driver binds nothing, so it refuses both calls.
    plain.BindNames(3, names);
    EXPECT_FALSE(plain.EnableModifier(1, true));
    EXPECT_FALSE(plain.SetLookAt(1, target, nullptr, 0));
}

namespace
{
// An entry over a "FootIK" modifier (mode 1) over the clip node "Clip" playing "walk".
std::vector<uint8_t> InstanceTestFootGraph()
{
    GraphImageBuilder g;
    // Same shape as the look-at graph: the name is at 56, mode 1 is at 92, and the clip node sits
    // below the modifier.
    const int entry = g.AddNode(1, "");
    const int foot = g.AddNode(2, "CFDesignerGraphNodeFootIK");
    g.PutText(g.Object(foot) + 56, "FootIK");
    g.Put32(g.Object(foot) + 92, 1);
    GraphImageBuilder::Anim a;
    a.clip = "walk";
    const int clip = g.AddAnim(3, a);
    g.PutText(g.Object(clip) + 56, "Clip");
    g.Link(entry, foot);
    g.Link(foot, clip);
    return g.Build();
}
} // namespace

// Foot placement hands the bound foot IK node its requests: the node is on while it holds any, off when it
// is handed none; requests past its two are dropped; other nodes and the plain driver answer false.
TEST_F(InstanceRig, FootRequestsFillTheBoundFootNodeAndSwitchIt)
{
    // Handing 2 holds 2 and turns the node on, 0 turns it off, 3 keeps only the first two, and 1
    // holds one. Each chain's target x is its index, so the held requests are checked to be the
    // first ones, in order.
    LoadedGraphImage foot{InstanceTestFootGraph(), 0x7004};
    ASSERT_NE(foot.record, nullptr);
    AnimGraphInstance inst;
    AnimGraphDriver& driver = inst;
    inst.SetActor(actor, &ownerFlags);
    ASSERT_TRUE(inst.Start(foot.record.get(), false));
    const char* names[] = {"FootIK", "Clip"};
    driver.BindNames(2, names);
    auto* node = dynamic_cast<CFDesignerGraphNodeFootIK*>(FindBoundNode(inst, 0));
    ASSERT_NE(node, nullptr);
    IkChain chains[3] = {};
    for (int i = 0; i < 3; ++i)
        chains[i].target = {float(i), 0.4f, 0.0f, 1.0f};
    struct Case
    {
        uint32_t handed;
        int32_t held;
        uint32_t on;
    };
    for (const Case& c : {Case{2, 2, 1}, Case{0, 0, 0}, Case{3, 2, 1}, Case{1, 1, 1}})
    {
        SCOPED_TRACE(c.handed);
        EXPECT_TRUE(driver.SetFootIkRequests(0, chains, c.handed));
        EXPECT_EQ(node->requestList.count, c.held);
        EXPECT_EQ(node->Values()->enabled, c.on);
        EXPECT_EQ(node->Values()->targetWord, c.on);
        for (int32_t i = 0; i < c.held; ++i)
            EXPECT_FLOAT_EQ(node->requestList.chains[i].target.x, float(i));
    }
    EXPECT_FALSE(driver.SetFootIkRequests(1, chains, 2)); // the clip
    AnimGraphDriver plain;
    EXPECT_FALSE(plain.SetFootIkRequests(0, chains, 2));
    inst.Stop();
}
