// View culling: the node's own verdict, the sphere and box against the view, room-only nodes, the
// model instance's per-view gates, render arrays and the counted vertex-buffer lock.
#include <gtest/gtest.h>

#include <cmath>

#include "app/contexts/CFCamera.h"
#include "world/Frustum.h"
#include "world/SectorTestWorld.h"
#include "world/Transform.h"
#include "world/VertexBufferLock.h"
#include "world/ViewCulling.h"
#include "world/WorldDrawList.h"

namespace
{
class VerdictBehaviour : public CFBehaviour
{
  public:
    explicit VerdictBehaviour(int32_t v) : CFBehaviour(nullptr, BK_USER), verdict(v)
    {
        phaseFlags = PHASE_TEST_VISIBILITY;
    }
    int32_t TestVisibility(const CFView*, const CFView*, const ViewportRecord*) override
    {
        ++asked;
        return verdict;
    }
    int32_t verdict;
    int32_t asked = 0;
};

class CullWorld : public SectorWorld
{
  protected:
    void SetUp() override
    {
        SectorWorld::SetUp();
        camera.SetNearFar(1.0f, 10000.0f);
        ASSERT_TRUE(BuildViewTestContext(&view, &camera, 0));
        world->visibilityFrame = 1;
    }
    void TearDown() override
    {
        for (CFWorldNode* n : made)
            if (Transform*& t = n->CommittedTransform())
            {
                t->Release(0);
                t = nullptr;
            }
        verdicts.clear();
        SectorWorld::TearDown();
    }
    // A view-tested drawable node at z with radius 1.
    CFWorldNode* At(float z, uint32_t extraFeatures = 0, uint32_t extraState = 0)
    {
        CFWorldNode* n = MakeNode("n", NODE_RENDER0 | NODE_VIEW_TESTED | extraFeatures, true,
                                  NODE_STATE_ENABLED | NODE_STATE_VISIBLE | extraState);
        auto* t = new Transform();
        t->SetPosition({0, 0, z, 1});
        n->CommittedTransform() = t;
        n->data->radius[n->slot] = 1.0f;
        n->data->box[n->slot] = {{-1, -1, -1, 1}, {1, 1, 1, 1}};
        made.push_back(n);
        return n;
    }
    VerdictBehaviour* Verdict(CFWorldNode* n, int32_t v)
    {
        verdicts.push_back(std::make_unique<VerdictBehaviour>(v));
        verdicts.back()->node = n;
        EXPECT_TRUE(n->Behaviours().AddBehaviour(verdicts.back().get()));
        return verdicts.back().get();
    }
    CFCamera camera;
    ViewTestContext view;
    std::vector<CFWorldNode*> made;
    std::vector<std::unique_ptr<VerdictBehaviour>> verdicts;
};
} // namespace

TEST_F(CullWorld, SphereBeforeTheCameraIsInViewAndJoinsTheDrawList)
{
    CFWorldNode* front = At(100.0f);
    CFWorldNode* behind = At(-100.0f);
    EXPECT_TRUE(NodePrepareForView(world, front, view));
    EXPECT_TRUE(front->FeatureFlags() & NODE_IN_VIEW);
    EXPECT_EQ(front->GetDrawRecord(false)->cullResult, 1);
    EXPECT_EQ(front->GetDrawRecord(false)->viewMask & 1, 1);
    EXPECT_EQ(front->GetDrawRecord(false)->drawListIndex[0], 0);
    EXPECT_FALSE(NodePrepareForView(world, behind, view));
    EXPECT_FALSE(behind->FeatureFlags() & NODE_IN_VIEW);
    EXPECT_EQ(behind->GetDrawRecord(false)->cullResult, 0);
    EXPECT_FLOAT_EQ(DrawRecordDepth(front->GetDrawRecord(false)), 99.0f) << "how far ahead of the near plane";
}

