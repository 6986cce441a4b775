// The draw list: items, sort, stale items, the walker's layer callbacks, and the callback table.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/qkMemory.h"
#include "world/CFMode_World.h"
#include "world/SectorTestWorld.h"
#include "world/WorldDrawList.h"

namespace
{
class DrawWorld : public SectorWorld
{
  protected:
    void SetUp() override
    {
        SectorWorld::SetUp();
        world->renderCallbacks = qkAllocate(8 * 3 * sizeof(void*));
        world->renderCallbackCount = 8;
    }
    // A drawable node drawing variant 0 on the layer, at the depth, logging "<name>.render0".
    CFWorldNode* Drawn(const char* name, int8_t layer, float depth)
    {
        CFWorldNode* n = MakeNode(name, NODE_RENDER0, true);
        DrawRecord* r = n->GetDrawRecord(false);
        r->renderWord = uint8_t(layer);
        SetDrawRecordDepth(r, depth);
        Attach(n, name, BK_USER, PHASE_RENDER0);
        return n;
    }
    static std::vector<std::string>* sLog;
};
std::vector<std::string>* DrawWorld::sLog = nullptr;

// Notes, at each draw, whether the world names its node as the one last lit by the default list.
class LitProbe : public CFBehaviour
{
  public:
    explicit LitProbe(CFMode_World* w) : CFBehaviour(nullptr, BK_USER), world(w) { phaseFlags = PHASE_RENDER0; }
    void Render0(CFDisplayContext*) override { sawOwn.push_back(world->lastLitNode == node); }
    CFMode_World* world;
    std::vector<bool> sawOwn;
};
// Notes its name when drawn in the solid variant, as a prop's solid meshes are.
class SolidProbe : public ProbeBehaviour
{
  public:
    SolidProbe(std::vector<std::string>* log, std::vector<std::string>* drawn, const std::string& name)
        : ProbeBehaviour(log, name, BK_USER, PHASE_RENDER1), drawn(drawn)
    {
    }
    void Render1(CFDisplayContext*) override { drawn->push_back(name); }
    std::vector<std::string>* drawn;
};
} // namespace

TEST(DrawItems, SortIsStableByLayerThenKey)
{
    DrawItem items[6] = {
        {1.0f, 2, nullptr, 1}, {0.5f, 1, nullptr, 2}, {1.0f, 2, nullptr, 3},
        {-3.0f, 2, nullptr, 4}, {kDrawItemEmptyKey, kDrawItemEmptyLayer, nullptr, 5}, {0.5f, 1, nullptr, 6},
    };
    DrawItem scratch[6];
    SortDrawItems(items, scratch, 6);
    const uint32_t order[6] = {2, 6, 4, 1, 3, 5};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(items[i].flags, order[i]) << i;
}

TEST_F(DrawWorld, ItemsCarryStampLiveVariantAndViewport)
{
    CFWorldNode* n = Drawn("a", 5, 2.0f);
    n->FeatureFlags() |= NODE_RENDER1;
    SetDrawRecordSeeThrough(n->GetDrawRecord(false), false); // its solid variant is known not to blend
    world->visibilityFrame = 13;
    world->currentViewport = 2;
    world->AddNodeToDrawList(n, -1, 3);
    auto* list = static_cast<DrawList*>(world->drawList);
    ASSERT_EQ(list->count, 2);
    const DrawItem& a = list->items[0];
    EXPECT_EQ(a.Stamp(), 13u & 7u);
    EXPECT_TRUE(a.Live());
    EXPECT_EQ(a.Variant(), 0u);
    EXPECT_EQ(a.Viewport(), 2u);
    EXPECT_EQ(a.flags & 0xFF, 0xFFu);
    EXPECT_EQ((a.flags >> 8) & 0xFF, 3u);
    EXPECT_FLOAT_EQ(a.key, -2.0f) << "variant 0 is negated";
    EXPECT_FLOAT_EQ(list->items[1].key, 2.0f) << "a solid variant 1 as is";
    EXPECT_EQ(list->items[1].Variant(), 1u);
    EXPECT_EQ(n->GetDrawRecord(false)->drawListIndex[1], 1);
    // Entered again: rewritten in place.
    world->AddNodeToDrawList(n, -1, -1);
    EXPECT_EQ(list->count, 2);
}

