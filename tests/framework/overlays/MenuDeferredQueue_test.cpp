// The deferred overlay queue on recorded overlays: when a change is applied and when the overlay shows
// again, repeated and unchanged texts, hidden results, time 0, textures, and cancelling every queued
// change of a released subtree.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/overlays/MenuDeferredQueue.h"
#include "world/BehaviourKinds.h"
#include "world/CFBehaviour.h"
#include "world/CFWorldNode.h"
#include "world/WorldNodePools.h"
#include "app/ConfigStore.h"
#include "world/CFMode_World.h"
#include "world/Sector.h"

namespace
{
// An overlay whose alpha animation the test finishes by hand.
struct Recorded
{
    // A nonzero key makes an overlay behaviour and 0 a plain user behaviour, as in the
    // constructor.
    uint32_t key = 0;
    // Changes only when an alpha request takes no time.
    float alpha = 127;
    // True while a timed alpha change runs; Finish clears it.
    bool animating = false;
    const void* table = nullptr;
    uint32_t id = 0;
    std::string text;
    void* texture = nullptr;
    // The ops calls in order; Calls takes them and leaves this empty.
    std::vector<std::string> calls;
};

class RecordedOverlay : public CFBehaviour
{
  public:
    explicit RecordedOverlay(uint32_t key) : CFBehaviour(nullptr, key ? BK_OVERLAY : BK_USER) { rec.key = key; }
    Recorded rec;
};

Recorded& R(CFBehaviour* b)
{
    return static_cast<RecordedOverlay*>(b)->rec;
}

// The queue's view of an overlay (key match, alpha set, still animating, same text, text set,
// texture set), each recorded on the overlay instead of drawn.
const DeferredOverlayOps kRecordedOps = {
    [](CFBehaviour* o, uint32_t key) { return R(o).key == key; },
    [](CFBehaviour* o, uint8_t alpha, float time, int32_t) {
        // Every alpha request is logged, timed or not.
        R(o).calls.push_back("alpha " + std::to_string(alpha));
        R(o).animating = time > 0.0f;
        if (!R(o).animating)
            R(o).alpha = alpha;
    },
    [](CFBehaviour* o) { return R(o).animating; },
    [](CFBehaviour* o, const void* table, uint32_t id) { return R(o).table == table && R(o).id == id; },
    [](CFBehaviour* o, const void* table, uint32_t id, const char* name) {
        R(o).table = table;
        R(o).id = id;
        // A null name with a table and a nonzero id reads as "id N"; a missing table or id 0 gives
        // an empty text.
        R(o).text = name ? name : (table && id) ? "id " + std::to_string(id) : "";
        R(o).calls.push_back("text " + R(o).text);
    },
    [](CFBehaviour* o, void* handle, void* resource) {
        // The handle wins over the resource.
        R(o).texture = handle ? handle : resource;
        R(o).calls.push_back("texture");
    },
};

const int kTable = 0;
// Any non-null address serves as the string table, since only its identity is compared.
const void* const kStrings = &kTable;

class DeferredQueue : public ::testing::Test
{
  protected:
    void SetUp() override { SetDeferredOverlayOps(&kRecordedOps); }
    void TearDown() override { SetDeferredOverlayOps(nullptr); }
    // Finishes the running alpha animation, as the overlay's clock would.
    static void Finish(RecordedOverlay& o) { o.rec.animating = false; }
    static std::vector<std::string> Calls(RecordedOverlay& o)
    {
        std::vector<std::string> out;
        out.swap(o.rec.calls);
        return out;
    }
    // gtest builds the fixture anew for each test, so every test starts with an empty queue.
    MenuDeferredQueue queue{8, 10, 10, 10};
};
} // namespace

TEST_F(DeferredQueue, AppliedWhenTheFadeOutEndsAndShownTheFrameAfter)
{
    RecordedOverlay o(kOverlayKeyString);
    // Text 7 with a 0.5 s fade back to 127: the fade out is asked for at once.
    queue.SetText(&o, kStrings, 7, 0.5f, 1, false, 127);
    EXPECT_EQ(Calls(o), (std::vector<std::string>{"alpha 0"}));
    queue.Update();
    queue.Update();
    EXPECT_TRUE(Calls(o).empty()); // still fading out
    Finish(o);
    queue.Update();
    EXPECT_EQ(Calls(o), (std::vector<std::string>{"text id 7"})); // swapped in the frame the fade ends
    queue.Update();
    EXPECT_EQ(Calls(o), (std::vector<std::string>{"alpha 127"})); // and fades in the frame after
    // Both queues are empty once the fade in has been asked for.
    EXPECT_TRUE(queue.fades.Empty());
    EXPECT_TRUE(queue.texts.Empty());
}

TEST_F(DeferredQueue, TwoTextsBeforeTheFadeEndsKeepTheSecondAndFadeOnceMore)
{
    RecordedOverlay o(kOverlayKeyString);
    queue.SetText(&o, kStrings, 7, 0.5f, 1, false, 127);
    queue.Update();
    // A second text while the first is still waiting replaces it and starts one more fade out, so
    // the queue still holds one of each.
    queue.SetText(&o, kStrings, 8, 0.5f, 1, false, 127);
    EXPECT_EQ(queue.texts.Count(), 1u);
    EXPECT_EQ(queue.fades.Count(), 1u);
    EXPECT_EQ(Calls(o), (std::vector<std::string>{"alpha 0", "alpha 0"}));
    Finish(o);
    queue.Update();
    queue.Update();
    EXPECT_EQ(Calls(o), (std::vector<std::string>{"text id 8", "alpha 127"}));
}