TEST_F(CullWorld, TheDepthANodeIsDrawnByIsMeasuredAlongTheView)
{
    // Cards facing the camera: one off to the side is nearer by its distance along the view, though
    // farther from the eye, and must draw behind one straight ahead that is farther along the view.
    struct Case
    {
        const char* what;
        float x, z;
        float depth;
    } cases[] = {
        {"straight ahead", 0.0f, 50.0f, 49.0f},
        {"off to the side", 25.0f, 45.0f, 44.0f},
        {"far off", 0.0f, 900.0f, 899.0f},
    };
    for (const Case& c : cases)
    {
        CFWorldNode* n = At(c.z);
        n->CommittedTransform()->SetPosition({c.x, 0, c.z, 1});
        ASSERT_TRUE(NodePrepareForView(world, n, view)) << c.what;
        EXPECT_NEAR(DrawRecordDepth(n->GetDrawRecord(false)), c.depth, 1e-3f) << c.what;
    }
    // Without a camera's matrix the depth is the squared distance from the eye.
    Frustum frustum;
    frustum.SetFromCamera(nullptr); // at the origin, looking along +z
    ViewTestContext fromFrustum;
    BuildViewTestContextFromFrustum(&fromFrustum, frustum, 1);
    CFWorldNode* n = At(30.0f);
    n->CommittedTransform()->SetPosition({20, 0, 30, 1});
    ASSERT_TRUE(NodePrepareForView(world, n, fromFrustum));
    EXPECT_NEAR(DrawRecordDepth(n->GetDrawRecord(false)), 1300.0f, 1e-2f);
}

TEST_F(CullWorld, OwnVerdictDecidesWithoutTheSphere)
{
    struct Case
    {
        int32_t verdict;
        float z;
        bool drawn;
        uint8_t result;
    };
    const Case cases[] = {
        {3, 100.0f, false, 0},  // culled though before the camera
        {1, -100.0f, true, 1},  // drawn though behind it
        {2, -100.0f, true, 2},
        {0, -100.0f, false, 0}, // no verdict: the sphere decides
    };
    for (const Case& c : cases)
    {
        CFWorldNode* n = At(c.z, NODE_TEST_VISIBILITY);
        Verdict(n, c.verdict);
        EXPECT_EQ(NodeTestInView(world, n, view), c.drawn) << c.verdict;
        EXPECT_EQ(n->GetDrawRecord(false)->cullResult, c.result) << c.verdict;
    }
}

TEST_F(CullWorld, RoomOnlyNodeOutsideTheRoomIsNeitherTestedNorDrawn)
{
    CFWorldNode* n = At(100.0f, NODE_TEST_VISIBILITY | NODE_IN_VIEW, 0x2000000);
    VerdictBehaviour* v = Verdict(n, 1);
    ProbeBehaviour room(&log, "room", BK_ROOM, 0);
    n->Region() = &room;
    world->currentRoom = nullptr;
    EXPECT_FALSE(NodePrepareForView(world, n, view));
    EXPECT_EQ(v->asked, 0);
    EXPECT_FALSE(n->FeatureFlags() & NODE_IN_VIEW);
    world->currentRoom = &room;
    EXPECT_TRUE(NodePrepareForView(world, n, view));
    EXPECT_EQ(v->asked, 1);
    n->Region() = nullptr;
}

// Without a camera there is no view: nodes that are view-tested stay out, while a node that is never
// view-tested (a screen overlay) keeps its in-view bit and is drawn.
TEST_F(CullWorld, WithoutAViewOnlyNodesNeverViewTestedAreDrawn)
{
    ViewTestContext none;
    none.noView = true;
    CFWorldNode* tested = At(100.0f);
    EXPECT_FALSE(NodePrepareForView(world, tested, none));
    EXPECT_FALSE(tested->FeatureFlags() & NODE_IN_VIEW);
    CFWorldNode* screen = MakeNode("screen", NODE_RENDER0 | NODE_IN_VIEW, true);
    EXPECT_TRUE(NodePrepareForView(world, screen, none));
    EXPECT_NE(screen->GetDrawRecord(false)->drawListIndex[0], 0xFFFF);
}