TEST_F(DrawWorld, StaleItemsAreDroppedAndEmptyItemsHoldTheLargestKey)
{
    CFWorldNode* fresh = Drawn("fresh", 1, 1.0f);
    CFWorldNode* stale = Drawn("stale", 1, 1.0f);
    stale->FeatureFlags() |= NODE_VIEW_TESTED | NODE_IN_VIEW;
    world->visibilityFrame = 1;
    world->AddNodeToDrawList(stale, -1, -1);
    world->visibilityFrame = 2;
    world->AddNodeToDrawList(fresh, -1, -1);
    world->PrepareDrawList();
    auto* list = static_cast<DrawList*>(world->drawList);
    EXPECT_EQ(list->count, 2);
    EXPECT_EQ(list->items[0].node, nullptr);
    EXPECT_EQ(list->items[0].key, 3.4028235e38f);
    EXPECT_EQ(list->items[0].layer, 0x7FFFFFFF);
    EXPECT_EQ(stale->GetDrawRecord(false)->drawListIndex[0], kNoDrawItem);
    EXPECT_FALSE(stale->FeatureFlags() & NODE_IN_VIEW);
    EXPECT_EQ(fresh->GetDrawRecord(false)->drawListIndex[0], 1);
}

TEST_F(DrawWorld, CallbackIdsAndAFullTable)
{
    auto fn = [](CFMode_World*, void*) {};
    world->nextRenderCallbackId = 3;
    EXPECT_EQ(world->AddRenderCallback(0, fn, nullptr, 1, 40), 40u);
    EXPECT_EQ(world->nextRenderCallbackId, 41);
    EXPECT_EQ(world->AddRenderCallback(0, fn, nullptr, 1, 0), 41u);
    for (int i = 0; i < 6; ++i)
        EXPECT_NE(world->AddRenderCallback(0, fn, nullptr, 1, 0), 0u);
    EXPECT_EQ(world->AddRenderCallback(0, fn, nullptr, 1, 0), 0u) << "the ninth of eight";
    EXPECT_EQ(world->RemoveRenderCallback(40), 1);
    EXPECT_EQ(world->RemoveRenderCallback(40), 0);
    EXPECT_EQ(world->renderCallbackUsed, 7);
}

TEST_F(DrawWorld, AnAfterCallbackStaysBehindAPlainOneOfItsLayer)
{
    auto fn = [](CFMode_World*, void*) {};
    const uint32_t after = world->AddRenderCallback(5, fn, nullptr, RENDER_CALLBACK_AFTER, 0);
    const uint32_t plain = world->AddRenderCallback(5, fn, nullptr, RENDER_CALLBACK_BEFORE, 0);
    auto* cbs = static_cast<RenderCallbackRecord*>(world->renderCallbacks);
    EXPECT_EQ(cbs[0].id, plain);
    EXPECT_EQ(cbs[1].id, after);
}

TEST_F(DrawWorld, WalkerCallsLayerCallbacksBetweenLayers)
{
    std::vector<std::string> calls;
    sLog = &calls;
    struct Case
    {
        const char* what;
        int32_t layer;
        uint8_t flags;
        std::vector<int8_t> itemLayers;
        int32_t calls;
    };
    const Case cases[] = {
        {"before on 3, items on 1 and 7: runs at 7", 3, 0x1, {1, 7}, 1},
        {"exact layer with no items of it: never", 3, 0x5, {1, 7}, 0},
        {"before and after on a layer with items", 3, 0x3, {1, 3, 7}, 2},
        {"before and after, items of the layer last", 3, 0x3, {1, 3}, 2},
        {"after on a layer above every item", 9, 0x2, {1, 3}, 1},
        {"no items at all: before and after once each", 4, 0x3, {}, 2},
    };
    for (const Case& c : cases)
    {
        calls.clear();
        world->renderCallbackUsed = 0;
        if (world->drawList)
            static_cast<DrawList*>(world->drawList)->count = 0;
        world->AddRenderCallback(
            c.layer, [](CFMode_World*, void* user) { sLog->push_back(static_cast<const char*>(user)); },
            const_cast<char*>("cb"), c.flags, 0);
        ++world->visibilityFrame;
        int i = 0;
        for (int8_t layer : c.itemLayers)
            world->AddNodeToDrawList(Drawn(("n" + std::to_string(i++)).c_str(), layer, 1.0f), -1, -1);
        world->drawListNeedsSorting = 1;
        world->DrawListWalker();
        EXPECT_EQ(int32_t(calls.size()), c.calls) << c.what;
    }
    sLog = nullptr;
}