TEST_F(DeferredQueue, TheSameTextWithNoFadePendingDoesNothingUnlessForced)
{
    RecordedOverlay o(kOverlayKeyString);
    // The overlay already shows table kStrings with id 7.
    o.rec.table = kStrings;
    o.rec.id = 7;
    queue.SetText(&o, kStrings, 7, 0.5f, 1, false, 127);
    // A null overlay is ignored as well.
    queue.SetText(nullptr, kStrings, 7, 0.5f, 1, false, 127);
    EXPECT_TRUE(Calls(o).empty());
    EXPECT_TRUE(queue.fades.Empty());
    // Forced, the same text still queues a fade and a swap.
    queue.SetText(&o, kStrings, 7, 0.5f, 1, true, 127);
    EXPECT_EQ(queue.fades.Count(), 1u);
    EXPECT_EQ(queue.texts.Count(), 1u);
}

TEST_F(DeferredQueue, NoTableOrIdLeavesTheOverlayHidden)
{
    struct Case
    {
        const void* table;
        uint32_t id;
    };
    for (const Case& c : {Case{nullptr, 7}, Case{kStrings, 0}})
    {
        RecordedOverlay o(kOverlayKeyString);
        queue.SetText(&o, c.table, c.id, 0.25f, 1, false, 127);
        Finish(o);
        for (int i = 0; i < 4; ++i)
            queue.Update();
        // The text is applied as empty and no fade back in follows, so the overlay stays hidden.
        EXPECT_EQ(Calls(o), (std::vector<std::string>{"alpha 0", "text "}));
        EXPECT_TRUE(queue.fades.Empty());
    }
}

TEST_F(DeferredQueue, TimeZeroAppliesOnTheNextUpdateAndShowsOnTheOneAfter)
{
    RecordedOverlay o(kOverlayKeyString);
    // Zero time still takes two updates: the swap on the first and alpha 100 on the second.
    queue.SetText(&o, kStrings, 9, 0.0f, 1, false, 100);
    EXPECT_EQ(Calls(o), (std::vector<std::string>{"alpha 0"}));
    queue.Update();
    EXPECT_EQ(Calls(o), (std::vector<std::string>{"text id 9"}));
    queue.Update();
    EXPECT_EQ(Calls(o), (std::vector<std::string>{"alpha 100"}));
}

TEST_F(DeferredQueue, TextureChangesWaitForTheFadeToo)
{
    RecordedOverlay o(kOverlayKeyTexture);
    int texture = 0;
    queue.SetTexture(&o, &texture, nullptr, 0.5f, 1, 127);
    queue.Update();
    EXPECT_EQ(o.rec.texture, nullptr);
    Finish(o);
    queue.Update();
    EXPECT_EQ(o.rec.texture, &texture);
    // AddFade on a null overlay returns 0.
    EXPECT_EQ(queue.AddFade(nullptr, 1.0f, 0, false, 127), 0);
}

// A released component cancels the changes of every overlay below it, not only the first: none is
// left to be applied to an overlay that has been freed.
TEST_F(DeferredQueue, CancelWithDescendantsRemovesEveryMatch)
{
    // The config store and node pools exist only for this test's node tree.
    ConfigStore::Create();
    WorldNodePoolsInit(8, 8, 0, 1, 0);
    {
        CFMode_World world;
        auto* sector = new Sector("s", nullptr, &world);
        WorldAppendSector(&world, sector);
        auto makeNode = [&](CFWorldNode* parent) {
            CFWorldNode* n = CFWorldNode::Create(false);
            if (parent)
                n->LinkAsChild(sector, parent);
            else
                n->LinkAsSibling(sector, nullptr);
            return n;
        };
        // The component has key 0, so it is not an overlay; outside is not linked to it.
        RecordedOverlay component(0), text1(kOverlayKeyString), text2(kOverlayKeyString),
            picture(kOverlayKeyTexture), outside(kOverlayKeyString);
        // The component is over text1 and over a group holding text2 and picture, so the overlays
        // reach two levels down; outside is a separate root.
        component.node = makeNode(nullptr);
        text1.node = makeNode(component.node);
        CFWorldNode* group = makeNode(component.node);
        text2.node = makeNode(group);
        picture.node = makeNode(group);
        outside.node = makeNode(nullptr);
        int texture = 0;
        queue.SetText(&text1, kStrings, 1, 0.5f, 0, false, 127);
        queue.SetText(&text2, kStrings, 2, 0.5f, 0, false, 127);
        queue.SetTexture(&picture, &texture, nullptr, 0.5f, 0, 127);
        queue.SetText(&outside, kStrings, 3, 0.5f, 0, false, 127);
        // A null target cancels nothing.
        queue.Cancel(nullptr, true);
        queue.Cancel(&component, false); // not an overlay: only with descendants
        // All four fades remain.
        EXPECT_EQ(queue.fades.Count(), 4u);
        // With descendants, text1, text2 and picture lose their text, texture and fade entries,
        // including those two levels down.
        queue.Cancel(&component, true);
        ASSERT_EQ(queue.texts.Count(), 1u);
        EXPECT_EQ(queue.texts[0].overlay, &outside);
        EXPECT_TRUE(queue.textures.Empty());
        ASSERT_EQ(queue.fades.Count(), 1u);
        EXPECT_EQ(queue.fades[0].overlay, &outside);
        // Without descendants, an overlay cancels its own entries.
        queue.Cancel(&outside, false);
        EXPECT_TRUE(queue.fades.Empty());
        EXPECT_TRUE(queue.texts.Empty());
    }
    // The pools shut down only after the scope has destroyed the world and the overlays.
    WorldNodePoolsShutdown();
    ConfigStore::Destroy();
}
