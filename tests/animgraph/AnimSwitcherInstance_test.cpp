// A switcher in a running graph instance: built from its resource, it cross-fades between two clips.
#include "actor/ActorTestModel.h"
#include "actor/qActorInstance.h"
#include "actor/qActorNodes.h"
#include "animgraph/AnimGraphInstance.h"
#include "animgraph/AnimGraphModule.h"
#include "animgraph/CFStateMachineAdapter.h"
#include "animgraph/CFSwitcherNodes.h"
#include "behaviours/CFStateMachine.h"
#include "support/ActorImageBuilder.h"
#include "AnimGraphImageBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{
// "hip" with clips: "stand" keeps it at 0, "walk" moves it from 0 to x 2 over its 120 frames (its position
// step is 0.5, so walk reads 0 until x passes 0.255: a slow track cannot show a cross-fade early on).
std::vector<uint8_t> SwitcherInstanceSkeleton()
{
    using B = ActorImageBuilder;
    B b(2);
    const uint32_t hip = b.AddNode(1, "hip", 0);
    b.SetNodeFlags(hip, 0x1);
    b.SetRange(hip, B::Position, {0, 0, 0}, {0.5f, 0.5f, 0.5f});
    const uint32_t stand = b.AddAnim("stand", 0, 120, 0, 1);
    b.SetKeys(b.SetTracks(stand, 0), B::Position, {0, 120}, {0, 0, 0, 0, 0, 0});
    const uint32_t walk = b.AddAnim("walk", 0, 120, 0, 1);
    b.SetKeys(b.SetTracks(walk, 0), B::Position, {0, 120}, {0, 0, 0, 4, 8, 12});
    // "lean" holds the hip at (2, 4, 6), far above the half-step snap to zero.
    const uint32_t lean = b.AddAnim("lean", 0, 120, 0, 1);
    b.SetKeys(b.SetTracks(lean, 0), B::Position, {0, 120}, {4, 8, 12, 4, 8, 12});
    return b.Build();
}

std::vector<uint8_t> SwitcherInstanceGraph(const char* second = "walk", uint32_t enableWord = 1)
{
    GraphImageBuilder g;
    const int entry = g.AddNode(1, "");
    const int sw = g.AddNode(2, "CFDesignerGraphNodeSwitcher");
    g.PutText(g.Object(sw) + 56, "Pick");
    g.PutF(g.Object(sw) + 92, 0.5f); // blend time
    g.Put32(g.Object(sw) + 104, 0);  // child index
    g.Put32(g.Object(sw) + 96, enableWord); // switching enabled; snapshots off unless byte 97 is set
    GraphImageBuilder::Anim a;
    a.clip = "stand";
    const int stand = g.AddAnim(3, a);
    a.clip = second;
    const int walk = g.AddAnim(4, a);
    g.Link(entry, sw);
    g.Link(sw, stand);
    g.Link(sw, walk);
    return g.Build();
}

struct SwitcherInstanceRun
{
    ActorTestModel loaded{SwitcherInstanceSkeleton()};
    ActorInstance* actor = nullptr;
    uint32_t flags = 0;
    AnimGraphInstance inst;
    ~SwitcherInstanceRun()
    {
        inst.Stop();
        if (actor)
            qActorDestroy(actor);
    }
    void Frame()
    {
        inst.Update(1.0f);
        inst.PreparePoseOutput();
        inst.EvaluateForStep(1.0f);
        inst.OutputPose();
    }
};

CFDesignerGraphNodeSwitcher* SwitcherInstanceNode(AnimGraphInstance& i)
{
    AnimPlaybackContext* c = i.CurrentContext();
    if (!c || !c->root)
        return nullptr;
    if (auto* s = dynamic_cast<CFDesignerGraphNodeSwitcher*>(c->root))
        return s;
    for (uint32_t k = 0; k < c->root->links.count; ++k)
        if (auto* s = dynamic_cast<CFDesignerGraphNodeSwitcher*>(c->root->links.entries[k].child))
            return s;
    return nullptr;
}
} // namespace