TEST_F(DrawWorld, DynamicVerticesAdvanceToA64ByteBoundary)
{
    ASSERT_TRUE(world->privatePools[1].InitWithStride(nullptr, 12, 100));
    uint32_t freeCount = 0;
    ASSERT_NE(world->ReserveDynamicVertices(&freeCount, 5), nullptr);
    EXPECT_EQ(freeCount, 100u);
    world->CommitDynamicVertices(5, 0); // 60 bytes, on to 64
    EXPECT_EQ(world->privatePools[1].Position() * 12 % 64, 0u);
    EXPECT_EQ(world->privatePools[1].Position(), 16u);
    EXPECT_EQ(world->privatePools[1].HighWater(), 16u);
}

// The walker's last lit node is the world's, so a prop drawing the node it just lit does not apply the
// list again.
TEST_F(DrawWorld, TheNodeTheWalkerLitIsTheWorldsLastLitNode)
{
    world->manageLights = 2;
    CFWorldNode* n = MakeNode("lamp", NODE_RENDER0 | 0x4000u, true); // 0x4000: lit through the default list
    DrawRecord* r = n->GetDrawRecord(false);
    r->renderWord = 1;
    SetDrawRecordDepth(r, 1.0f);
    LitProbe probe(world);
    probe.node = n;
    ASSERT_TRUE(n->Behaviours().AddBehaviour(&probe));
    ++world->visibilityFrame;
    world->AddNodeToDrawList(n, -1, -1);
    world->drawListNeedsSorting = 1;
    world->DrawListWalker();
    EXPECT_EQ(probe.sawOwn, std::vector<bool>{true});
    EXPECT_TRUE(world->worldFlags & WORLD_DEFAULT_LIGHTS_LAST);
    n->Behaviours().RemoveBehaviour(&probe);
}

TEST_F(DrawWorld, ASolidItemOfAHigherPriorityDrawsAfterNearerOnesOfALowerOne)
{
    // The ink of a text lies just before the face it stands on and writes no depth: drawn first, nearest
    // first, the face would cover it. Its priority puts it after the face; among inks, letters (2) come
    // after symbols (1) whatever their depths.
    struct Case
    {
        const char* what;
        int8_t facePriority, inkPriority, symbolPriority;
        std::vector<std::string> order;
    } cases[] = {
        {"one priority: nearest first", 0, 0, 0, {"ink", "symbol", "face"}},
        {"the text's priorities", 0, 2, 1, {"face", "symbol", "ink"}},
        {"a face raised above the text", 3, 2, 1, {"symbol", "ink", "face"}},
    };
    std::vector<std::string> drawn;
    for (const Case& c : cases)
    {
        drawn.clear();
        if (world->drawList)
            static_cast<DrawList*>(world->drawList)->count = 0;
        ++world->visibilityFrame;
        const struct
        {
            const char* name;
            float depth;
            int8_t priority;
        } nodes[] = {{"face", 100.0f, c.facePriority}, {"ink", 90.0f, c.inkPriority}, {"symbol", 95.0f, c.symbolPriority}};
        for (const auto& n : nodes)
        {
            CFWorldNode* node = MakeNode(n.name, NODE_RENDER1, true);
            DrawRecord* r = node->GetDrawRecord(false);
            SetDrawRecordDepth(r, n.depth);
            SetDrawRecordPriority(r, n.priority);
            SetDrawRecordSeeThrough(r, false); // face and ink are solid
            EXPECT_EQ(DrawRecordPriority(r), n.priority);
            EXPECT_EQ(r->renderWord & 0xFFFF00FFu, kDrawRecordRenderWord & 0xFFFF00FFu) << "the other layers stay";
            behaviours.push_back(std::make_unique<SolidProbe>(&log, &drawn, n.name));
            behaviours.back()->node = node;
            EXPECT_TRUE(node->Behaviours().AddBehaviour(behaviours.back().get()));
            world->AddNodeToDrawList(node, -1, -1);
        }
        world->drawListNeedsSorting = 1;
        world->DrawListWalker();
        EXPECT_EQ(drawn, c.order) << c.what;
    }
}

