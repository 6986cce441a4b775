// Switcher nodes: link fades on a stepped clock, switching and room making, the choice kinds and readers.
#include "AnimGraphTestGraph.h"

#include "animgraph/AnimGraphClasses.h"
#include "animgraph/AnimGraphHooks.h"
#include "animgraph/CFSwitcherNodes.h"
#include "animgraph/LinkFade.h"
#include "kernel/services/qkSharedRandom.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// Fills the hook arguments from a raw component buffer and runs the hook registered for the node's
// class index, so each reader is driven exactly as from a loaded record. The link index defaults
// to -1 for node-level hooks, and lists stays null unless the hook must register event names. A
// hook that sets failed fails the test.
void SwitcherTestRunHook(CFDesignerGraphNode* node, int hook, const std::vector<uint8_t>& bytes,
                         uint32_t linkCount, int32_t link = -1, AnimFrameLists* lists = nullptr)
{
    AnimGraphHookArgs a;
    a.component = bytes.data();
    a.componentSize = static_cast<uint32_t>(bytes.size());
    a.linkCount = linkCount;
    a.link = link;
    a.lists = lists;
    RunDesignerHook(DesignerClasses(), node->buildRecord->classIndex, hook, node, &a);
    EXPECT_FALSE(a.failed);
}

// Builds a zeroed 256-byte component record at chosen offsets. Writes are not bounds-checked, so
// each offset plus its length must stay within 256.
struct SwitcherTestBytes
{
    std::vector<uint8_t> bytes = std::vector<uint8_t>(256, 0);
    SwitcherTestBytes& F32(uint32_t at, float v)
    {
        std::memcpy(&bytes[at], &v, 4);
        return *this;
    }
    SwitcherTestBytes& U32(uint32_t at, uint32_t v)
    {
        std::memcpy(&bytes[at], &v, 4);
        return *this;
    }
    SwitcherTestBytes& Text(uint32_t at, const char* t)
    {
        // Copies the characters without a terminator; the zeroed buffer supplies it, so a later
        // shorter Text at the same offset would leave the old tail.
        std::memcpy(&bytes[at], t, std::strlen(t));
        return *this;
    }
};

// The first seed whose next draw gives r (value mod 100).
uint32_t SwitcherTestSeedFor(int r)
{
    // Tries seeds from 1 up until one step of this generator, (s * 214013 + 2531011) >> 16 masked
    // to 15 bits, gives r mod 100. Draw tests rely on qkSharedRandom making the same first draw
    // after seeding, so the loop ends only when some seed reaches r.
    for (uint32_t s = 1;; ++s)
        if (static_cast<int>(((s * 214013u + 2531011u) >> 16) & 0x7FFF) % 100 == r)
            return s;
}

SwitcherPlaybackLink* SwitcherTestFade(CFDesignerGraphNode* node, uint32_t index)
{
    // Null when the designer link has no playback entry, as after a switch releases it on the
    // designer side.
    PlaybackLinkEntry* e = node->links.entries[index].link->playbackLink;
    return e ? static_cast<SwitcherPlaybackLink*>(e->link) : nullptr;
}
} // namespace

TEST(AnimLinkFade, FadesAdvanceByRatePerStepUnit)
{
    struct Case
    {
        float seconds;
        int steps;
        float rate, weight, elapsed;
    };
    // Each step unit is one sixtieth of a second of elapsed time. Row 1: 0.5 s gives rate 1/30, so
    // 15 steps reach weight 0.5 and elapsed 0.25. Row 2's weight of 0.001 after 10 steps means the
    // minimum rate is 0.0001 per step. Row 4: a zero-length fade is full at once with rate 0.
    const Case cases[] = {
        {0.5f, 15, 1.0f / 30, 0.5f, 0.25f},
        {100000.0f, 10, kMinFadeRate, 0.001f, 10 * 0.016666668f}, // slower than the minimum
        {0.5f, 40, 0.0f, 1.0f, 11 * 0.016666668f},                // fully in at step 30: the clock restarts
        {0.0f, 3, 0.0f, 1.0f, 3 * 0.016666668f},                  // at once
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << k.seconds << " s, " << k.steps << " steps");
        LinkFade f;
        f.FadeIn(k.seconds);
        for (int i = 0; i < k.steps; ++i)
            f.Advance(1.0f);
        EXPECT_NEAR(f.rate, k.rate, 1e-7f);
        EXPECT_NEAR(f.Weight(), k.weight, 1e-5f);
        EXPECT_NEAR(f.elapsed, k.elapsed, 1e-5f);
    }
    LinkFade out;
    out.SetFullyIn();
    out.FadeOut(0.5f);
    EXPECT_NEAR(out.rate, -1.0f / 30, 1e-7f);
    // Remaining counts whole steps: 0.5 s at 1/30 per step leaves 30 steps, so the tolerance
    // allows one step of rounding.
    EXPECT_NEAR(out.Remaining(), 30 * 0.016666668f, 0.017f); // whole steps, rounded down
    for (int i = 0; i < 30; ++i)
        out.Advance(1.0f);
    EXPECT_EQ(out.state, FADE_GONE);
    EXPECT_EQ(out.Weight(), 0.0f);
    EXPECT_EQ(out.Remaining(), 0.0f);
    // Fading out a link that is already gone keeps it gone rather than starting a new fade.
    out.FadeOut(0.0f);
    EXPECT_EQ(out.state, FADE_GONE);
}

