// Frame steps on a stepped clock: the pick rule, a switch that changes child on a finish report part-way
// through the step, the queue's lifetime, clip keys and their delivery to the actor.
#include "actor/qActorEvents.h"
#include "actor/qActorImage.h"
#include "actor/qActorInstance.h"
#include "animgraph/AnimClipKeyScanner.h"
#include "animgraph/AnimFrameStep.h"
#include "animgraph/AnimGraphModule.h"
#include "animgraph/AnimSyncGroup.h"
#include "animgraph/CFAnimClipNode.h"
#include "kernel/qkNameHash.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <cstring>

namespace
{
// The name hash is set with the name, so picks that take only the first entry of a name can
// compare entries.
SubFrameEntry FrameStepTestEntry(const char* name, float time, uint32_t transitionPoint)
{
    SubFrameEntry e;
    CopyAnimName(e.name, name);
    e.nameHash = qkNameHash(name);
    e.time = time;
    e.transitionPoint = transitionPoint;
    return e;
}

} // namespace

// Plays child 0 until "Go" is queued, then child 1.
class FrameStepTestSwitch : public CFDesignerGraphNode
{
  public:
    FrameStepTestSwitch() : CFDesignerGraphNode("CFPlaybackGraphNode", 0) {}
    bool IsChildActive(int32_t i) override { return i == active; }
    // Switches only once, from child 0, and only with a frame list to read; child 0 is released
    // before child 1 is attached.
    int32_t Activate(void*) override
    {
        if (active != 0 || !lists)
            return 0;
        // Looks for "Go" among the names queued this step.
        for (const AnimEventName& e : lists->eventQueue)
            if (std::strcmp(e.text, "Go") == 0)
            {
                ReleaseChild(links.entries[0], 0, pool);
                active = 1;
                AttachChild(links.entries[1], 1, nullptr, pool);
                break;
            }
        return 0;
    }
    int32_t active = 0;
    AnimFrameLists* lists = nullptr;
    PlaybackNodeAllocator* pool = nullptr;
};

namespace
{
std::array<uint8_t, 64> FrameStepTestClip()
{
    std::array<uint8_t, 64> r{};
    // Start stays 0 from the zero fill, so the clip spans 0 to one second.
    qaSetU32(r.data(), QA_ANIM_END, 61440); // one second
    return r;
}

} // namespace

struct FrameStepRig : ::testing::Test
{
    std::array<uint8_t, 64> clip = FrameStepTestClip();
    PlaybackNodePool pool{16};
    AnimFrameLists lists;
    AnimClipTable clips;
    AnimRunContext run;
    std::unique_ptr<FrameStepTestSwitch> root; // made once the classes are registered
    DesignerLink rootLinks[2];
    DesignerLinkListEntry rootEntries[2];
    alignas(16) uint8_t memory[2][sizeof(CFDesignerGraphNodeAnim)];
    CFDesignerGraphNodeAnim* a = nullptr;
    CFDesignerGraphNodeAnim* b = nullptr;
    // Child a is a once clip started at 0.9 that reports "Go" on finishing; child b loops from 0.
    AnimClipValues aValues{clip.data(), ANIM_PLAY_ONCE, 0.9f, 1.0f, 1, 0.0f};
    AnimClipValues bValues{clip.data(), ANIM_PLAY_LOOP, 0.0f, 1.0f, 1, 0.0f};
    ActorInstance actor;
    ActorEventEntry events[40] = {};