TEST(AnimSwitcherInstance, ChildIndexChangeCrossFadesOverTheBlendTime)
{
    RegisterAnimGraphModule();
    ActorTestModel loaded{SwitcherInstanceSkeleton()};
    ASSERT_NE(loaded.model, nullptr) << loaded.log;
    LoadedGraphImage graph{SwitcherInstanceGraph(), 0x7101};
    ASSERT_NE(graph.record, nullptr);
    ActorInstance* actor = qActorCreate(nullptr, loaded.model, 1, 0, 0, 0);
    ASSERT_NE(actor, nullptr);
    {
        uint32_t flags = 0;
        AnimGraphInstance inst;
        inst.SetActor(actor, &flags);
        ASSERT_TRUE(inst.Start(graph.record.get(), false));
        CFDesignerGraphNodeSwitcher* s = SwitcherInstanceNode(inst);
        ASSERT_NE(s, nullptr);
        auto frame = [&]
        {
            inst.Update(1.0f);
            inst.PreparePoseOutput();
            inst.EvaluateForStep(1.0f);
            inst.OutputPose();
        };
        frame();
        EXPECT_EQ(s->currentIndex, 0);
        EXPECT_NEAR(actor->nodes[0].position.x, 0.0f, 1e-4f);
        s->Values().childIndex = 1;
        std::vector<float> xs;
        for (int f = 0; f < 40; ++f)
        {
            frame();
            xs.push_back(actor->nodes[0].position.x);
            if (f < 29)
            {
                // Two links, the new one fading in by 1/30 a frame.
                CFPlaybackGraphNodeSwitcher* p = s->Playback();
                ASSERT_EQ(p->ActiveLinkCount(), 2u) << "frame " << f;
                PlaybackLinkEntry* in = s->links.entries[1].link->playbackLink;
                ASSERT_NE(in, nullptr);
                EXPECT_NEAR(CFPlaybackGraphNodeSwitcher::Fade(in)->fade.Weight(), (f + 1) / 30.0f, 1e-4f);
                EXPECT_NEAR(in->link->weight, (f + 1) / 30.0f, 1e-4f);
            }
        }
        EXPECT_EQ(s->currentIndex, 1);
        // Then the walk clip shows alone (its clock runs at half the frame steps, as the clip kind's).
        EXPECT_NEAR(xs.back(), 20 / 60.0f, 2e-3f);
        ASSERT_NE(s->Playback(), nullptr);
        EXPECT_EQ(s->Playback()->ActiveLinkCount(), 1u);
        inst.Stop();
    }
    qActorDestroy(actor);
}

// Two clips holding distinct poses: mid-fade the actor shows the weighted mix, not either end, whether clips
// are sampled in one batch before the evaluation or inside it, with or without snapshots.
TEST(AnimSwitcherInstance, PoseMidFadeLiesBetweenTheTwoClips)
{
    RegisterAnimGraphModule();
    struct Mode
    {
        uint32_t batch;
        uint32_t enableWord; // byte 96 switching, byte 97 snapshots
    };
    const Mode modes[] = {{1, 1}, {0, 1}, {1, 0x101}};
    for (const Mode& m : modes)
    {
        SCOPED_TRACE(testing::Message() << "batch " << m.batch << " enable " << m.enableWord);
        SwitcherInstanceRun run;
        ASSERT_NE(run.loaded.model, nullptr) << run.loaded.log;
        LoadedGraphImage graph{SwitcherInstanceGraph("lean", m.enableWord), 0x7102};
        ASSERT_NE(graph.record, nullptr);
        run.actor = qActorCreate(nullptr, run.loaded.model, 1, 0, 0, 0);
        ASSERT_NE(run.actor, nullptr);
        run.inst.SetActor(run.actor, &run.flags);
        run.inst.Pools().batchClipSampling = m.batch;
        ASSERT_TRUE(run.inst.Start(graph.record.get(), false));
        CFDesignerGraphNodeSwitcher* s = SwitcherInstanceNode(run.inst);
        ASSERT_NE(s, nullptr);
        run.Frame();
        const Vec4& hip = run.actor->nodes[0].position;
        EXPECT_NEAR(hip.x, 0.0f, 1e-4f);
        s->Values().childIndex = 1;
        struct Row
        {
            int frames; // frames after the switch
            float weight;
        };
        const Row rows[] = {{1, 1 / 30.0f},   {5, 1 / 6.0f}, {15, 0.5f}, {24, 0.8f},
                            {29, 29 / 30.0f}, {30, 1.0f},    {31, 1.0f}};
        int done = 0;
        for (const Row& r : rows)
        {
            while (done < r.frames)
            {
                run.Frame();
                ++done;
            }
            EXPECT_NEAR(hip.x, 2.0f * r.weight, 2e-3f) << "frame " << r.frames;
            EXPECT_NEAR(hip.y, 4.0f * r.weight, 4e-3f) << "frame " << r.frames;
            EXPECT_NEAR(hip.z, 6.0f * r.weight, 6e-3f) << "frame " << r.frames;
        }
    }
}

