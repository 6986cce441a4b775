// Behaviour blocks: adding, removing, finding by kind, flag refresh and the phase dispatchers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "world/CFBehaviour.h"
#include "world/BehaviourBlock.h"

namespace
{

// Every BlockRecorder phase call appends "name.phase" here in call order. SetUp clears it, so each
// test compares only the calls its own dispatchers made.
std::vector<std::string> gBlockCalls;

// A behaviour double whose overridden phase methods only record themselves. Which dispatchers
// reach it depends on the phaseFlags given at construction, and TestVisibility answers with a
// fixed verdict.
class BlockRecorder : public CFBehaviour
{
  public:
    // The owning node is passed as nullptr because these tests drive only the block, never a node.
    // Phase flags are set after the base constructor runs and before the recorder is added, so
    // AddBehaviour sees them.
    BlockRecorder(const char* nameIn, uint8_t kindIn, uint16_t phase, int32_t verdictIn = 0)
        : CFBehaviour(nullptr, kindIn), name(nameIn), verdict(verdictIn)
    {
        phaseFlags = phase;
    }
    void Update() override { gBlockCalls.push_back(name + ".update"); }
    void PostUpdate() override { gBlockCalls.push_back(name + ".post"); }
    void Render2(CFDisplayContext*) override { gBlockCalls.push_back(name + ".render2"); }
    void UpdateOverlayTransform() override { gBlockCalls.push_back(name + ".overlay"); }
    int32_t TestVisibility(const CFView*, const CFView*, const ViewportRecord*) override
    {
        gBlockCalls.push_back(name + ".test");
        return verdict;
    }

    std::string name;
    int32_t verdict;
};

// Each test starts from an initialised, empty head block. The recorders live in made, not in the
// chain, so removing them from the chain never destroys them.
class Blocks : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        head.Init();
        gBlockCalls.clear();
    }
    // FreeChain runs here, before made is destroyed with the fixture, so the chain is torn down
    // while the recorders it points at still exist.
    void TearDown() override { head.FreeChain(); }

    // The defaults (BK_USER, phase 0) give a behaviour that no flag-testing dispatcher calls. The
    // EXPECT flags any add that AddBehaviour refuses.
    BlockRecorder* Add(const char* name, uint8_t kind = BK_USER, uint16_t phase = 0, int32_t verdict = 0)
    {
        made.push_back(std::make_unique<BlockRecorder>(name, kind, phase, verdict));
        EXPECT_TRUE(head.AddBehaviour(made.back().get()));
        return made.back().get();
    }

    BehaviourBlock head;
    std::vector<std::unique_ptr<BlockRecorder>> made;
};

} // namespace

TEST_F(Blocks, AddingTwiceChangesNothingAndAFifthOpensASecondBlock)
{
    BlockRecorder* a = Add("a", BK_PROP, PHASE_UPDATE);
    // Adding an entry already in the chain still reports success, but count stays at 1.
    EXPECT_TRUE(head.AddBehaviour(a));
    EXPECT_EQ(head.count, 1);
    EXPECT_EQ(head.kinds[0], BK_PROP);
    EXPECT_EQ(head.phaseUnion, PHASE_UPDATE);
    Add("b");
    Add("c");
    Add("d");
    // Four entries fill a block: after a to d there is still no second block, and e is the first
    // entry that links one.
    EXPECT_EQ(head.next, nullptr);
    BlockRecorder* e = Add("e");
    BlockRecorder* f = Add("f");
    ASSERT_NE(head.next, nullptr);
    EXPECT_EQ(head.count, 4);
    EXPECT_EQ(head.next->count, 2);
    EXPECT_EQ(head.next->behaviours[1], f);
    // GetAt counts across the whole chain: head holds positions 0 to 3, so position 4 is slot 0 of
    // the second block, which is e.
    EXPECT_EQ(head.GetAt(4), e);
    // Six entries occupy positions 0 to 5, so 6 is the first position out of range.
    EXPECT_EQ(head.GetAt(6), nullptr);
    EXPECT_EQ(head.GetAt(9), nullptr);
    EXPECT_EQ(head.NextBehaviour(made[3].get()), e); // across the block boundary
    EXPECT_EQ(head.NextBehaviour(f), nullptr);
    int32_t index = -1;
    // FindBehaviour returns the block that holds the entry and writes its slot within that block,
    // here 1, not the chain-wide position 5.
    EXPECT_EQ(head.FindBehaviour(f, &index), head.next);
    EXPECT_EQ(index, 1);
}

