// A sector's render arrays drawn outside the main view: order, skipped nodes, draw levels, the
// environment-map render state and the filter.
#include <gtest/gtest.h>

#include "world/BehaviourKinds.h"
#include "world/SectorRenderArrays.h"
#include "world/SectorTestWorld.h"
#include "world/Transform.h"
#include "world/ViewCulling.h"

namespace
{
// Points at the fixture's log between SetUp and TearDown; the probes and hook functions cannot
// reach the fixture, so they append through it.
std::vector<std::string>* gLog = nullptr;

// Records its render phases and answers the visibility test with its verdict.
class DrawProbe : public CFBehaviour
{
  public:
    // The fixture sets node after construction; Drawn reads it, so a probe must be attached before
    // anything draws it.
    DrawProbe(std::string nameIn, uint8_t kindIn, int32_t verdictIn)
        : CFBehaviour(nullptr, kindIn), name(std::move(nameIn)), verdict(verdictIn)
    {
        // Every phase and the visibility test are switched on, so the arrays reach each override
        // and the log shows which ran, in order.
        phaseFlags =
            PHASE_PREPARE_RENDER | PHASE_RENDER0 | PHASE_RENDER1 | PHASE_RENDER2 | PHASE_TEST_VISIBILITY;
    }
    void PrepareRender() override { gLog->push_back(name + ".prepare"); }
    void Render0(CFDisplayContext*) override { Drawn("r0"); }
    void Render1(CFDisplayContext*) override { Drawn("r1"); }
    void Render2(CFDisplayContext*) override { Drawn("r2"); }
    // Counts calls so a test can check that a node in several arrays is tested once. Here,
    // verdicts 1 and 2 draw at that level and 3 refuses.
    int32_t TestVisibility(const CFView*, const CFView*, const ViewportRecord*) override
    {
        ++asked;
        return verdict;
    }
    void Drawn(const char* what)
    {
        const DrawRecord* r = node->GetDrawRecord(false);
        // Entries read "name.phase@level", e.g. "b.r1@0"; the level is the draw record's cull
        // result at draw time, or -1 without a record.
        gLog->push_back(name + "." + what + "@" + std::to_string(r ? r->cullResult : -1));
    }
    std::string name;
    int32_t verdict;
    int32_t asked = 0;
};

// Environment-map state hook: logs each switch, so a test sees it turn on before mapped nodes and
// off after them.
void RecordState(bool on)
{
    gLog->push_back(on ? "state5.on" : "state5.off");
}
// The cast holds because every behaviour these tests attach is a DrawProbe.
void RecordProp(CFBehaviour* prop)
{
    gLog->push_back(static_cast<DrawProbe*>(prop)->name + ".actor");
}
void RecordReset(CFMode_World*, CFWorldNode*)
{
    gLog->push_back("reset");
}

// The one node RefuseOne withholds; with it null the filter passes every node.
CFWorldNode* gRefused = nullptr;
bool RefuseOne(CFWorldNode* node)
{
    return node != gRefused;
}

class RenderArrayWorld : public SectorWorld
{
  protected:
    // Hook order is state, reset, prop; the reset is left out so logs hold only probe entries.
    // Four entries per array cover Put's entries 0 to 3.
    void SetUp() override
    {
        SectorWorld::SetUp();
        gLog = &log;
        const SectorRenderArrayHooks hooks = {RecordState, nullptr, RecordProp};
        SetSectorRenderArrayHooks(&hooks);
        ASSERT_TRUE(root->AllocateRenderArrays(4));
        view.noView = true; // only a node's own verdict puts it in view
    }
    // Transforms this fixture made are released and nulled before the base teardown releases the
    // nodes.
    void TearDown() override
    {
        SetSectorRenderArrayHooks(nullptr);
        SetRenderArraysExcludedNode(nullptr);
        gRefused = nullptr;
        gLog = nullptr;
        for (CFWorldNode* n : made)
            if (Transform*& t = n->CommittedTransform())
            {
                t->Release(0);
                t = nullptr;
            }
        probes.clear();
        SectorWorld::TearDown();
    }
    // The state default is enabled and visible, so passing NODE_STATE_ENABLED alone gives a hidden
    // node.
    CFWorldNode* Node(const char* name, uint32_t features, int32_t verdict = 0, uint8_t kind = BK_USER,
                      uint32_t state = NODE_STATE_ENABLED | NODE_STATE_VISIBLE)
    {
        CFWorldNode* n = MakeNode(name, features | NODE_TEST_VISIBILITY, true, state);
        n->CommittedTransform() = new Transform();
        made.push_back(n);
        probes.push_back(std::make_unique<DrawProbe>(name, kind, verdict));
        probes.back()->node = n;
        EXPECT_TRUE(n->Behaviours().AddBehaviour(probes.back().get()));
        return n;
    }
    // Writes an entry directly, bypassing AddToRenderArrays, so render bits need not match the
    // array.
    void Put(int array, int entry, CFWorldNode* n) { root->renderArrays[array].nodes[entry] = n; }
    void Draw(int32_t environmentState = 0, bool (*filter)(CFWorldNode*) = nullptr)
    {
        root->RenderArrays(nullptr, &view, environmentState, filter);
    }

