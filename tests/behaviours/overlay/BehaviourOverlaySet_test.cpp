// Overlay sets: draw order, removal, the re-sort after layer and order changes, clip owners, and the
// draw's closing states on the null device.
#include "OverlayFixture.h"

#include <string>

using namespace tarsktech::overlay;

namespace
{

// Records its draws and clips in one shared log ("d<name>", "c<name>").
class RecordingOverlay : public BehaviourOverlay
{
  public:
    RecordingOverlay(CFWorldNode* n, std::string* log, char name) : BehaviourOverlay(n), log(log), name(name)
    {
    }
    void DrawOverlay() override { *log += std::string("d") + name; }
    void ClipToOverlay() override { *log += std::string("c") + name; }
    std::string* log;
    char name;
};

class OverlaySets : public OverlayFixture
{
  protected:
    RecordingOverlay* Rec(char name, CFWorldNode* parent, int8_t layer = 80, uint8_t clip = 0,
                          uint32_t inherit = OVERLAY_INHERIT_ALL)
    {
        CFWorldNode* n = Node(parent);
        auto* o = new RecordingOverlay(n, &log, name);
        n->AddBehaviour(o);
        made.push_back(o);
        o->renderLayer = layer;
        o->clipMode = clip;
        o->inheritFlags = inherit;
        o->AttachToOverlaySet(parent, 0);
        o->ResetValuesFromNode();
        return o;
    }
    std::string Order(BehaviourOverlaySet* set)
    {
        std::string out;
        for (BehaviourOverlay* o = set->head->next; o != set->head; o = o->next)
            out += static_cast<RecordingOverlay*>(o)->name;
        return out;
    }
    std::string log;
};

// Same layer: order-number order whatever the insertion order; lower (signed) layers first.
TEST_F(OverlaySets, InsertKeepsLayerAndOrder)
{
    CFWorldNode* setNode = nullptr;
    BehaviourOverlaySet* set = MakeSet(&setNode);
    RecordingOverlay* a = Rec('a', setNode);
    RecordingOverlay* b = Rec('b', setNode);
    RecordingOverlay* c = Rec('c', setNode);
    // Re-insert in reverse: the order numbers still rule.
    set->Remove(c), set->Remove(b), set->Remove(a);
    set->Insert(c), set->Insert(a), set->Insert(b);
    EXPECT_EQ(Order(set), "abc");
    RecordingOverlay* low = Rec('l', setNode, int8_t(200)); // 200 is -56: before 80
    (void)low;
    EXPECT_EQ(Order(set), "labc");
    EXPECT_EQ(set->CountMembers(), 5);
}

// A changed layer or order number re-sorts before the next draw (the flag was never set before).
TEST_F(OverlaySets, LayerChangeResorts)
{
    CFWorldNode* setNode = nullptr;
    BehaviourOverlaySet* set = MakeSet(&setNode);
    RecordingOverlay* a = Rec('a', setNode);
    Rec('b', setNode);
    EXPECT_EQ(set->resort, 0u);
    a->SetRenderLayer(90);
    EXPECT_EQ(set->resort, 1u);
    set->DrawMembers();
    EXPECT_EQ(set->resort, 0u);
    EXPECT_EQ(Order(set), "ba");
    EXPECT_EQ(log, "dbda");
    a->SetRenderLayer(80);
    a->SetRenderOrder(0);
    log.clear();
    set->DrawMembers();
    EXPECT_EQ(log, "dadb");
}

TEST_F(OverlaySets, RemovingTheOnlyOverlay)
{
    CFWorldNode* setNode = nullptr;
    BehaviourOverlaySet* set = MakeSet(&setNode);
    RecordingOverlay* a = Rec('a', setNode);
    set->Remove(a);
    EXPECT_EQ(a->set, nullptr);
    EXPECT_EQ(a->next, a);
    EXPECT_EQ(set->head, &set->root);
    // The head alone, removed: null, and the draw does nothing.
    set->Remove(set->head);
    EXPECT_EQ(set->head, nullptr);
    device->ClearCalls();
    set->DrawMembers();
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(device->calls.empty());
}

// Clip owners: mode 2 clips as mode 1; inherit-clip under a parent without clip or flag draws unclipped
// even when a grandparent clips; alpha 0 neither draws nor takes the clip.
TEST_F(OverlaySets, ClipOwners)
{
    const uint32_t noClip = OVERLAY_INHERIT_ALL & ~OVERLAY_INHERIT_CLIP;
    CFWorldNode* setNode = nullptr;
    BehaviourOverlaySet* set = MakeSet(&setNode);
    RecordingOverlay* g = Rec('g', setNode, 1, 2, noClip); // clips (mode 2)
    RecordingOverlay* p = Rec('p', g->node, 2, 0, noClip); // no clip, no flag
    RecordingOverlay* c = Rec('c', p->node, 3, 0);         // inherits: finds nothing
    RecordingOverlay* k = Rec('k', g->node, 4, 0);         // inherits from g
    RecordingOverlay* z = Rec('z', setNode, 5, 1, noClip); // alpha 0
    RecordingOverlay* u = Rec('u', setNode, 6, 0, noClip); // plain
    z->colour[3] = 0;
    for (RecordingOverlay* o : {g, p, c, k, z, u})
        o->node->FeatureFlags() |= kOverlayShownBit;
    set->DrawMembers();
    EXPECT_EQ(log, "cgdgdpdccgdkdu");
}

// The draw ends with the full viewport, the camera projection and render state 27 at 0.
TEST_F(OverlaySets, DrawEndsWithCameraProjectionAndState27)
{
    CFWorldNode* setNode = nullptr;
    BehaviourOverlaySet* set = MakeSet(&setNode);
    Rec('a', setNode, 80, 1);
    qdSetRenderState(QD_RS_WORLD_IN_SCREEN, 1, 0);
    set->DrawMembers();
    EXPECT_EQ(log, "cada");
    EXPECT_EQ(qdGetRenderStateValue(QD_RS_WORLD_IN_SCREEN, nullptr), 0u);
    EXPECT_EQ(qdDisplay.transforms.projectionMode, uint32_t(QD_PROJ_CAMERA_3D));
}

// The tree update runs parents before children, so a child follows its parent in one frame.
TEST_F(OverlaySets, TreeUpdateParentsFirst)
{
    CFWorldNode* setNode = nullptr;
    BehaviourOverlaySet* set = MakeSet(&setNode);
    RecordingOverlay* p = Rec('p', setNode);
    RecordingOverlay* c = Rec('c', p->node);
    p->AlterPositionXYTo(30.0f, 20.0f, 0.0f, 0, false);
    c->AlterPositionXYTo(1.0f, 2.0f, 0.0f, 0, false);
    set->PostUpdate();
    EXPECT_FLOAT_EQ(c->matrix.m[3][0], 31.0f);
    EXPECT_FLOAT_EQ(c->matrix.m[3][1], 22.0f);
    p->AlterPositionXYTo(50.0f, 20.0f, 0.0f, 0, false);
    set->PostUpdate();
    EXPECT_FLOAT_EQ(c->matrix.m[3][0], 51.0f);
}

// An overlay moved under another parent takes that parent's colour and place at the next update, though
// neither changes then: the menu highlight, moved from a faded-out page's item to the next page's, shows.
TEST_F(OverlaySets, AReparentedOverlayFollowsItsNewParent)
{
    CFWorldNode* setNode = nullptr;
    BehaviourOverlaySet* set = MakeSet(&setNode);
    RecordingOverlay* faded = Rec('f', setNode);
    RecordingOverlay* shown = Rec('s', setNode);
    RecordingOverlay* c = Rec('c', faded->node);
    faded->AlterAlphaTo(0.0f, 0.0f, 0, false);
    faded->AlterPositionXYTo(30.0f, 20.0f, 0.0f, 0, false);
    shown->AlterPositionXYTo(100.0f, 50.0f, 0.0f, 0, false);
    c->AlterPositionXYTo(1.0f, 2.0f, 0.0f, 0, false);
    set->PostUpdate();
    ASSERT_EQ(c->colour[3], 0);
    ASSERT_FLOAT_EQ(c->matrix.m[3][0], 31.0f);
    set->PostUpdate(); // nothing pending any more
    ASSERT_TRUE(c->node->Reparent(shown->node));
    EXPECT_EQ(c->parent, shown);
    set->PostUpdate();
    EXPECT_EQ(c->colour[3], 127);
    EXPECT_FLOAT_EQ(c->matrix.m[3][0], 101.0f);
    EXPECT_FLOAT_EQ(c->matrix.m[3][1], 52.0f);
}

} // namespace
