// The clip key scanner in a running instance: action keys a playing clip crosses become clip event entries;
// graph event keys become sub-frame entries, plain action keys reach the actor's event output.
#include "actor/ActorTestModel.h"
#include "actor/qActorEvents.h"
#include "actor/qActorInstance.h"
#include "animgraph/AnimClipKeyScanner.h"
#include "animgraph/AnimGraphInstance.h"
#include "animgraph/AnimGraphModule.h"
#include "kernel/qkNameHash.h"
#include "support/ActorImageBuilder.h"
#include "AnimGraphImageBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// "hip" with one 120-frame clip "walk" and keys: a graph event at 30, a key without an action at 45, a plain
// action at 60, a transition point at 90.
std::vector<uint8_t> KeyedSkeleton()
{
    using B = ActorImageBuilder;
    B b(2);
    const uint32_t hip = b.AddNode(1, "hip", 0);
    b.SetNodeFlags(hip, 0x1);
    b.SetRange(hip, B::Position, {0, 0, 0}, {0.5f, 0.5f, 0.5f});
    b.SetEvents(hip, {{30, 1, "faAnimGraphEvent Jump"},
                      {45, 0, "no action here"},
                      {60, 1, "faPlaySound boom"},
                      {90, 1, "faTransitionPoint Land"}});
    const uint32_t walk = b.AddAnim("walk", 0, 120, 0, 1);
    b.SetKeys(b.SetTracks(walk, 0), B::Position, {0, 120}, {0, 0, 0, 4, 8, 12});
    return b.Build();
}

std::vector<uint8_t> OneClipGraph()
{
    GraphImageBuilder g;
    const int entry = g.AddNode(1, "");
    GraphImageBuilder::Anim a;
    a.clip = "walk";
    const int clip = g.AddAnim(2, a);
    g.Link(entry, clip);
    return g.Build();
}
} // namespace

TEST(AnimClipKeyScanner, ActionTextGivesTheClassAndTheEventName)
{
    struct Case
    {
        const char* text;
        const char* cls; // null: no action
        const char* name;
    };
    const Case cases[] = {{"faAnimGraphEvent Jump", "faAnimGraphEvent", "Jump"},
                          {"  faTransitionPoint \t Land now", "faTransitionPoint", "Land now"},
                          {"faPlaySound", "faPlaySound", ""},
                          {"", nullptr, ""},
                          {"   ", nullptr, ""},
                          {nullptr, nullptr, ""}};
    for (const Case& c : cases)
    {
        const char* name = nullptr;
        const uint32_t hash = ClipKeyAction(c.text, &name);
        EXPECT_EQ(hash, c.cls ? qkNameHash(c.cls) : 0u) << (c.text ? c.text : "null");
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name, c.name);
    }
}

TEST(AnimClipKeyScanner, CrossedKeysBecomeEntriesOncePerCrossing)
{
    RegisterAnimGraphModule();
    ActorTestModel loaded{KeyedSkeleton()};
    ASSERT_NE(loaded.model, nullptr) << loaded.log;
    LoadedGraphImage graph{OneClipGraph(), 0x7201};
    ASSERT_NE(graph.record, nullptr);
    ActorInstance* actor = qActorCreate(nullptr, loaded.model, 1, 0, 0, 0);
    ASSERT_NE(actor, nullptr);
    ASSERT_NE(actor->events, nullptr);
    {
        uint32_t flags = 0;
        AnimGraphInstance inst;
        inst.SetActor(actor, &flags);
        ASSERT_TRUE(inst.Start(graph.record.get(), false));
        std::vector<std::string> subFrames;
        std::vector<uint32_t> plainFrames;
        int clipEntries = 0;
        // The clip runs at half the frame steps: 240 updates are one pass over its 120 frames.
        std::vector<int> jumpFrames;
        for (int f = 1; f <= 310; ++f)
        {
            actor->eventCount = 0;
            inst.Update(1.0f);
            AnimFrameLists& lists = inst.MainHolder()->lists;
            clipEntries += static_cast<int>(lists.clipEvents.size());
            for (const SubFrameEntry& e : lists.subFrames)
            {
                subFrames.push_back(e.name);
                if (std::string(e.name) == "Jump")
                    jumpFrames.push_back(f);
                EXPECT_GE(e.time, 0.0f);
                EXPECT_LE(e.time, 1.0f);
                EXPECT_EQ(e.source, std::string(e.name) == "Jump" ? 1u : 2u);
                EXPECT_EQ(e.transitionPoint, std::string(e.name) == "Land" ? 1u : 0u);
            }
            for (uint32_t k = 0; k < actor->eventCount; ++k)
            {
                EXPECT_EQ(actor->events[k].flags, 0x3u);
                EXPECT_STREQ(qActorEventText(loaded.model, actor->events[k].event), "faPlaySound boom");
                plainFrames.push_back(static_cast<uint32_t>(f));
            }
        }
        // Each action key once in the first pass, "Jump" again after the wrap; never the key without action.
        EXPECT_EQ(subFrames, (std::vector<std::string>{"Jump", "Land", "Jump"}));
        ASSERT_EQ(plainFrames.size(), 1u);
        EXPECT_NEAR(static_cast<double>(plainFrames[0]), 120.0, 1.0); // frame 60 at 512 units an update
        ASSERT_EQ(jumpFrames.size(), 2u);
        EXPECT_EQ(jumpFrames[1] - jumpFrames[0], 240);
        EXPECT_EQ(clipEntries, 4);
        // A step of very many cycles lists at most 32 keys and does not walk every cycle.
        inst.Update(1.0e7f);
        EXPECT_LE(inst.MainHolder()->lists.clipEvents.size(), 32u);
        EXPECT_FALSE(inst.MainHolder()->lists.clipEvents.empty());
        inst.Stop();
    }
    qActorDestroy(actor);
}