    ViewTestContext view;
    std::vector<std::unique_ptr<DrawProbe>> probes;
    std::vector<CFWorldNode*> made;
};
} // namespace

// Arrays run 0, 1, 2, each from its last entry down: array 1 holds a at 0 and b at 2, so b draws
// first and empty entries are passed over.
TEST_F(RenderArrayWorld, ArraysDrawInOrderFromTheLastEntryToTheFirst)
{
    CFWorldNode* a = Node("a", NODE_IN_VIEW);
    CFWorldNode* b = Node("b", NODE_IN_VIEW);
    CFWorldNode* c = Node("c", NODE_IN_VIEW);
    Put(2, 3, c);
    Put(1, 0, a);
    Put(1, 2, b);
    Put(0, 0, a);
    Put(0, 1, b);
    Draw();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"b.r0@0", "a.r0@0", "b.r1@0", "a.r1@0", "c.r2@0"}));
}

// Array 0 from entry 3: excluded and neither (no NODE_IN_VIEW) are skipped; refused is prepared
// and its prop hook runs, but the filter stops its draw. hidden lacks the visible state.
TEST_F(RenderArrayWorld, HiddenExcludedAndUnflaggedNodesAreSkippedAndTheFilterOnlyWithholdsTheDraw)
{
    CFWorldNode* hidden = Node("hidden", NODE_IN_VIEW, 0, BK_USER, NODE_STATE_ENABLED);
    CFWorldNode* excluded = Node("excluded", NODE_IN_VIEW);
    CFWorldNode* neither = Node("neither", 0);
    CFWorldNode* refused = Node("refused", NODE_IN_VIEW | NODE_PREPARE_RENDER, 0, BK_PROP);
    CFWorldNode* shown = Node("shown", NODE_IN_VIEW | NODE_PREPARE_RENDER, 0, BK_PROP);
    Put(0, 0, shown);
    Put(0, 1, refused);
    Put(0, 2, neither);
    Put(0, 3, excluded);
    Put(1, 3, hidden);
    SetRenderArraysExcludedNode(excluded);
    gRefused = refused;
    Draw(0, RefuseOne);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"refused.prepare", "refused.actor", "shown.prepare",
                                                   "shown.actor", "shown.r0@0"}));
}