// Switching back halfway through a fade, with snapshots: the frozen mix fades out from where it stood,
// without a jump, and the first child is alone at the end. (Without snapshots the two links are full and the
// weaker child is cut, which may jump.)
TEST(AnimSwitcherInstance, SwitchingBackMidFadeContinuesFromTheShownPose)
{
    RegisterAnimGraphModule();
    for (const uint32_t enableWord : {0x101u})
    {
        SCOPED_TRACE(testing::Message() << "enable " << enableWord);
        SwitcherInstanceRun run;
        ASSERT_NE(run.loaded.model, nullptr) << run.loaded.log;
        LoadedGraphImage graph{SwitcherInstanceGraph("lean", enableWord), 0x7103};
        ASSERT_NE(graph.record, nullptr);
        run.actor = qActorCreate(nullptr, run.loaded.model, 1, 0, 0, 0);
        ASSERT_NE(run.actor, nullptr);
        run.inst.SetActor(run.actor, &run.flags);
        ASSERT_TRUE(run.inst.Start(graph.record.get(), false));
        CFDesignerGraphNodeSwitcher* s = SwitcherInstanceNode(run.inst);
        ASSERT_NE(s, nullptr);
        run.Frame();
        const Vec4& hip = run.actor->nodes[0].position;
        s->Values().childIndex = 1;
        for (int f = 0; f < 15; ++f)
            run.Frame();
        ASSERT_NEAR(hip.x, 1.0f, 2e-3f);
        s->Values().childIndex = 0;
        float last = hip.x;
        for (int f = 0; f < 40; ++f)
        {
            run.Frame();
            EXPECT_LE(hip.x, last + 1e-4f) << "frame " << f;
            EXPECT_GE(hip.x, last - 0.1f) << "frame " << f; // no jump: at most a step of the fade
            last = hip.x;
        }
        EXPECT_NEAR(hip.x, 0.0f, 1e-4f);
        EXPECT_EQ(s->Playback()->ActiveLinkCount(), 1u);
    }
}

namespace
{
// State 1 goes to 2 on "Jump", 2 back to 1 on "Land".
std::unique_ptr<CFStateMachine> JumpMachine()
{
    auto m = std::unique_ptr<CFStateMachine>(new CFStateMachine(nullptr));
    auto state = [](uint32_t name, uint32_t next)
    {
        auto* s = new StateMachineState(name);
        s->nextHash = next;
        return s;
    };
    auto onEvent = [](uint32_t name, const char* event, uint32_t target)
    {
        auto* c = new StateMachineCondition(name);
        const int32_t value = 1;
        c->SetOutcomes(&target, &value, 1);
        c->checkMode = 3;
        std::strncpy(c->eventName, event, sizeof c->eventName - 1);
        return c;
    };
    m->AddElement(state(1, 100));
    m->AddElement(state(2, 110));
    m->AddElement(onEvent(100, "Jump", 2));
    m->AddElement(onEvent(110, "Land", 1));
    m->initialHash = 1;
    return m;
}

const CFStateMachine* g_jumpMachine = nullptr;
const CFStateMachine* JumpMachineSource(void*, const char* name, uintptr_t)
{
    return std::strcmp(name, "Locomotion") == 0 ? g_jumpMachine : nullptr;
}

// The entry over a state machine of the named class, "Locomotion", over "stand" (state 1) and "lean" (2).
std::vector<uint8_t> StateMachineGraph(const char* className)
{
    GraphImageBuilder g;
    const int entry = g.AddNode(1, "");
    const int sm = g.AddNode(2, className);
    g.PutText(g.Object(sm) + 56, "Locomotion");
    g.PutF(g.Object(sm) + 92, 0.5f); // blend time
    g.Put32(g.Object(sm) + 96, 1);   // switching enabled, snapshots off
    GraphImageBuilder::Anim a;
    a.clip = "stand";
    const int stand = g.AddAnim(3, a);
    a.clip = "lean";
    const int lean = g.AddAnim(4, a);
    g.Link(entry, sm);
    g.Put32(g.LinkWithInput(sm, stand) + 56, 1);
    g.Put32(g.LinkWithInput(sm, lean) + 56, 2);
    return g.Build();
}
} // namespace

