// Condition behaviours on a stepped clock: rates, requirements, repeats and holds; groups of zones.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../support/TokenWriter.h"
#include "behaviours/ActionList.h"
#include "behaviours/CFBehaviourCondition.h"
#include "kernel/qkMemory.h"
#include "registry/ActionTableRecord.h"
#include "registry/CFActionListEntry.h"
#include "registry/stock/StockWorld.h"
#include "world/SectorTestWorld.h"
#include "world/TokenStream.h"

namespace
{

// Labels of the trace actions in the order they ran.
std::vector<std::string> gCondTrace;
// The answer CondAnswer gives; SetUp sets it to true.
bool gCondValue = false;
// How many times the condition was evaluated.
int gCondEvaluations = 0;

class CondTraceAction : public CFAction
{
  public:
    CondTraceAction() : CFAction(0) {}
    std::string label;
};

// Records its entry's label and returns 0.
int CondTraceHandler(CFActionListEntry* e)
{
    gCondTrace.push_back(static_cast<CondTraceAction*>(e)->label);
    return 0;
}

// The one record every CondList entry points at; its factory builds further trace entries.
ActionTableRecord gCondTraceRecord{
    &CondTraceHandler, 0x3131,
    [](const AllocDesc* d) -> CFActionListEntry* { return CreateActionEntry<CondTraceAction>(d); }, "faCondTrace"};

// One entry that runs once an update, `repeats` times.
CFAction* CondList(const std::string& label, uint16_t repeats = 1)
{
    // The entry is built directly rather than read from tokens: one frame per run and
    // initialRepeats runs, with ResetActionList called after the fields are set so the list starts
    // from them.
    auto* e = CreateActionEntry<CondTraceAction>(nullptr);
    e->label = label;
    e->m_record = &gCondTraceRecord;
    e->m_flags = ACTION_PERIOD_IN_FRAMES;
    e->m_period.frames = 1;
    e->m_initialRepeats = repeats;
    ResetActionList(e);
    return e;
}

// Counts the evaluation and answers gCondValue.
int CondAnswer(CFActionListEntry*)
{
    ++gCondEvaluations;
    return gCondValue ? 1 : 0;
}
class CondFixed : public CFActionListEntry
{
  public:
    CondFixed() : CFActionListEntry(0) {}
};
ActionTableRecord gCondFixedRecord{
    &CondAnswer, 0x4141, [](const AllocDesc* d) -> CFActionListEntry* { return CreateActionEntry<CondFixed>(d); },
    "ffCondFixed"};

// A one-child expression whose leaf uses gCondFixedRecord and a fresh CondFixed, so each
// evaluation calls CondAnswer; the child block from qkAllocate is zeroed before the leaf fields
// are set.
ConditionExpression CondLeaf()
{
    ConditionExpression x{7, 0, 1, 0, 0, qkAllocate(sizeof(ConditionChild))};
    std::memset(x.children, 0, sizeof(ConditionChild));
    auto* c = static_cast<ConditionChild*>(x.children);
    c->leaf.record = &gCondFixedRecord;
    c->leaf.instance = CreateActionEntry<CondFixed>(nullptr);
    return x;
}

// Triggers that are spheres around their node's x coordinate (radius in the map), or boxes.
struct ZoneTriggers : StockTriggerServices
{
    // A point is inside when its x lies in the lo..hi range of the zone listed for that trigger;
    // an unlisted trigger contains nothing.
    bool Contains(CFBehaviour* trigger, const Vec4& p) override
    {
        for (auto& z : zones)
            if (z.trigger == trigger)
                return p.x >= z.lo && p.x <= z.hi;
        return false;
    }
    // The other queries answer constants the group tests never depend on.
    uint32_t TypeWord(CFBehaviour*) override { return 0; }
    float PlaneDistance(CFBehaviour*, const Vec4&) override { return 0.0f; }
    StockTriggerPlane Plane(CFBehaviour*) override { return {}; }
    struct Zone
    {
        CFBehaviour* trigger;
        float lo, hi;
    };
    std::vector<Zone> zones;
};

class ConditionBehaviour : public SectorWorld
{
  protected:
    void SetUp() override
    {
        SectorWorld::SetUp();
        gCondTrace.clear();
        gCondValue = true;
        gCondEvaluations = 0;
        node = MakeNode("watcher");
        node->LinkAsSibling(SectorAt(1), nullptr);
        cond = new CFBehaviourCondition(node);
        cond->expression = CondLeaf();
        cond->SetList(true, CondList("true"));
        cond->SetList(false, CondList("false"));
        // Each Step then counts as 1/60 s for intervals given in seconds.
        SetActionListFrameStep(1.0f / 60.0f);
    }
    void TearDown() override
    {
        // cond goes before the node it sits on is unlinked and released.
        delete cond;
        node->Unlink();
        node->Release();
        SectorWorld::TearDown();
    }
    // The answers of n steps.
    std::vector<int32_t> Steps(int n)
    {
        // Collects Step's answer for each of the n steps in order.
        std::vector<int32_t> out;
        for (int i = 0; i < n; ++i)
            out.push_back(cond->Step());
        return out;
    }
    CFWorldNode* node = nullptr;
    CFBehaviourCondition* cond = nullptr;
};

TEST_F(ConditionBehaviour, EveryThirdStepEvaluatesInModeOne)
{
    // With an interval of 3 updates the answers come on steps 3, 6 and 9, and the steps between
    // them answer 0.
    cond->checkMode = 1;
    cond->interval.updates = 3;
    cond->repeatMode = 0;
    gCondValue = false;
    // Each evaluation runs the one-step false list at once and is ready again.
    EXPECT_EQ(Steps(9), (std::vector<int32_t>{0, 0, 6, 0, 0, 6, 0, 0, 6}));
    EXPECT_EQ(gCondEvaluations, 3);
    EXPECT_EQ(gCondTrace, (std::vector<std::string>{"false", "false", "false"}));
}

TEST_F(ConditionBehaviour, SecondsModeCountsTheFrameTime)
{
    cond->checkMode = 2;
    cond->interval.seconds = 0.05f; // three frames of 1/60 s
    cond->repeatMode = 0;
    // The step is raised slightly above 1/60 so that three steps reach 0.05 s.
    SetActionListFrameStep(1.0f / 60.0f + 1e-6f);
    EXPECT_EQ(Steps(6), (std::vector<int32_t>{0, 0, 6, 0, 0, 6}));
}

TEST_F(ConditionBehaviour, DisabledRequiredNodeBlocks)
{
    CFWorldNode* other = MakeNode("required", 0, false, 0); // disabled
    other->LinkAsSibling(SectorAt(1), nullptr);
    // Required by name hash with no handle yet; InitialiseStage resolves it to the node's handle.
    cond->requirements = new ConditionRequirement[1]{{H("required"), kNullNodeHandle, 1}};
    cond->requirementCount = 1;
    cond->InitialiseStage(world, 0);
    EXPECT_EQ(cond->requirements[0].handle, other->Handle());
    // While the required node is disabled nothing is evaluated and every step answers 0.
    EXPECT_EQ(Steps(3), (std::vector<int32_t>{0, 0, 0}));
    EXPECT_EQ(gCondEvaluations, 0);
    other->SetEnabled(true, false);
    EXPECT_EQ(cond->Step(), 5) << "repeat mode 1 disables the node after the true list";
    EXPECT_FALSE(node->StateFlags() & NODE_STATE_ENABLED);
    EXPECT_EQ(cond->Step(), 0) << "a disabled node does nothing";
    // A required node that went away blocks too.
    node->SetEnabled(true, false);
    // Reset rearms the behaviour; the required node is then unlinked and released.
    cond->Reset();
    other->Unlink();
    other->Release();
    EXPECT_EQ(cond->Step(), 0);
}

TEST_F(ConditionBehaviour, RepeatModeTwoHoldsThenDisablesOrRearms)
{
    struct Case
    {
        // answers is the Step sequence, trueRuns how often the true list ran, enabledAfter whether
        // the node ends enabled; with repeatCount 1 the first finish already disables (5), and
        // repeatCount 0 keeps cycling 3, 0, 2 for four runs.
        int32_t repeatCount;
        int32_t rearm;
        std::vector<int32_t> answers;
        int trueRuns;
        bool enabledAfter;
    } cases[] = {
        // Finish (1), hold (0), hold over (2), finish (3), hold, hold over, finish: disabled (5).
        {3, 0, {1, 0, 2, 3, 0, 2, 5, 0}, 3, false},
        // The same, re-armed: evaluates again after the last repeat.
        {3, 1, {1, 0, 2, 3, 0, 2, 6, 1}, 4, true},
        {1, 1, {5, 0, 0}, 1, false},
        {0, 0, {1, 0, 2, 3, 0, 2, 3, 0, 2, 3}, 4, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.repeatCount * 10 + c.rearm);
        // Each case re-enables the node and resets the behaviour so cases start alike.
        node->SetEnabled(true, false);
        cond->Reset();
        gCondTrace.clear();
        cond->repeatMode = 2;
        cond->repeatCount = c.repeatCount;
        cond->rearmAfterRepeats = c.rearm;
        cond->holdMode = 1;
        // A hold of two updates after each finish gives the 0 then 2 seen in the answers.
        cond->hold.updates = 2;
        EXPECT_EQ(Steps(int(c.answers.size())), c.answers);
        EXPECT_EQ(int(gCondTrace.size()), c.trueRuns) << "each repeat runs the true list's actions";
        EXPECT_EQ((node->StateFlags() & NODE_STATE_ENABLED) != 0, c.enabledAfter);
    }
}

TEST_F(ConditionBehaviour, LongListHoldsTheBehaviourBusy)
{
    cond->SetList(true, CondList("long", 3));
    cond->repeatMode = 0;
    // The three-run list answers 3 while running and 6 on its last run; the fourth step evaluates
    // again and starts it over, so there are two evaluations.
    EXPECT_EQ(Steps(4), (std::vector<int32_t>{3, 3, 6, 3})) << "a new evaluation starts the list again";
    EXPECT_EQ(gCondEvaluations, 2);
}

TEST_F(ConditionBehaviour, EventModeWaitsForTheNamedEvent)
{
    cond->checkMode = 3;
    std::strcpy(cond->eventName, "CondTestEvent");
    cond->repeatMode = 0;
    // The name is set before InitialiseStage so the stage sees it.
    cond->InitialiseStage(world, 0);
    EXPECT_EQ(Steps(2), (std::vector<int32_t>{0, 0}));
    cond->eventFired = true;
    // With eventFired set, the next step evaluates once (6) and the one after answers 0.
    EXPECT_EQ(Steps(2), (std::vector<int32_t>{6, 0}));
}

TEST_F(ConditionBehaviour, LoadReadsTheStoredFormAndRefusesBadCounts)
{
    TokenWriter w;
    w.Int(7).Int(8);            // two words
    w.Int(2).Int(250);          // every 250 ms
    w.Int(2).Int(3).Int(0).Int(1500).Int(1); // repeat 3, hold 1.5 s, rearm
    w.Int(0).Int(0).Hex(0).Int(0); // an empty expression: and, 0, no children, level
    w.Int(0).Int(0);            // no lists
    w.Int(1).Hex(H("watcher")).Int(1);
    w.Int(2);
    TokenStream s(nullptr, w.Bytes().data(), w.Size());
    CFBehaviourCondition c(nullptr);
    c.Load(&s);
    EXPECT_FALSE(s.Failed());
    EXPECT_EQ(c.words[0], 7);
    EXPECT_EQ(c.checkMode, 2);
    EXPECT_FLOAT_EQ(c.interval.seconds, 0.25f);
    EXPECT_EQ(c.repeatCount, 3);
    EXPECT_FLOAT_EQ(c.hold.seconds, 1.5f);
    EXPECT_EQ(c.rearmAfterRepeats, 1);
    ASSERT_EQ(c.requirementCount, 1);
    EXPECT_EQ(c.requirements[0].nameHash, H("watcher"));
    // The record's last int, 2, becomes edgeOption.
    EXPECT_EQ(c.edgeOption, 2);

    TokenWriter bad;
    // The record ends with 0x7fffffff where a count is read; the load fails with state 2 and no
    // requirements are kept.
    bad.Int(0).Int(0).Int(0).Int(0).Int(0).Int(0).Hex(0).Int(0).Int(0).Int(0).Int(0x7fffffff);
    TokenStream b(nullptr, bad.Bytes().data(), bad.Size());
    CFBehaviourCondition d(nullptr);
    d.Load(&b);
    EXPECT_EQ(b.loadState, 2);
    EXPECT_EQ(d.requirementCount, 0);
}

class GroupBehaviour : public SectorWorld
{
  protected:
    void TearDown() override
    {
        // The test installs its own stock world, so it is reset before the sector world goes.
        ResetStockWorld();
        SectorWorld::TearDown();
    }
};

TEST_F(GroupBehaviour, NestedGroupSphereContainsWhatTheBoxDoesNot)
{
    ZoneTriggers triggers;
    // Only triggers are filled in; every other service is left empty.
    StockWorld seam = {};
    seam.triggers = &triggers;
    InstallStockWorld(seam);

    CFWorldNode* box = MakeNode("box");
    CFWorldNode* sphere = MakeNode("sphere");
    CFWorldNode* inner = MakeNode("inner");
    CFWorldNode* outer = MakeNode("outer");
    for (CFWorldNode* n : {box, sphere, inner, outer})
        n->LinkAsSibling(SectorAt(1), nullptr);
    // The tree is built before the groups are initialised against the world.
    world->BuildNodeTree();
    ProbeBehaviour* boxZone = Attach(box, "boxzone", BK_TRIGGER);
    ProbeBehaviour* sphereZone = Attach(sphere, "spherezone", BK_TRIGGER);
    // The box covers x 0..1 and the sphere x 5..6.
    triggers.zones = {{boxZone, 0.0f, 1.0f}, {sphereZone, 5.0f, 6.0f}};

    auto* innerGroup = new CFBehaviourGroup(inner);
    ASSERT_TRUE(innerGroup->Reserve(2));
    innerGroup->memberNames[0] = H("sphere");
    innerGroup->memberCount = 1;
    // lastIndex is memberCount-1 in every setup here.
    innerGroup->lastIndex = 0;
    ASSERT_TRUE(inner->Behaviours().AddBehaviour(innerGroup));
    CFBehaviourGroup outerGroup(outer);
    ASSERT_TRUE(outerGroup.Reserve(4));
    outerGroup.memberNames[0] = H("box");
    outerGroup.memberNames[1] = H("inner");
    outerGroup.memberCount = 2;
    outerGroup.lastIndex = 1;
    innerGroup->InitialiseStage(world, 0);
    outerGroup.InitialiseStage(world, 0);

    // Outer reaches the sphere only through its member group inner.
    EXPECT_TRUE(outerGroup.Contains({5.5f, 0, 0, 1})) << "only in the nested sphere";
    EXPECT_TRUE(outerGroup.Contains({0.5f, 0, 0, 1}));
    EXPECT_FALSE(outerGroup.Contains({3.0f, 0, 0, 1}));
    // Inner lists only the sphere, so a point in the box is outside it.
    EXPECT_FALSE(innerGroup->Contains({0.5f, 0, 0, 1}));

    // A group that names itself ends its walk.
    innerGroup->memberNames[1] = H("inner");
    innerGroup->memberCount = 2;
    innerGroup->lastIndex = 1;
    innerGroup->InitialiseStage(world, 0);
    // 3.0 lies in no zone, so the walk ends with false instead of following inner again.
    EXPECT_FALSE(innerGroup->Contains({3.0f, 0, 0, 1}));
    // Removed from the node before deletion so the node keeps no pointer to it.
    inner->Behaviours().RemoveBehaviour(innerGroup);
    delete innerGroup;
}

TEST_F(GroupBehaviour, LoadRefusesMoreMembersThanCapacity)
{
    TokenWriter w;
    // Capacity 1 but two members: refused with loadState 2 and no members kept.
    w.Int(1).Int(2).Hex(1).Hex(2);
    TokenStream s(nullptr, w.Bytes().data(), w.Size());
    CFBehaviourGroup g(nullptr);
    g.Load(&s);
    EXPECT_EQ(s.loadState, 2);
    EXPECT_EQ(g.memberCount, 0);

    TokenWriter ok;
    // Capacity 4 with members 11 and 12: lastIndex is 1 and the slots past them stay 0.
    ok.Int(4).Int(2).Hex(11).Hex(12);
    TokenStream t(nullptr, ok.Bytes().data(), ok.Size());
    g.Load(&t);
    EXPECT_EQ(t.loadState, 0);
    EXPECT_EQ(g.capacity, 4);
    EXPECT_EQ(g.lastIndex, 1);
    EXPECT_EQ(g.memberNames[1], 12u);
    EXPECT_EQ(g.memberNames[2], 0u);
}

} // namespace
