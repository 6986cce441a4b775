// Off-screen views: a view drawn with its own visibility while the main view's draw list, possibly in
// the middle of its walk, keeps its items and its nodes' bookkeeping.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "world/Frustum.h"
#include "world/SectorTestWorld.h"
#include "world/Transform.h"
#include "world/WorldDrawList.h"

namespace
{
// Logs "<name>.render0"; its PrepareRender runs the hook (a camera plane draws its view there).
class OffscreenProbe : public CFBehaviour
{
  public:
    OffscreenProbe(std::vector<std::string>* logIn, std::string nameIn, uint16_t phase,
                   uint8_t kindIn = BK_USER)
        : CFBehaviour(nullptr, kindIn), log(logIn), name(std::move(nameIn))
    {
        phaseFlags = phase;
    }
    void Render0(CFDisplayContext*) override { log->push_back(name + ".render0"); }
    void Render3(CFDisplayContext*) override { log->push_back(name + ".render3"); }
    void PrepareRender() override
    {
        if (onPrepare)
            onPrepare();
    }
    std::vector<std::string>* log;
    std::string name;
    std::function<void()> onPrepare;
};

// A view from the origin along +z (identity) or -z (turned half round about y).
Frustum OffscreenFrustumAlong(float zSign)
{
    Matrix44 r = qmIdentityMatrix;
    r.m[0][0] = zSign;
    r.m[2][2] = zSign;
    Frustum f;
    f.SetFromAngles(r, Vec4{0, 0, 0, 1}, 10000.0f, 0.7071068f, 0.7071068f, 0.7071068f, 0.7071068f);
    return f;
}

class OffscreenWorld : public SectorWorld
{
  protected:
    void SetUp() override
    {
        SectorWorld::SetUp();
        sector = SectorAt(1);
        sector->flags |= SECTOR_RECORD_0x10;
        world->loadState = 4;
        world->worldFlags |= WORLD_OFFSCREEN_VIEWS;
        world->visibilityFrame = 3;
    }
    void TearDown() override
    {
        for (CFWorldNode* n : made)
            if (Transform*& t = n->CommittedTransform())
            {
                t->Release(0);
                t = nullptr;
            }
        // The nodes outlive their probes until the world goes: take the probes off first.
        for (auto& p : probes)
            p->node->Behaviours().RemoveBehaviour(p.get());
        probes.clear();
        SectorWorld::TearDown();
    }
    // A view-tested node drawing variant 0 at z with radius 1, linked into the sector; its probes are of
    // the kinds given (one each), the first drawing variant 0 and, with NODE_RENDER3, variant 3.
    CFWorldNode* DrawnAt(const char* name, float z, uint32_t extraFeatures = 0,
                         std::initializer_list<uint8_t> kinds = {BK_USER})
    {
        CFWorldNode* n = MakeNode(name, NODE_RENDER0 | NODE_VIEW_TESTED | extraFeatures, true);
        auto* t = new Transform();
        t->SetPosition({0, 0, z, 1});
        n->CommittedTransform() = t;
        n->data->radius[n->slot] = 1.0f;
        n->data->box[n->slot] = {{-1, -1, -1, 1}, {1, 1, 1, 1}};
        uint16_t phase = PHASE_RENDER0;
        if (extraFeatures & NODE_PREPARE_RENDER)
            phase |= PHASE_PREPARE_RENDER;
        if (extraFeatures & NODE_RENDER3)
            phase |= PHASE_RENDER3;
        for (uint8_t kind : kinds)
        {
            probes.push_back(std::make_unique<OffscreenProbe>(&log, name, phase, kind));
            probes.back()->node = n;
            EXPECT_TRUE(n->Behaviours().AddBehaviour(probes.back().get()));
            phase = 0; // a second behaviour of the node draws nothing
        }
        n->LinkAsSibling(sector, nullptr);
        made.push_back(n);
        return n;
    }
    // The main view's visibility: the nodes entered as the main view found them.
    void EnterMain(std::initializer_list<CFWorldNode*> nodes)
    {
        for (CFWorldNode* n : nodes)
        {
            n->FeatureFlags() |= NODE_IN_VIEW;
            world->AddNodeToDrawList(n, -1, -1);
        }
        world->drawListNeedsSorting = 1;
    }
    // Opens a request (of the kinds given, if any), draws the view along zSign, ends it.
    void DrawView(float zSign, const std::vector<uint8_t>& kinds = {})
    {
        OffscreenSceneRequest request;
        request.kinds = kinds.empty() ? nullptr : kinds.data();
        request.kindCount = int32_t(kinds.size());
        ASSERT_TRUE(world->BeginOffscreenSceneRender(&request, 3, 1));
        world->RenderOffscreenViews(OffscreenFrustumAlong(zSign));
        world->EndOffscreenSceneRender(&request);
    }
    static uint16_t IndexOf(CFWorldNode* n) { return n->GetDrawRecord(false)->drawListIndex[0]; }

    Sector* sector = nullptr;
    std::vector<CFWorldNode*> made;
    std::vector<std::unique_ptr<OffscreenProbe>> probes;
};
} // namespace