TEST(AnimLinkFade, MergedFadesAddWeightsAndRemainingTimes)
{
    LinkFade a, b;
    a.weight = 0.5f;
    a.FadeOut(1.0f); // rate -0.5/60, 60 steps left
    b.weight = 0.25f;
    b.FadeOut(0.5f); // rate -0.25/30, 30 steps left
    // Weights add: 0.5 + 0.25 = 0.75. The remaining time is weight-weighted: 0.25 * 0.5 s + 0.5 *
    // 1 s = 0.625.
    a.Merge(b);
    EXPECT_FLOAT_EQ(a.Weight(), 0.75f);
    EXPECT_NEAR(a.duration, 0.25f * 0.5f + 0.5f * 1.0f, 0.02f);
    EXPECT_EQ(a.state, FADE_OUT);
    LinkFade c, d;
    c.weight = 0.8f;
    d.weight = 0.7f; // neither fading: nothing left, gone
    // With both rates zero there is no remaining time, so the merge ends gone with weight 0
    // instead of holding 1.5.
    c.Merge(d);
    EXPECT_EQ(c.state, FADE_GONE);
    EXPECT_EQ(c.Weight(), 0.0f);
}

TEST(AnimSwitcher, CrossFadesAndDropsTheWeakestLinkWhenFull)
{
    TestGraph g({"CFDesignerGraphNodeSwitcher", "CFDesignerGraphNodeAnim", "CFDesignerGraphNodeAnim",
                 "CFDesignerGraphNodeAnim", "CFDesignerGraphNodeAnim"},
                {4, 0, 0, 0, 0}, 3);
    // Link i of the switcher leads to node i + 1, so child index k selects anim node k + 1.
    for (uint32_t i = 0; i < 4; ++i)
        g.Link(0, i, i + 1);
    auto* s = static_cast<CFDesignerGraphNodeSwitcher*>(g.nodes[0]);
    ASSERT_TRUE(s->ComputePlaybackLayout(3, 3)); // three links, snapshots off
    PlaybackNodePool pool(8);
    s->snapshotsEnabled = 0;
    s->playback = CreatePlaybackNode(s->layout, &pool);
    ASSERT_NE(s->Playback(), nullptr);
    // After binding, the playback node is read back to check that snapshotsEnabled = 0 reached it.
    s->BindPlaybackNode(nullptr);
    auto* sw = s->Playback();
    EXPECT_EQ(sw->snapshotsEnabled, 0u);
    s->Values().childIndex = 0;
    s->Values().blendTime = 1.0f;
    s->ActivateEnd();
    AttachSubtree(s, &pool);
    ASSERT_NE(SwitcherTestFade(s, 0), nullptr);
    EXPECT_EQ(SwitcherTestFade(s, 0)->fade.state, FADE_FULLY_IN);
    auto step = [&](int n)
    {
        for (int i = 0; i < n; ++i)
            sw->AdvanceTime(1.0f);
    };
    auto activate = [&](int32_t child, float blend)
    {
        s->Values().childIndex = child;
        s->Values().blendTime = blend;
        s->ValidateValues();
        const int32_t r = s->Activate(&pool);
        s->ActivateEnd();
        return r;
    };
    PlaybackLinkEntry* l0 = s->links.entries[0].link->playbackLink;
    // A 1 s blend makes link 0 fade at -1/60 per step, so after 30 steps both links sit at 0.5.
    EXPECT_EQ(activate(1, 1.0f), 1);
    EXPECT_EQ(s->links.entries[0].link->playbackLink, nullptr); // the designer side lets go at once
    EXPECT_EQ(g.nodes[1]->attachCount, 0);
    SwitcherPlaybackLink* f0 = CFPlaybackGraphNodeSwitcher::Fade(l0);
    EXPECT_EQ(f0->leaving, 1u);
    EXPECT_EQ(f0->fade.state, FADE_OUT);
    step(30);
    EXPECT_NEAR(f0->fade.Weight(), 0.5f, 1e-5f);
    PlaybackLinkEntry* l1 = s->links.entries[1].link->playbackLink;
    EXPECT_NEAR(CFPlaybackGraphNodeSwitcher::Fade(l1)->fade.Weight(), 0.5f, 1e-5f);
    // A quick change: link 1 fades out over 0.25 s; link 0 ends later and is not stretched.
    EXPECT_EQ(activate(2, 0.25f), 1);
    step(6);
    EXPECT_NEAR(f0->fade.Weight(), 0.4f, 1e-5f);
    EXPECT_NEAR(CFPlaybackGraphNodeSwitcher::Fade(l1)->fade.Weight(), 0.3f, 1e-5f);
    PlaybackLinkEntry* l2 = s->links.entries[2].link->playbackLink;
    EXPECT_NEAR(CFPlaybackGraphNodeSwitcher::Fade(l2)->fade.Weight(), 0.4f, 1e-5f);
    // The raw weights total 1.1, so UpdateWeights must normalise the published link weights to 1.
    sw->UpdateWeights();
    EXPECT_NEAR(l0->link->weight + l1->link->weight + l2->link->weight, 1.0f, 1e-6f);
    // Full: the fourth change drops link 1, the smallest.
    const uint32_t nodesBefore = pool.InUse();
    EXPECT_EQ(activate(3, 1.0f), 1);
    EXPECT_EQ(sw->ActiveLinkCount(), 3u);
    std::vector<PlaybackLinkEntry*> left;
    for (PlaybackLinkEntry* e = sw->FirstLink(); e; e = sw->NextLink(e))
        left.push_back(e);
    ASSERT_EQ(left.size(), 3u);
    EXPECT_EQ(left[0], l0);
    EXPECT_EQ(left[1], l2);
    EXPECT_EQ(pool.InUse(), nodesBefore); // one child released, one made
    // The outgoing link 2 fades out over 1 s; link 0 (0.4 left over 24 steps) is stretched to end with it.
    EXPECT_NEAR(CFPlaybackGraphNodeSwitcher::Fade(l2)->fade.rate, -0.4f / 60, 1e-6f);
    EXPECT_NEAR(f0->fade.rate, -0.4f / 60, 1e-6f);
    // Faded out links are dropped after the step that finished them.
    step(62);
    sw->PostEvaluate(&pool);
    EXPECT_EQ(sw->ActiveLinkCount(), 1u);
    EXPECT_EQ(sw->FirstLink(), s->links.entries[3].link->playbackLink);
    // Only the switcher's own playback node and link 3's child remain.
    EXPECT_EQ(pool.InUse(), 2u);
    ReleaseSubtree(s, &pool);
    DestroyPlaybackNode(s->playback, &pool);
    EXPECT_EQ(pool.InUse(), 0u);
}