    CFDesignerGraphNodeAnim* MakeClip(uint8_t* at, AnimClipValues* values)
    {
        auto* n = static_cast<CFDesignerGraphNodeAnim*>(CreateDesignerAnimNode(at));
        n->values = values;
        n->lists = &lists;
        // Leaf clip nodes take a layout with no links.
        n->ComputePlaybackLayout(0, 0);
        return n;
    }
    void SetUp() override
    {
        RegisterAnimGraphModule();
        root = std::make_unique<FrameStepTestSwitch>();
        run.allocator = &pool;
        run.lists = &lists;
        run.clipTable = &clips;
        actor.events = events;
        actor.eventCapacity = 40;
        run.actor = &actor;
        a = MakeClip(memory[0], &aValues);
        b = MakeClip(memory[1], &bValues);
        std::strcpy(a->eventName, "Go");
        a->reportsEvents = 1;
        rootEntries[0] = {a, &rootLinks[0]};
        rootEntries[1] = {b, &rootLinks[1]};
        // Two entries with the entry size as stride.
        root->links = DesignerLinkList{rootEntries, 2, sizeof(DesignerLinkListEntry), 2};
        root->lists = &lists;
        root->pool = &pool;
        ASSERT_TRUE(root->ComputePlaybackLayout(2, 0));
        root->playback = CreatePlaybackNode(root->layout, &pool);
        ASSERT_NE(root->playback, nullptr);
        // The root playback node is used once, and only child 0 is attached at the start, so child
        // 1 stays unattached until the switch fires.
        root->playback->referenceCount = 1;
        root->attachCount = 1;
        ASSERT_NE(root->AttachChild(rootEntries[0], 0, nullptr, &pool), nullptr);
    }
    void TearDown() override
    {
        // The default key collector is put back first, even if SetUp failed early, because a test
        // installs its own.
        SetClipKeyCollector(&CollectClipKeys);
        if (!root || !root->playback)
            return;
        // Only attached children are released, and before the root playback node is destroyed; the
        // clip designers live in raw storage and are destroyed by hand.
        for (int i = 0; i < 2; ++i)
            if (root->links.entries[i].link->playbackLink)
                root->ReleaseChild(root->links.entries[i], i, &pool);
        DestroyPlaybackNode(root->playback, &pool);
        a->~CFDesignerGraphNodeAnim();
        b->~CFDesignerGraphNodeAnim();
    }
    AnimFrameTarget Target() { return AnimFrameTarget{root.get(), &run}; }
};

TEST(AnimFramePick, TimeOrderEventsBeforeTransitionPointsAndFirstOfAName)
{
    struct Case
    {
        const char* what;
        std::vector<SubFrameEntry> entries;
        std::vector<int32_t> order; // indices in the order taken
    };
    const Case cases[] = {
        {"time order", {FrameStepTestEntry("A", 0.7f, 0), FrameStepTestEntry("B", 0.2f, 0)}, {1, 0}},
        {"event before a transition point at one time",
         {FrameStepTestEntry("T", 0.5f, 1), FrameStepTestEntry("E", 0.5f, 0)},
         {1, 0}},
        {"earlier entry stays chosen at one time",
         {FrameStepTestEntry("E", 0.5f, 0), FrameStepTestEntry("T", 0.5f, 1)},
         {0, 1}},
        {"one name: only the first",
         {FrameStepTestEntry("X", 0.6f, 0), FrameStepTestEntry("X", 0.2f, 0)},
         {0}},
    };
    for (const Case& c : cases)
    {
        std::vector<SubFrameEntry> entries = c.entries;
        std::vector<int32_t> taken;
        // Each pick is marked taken so the next call chooses among the rest, until -1 means
        // nothing is left.
        for (int32_t pick; (pick = PickSubFrameEntry(entries)) >= 0;)
        {
            taken.push_back(pick);
            entries[static_cast<size_t>(pick)].state = SUBFRAME_TAKEN;
        }
        EXPECT_EQ(taken, c.order) << c.what;
    }
}

