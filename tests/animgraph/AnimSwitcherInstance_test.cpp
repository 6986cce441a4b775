// A switcher in a running graph instance: built from its resource, it cross-fades between two clips.
#include "actor/ActorTestModel.h"
#include "actor/qActorInstance.h"
#include "actor/qActorNodes.h"
#include "animgraph/AnimGraphInstance.h"
#include "animgraph/AnimGraphModule.h"
#include "animgraph/CFSwitcherNodes.h"
#include "support/ActorImageBuilder.h"
#include "AnimGraphImageBuilder.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// "hip" with two clips: "stand" keeps it at 0, "walk" moves it from 0 to x 2 over its 120 frames.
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
    return b.Build();
}

std::vector<uint8_t> SwitcherInstanceGraph()
{
    GraphImageBuilder g;
    const int entry = g.AddNode(1, "");
    const int sw = g.AddNode(2, "CFDesignerGraphNodeSwitcher");
    g.PutF(g.Object(sw) + 92, 0.5f); // blend time
    g.Put32(g.Object(sw) + 104, 0);  // child index
    g.Put32(g.Object(sw) + 96, 1);   // switching enabled, snapshots off
    GraphImageBuilder::Anim a;
    a.clip = "stand";
    const int stand = g.AddAnim(3, a);
    a.clip = "walk";
    const int walk = g.AddAnim(4, a);
    g.Link(entry, sw);
    g.Link(sw, stand);
    g.Link(sw, walk);
    return g.Build();
}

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