// The cull result of 7 set before drawing must come back afterwards.
TEST_F(RenderArrayWorld, ViewTestedNodesDrawAtTheirLevelTestedOnceAcrossArrays)
{
    struct Case
    {
        const char* what;
        uint32_t arrays; // render bits: the arrays the node is in
        int32_t verdict;
        std::vector<std::string> drawn;
        int32_t asked;
    };
    const Case cases[] = {
        {"accepted in array 0", NODE_RENDER0, 1, {"n.r0@1"}, 1},
        {"accepted at level 2", NODE_RENDER0, 2, {"n.r0@2"}, 1},
        {"refused", NODE_RENDER0, 3, {}, 1},
        {"arrays 0 and 1 share one test", NODE_RENDER0 | NODE_RENDER1, 1, {"n.r0@1", "n.r1@1"}, 1},
        {"arrays 1 and 2 share one test", NODE_RENDER1 | NODE_RENDER2, 2, {"n.r1@2", "n.r2@2"}, 1},
        {"all three share one test", NODE_RENDER_ANY & 0x1C, 1, {"n.r0@1", "n.r1@1", "n.r2@1"}, 1},
        {"refused in array 0 stays out of array 1", NODE_RENDER0 | NODE_RENDER1, 3, {}, 1},
        {"array 2 alone tests", NODE_RENDER2, 1, {"n.r2@1"}, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CFWorldNode* n = Node("n", c.arrays | NODE_VIEW_TESTED, c.verdict);
        root->AddToRenderArrays(n);
        n->GetDrawRecord(false)->cullResult = 7;
        Draw();
        EXPECT_EQ(TakeLog(), c.drawn);
        EXPECT_EQ(probes.back()->asked, c.asked);
        EXPECT_EQ(n->GetDrawRecord(false)->cullResult, 7) << "the main view's level is put back";
        root->RemoveFromRenderArrays(n);
    }
}

// With state 1, "on" precedes m1, is not repeated for m2, and "off" precedes plain; unflagged
// lacks NODE_HAS_PROP and draws with it off. The state ends off. With 0 the hook never runs.
TEST_F(RenderArrayWorld, EnvironmentStateFollowsMappedNodesOnlyWhenItChangesAndEndsOff)
{
    CFWorldNode* m1 = Node("m1", NODE_IN_VIEW | NODE_HAS_PROP, 0, BK_DYNAMIC_ENVIRONMENT_MAP);
    CFWorldNode* m2 = Node("m2", NODE_IN_VIEW | NODE_HAS_PROP, 0, BK_DYNAMIC_ENVIRONMENT_MAP);
    CFWorldNode* plain = Node("plain", NODE_IN_VIEW | NODE_HAS_PROP);
    CFWorldNode* unflagged = Node("unflagged", NODE_IN_VIEW, 0, BK_DYNAMIC_ENVIRONMENT_MAP);
    Put(0, 3, m1);
    Put(0, 2, m2);
    Put(0, 1, plain);
    Put(0, 0, unflagged);
    Put(2, 0, m1);
    Draw(1);
    EXPECT_EQ(TakeLog(),
              (std::vector<std::string>{"state5.on", "m1.r0@0", "m2.r0@0", "state5.off", "plain.r0@0",
                                        "unflagged.r0@0", "state5.on", "m1.r2@0", "state5.off"}));
    Draw(0);
    EXPECT_EQ(TakeLog(),
              (std::vector<std::string>{"m1.r0@0", "m2.r0@0", "plain.r0@0", "unflagged.r0@0", "m1.r2@0"}));
}

// b's verdict of 3 refuses it, so only a, which draws, gets the reset.
TEST_F(RenderArrayWorld, EachDrawnNodeHasItsRenderStateResetFirst)
{
    const SectorRenderArrayHooks hooks = {RecordState, RecordReset, nullptr};
    SetSectorRenderArrayHooks(&hooks);
    Put(0, 0, Node("a", NODE_IN_VIEW));
    Put(0, 1, Node("b", NODE_VIEW_TESTED, 3));
    Draw();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"reset", "a.r0@0"}));
}

// a sits in two arrays and is prepared before each draw despite its shadow-pass flag; other is
// never drawn and only serves as the last lit node, which the reset clears with the
// default-lights-last flag.
TEST_F(RenderArrayWorld, TheEngineResetPreparesTheNodeAgainAndAppliesItsOwnLightsAgain)
{
    const SectorRenderArrayHooks hooks = {RecordState, ResetNodeRenderState, nullptr};
    SetSectorRenderArrayHooks(&hooks);
    CFWorldNode* a = Node("a", NODE_IN_VIEW | NODE_PREPARE_RENDER);
    CFWorldNode* other = Node("other", 0);
    Put(0, 0, a);
    Put(1, 0, a);
    a->FeatureFlags() |= NODE_PREPARED_IN_SHADOW_PASS; // the main view prepared it already
    world->worldFlags |= WORLD_DEFAULT_LIGHTS_LAST;
    world->lastLitNode = other;
    Draw();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"a.prepare", "a.r0@0", "a.prepare", "a.r1@0"}));
    EXPECT_NE(a->FeatureFlags() & NODE_PREPARED_IN_SHADOW_PASS, 0u) << "prepared by the arrays";
    EXPECT_EQ(world->worldFlags & WORLD_DEFAULT_LIGHTS_LAST, 0u);
    EXPECT_EQ(world->lastLitNode, nullptr);
}