// The preparation's answers are the node test's, plane by plane, also for spheres that touch a plane or
// lie a rounding step to either side of it: one node swept across the slanted side plane of a 90-degree
// view and across the far plane, at radius 0 and 1.
TEST_F(CullWorld, PreparationAnswersAsTheTestAcrossThePlanes)
{
    Frustum f;
    f.SetFromCamera(nullptr); // at the origin, looking along +z
    ViewTestContext box;
    BuildViewTestContextFromFrustum(&box, f, 1);
    CFWorldNode* n = At(0.0f);
    Transform* t = n->CommittedTransform();
    int checked = 0, outside = 0, inside = 0;
    for (float radius : {0.0f, 1.0f})
        for (int step = -40; step <= 40; ++step)
        {
            const float z = 37.3f + 0.25f * float(step);
            const Vec4 places[] = {
                {-z - radius + std::ldexp(float(step), -18), 0.3f, z, 1.0f},         // the left plane
                {0.5f, 0.7f, 50000.0f + radius + std::ldexp(float(step), -8), 1.0f}, // the far plane
            };
            for (const Vec4& p : places)
            {
                t->SetPosition(p);
                n->data->radius[n->slot] = radius;
                const bool tested = NodeTestInView(world, n, box);
                const uint8_t result = n->GetDrawRecord(false)->cullResult;
                EXPECT_EQ(NodePrepareForView(world, n, box), tested) << p.x << " " << p.z << " r " << radius;
                EXPECT_EQ(n->GetDrawRecord(false)->cullResult, result)
                    << p.x << " " << p.z << " r " << radius;
                EXPECT_EQ((n->FeatureFlags() & NODE_IN_VIEW) != 0, tested);
                ++checked;
                outside += result == VOLUME_OUTSIDE;
                inside += result == VOLUME_INSIDE;
            }
        }
    EXPECT_GT(outside, 10) << "the sweep crosses the planes";
    EXPECT_GT(inside, 10);
    EXPECT_EQ(checked, 2 * 81 * 2);
}

// The view's planes are read side by side only while they are the volume's: planes put into the volume
// after the view was built decide.
TEST_F(CullWorld, PlanesChangedAfterTheViewWasBuiltDecide)
{
    CFWorldNode* front = At(100.0f);
    ASSERT_TRUE(NodePrepareForView(world, front, view));
    Vec4 turned[6];
    for (int i = 0; i < 6; ++i)
    {
        const Vec4& p = view.volume.planes[view.range.first + i];
        turned[i] = {-p.x, -p.y, -p.z, -p.w};
    }
    view.volume.Clear();
    view.volume.AddPlanes(&view.range, turned, 6, false, nullptr, 0.0f);
    ASSERT_EQ(view.range.planes, 6);
    EXPECT_FALSE(NodePrepareForView(world, front, view));
    EXPECT_EQ(front->GetDrawRecord(false)->cullResult, 0);
    EXPECT_FALSE(front->FeatureFlags() & NODE_IN_VIEW);
}

// A node prepared frame after frame keeps its one item, refreshed in place, as the draw list's own add
// leaves it: the same item for a twin node entered through the add.
TEST_F(CullWorld, ItemRefreshedFrameAfterFrameIsTheAddsItem)
{
    CFWorldNode* viewed = At(100.0f);
    CFWorldNode* twin = At(100.0f);
    for (CFWorldNode* n : {viewed, twin})
    {
        n->GetDrawRecord(false)->renderWord = 0x604000F7; // layer -9 for variant 0
        n->FeatureFlags() |= NODE_IN_VIEW;
    }
    world->currentViewport = 3;
    for (uint32_t frame = 1; frame <= 3; ++frame)
    {
        world->visibilityFrame = frame;
        viewed->FeatureFlags() |= NODE_PREPARED_IN_SHADOW_PASS;
        twin->FeatureFlags() |= NODE_PREPARED_IN_SHADOW_PASS;
        ASSERT_TRUE(NodePrepareForView(world, viewed, view));
        // What the view test writes for render view 1.
        SetDrawRecordDepth(twin->GetDrawRecord(false), DrawRecordDepth(viewed->GetDrawRecord(false)));
        world->AddNodeToDrawList(twin, -1, -1);
        auto* list = static_cast<DrawList*>(world->drawList);
        ASSERT_EQ(list->count, 2) << frame;
        const DrawItem& a = list->items[viewed->GetDrawRecord(false)->drawListIndex[0]];
        const DrawItem& b = list->items[twin->GetDrawRecord(false)->drawListIndex[0]];
        EXPECT_EQ(a.node, viewed);
        EXPECT_EQ(a.key, b.key);
        EXPECT_EQ(a.layer, -9);
        EXPECT_EQ(a.layer, b.layer);
        EXPECT_EQ(a.flags, b.flags);
        EXPECT_EQ(a.Stamp(), frame);
        EXPECT_EQ(a.Viewport(), 3u);
        EXPECT_EQ(viewed->FeatureFlags() & (NODE_PREPARED_IN_SHADOW_PASS | NODE_IN_VIEW), NODE_IN_VIEW);
    }
    // An item the list no longer holds for the node (blanked) is entered anew.
    auto* list = static_cast<DrawList*>(world->drawList);
    list->items[viewed->GetDrawRecord(false)->drawListIndex[0]].Blank();
    ASSERT_TRUE(NodePrepareForView(world, viewed, view));
    EXPECT_EQ(list->count, 3);
    EXPECT_EQ(viewed->GetDrawRecord(false)->drawListIndex[0], 2);
    EXPECT_EQ(list->items[2].node, viewed);
}