TEST(AnimSwitcher, KindsChooseByParameterSequenceAndDraw)
{
    TestGraph g({"CFDesignerGraphNodeSwitcherParametric", "CFDesignerGraphNodeSwitcherSequencer",
                 "CFDesignerGraphNodeSwitcherRandom", "CFDesignerGraphNodeSwitcherRandomParametric"},
                {3, 3, 2, 3}, 3);
    AnimFrameLists lists;
    // Parametric: keys from 0, 0.3, 0.7 up to 1.
    auto* p = static_cast<CFDesignerGraphNodeSwitcherParametric*>(g.nodes[0]);
    SwitcherTestRunHook(p, DH_ATTACH_TO_GRAPH, SwitcherTestBytes().bytes, 3);
    SwitcherTestRunHook(p, DH_READ_NODE_FIELDS, SwitcherTestBytes().F32(108, 0.0f).F32(112, 1.0f).bytes, 3);
    const float starts[] = {0.0f, 0.3f, 0.7f};
    for (int32_t i = 0; i < 3; ++i)
        SwitcherTestRunHook(p, DH_READ_LINK_FIELDS, SwitcherTestBytes().F32(56, starts[i]).bytes, 3, i);
    struct Case
    {
        float parameter;
        int32_t child;
    };
    // A key starts its range inclusively (0.3 picks 1). A parameter below the first key takes 0,
    // and 1.0 at the top takes the last. 0.69 stays just under 0.7.
    for (const Case& k : {Case{0.3f, 1}, Case{1.0f, 2}, Case{-1.0f, 0}, Case{0.69f, 1}})
    {
        SwitcherTestRunHook(p, DH_READ_VALUES, SwitcherTestBytes().F32(116, k.parameter).bytes, 3);
        p->ValidateValues();
        p->ActivateBegin();
        EXPECT_EQ(p->ChosenIndex(), k.child) << k.parameter;
        EXPECT_TRUE(p->IsChildActive(k.child));
    }

    // Sequencer: the trigger or the current child's link name moves it on, wrapping at the end.
    auto* q = static_cast<CFDesignerGraphNodeSwitcherSequencer*>(g.nodes[1]);
    // Offset 108 holds the trigger name; the event lists are passed so the reader can register it.
    SwitcherTestRunHook(q, DH_READ_NODE_FIELDS, SwitcherTestBytes().Text(108, "Next").bytes, 3, -1, &lists);
    const char* names[] = {"a", "b", "c"};
    for (int32_t i = 0; i < 3; ++i)
        SwitcherTestRunHook(q, DH_READ_LINK_FIELDS, SwitcherTestBytes().Text(56, names[i]).bytes, 3, i);
    q->OnStarted();
    EXPECT_EQ(q->ChosenIndex(), 0);
    q->ActivateBegin();
    EXPECT_EQ(q->ChosenIndex(), 0); // nothing raised
    lists.Queue("a", 32);
    // The queued event matches the current child's link name "a", so the sequence moves from 0 to
    // 1.
    q->ActivateBegin();
    EXPECT_EQ(q->ChosenIndex(), 1);
    lists.eventQueue.clear();
    lists.Queue("Next", 32);
    q->ActivateBegin();
    EXPECT_EQ(q->ChosenIndex(), 2);
    // The "Next" event is still queued, so a second ActivateBegin advances again and wraps from
    // position 2 to 0.
    q->ActivateBegin();
    EXPECT_EQ(q->ChosenIndex(), 0); // position 2 with the trigger raised goes to 0
    lists.eventQueue.clear();

    // Random (50, 50) with no repeat never shows a child twice in a row.
    auto* r = static_cast<CFDesignerGraphNodeSwitcherRandom*>(g.nodes[2]);
    // Offset 172 is the no-repeat switch; 1 turns it on.
    SwitcherTestRunHook(r, DH_READ_VALUES, SwitcherTestBytes().U32(172, 1).bytes, 2);
    SwitcherTestRunHook(r, DH_READ_NODE_FIELDS, SwitcherTestBytes().Text(108, "Again").bytes, 2, -1, &lists);
    EXPECT_STREQ(r->triggerName, "Again");
    for (int32_t i = 0; i < 2; ++i)
        SwitcherTestRunHook(r, DH_READ_LINK_VALUES, SwitcherTestBytes().U32(56, 50).bytes, 2, i);
    qkSeedSharedRandom(12345);
    r->OnStarted();
    lists.Queue("Again", 32);
    // currentIndex is set to the last choice each time, so no-repeat has a child to exclude on
    // every draw.
    for (int i = 0; i < 50; ++i)
    {
        const int32_t before = r->ChosenIndex();
        r->currentIndex = before;
        r->ActivateBegin();
        EXPECT_NE(r->ChosenIndex(), before);
    }
    lists.eventQueue.clear();
    // (100, 0) with no repeat: the first counts 99, so r = 99 picks the second; below it the first.
    SwitcherTestRunHook(r, DH_READ_LINK_VALUES, SwitcherTestBytes().U32(56, 100).bytes, 2, 0);
    SwitcherTestRunHook(r, DH_READ_LINK_VALUES, SwitcherTestBytes().U32(56, 0).bytes, 2, 1);
    r->currentIndex = -1;
    qkSeedSharedRandom(SwitcherTestSeedFor(99));
    EXPECT_EQ(r->Draw(), 1);
    qkSeedSharedRandom(SwitcherTestSeedFor(98));
    EXPECT_EQ(r->Draw(), 0);
    // Without no repeat, 100 covers every draw.
    SwitcherTestRunHook(r, DH_READ_VALUES, SwitcherTestBytes().U32(172, 0).bytes, 2);
    qkSeedSharedRandom(SwitcherTestSeedFor(99));
    EXPECT_EQ(r->Draw(), 0);

    // RandomParametric: only links whose range holds the parameter are drawn.
    auto* rp = static_cast<CFDesignerGraphNodeSwitcherRandomParametric*>(g.nodes[3]);
    // The parameter 0.5 lies only in the second and third ranges, since the first ends at 0.4; so
    // with equal weights of 10 no draw may return 0.
    SwitcherTestRunHook(rp, DH_READ_VALUES, SwitcherTestBytes().U32(172, 0).F32(184, 0.5f).bytes, 3);
    EXPECT_EQ(rp->RandomValues().parameter, 0.5f);
    const float ranges[3][2] = {{0.0f, 0.4f}, {0.3f, 0.6f}, {0.5f, 1.0f}};
    for (int32_t i = 0; i < 3; ++i)
    {
        SwitcherTestRunHook(rp, DH_READ_LINK_FIELDS,
                            SwitcherTestBytes().F32(60, ranges[i][0]).F32(64, ranges[i][1]).bytes, 3, i);
        SwitcherTestRunHook(rp, DH_READ_LINK_VALUES, SwitcherTestBytes().U32(56, 10).bytes, 3, i);
    }
    qkSeedSharedRandom(777);
    for (int i = 0; i < 40; ++i)
        EXPECT_NE(rp->Draw(), 0);
    EXPECT_EQ(static_cast<DesignerRandomParametricLink*>(rp->links.entries[0].link)->inRange, 0u);
    EXPECT_EQ(static_cast<DesignerRandomParametricLink*>(rp->links.entries[2].link)->inRange, 1u);
}