TEST_F(DrawWorld, SolidItemsDrawNearestFirstThenSeeThroughOnesFarthestFirstWithinEachPriority)
{
    // Solid items nearest first, so that depth testing rejects what they hide; see-through ones after
    // them, farthest first, so that each blends over what lies behind it; a node not yet known to be
    // solid among the see-through ones; a higher priority after all of a lower one. The order is the
    // same whichever order the nodes entered the list in.
    enum Kind
    {
        Solid,
        SeeThrough,
        Unknown
    };
    struct Node
    {
        const char* name;
        float depth;
        Kind kind;
        int8_t priority;
    };
    const Node nodes[] = {
        {"wall", 100.0f, Solid, 0},     {"box", 10.0f, Solid, 0},     {"banner", 80.0f, SeeThrough, 0},
        {"pane", 20.0f, SeeThrough, 0}, {"label", 5.0f, SeeThrough, 2}, {"plate", 60.0f, Solid, 2},
        {"floor", 40.0f, Solid, 0},     {"mist", 90.0f, SeeThrough, 2}, {"card", 85.0f, Unknown, 0},
    };
    const std::vector<std::string> expected = {"box",   "floor", "wall", "card", "banner",
                                               "pane",  "plate", "mist", "label"};
    for (bool reversed : {false, true})
    {
        std::vector<std::string> drawn;
        if (world->drawList)
            static_cast<DrawList*>(world->drawList)->count = 0;
        ++world->visibilityFrame;
        for (size_t i = 0; i < std::size(nodes); ++i)
        {
            const Node& n = nodes[reversed ? std::size(nodes) - 1 - i : i];
            CFWorldNode* node = MakeNode(n.name, NODE_RENDER1, true);
            DrawRecord* r = node->GetDrawRecord(false);
            SetDrawRecordDepth(r, n.depth);
            SetDrawRecordPriority(r, n.priority);
            if (n.kind != Unknown)
                SetDrawRecordSeeThrough(r, n.kind == SeeThrough);
            EXPECT_EQ(DrawRecordSeeThrough(r), n.kind != Solid) << n.name;
            behaviours.push_back(std::make_unique<SolidProbe>(&log, &drawn, n.name));
            behaviours.back()->node = node;
            EXPECT_TRUE(node->Behaviours().AddBehaviour(behaviours.back().get()));
            world->AddNodeToDrawList(node, -1, -1);
        }
        world->drawListNeedsSorting = 1;
        world->DrawListWalker();
        EXPECT_EQ(drawn, expected) << (reversed ? "entered in reverse" : "entered in order");
    }
}