// The sector's visibility pass follows its rings across node pages (eight slots a page here): each
// visible node that draws and has a draw record is prepared once, the rest are left as they were.
TEST_F(CullWorld, TheSectorPassPreparesEachVisibleDrawingNodeOfItsRingsOnce)
{
    Sector* sector = SectorAt(1);
    ASSERT_NE(sector, nullptr);
    std::vector<CFWorldNode*> front, behind;
    for (int i = 0; i < 40; ++i)
    {
        CFWorldNode* n = At(i % 2 ? -100.0f : 100.0f);
        (i % 2 ? behind : front).push_back(n);
    }
    // Left alone: one not visible, one without a draw record, one that draws nothing. Each is marked in
    // view with a result no test gives, so a preparation would show.
    CFWorldNode* hidden = At(100.0f, NODE_IN_VIEW);
    hidden->StateFlags() &= ~NODE_STATE_VISIBLE;
    hidden->GetDrawRecord(false)->cullResult = 7;
    CFWorldNode* bare = MakeNode("bare", NODE_RENDER0 | NODE_VIEW_TESTED | NODE_IN_VIEW);
    CFWorldNode* undrawn = At(100.0f, NODE_IN_VIEW);
    undrawn->FeatureFlags() &= ~NODE_RENDER_ANY;
    undrawn->GetDrawRecord(false)->cullResult = 7;
    for (CFWorldNode* n : made)
        n->LinkAsSibling(sector, nullptr);
    bare->LinkAsSibling(sector, nullptr);

    for (uint32_t frame = 1; frame <= 2; ++frame)
    {
        world->visibilityFrame = frame;
        sector->activityFlags = 0;
        CollectVisibleSectorNodes(world, sector, &view);
        auto* list = static_cast<DrawList*>(world->drawList);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->count, int32_t(front.size())) << "frame " << frame;
        for (CFWorldNode* n : front)
        {
            EXPECT_TRUE(n->FeatureFlags() & NODE_IN_VIEW);
            EXPECT_EQ(list->items[n->GetDrawRecord(false)->drawListIndex[0]].node, n);
        }
        for (CFWorldNode* n : behind)
        {
            EXPECT_FALSE(n->FeatureFlags() & NODE_IN_VIEW);
            EXPECT_EQ(n->GetDrawRecord(false)->cullResult, 0);
        }
        EXPECT_EQ(hidden->GetDrawRecord(false)->cullResult, 7);
        EXPECT_TRUE(bare->FeatureFlags() & NODE_IN_VIEW);
        EXPECT_EQ(undrawn->GetDrawRecord(false)->cullResult, 7);
        EXPECT_TRUE(sector->activityFlags & 0x80);
        EXPECT_EQ(sector->lastPass, uint32_t(SECTOR_PASS_VISIBILITY));
    }

    // Nothing in view: the sector is not marked active.
    for (CFWorldNode* n : front)
        n->CommittedTransform()->SetPosition({0, 0, -100, 1});
    sector->activityFlags = 0;
    CollectVisibleSectorNodes(world, sector, &view);
    EXPECT_FALSE(sector->activityFlags & 0x80);
}