// A state machine built from its resource, its machine found by its name, cross-fades between its states
// on queued events in a running instance.
TEST(AnimSwitcherInstance, AStateMachineCrossFadesOnQueuedEvents)
{
    RegisterAnimGraphModule();
    std::unique_ptr<CFStateMachine> machine = JumpMachine();
    g_jumpMachine = machine.get();
    SetAnimStateMachineSource(&JumpMachineSource, nullptr);
    for (const char* className : {"CFDesignerGraphNodeStateMachine", "CFDesignerGraphNodeStateMachineEngine"})
    {
        SCOPED_TRACE(className);
        SwitcherInstanceRun run;
        ASSERT_NE(run.loaded.model, nullptr) << run.loaded.log;
        LoadedGraphImage graph{StateMachineGraph(className), 0x7104};
        ASSERT_NE(graph.record, nullptr);
        run.actor = qActorCreate(nullptr, run.loaded.model, 1, 0, 0, 0);
        ASSERT_NE(run.actor, nullptr);
        run.inst.SetActor(run.actor, &run.flags);
        ASSERT_TRUE(run.inst.Start(graph.record.get(), false));
        const Vec4& hip = run.actor->nodes[0].position;
        run.Frame();
        EXPECT_NEAR(hip.x, 0.0f, 1e-4f);
        run.inst.QueueEvent("Land"); // no way out of state 1
        for (int f = 0; f < 5; ++f)
            run.Frame();
        EXPECT_NEAR(hip.x, 0.0f, 1e-4f);
        run.inst.QueueEvent("Jump");
        std::vector<float> xs;
        for (int f = 0; f < 32; ++f)
        {
            run.Frame();
            xs.push_back(hip.x);
        }
        // Over the half-second fade the hip moves from the first pose to the second, one thirtieth a frame.
        EXPECT_NEAR(xs[14], 1.0f, 0.07f);
        for (size_t f = 1; f < xs.size(); ++f)
            EXPECT_LE(xs[f - 1], xs[f] + 1e-5f) << f;
        EXPECT_NEAR(xs.back(), 2.0f, 1e-3f);
        run.inst.QueueEvent("Land");
        for (int f = 0; f < 32; ++f)
            run.Frame();
        EXPECT_NEAR(hip.x, 0.0f, 1e-3f);
    }
    SetAnimStateMachineSource(nullptr, nullptr);
    g_jumpMachine = nullptr;
}

// Gameplay code drives bound nodes through the driver: a state machine's current state is read and a state
// requested by its identifier, a plain switcher's child index is the variable; unbound indices do nothing.
TEST(AnimSwitcherInstance, BoundVariablesAndStateRequestsDriveTheGraph)
{
    RegisterAnimGraphModule();
    std::unique_ptr<CFStateMachine> machine = JumpMachine();
    g_jumpMachine = machine.get();
    SetAnimStateMachineSource(&JumpMachineSource, nullptr);
    for (const char* className : {"CFDesignerGraphNodeStateMachine", "CFDesignerGraphNodeStateMachineEngine"})
    {
        SCOPED_TRACE(className);
        SwitcherInstanceRun run;
        ASSERT_NE(run.loaded.model, nullptr) << run.loaded.log;
        LoadedGraphImage graph{StateMachineGraph(className), 0x7105};
        run.actor = qActorCreate(nullptr, run.loaded.model, 1, 0, 0, 0);
        ASSERT_NE(run.actor, nullptr);
        AnimGraphDriver& driver = run.inst;
        EXPECT_EQ(driver.CurrentState(0), 0u) << "not started";
        run.inst.SetActor(run.actor, &run.flags);
        ASSERT_TRUE(run.inst.Start(graph.record.get(), false));
        const char* const names[] = {"Locomotion", "Nowhere"};
        driver.BindNames(2, names);
        run.Frame();
        EXPECT_EQ(driver.CurrentState(0), 1u);
        EXPECT_FALSE(driver.RequestState(1, 2)) << "an unbound name";
        EXPECT_FALSE(driver.SetVariable(0, 1.0f)) << "a state machine has no variable";
        EXPECT_EQ(driver.Variable(1), 0.0f);
        ASSERT_TRUE(driver.RequestState(0, 2));
        for (int f = 0; f < 32; ++f)
            run.Frame();
        EXPECT_EQ(driver.CurrentState(0), 2u);
        EXPECT_NEAR(run.actor->nodes[0].position.x, 2.0f, 1e-3f) << "the requested state shows";
    }
    SetAnimStateMachineSource(nullptr, nullptr);
    g_jumpMachine = nullptr;

    SwitcherInstanceRun run;
    LoadedGraphImage graph{SwitcherInstanceGraph(), 0x7106};
    run.actor = qActorCreate(nullptr, run.loaded.model, 1, 0, 0, 0);
    ASSERT_NE(run.actor, nullptr);
    run.inst.SetActor(run.actor, &run.flags);
    ASSERT_TRUE(run.inst.Start(graph.record.get(), false));
    CFDesignerGraphNodeSwitcher* s = SwitcherInstanceNode(run.inst);
    ASSERT_NE(s, nullptr);
    const char* const names[] = {"Pick"};
    run.inst.BindNames(1, names);
    run.Frame();
    ASSERT_TRUE(run.inst.SetVariable(0, 1.0f));
    EXPECT_EQ(s->Values().childIndex, 1);
    EXPECT_EQ(run.inst.Variable(0), 1.0f);
    EXPECT_EQ(run.inst.CurrentState(0), 0u) << "a switcher has no states";
    for (int f = 0; f < 31; ++f)
        run.Frame();
    EXPECT_EQ(s->currentIndex, 1);
}