TEST_F(FrameStepRig, AChangeAtAQuarterStepsTheNewChildForTheRestOfTheFrame)
{
    // A once-clip at 0.9 moves 48 x 0.5 / 60 = 0.4: it ends a quarter into the step and reports "Go".
    AnimFrameStep(Target(), false, 48.0f);
    ASSERT_EQ(lists.subFrames.size(), 1u);
    // 0.9 ends at 1.0 after 0.1 of the 0.4 step, one quarter; the report is already taken by the
    // step.
    EXPECT_NEAR(lists.subFrames[0].time, 0.25f, 1e-5f);
    EXPECT_EQ(lists.subFrames[0].state, SUBFRAME_TAKEN);
    EXPECT_EQ(root->active, 1);
    ASSERT_NE(b->Playback(), nullptr);
    // Child b plays the remaining 0.75 of the step: 0.75 x 0.4 = 0.3.
    EXPECT_NEAR(b->Playback()->state.phase, 0.3f, 1e-5f); // 0.75 of the step
    EXPECT_EQ(b->updateDone, 1u);
    // The name stays queued for one step, then goes.
    ASSERT_EQ(lists.eventQueue.size(), 1u);
    EXPECT_STREQ(lists.eventQueue[0].text, "Go");
    // 12 units move 12 x 0.5 / 60 = 0.1, taking b from 0.3 to 0.4.
    AnimFrameStep(Target(), false, 12.0f);
    EXPECT_TRUE(lists.eventQueue.empty());
    EXPECT_NEAR(b->Playback()->state.phase, 0.4f, 1e-5f);
}

namespace
{
// Only this buffer's address is used, to identify the key at the actor.
uint8_t g_frameStepTestKey[24];

void FrameStepTestCollect(AnimRunContext& run, float)
{
    AnimFrameLists& lists = *run.lists;
    // Adds keys only while the list is empty, so a later call in the same step adds nothing.
    if (!lists.clipEvents.empty())
        return;
    auto* node = static_cast<CFDesignerGraphNode*>(run.rootDesigner);
    for (int i = 0; i < 40; ++i)
        if (ClipEventEntry* e = lists.AddClipEvent())
        {
            e->key = g_frameStepTestKey;
            e->designer = node;
            e->playback = node ? node->playback : nullptr;
            e->start = i;
            e->end = i + 1;
            e->time = 0.5f;
            // Key 1 takes the graph event kind and all others the plain kind.
            e->kind = i == 1 ? ClipEventKindForAction(qkNameHash("faAnimGraphEvent")) : CLIPEVENT_PLAIN;
            e->eventName = "Key";
            if (i == 2)
                e->designer = nullptr; // its node went: dropped, never delivered
            if (i == 3)
                e->playback =
                    reinterpret_cast<CFPlaybackGraphNode*>(&lists); // no longer its designer's: not live
        }
}
} // namespace

TEST_F(FrameStepRig, ClipKeysAreBoundedConvertedAndDeliveredToTheActor)
{
    EXPECT_EQ(ClipEventKindForAction(qkNameHash("faTransitionPoint")), CLIPEVENT_TRANSITION_POINT);
    EXPECT_EQ(ClipEventKindForAction(qkNameHash("faSomethingElse")), CLIPEVENT_PLAIN);
    run.rootDesigner = a;
    SetClipKeyCollector(&FrameStepTestCollect);
    // Loop mode from phase 0 keeps a from finishing during the 6-unit step, so only the collected
    // keys are in play.
    aValues.playMode = ANIM_PLAY_LOOP;
    aValues.phase = 0.0f;
    a->Activate(nullptr);
    AnimFrameStep(Target(), false, 6.0f);
    // 40 keys are offered but only kAnimFrameListLimit are kept.
    EXPECT_EQ(lists.clipEvents.size(), kAnimFrameListLimit); // the extra keys are not recorded
    // The graph event key became a sub-frame entry and its name was queued.
    bool sawKey = false;
    for (const SubFrameEntry& e : lists.subFrames)
        sawKey = sawKey || (std::strcmp(e.name, "Key") == 0 && e.source == CLIPEVENT_GRAPH_EVENT);
    EXPECT_TRUE(sawKey);
    // 30 plain keys reach the actor: live ones with 0x3, the one no longer live with 0x1.
    ASSERT_EQ(actor.eventCount, 30u);
    EXPECT_EQ(events[0].flags, 0x3u);
    EXPECT_EQ(events[0].event, g_frameStepTestKey);
    EXPECT_EQ(events[1].from, 3);
    EXPECT_EQ(events[1].flags, 0x1u);
    EXPECT_EQ(events[2].flags, 0x3u);
    for (size_t i = 0; i < lists.clipEvents.size(); ++i)
        EXPECT_EQ(lists.clipEvents[i].state, i == 2 ? CLIPEVENT_DROPPED : CLIPEVENT_DONE) << i;
}