TEST_F(DrawWorld, ASolidItemTurnedSeeThroughMovesBehindTheSolidOnesOnItsNextFrame)
{
    // A prop says that its picture blends after its item was made: the item seen again next frame is
    // refreshed in place and must take the new mark, not keep its old place among the solid ones.
    std::vector<std::string> drawn;
    CFWorldNode* nodes[2] = {};
    const char* names[2] = {"banner", "wall"};
    const float depths[2] = {80.0f, 100.0f};
    for (int i = 0; i < 2; ++i)
    {
        nodes[i] = MakeNode(names[i], NODE_RENDER1, true);
        SetDrawRecordDepth(nodes[i]->GetDrawRecord(false), depths[i]);
        SetDrawRecordSeeThrough(nodes[i]->GetDrawRecord(false), false);
        behaviours.push_back(std::make_unique<SolidProbe>(&log, &drawn, names[i]));
        behaviours.back()->node = nodes[i];
        EXPECT_TRUE(nodes[i]->Behaviours().AddBehaviour(behaviours.back().get()));
    }
    std::vector<std::vector<std::string>> frames;
    for (int frame = 0; frame < 2; ++frame)
    {
        drawn.clear();
        ++world->visibilityFrame;
        for (CFWorldNode* n : nodes)
            world->AddNodeToDrawList(n, -1, -1);
        world->drawListNeedsSorting = 1;
        world->DrawListWalker();
        frames.push_back(drawn);
        SetDrawRecordSeeThrough(nodes[0]->GetDrawRecord(false), true);
    }
    EXPECT_EQ(frames, (std::vector<std::vector<std::string>>{{"banner", "wall"}, {"wall", "banner"}}));
}

namespace
{
DrawBlendCounts g_counts = {0, 0};
DrawBlendCounts CountsSoFar()
{
    return g_counts;
}
// A solid variant that draws a picture, blended or not, or nothing while its model is not loaded.
class PictureProbe : public ProbeBehaviour
{
  public:
    PictureProbe(std::vector<std::string>* log, std::vector<std::string>* drawn, const std::string& name, int draws,
                 bool blends)
        : ProbeBehaviour(log, name, BK_USER, PHASE_RENDER1), drawn(drawn), draws(draws), blends(blends)
    {
    }
    void Render1(CFDisplayContext*) override
    {
        drawn->push_back(name);
        g_counts.draws += uint32_t(draws);
        g_counts.blended += blends ? uint32_t(draws) : 0u;
    }
    std::vector<std::string>* drawn;
    int draws;
    bool blends;
};
} // namespace

TEST_F(DrawWorld, TheWalkerLearnsWhichSolidItemsBlendFromTheBlendProbe)
{
    // First frame nothing is known and everything draws farthest first, as a picture must; from the
    // second the solid ones draw nearest first and the blended ones after them. A node that drew
    // nothing is not known yet.
    struct
    {
        const char* name;
        float depth;
        int draws;
        bool blends;
    } const pictures[] = {
        {"box", 10.0f, 2, false}, {"wall", 100.0f, 1, false}, {"banner", 80.0f, 1, true}, {"unloaded", 50.0f, 0, false}};
    std::vector<std::string> drawn;
    std::vector<CFWorldNode*> nodes;
    for (const auto& p : pictures)
    {
        nodes.push_back(MakeNode(p.name, NODE_RENDER1, true));
        SetDrawRecordDepth(nodes.back()->GetDrawRecord(false), p.depth);
        behaviours.push_back(std::make_unique<PictureProbe>(&log, &drawn, p.name, p.draws, p.blends));
        behaviours.back()->node = nodes.back();
        EXPECT_TRUE(nodes.back()->Behaviours().AddBehaviour(behaviours.back().get()));
    }
    SetDrawListBlendProbe(CountsSoFar);
    std::vector<std::vector<std::string>> frames;
    for (int frame = 0; frame < 2; ++frame)
    {
        drawn.clear();
        ++world->visibilityFrame;
        for (CFWorldNode* n : nodes)
            world->AddNodeToDrawList(n, -1, -1);
        world->drawListNeedsSorting = 1;
        world->DrawListWalker();
        frames.push_back(drawn);
    }
    SetDrawListBlendProbe(nullptr);
    EXPECT_EQ(frames, (std::vector<std::vector<std::string>>{{"wall", "banner", "unloaded", "box"},
                                                             {"box", "wall", "banner", "unloaded"}}));
    EXPECT_FALSE(DrawRecordBlendKnown(nodes[3]->GetDrawRecord(false)));
}