TEST_F(Blocks, RemovingKeepsTheChainDense)
{
    for (const char* n : {"a", "b", "c", "d", "e"})
        Add(n, BK_USER, PHASE_UPDATE);
    // e's flags are changed after it was added, so RefreshFlags is needed to copy them into the
    // block's per-slot phase array before the removal below moves that copy.
    made[4]->phaseFlags = PHASE_POST_UPDATE;
    head.RefreshFlags(made[4].get());
    // Removing slot 0 moves the chain's last entry (e, in the second block) into the hole,
    // together with its phase copy.
    head.RemoveBehaviour(made[0].get());
    EXPECT_EQ(head.behaviours[0], made[4].get()); // the fifth fills the hole
    EXPECT_EQ(head.phase[0], PHASE_POST_UPDATE);
    EXPECT_EQ(head.count, 4);
    ASSERT_NE(head.next, nullptr); // still linked, empty
    EXPECT_EQ(head.next->count, 0);
    EXPECT_EQ(head.next->phaseUnion, 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(head.next->kinds[i], kBehaviourKindFree);
    // The head's union is rebuilt from its four remaining entries: b, c and d with PHASE_UPDATE
    // and e with PHASE_POST_UPDATE.
    EXPECT_EQ(head.phaseUnion, PHASE_UPDATE | PHASE_POST_UPDATE);

    head.RemoveBehaviour(made[0].get()); // not in the chain: nothing
    EXPECT_EQ(head.count, 4);
    for (int i : {1, 2, 3, 4})
        head.RemoveBehaviour(made[i].get());
    // With every entry removed, the head's count and union are zero and its slots are cleared.
    EXPECT_EQ(head.count, 0);
    EXPECT_EQ(head.phaseUnion, 0);
    EXPECT_EQ(head.behaviours[0], nullptr);
}

TEST_F(Blocks, FindByKindWalksTheChain)
{
    // The six kinds take chain positions 0 to 5. The PROP entries sit at 2 (in the head) and 5
    // (slot 1 of the second block).
    for (uint8_t kind : {BK_USER, BK_USER, BK_PROP, BK_CAMERA, BK_USER, BK_PROP})
        Add("x", kind);
    struct Step
    {
        int32_t start;
        int32_t found; // -1: none
        int32_t left;
    } steps[] = {{0, 2, 2}, {3, 5, 5}, {6, -1, 6}};
    for (const Step& s : steps)
    {
        int32_t index = s.start;
        CFBehaviour* b = head.FindByKind(BK_PROP, &index);
        EXPECT_EQ(b, s.found < 0 ? nullptr : made[size_t(s.found)].get()) << s.start;
        EXPECT_EQ(index, s.left) << s.start;
    }
}

// The recorders are spread over two blocks (a to d, then e and f). Each dispatcher is expected to
// call, in chain order, only the entries whose flags include its phase: update gives a, c, e; post
// gives b, f; render2 gives c.
TEST_F(Blocks, DispatchersCallFlaggedBehavioursInChainOrder)
{
    Add("a", BK_USER, PHASE_UPDATE);
    Add("b", BK_USER, PHASE_POST_UPDATE);
    Add("c", BK_USER, PHASE_UPDATE | PHASE_RENDER2);
    Add("d", BK_USER, 0);
    Add("e", BK_USER, PHASE_UPDATE);
    Add("f", BK_USER, PHASE_POST_UPDATE);
    head.RunUpdate();
    head.RunPostUpdate();
    head.RunRender2(nullptr);
    EXPECT_EQ(gBlockCalls, (std::vector<std::string>{"a.update", "c.update", "e.update", "b.post", "f.post",
                                                "c.render2"}));

    // Phase switched off through SetPhaseFlags: the block copy follows and the second block is skipped.
    gBlockCalls.clear();
    made[4]->phaseFlags = 0;
    head.RefreshFlags(made[4].get());
    // f still has PHASE_POST_UPDATE, so only that bit remains in the second block's union once e's
    // flags are cleared.
    EXPECT_EQ(head.next->phaseUnion, PHASE_POST_UPDATE);
    head.RunUpdate();
    EXPECT_EQ(gBlockCalls, (std::vector<std::string>{"a.update", "c.update"}));

    gBlockCalls.clear();
    head.UpdateOverlayTransforms();
    EXPECT_EQ(gBlockCalls.size(), 6u); // every entry, no flag test
}

TEST_F(Blocks, TestVisibilityStopsAtTheFirstVerdict)
{
    // b has a verdict but no PHASE_TEST_VISIBILITY flag, so it is never asked. a answers 0 and the
    // walk goes on; c answers 3, which is returned, and d is never reached.
    Add("a", BK_USER, PHASE_TEST_VISIBILITY, 0);
    Add("b", BK_USER, 0, 1);
    Add("c", BK_USER, PHASE_TEST_VISIBILITY, 3);
    Add("d", BK_USER, PHASE_TEST_VISIBILITY, 2);
    EXPECT_EQ(head.RunTestVisibility(nullptr, nullptr, nullptr), 3);
    EXPECT_EQ(gBlockCalls, (std::vector<std::string>{"a.test", "c.test"}));
    gBlockCalls.clear();
    BehaviourBlock empty;
    empty.Init();
    // A block with no entries answers 0.
    EXPECT_EQ(empty.RunTestVisibility(nullptr, nullptr, nullptr), 0);
}

TEST_F(Blocks, UpdateBatchRunsEachNodeInBatchOrder)
{
    // Three nodes: one of two blocks, one without updaters, one empty; a null entry is passed over.
    Add("a", BK_USER, PHASE_UPDATE);
    Add("b", BK_USER, 0);
    Add("c", BK_USER, 0);
    Add("d", BK_USER, 0);
    Add("e", BK_USER, PHASE_UPDATE);
    BehaviourBlock idle, empty, last;
    for (BehaviourBlock* b : {&idle, &empty, &last})
        b->Init();
    // These two recorders are added directly, outside made, and live on the stack for the test.
    BlockRecorder quiet("q", BK_USER, PHASE_POST_UPDATE), tail("t", BK_USER, PHASE_UPDATE);
    idle.AddBehaviour(&quiet);
    last.AddBehaviour(&tail);
    // The expected output follows array order: last gives t, head gives a and e from both its
    // blocks, the null entry is skipped, idle has only a post-update entry, and empty has none.
    BehaviourBlock* batch[] = {&last, &head, nullptr, &idle, &empty};
    BehaviourBlock::RunUpdateBatch(batch, 5);
    EXPECT_EQ(gBlockCalls, (std::vector<std::string>{"t.update", "a.update", "e.update"}));
    gBlockCalls.clear();
    BehaviourBlock::RunUpdateBatch(batch, 1); // the count bounds the batch
    EXPECT_EQ(gBlockCalls, (std::vector<std::string>{"t.update"}));
}