TEST(AnimSwitcherReaders, SwitcherFieldsLandInValuesAndNode)
{
    TestGraph g({"CFDesignerGraphNodeSwitcher"}, {3}, 3);
    auto* s = static_cast<CFDesignerGraphNodeSwitcher*>(g.nodes[0]);
    EXPECT_EQ(s->currentIndex, -1);
    EXPECT_EQ(s->switchEnabled, 1u);
    EXPECT_EQ(s->snapshotsEnabled, 1u);
    // The expectations below show that offset 104 carries the child index and 92 the blend time.
    SwitcherTestRunHook(s, DH_READ_VALUES, SwitcherTestBytes().U32(104, 2).F32(92, 0.75f).bytes, 3);
    EXPECT_EQ(s->Values().childIndex, 2);
    EXPECT_EQ(s->Values().blendTime, 0.75f);
    auto fields = SwitcherTestBytes().U32(100, 0xABCD);
    // Single bytes at 96 and 97 set the two switches; the word at 100 is read whole into
    // recordWord.
    fields.bytes[96] = 0;
    fields.bytes[97] = 1;
    SwitcherTestRunHook(s, DH_READ_NODE_FIELDS, fields.bytes, 3);
    EXPECT_EQ(s->switchEnabled, 0u);
    EXPECT_EQ(s->snapshotsEnabled, 1u);
    EXPECT_EQ(s->recordWord, 0xABCDu);
    // Out of range values are clamped.
    s->Values().childIndex = 9;
    s->Values().blendTime = -2.0f;
    s->ValidateValues();
    EXPECT_EQ(s->Values().childIndex, 2);
    EXPECT_EQ(s->Values().blendTime, 0.0f);
    // With switching disabled a new index does not switch.
    s->Values().childIndex = 1;
    // Activate returns 0 before using the pool, so a null pool is enough while switching is
    // disabled.
    EXPECT_EQ(s->Activate(nullptr), 0);
}
