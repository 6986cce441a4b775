// Reference nodes: a change of referenced root cross-fades, the same root does nothing, a built
// connection survives value reads.
#include "AnimGraphTestGraph.h"

#include "animgraph/AnimGraphClasses.h"
#include "animgraph/AnimGraphHooks.h"
#include "animgraph/CFReferenceNode.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Reads an entry's link as the switcher link that carries the fade; a null entry gives null.
SwitcherPlaybackLink* ReferenceTestFade(PlaybackLinkEntry* e)
{
    return e ? static_cast<SwitcherPlaybackLink*>(e->link) : nullptr;
}

// Builds a reference node with switching on and snapshots off, then creates and binds its playback
// node. Teardown releases the attached subtree before the playback node goes back to the pool.
struct ReferenceFixture
{
    // Node 0 the reference; nodes 1 and 2 the roots of two other uses.
    TestGraph g{{"CFDesignerGraphNodeReference", "CFDesignerGraphNodeAnim", "CFDesignerGraphNodeAnim"}, {1, 0, 0}, 3};
    PlaybackNodePool pool{8};
    CFDesignerGraphNodeReference* r = nullptr;

    ReferenceFixture()
    {
        r = static_cast<CFDesignerGraphNodeReference*>(g.nodes[0]);
        r->switchEnabled = 1;
        r->snapshotsEnabled = 0;
        r->ComputePlaybackLayout(3, 3);
        r->playback = CreatePlaybackNode(r->layout, &pool);
        r->BindPlaybackNode(nullptr);
    }
    ~ReferenceFixture()
    {
        ReleaseSubtree(r, &pool);
        DestroyPlaybackNode(r->playback, &pool);
    }
    void Step(int n)
    {
        for (int i = 0; i < n; ++i)
            r->Playback()->AdvanceTime(1.0f);
    }
    // Returns Activate's result, nonzero when the referenced root changed; ActivateEnd closes the
    // activation.
    int32_t Refer(CFDesignerGraphNode* root, float blend)
    {
        r->RefValues().referencedRoot = root;
        r->RefValues().blendTime = blend;
        const int32_t changed = r->Activate(&pool);
        r->ActivateEnd();
        return changed;
    }
};

TEST(AnimReference, ChangingTheRootCrossFadesAndTheSameRootDoesNothing)
{
    ReferenceFixture f;
    // Link 0 of node 0 connects to node 1, which the value read takes as the referenced root.
    f.g.Link(0, 0, 1); // built from one connection
    AnimGraphHookArgs a;
    RunDesignerHook(DesignerClasses(), f.r->buildRecord->classIndex, DH_READ_VALUES, f.r, &a);
    EXPECT_EQ(f.r->RefValues().referencedRoot, f.g.nodes[1]);
    EXPECT_EQ(f.r->RefValues().childIndex, 0);
    // A second value read keeps the connected root.
    RunDesignerHook(DesignerClasses(), f.r->buildRecord->classIndex, DH_READ_VALUES, f.r, &a);
    EXPECT_EQ(f.r->RefValues().referencedRoot, f.g.nodes[1]);

    // Starting and attaching creates the first playback link and attaches node 1 once.
    f.r->OnStarted();
    f.r->ActivateEnd();
    AttachSubtree(f.r, &f.pool);
    PlaybackLinkEntry* first = f.r->links.entries[0].link->playbackLink;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(f.g.nodes[1]->attachCount, 1);

    EXPECT_EQ(f.Refer(f.g.nodes[1], 1.0f), 0); // the same root again
    EXPECT_EQ(f.r->Playback()->ActiveLinkCount(), 1u);

    EXPECT_EQ(f.Refer(f.g.nodes[2], 1.0f), 1);
    EXPECT_EQ(f.r->links.entries[0].child, f.g.nodes[2]);
    EXPECT_EQ(f.g.nodes[1]->attachCount, 0); // the old root let go on the designer side
    EXPECT_EQ(f.g.nodes[2]->attachCount, 1);
    PlaybackLinkEntry* second = f.r->links.entries[0].link->playbackLink;
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second, first);
    const struct
    {
        int steps;
        float out, in;
    } table[] = {{15, 0.75f, 0.25f}, {15, 0.5f, 0.5f}, {32, 0.0f, 1.0f}};
    // Each run of 15 steps moves both weights by 0.25, so a blend time of 1.0 spans 60 steps of
    // 1.0. The final 32 steps go past the remaining 30, and the weights hold at 0 and 1.
    for (const auto& row : table)
    {
        f.Step(row.steps);
        EXPECT_NEAR(ReferenceTestFade(first)->fade.Weight(), row.out, 1e-5f);
        EXPECT_NEAR(ReferenceTestFade(second)->fade.Weight(), row.in, 1e-5f);
    }
    // After evaluation the faded-out link is dropped, leaving only the new one.
    f.r->Playback()->PostEvaluate(&f.pool);
    EXPECT_EQ(f.r->Playback()->ActiveLinkCount(), 1u);
    EXPECT_EQ(f.r->Playback()->FirstLink(), second);
    EXPECT_EQ(f.Refer(f.g.nodes[2], 1.0f), 0);
}

TEST(AnimReference, DisabledOrNothingReferencedContributesNothing)
{
    ReferenceFixture f;
    AnimGraphHookArgs a;
    RunDesignerHook(DesignerClasses(), f.r->buildRecord->classIndex, DH_READ_VALUES, f.r, &a);
    EXPECT_EQ(f.r->RefValues().referencedRoot, nullptr); // a connection without a graph
    f.r->OnStarted();
    f.r->ActivateEnd();
    AttachSubtree(f.r, &f.pool);
    // With no root attached there is no playback link.
    EXPECT_EQ(f.r->Playback()->ActiveLinkCount(), 0u);

    // With switching off a new root is not taken: Activate reports no change and no link appears.
    f.r->switchEnabled = 0;
    EXPECT_EQ(f.Refer(f.g.nodes[1], 0.5f), 0);
    EXPECT_EQ(f.r->Playback()->ActiveLinkCount(), 0u);
}
} // namespace