TEST(ModelDrawGates, HiddenPerViewUnlessOverridden)
{
    struct Case
    {
        uint32_t flags;
        uint16_t overrideHidden;
        int32_t pass, view;
        bool hiddenSwitch, draws;
    };
    const uint32_t both = MODEL_DRAW_PASS_ONE | MODEL_DRAW_PASS_TWO;
    const Case cases[] = {
        {both | MODEL_HIDDEN_VIEW0, 0, 1, 0, false, false},
        {both | MODEL_HIDDEN_VIEW0, 0, 2, 0, false, false},
        {both | MODEL_HIDDEN_VIEW0, 0, 1, 1, false, true},
        {both | MODEL_HIDDEN_VIEW0, 1, 1, 0, false, true},
        {both | MODEL_HIDDEN_VIEW0, 1, 2, 0, false, true},
        {both | MODEL_HIDDEN_VIEW1, 0, 2, 1, false, false},
        {both | MODEL_HIDDEN_VIEW1, 0, 2, 3, false, true}, // other views: never hidden
        {both | MODEL_DRAW_NEVER, 1, 1, 2, false, false},
        {MODEL_DRAW_PASS_THREE, 0, 3, 0, false, true},
        {MODEL_HIDDEN_VIEW0, 0, 3, 0, true, true},
        {MODEL_HIDDEN_VIEW0, 0, 3, 0, false, false},
        {MODEL_HIDDEN_VIEW0 | MODEL_DRAW_NEVER, 0, 3, 0, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ModelPassDraws({c.flags, c.overrideHidden}, c.pass, c.view, c.hiddenSwitch), c.draws)
            << std::hex << c.flags << " pass " << c.pass << " view " << c.view;
}

TEST_F(CullWorld, RenderMaskOneStaysOutOfTheRenderArrays)
{
    Sector* s = SectorAt(1);
    CFWorldNode* main = At(0.0f, NODE_RENDER1);
    CFWorldNode* other = At(0.0f, NODE_RENDER1 | NODE_RENDER2);
    other->GetDrawRecord(false)->renderMask = 3;
    Attach(main, "main", BK_PROP);
    Attach(other, "other", BK_PROP);
    Attach(other, "other2", BK_PROP); // one node, two behaviours: taken once
    main->LinkAsSibling(s, nullptr);
    other->LinkAsSibling(s, nullptr);
    const uint8_t kinds[] = {BK_PROP};
    ASSERT_TRUE(BuildSectorRenderArrays(s, kinds, 1, 2));
    ASSERT_NE(s->renderArrays, nullptr);
    EXPECT_EQ(s->renderArrays[1].capacity, 3u) << "one node and two reserved";
    EXPECT_EQ(s->renderArrays[0].nodes[0], other);
    EXPECT_EQ(s->renderArrays[1].nodes[0], other);
    EXPECT_EQ(s->renderArrays[1].nodes[1], nullptr);
    EXPECT_EQ(s->renderArrays[2].nodes[0], other);
    for (int a = 0; a < 3; ++a)
        for (uint32_t i = 0; i < s->renderArrays[a].capacity; ++i)
            EXPECT_NE(s->renderArrays[a].nodes[i], main);
}

TEST(VertexBufferLocks, NestedLocksLockOnce)
{
    static int locks = 0, unlocks = 0;
    static char memory[16];
    locks = unlocks = 0;
    VertexBufferLock::SetDeviceCalls(
        [](VertexBuffer*) -> void*
        {
            ++locks;
            return memory;
        },
        [](VertexBuffer*) { ++unlocks; });
    VertexBufferLock lock;
    EXPECT_EQ(lock.Lock(), memory);
    EXPECT_EQ(lock.Lock(), memory);
    EXPECT_EQ(locks, 1);
    lock.Unlock();
    EXPECT_EQ(unlocks, 0);
    lock.Unlock();
    EXPECT_EQ(unlocks, 1);
    lock.Unlock(); // without a lock: nothing
    EXPECT_EQ(unlocks, 1);
    EXPECT_EQ(lock.Count(), 0);
    VertexBufferLock::SetDeviceCalls(nullptr, nullptr);
}