TEST_F(OffscreenWorld, AViewDrawsWhatItsFrustumHoldsAndLeavesTheMainListAsItWas)
{
    CFWorldNode* front = DrawnAt("front", 100.0f);
    CFWorldNode* back = DrawnAt("back", -100.0f);
    EnterMain({front});
    auto* main = static_cast<DrawList*>(world->drawList);
    ASSERT_EQ(main->count, 1);
    const uint32_t frontFeatures = front->FeatureFlags();

    struct Case
    {
        float zSign;
        std::vector<std::string> drawn;
    };
    const Case cases[] = {
        {-1.0f, {"back.render0"}}, // the main view's node is behind this view
        {1.0f, {"front.render0"}}, // the same node, found again by this view's own test
    };
    for (const Case& c : cases)
    {
        TakeLog();
        DrawView(c.zSign);
        EXPECT_EQ(TakeLog(), c.drawn) << c.zSign;
        // The main list and its node's bookkeeping, untouched.
        EXPECT_EQ(world->drawList, main);
        ASSERT_EQ(main->count, 1) << c.zSign;
        EXPECT_EQ(main->items[0].node, front) << c.zSign;
        EXPECT_EQ(IndexOf(front), 0) << c.zSign;
        EXPECT_EQ(front->FeatureFlags(), frontFeatures) << c.zSign;
        // The view's node is in no list and not in view; nothing of the view is kept.
        EXPECT_EQ(IndexOf(back), kNoDrawItem) << c.zSign;
        EXPECT_FALSE(back->FeatureFlags() & NODE_IN_VIEW) << c.zSign;
        EXPECT_EQ(static_cast<DrawList*>(world->offscreenDrawList)->count, 0) << c.zSign;
    }
    // The main view still draws its own node only.
    TakeLog();
    world->DrawListWalker();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"front.render0"}));
}

// A camera plane draws its view from PrepareRender, inside the main list's preparation: the main walk
// goes on over its own items, and a node later in the main list is still prepared by it.
TEST_F(OffscreenWorld, AViewDrawnFromInsideTheMainWalkLeavesTheWalkWhole)
{
    CFWorldNode* plane = DrawnAt("plane", 50.0f, NODE_PREPARE_RENDER);
    CFWorldNode* front = DrawnAt("front", 100.0f);
    CFWorldNode* later = DrawnAt("later", 200.0f, NODE_PREPARE_RENDER);
    DrawnAt("back", -100.0f, NODE_PREPARE_RENDER); // prepared by the view itself
    int laterPrepared = 0;
    probes[2]->onPrepare = [&] { ++laterPrepared; };
    int views = 0;
    probes[0]->onPrepare = [&]
    {
        ++views;
        log.push_back("view");
        DrawView(-1.0f);
        log.push_back("main");
    };
    EnterMain({plane, front, later});
    world->DrawListWalker();
    EXPECT_EQ(views, 1);
    EXPECT_EQ(laterPrepared, 1) << "the main walk prepares its later node itself";
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"view", "back.render0", "main", "plane.render0",
                                                   "front.render0", "later.render0"}));
    for (CFWorldNode* n : {plane, front, later})
        EXPECT_TRUE(n->FeatureFlags() & NODE_IN_VIEW);
}

// A view of listed kinds draws only the nodes those kinds' lists name, each once, and in render variants
// 0 to 2: an environment map's faces draw the trigger, effect, sky-box and prop nodes.
TEST_F(OffscreenWorld, AKindListedViewDrawsTheListedNodesInTheirFirstThreeVariants)
{
    DrawnAt("prop", 100.0f, NODE_RENDER3, {BK_PROP});
    DrawnAt("twice", 120.0f, 0, {BK_PROP, BK_PROP});  // two behaviours in the list: drawn once
    DrawnAt("sky", 140.0f, 0, {BK_USER, BK_SKY_BOX}); // listed through a later behaviour
    DrawnAt("user", 160.0f);                          // in no listed kind
    DrawnAt("behind", -100.0f, 0, {BK_PROP});         // outside the frustum
    struct Case
    {
        const char* what;
        std::vector<uint8_t> kinds;
        std::vector<std::string> drawn; // sorted
    };
    const Case cases[] = {
        {"the listed kinds",
         {BK_TRIGGER, BK_EFFECT, BK_SKY_BOX, BK_PROP},
         {"prop.render0", "sky.render0", "twice.render0"}},
        {"props only", {BK_PROP}, {"prop.render0", "twice.render0"}},
        {"every node of the sector",
         {},
         {"prop.render0", "prop.render3", "sky.render0", "twice.render0", "user.render0"}},
    };
    for (const Case& c : cases)
    {
        TakeLog();
        DrawView(1.0f, c.kinds);
        std::vector<std::string> drawn = TakeLog();
        std::sort(drawn.begin(), drawn.end());
        EXPECT_EQ(drawn, c.drawn) << c.what;
        EXPECT_EQ(made[0]->GetDrawRecord(false)->drawListIndex[3], kNoDrawItem) << c.what;
        EXPECT_EQ(static_cast<DrawList*>(world->offscreenDrawList)->count, 0) << c.what;
    }
}
