// Node operations over a code world: catch-up, removal, moving behaviours, kind bits, stages, deletion
// in and between updates, destruction and attachment.
#include <gtest/gtest.h>

#include <cmath>

#include "kernel/qmMatrix.h"
#include "world/AttachmentStore.h"
#include "world/NodeWalk.h"
#include "world/Transform.h"

#include "SectorTestWorld.h"

namespace
{

// A probe that also reports its shut-down stages, its removal notice and its destruction.
class LifeProbe : public ProbeBehaviour
{
  public:
    using ProbeBehaviour::ProbeBehaviour;
    // Logs each stage, the destroy notice and "room" or "noroom". This lets the deletion tests
    // check the order of calls.
    void ShutdownStage(int32_t stage) override { Note("shutdown" + std::to_string(stage)); }
    void OnDestroy() override { Note("destroy"); }
    void OnRegionChanged(CFBehaviour* room) override { Note(room ? "room" : "noroom"); }
};

// A behaviour made with new, so that RemoveBehaviour may delete it.
class Disposable : public CFBehaviour
{
  public:
    // Made with no node. Its destructor sets *gone, which shows whether RemoveBehaviour deleted
    // it.
    explicit Disposable(bool* goneIn) : CFBehaviour(nullptr, BK_USER), gone(goneIn) {}
    ~Disposable() override { *gone = true; }
    bool* gone;
};

class NodeOperations : public SectorWorld
{
  protected:
    // The fixture keeps ownership through behaviours. The probe's node is set before it is added
    // straight to the node's behaviour block.
    LifeProbe* AttachLife(CFWorldNode* node, const char* name, uint8_t kind = BK_USER, uint16_t phase = 0)
    {
        behaviours.push_back(std::make_unique<LifeProbe>(&log, name, kind, phase));
        ProbeBehaviour* b = behaviours.back().get();
        b->node = node;
        EXPECT_TRUE(node->Behaviours().AddBehaviour(b));
        return static_cast<LifeProbe*>(b);
    }
    // The fixture owns the probe, and it is on no node. The tests add it themselves to watch what
    // adding runs.
    ProbeBehaviour* Loose(const char* name, uint8_t kind = BK_USER, uint16_t phase = 0)
    {
        behaviours.push_back(std::make_unique<ProbeBehaviour>(&log, name, kind, phase));
        return behaviours.back().get();
    }
    CFWorldNode* InSector(const char* name, CFWorldNode* parent = nullptr)
    {
        CFWorldNode* n = MakeNode(name);
        if (parent)
            n->LinkAsChild(root, parent);
        else
            n->LinkAsSibling(root, nullptr);
        return n;
    }
    // Writes the node's stage slot directly, standing in for initialisation having reached that
    // stage.
    static void SetStage(CFWorldNode* n, uint8_t stage) { n->data->stage[n->slot] = stage; }
};

TEST_F(NodeOperations, AddingCatchesUpWithTheStagesTheNodePassed)
{
    struct Case
    {
        uint8_t stage;
        std::vector<std::string> expected;
    };
    // Adding to a node at stage N replays stages 0 to N-1. At stage 9 the behaviour is also
    // activated, between stage 7 and stage 8.
    const std::vector<Case> cases = {
        {0, {}},
        {3, {"b.stage0", "b.stage1", "b.stage2"}},
        {8, {"b.stage0", "b.stage1", "b.stage2", "b.stage3", "b.stage4", "b.stage5", "b.stage6", "b.stage7"}},
        {9,
         {"b.stage0", "b.stage1", "b.stage2", "b.stage3", "b.stage4", "b.stage5", "b.stage6", "b.stage7",
          "b.activate", "b.stage8"}},
    };
    for (const Case& c : cases)
    {
        for (bool first : {false, true})
        {
            CFWorldNode* n = InSector("n");
            SetStage(n, c.stage);
            ProbeBehaviour* b = Loose("b", BK_USER, PHASE_UPDATE);
            TakeLog();
            if (first)
                n->AddBehaviourFirst(b);
            else
                n->AddBehaviour(b);
            EXPECT_EQ(TakeLog(), c.expected) << "stage " << int(c.stage) << (first ? " first" : "");
            EXPECT_EQ(b->node, n);
            // The probe's PHASE_UPDATE gives the node NODE_UPDATE. The probe is also appended to
            // root's BK_USER list, whether added first or last.
            EXPECT_TRUE(n->FeatureFlags() & NODE_UPDATE);
            EXPECT_EQ(root->KindList(BK_USER).back(), b);
            n->Delete();
        }
    }
}

TEST_F(NodeOperations, AddBehaviourFirstTakesTheFirstPlaceAndMovesTheOldFirst)
{
    CFWorldNode* n = InSector("n");
    ProbeBehaviour* a = Attach(n, "a");
    ProbeBehaviour* b = Attach(n, "b");
    ProbeBehaviour* c = Attach(n, "c");
    ProbeBehaviour* d = Attach(n, "d");
    // Blocks hold four behaviours, so a to d fill the first and e opens the second. Placing f
    // first moves a to the end, at index 1 of the second block.
    ProbeBehaviour* e = Attach(n, "e", BK_CAMERA); // second block
    ProbeBehaviour* f = Loose("f", BK_PROP, PHASE_POST_UPDATE);
    n->AddBehaviourFirst(f);
    BehaviourBlock& chain = n->Behaviours();
    std::vector<CFBehaviour*> order;
    for (int32_t i = 0; chain.GetAt(i); ++i)
        order.push_back(chain.GetAt(i));
    EXPECT_EQ(order, (std::vector<CFBehaviour*>{f, b, c, d, e, a}));
    EXPECT_EQ(chain.kinds[0], BK_PROP);
    EXPECT_EQ(chain.next->kinds[1], BK_USER);
    EXPECT_TRUE(chain.phaseUnion & PHASE_POST_UPDATE);
    EXPECT_TRUE(n->FeatureFlags() & NODE_HAS_PROP);
    int32_t index = 0;
    EXPECT_EQ(chain.FindByKind(BK_PROP, &index), f);
    // The fixture owns the behaviours; only the chain's second block is the node's to give back.
    chain.FreeChain();
    chain.Init();
}

TEST_F(NodeOperations, RemoveBehaviourDeactivatesOnlyPastStageEight)
{
    struct Case
    {
        uint8_t stage;
        bool deactivate;
        bool called;
    };
    // Deactivation happens only when asked for and when the node is at stage 9. The behaviour
    // leaves the node, the kind list and the kind count in every case.
    for (const Case& c : {Case{8, true, false}, Case{9, true, true}, Case{9, false, false}, Case{0, true, false}})
    {
        CFWorldNode* n = InSector("n");
        SetStage(n, c.stage);
        ProbeBehaviour* b = Loose("b");
        n->AddBehaviour(b);
        const size_t listed = root->KindList(BK_USER).size();
        const uint16_t counted = root->kindCounts[BK_USER];
        TakeLog();
        n->RemoveBehaviour(b, c.deactivate, false);
        const std::vector<std::string> log = TakeLog();
        EXPECT_EQ(!log.empty() && log[0] == "b.deactivate", c.called) << int(c.stage);
        EXPECT_EQ(n->Behaviours().GetAt(0), nullptr);
        EXPECT_EQ(root->KindList(BK_USER).size(), listed - 1);
        EXPECT_EQ(root->kindCounts[BK_USER], counted - 1);
        n->Delete();
    }
    bool gone = false;
    CFWorldNode* n = InSector("d");
    auto* made = new Disposable(&gone);
    n->AddBehaviour(made);
    // The third argument true makes RemoveBehaviour delete the behaviour, which Disposable's
    // destructor reports.
    n->RemoveBehaviour(made, true, true);
    EXPECT_TRUE(gone);
    EXPECT_EQ(n->Behaviours().GetAt(0), nullptr);
}

TEST_F(NodeOperations, MoveBehaviourFromRunsNoStages)
{
    CFWorldNode* a = InSector("a");
    CFWorldNode* b = InSector("b");
    SetStage(b, 9);
    ProbeBehaviour* p = Attach(a, "p", BK_CAMERA, PHASE_RENDER1);
    // Adding p to the kind list by hand lets the check below show that the move keeps one list
    // entry, not two.
    root->AddToKindList(p);
    TakeLog();
    b->MoveBehaviourFrom(a, p);
    // Nothing is logged even though b is at stage 9: moving a behaviour replays no stages.
    EXPECT_TRUE(TakeLog().empty());
    EXPECT_EQ(p->node, b);
    EXPECT_EQ(a->Behaviours().GetAt(0), nullptr);
    EXPECT_EQ(b->Behaviours().GetAt(0), p);
    // The kind and phase bits come with the behaviour: BK_CAMERA gives NODE_HAS_CAMERA and
    // PHASE_RENDER1 gives NODE_RENDER1.
    EXPECT_TRUE(b->FeatureFlags() & NODE_HAS_CAMERA);
    EXPECT_TRUE(b->FeatureFlags() & NODE_RENDER1);
    EXPECT_EQ(root->KindList(BK_CAMERA).size(), 1u);
    EXPECT_EQ(root->kindCounts[BK_CAMERA], 1);
}

TEST_F(NodeOperations, KindBitsOfTheKindsThatHaveOne)
{
    // Each kind is paired with the one feature bit NodeFlagsOfKind returns for it. The last three
    // kinds have no bit.
    const std::pair<uint8_t, uint32_t> table[] = {
        {5, 0x800000},  {25, 0x20000},  {28, 0x40000}, {34, 0x200000}, {35, 0x80000},
        {36, 0x100000}, {37, 0x400000}, {1, 0},        {20, 0},        {32, 0},
    };
    for (auto [kind, bit] : table)
    {
        // The node starts with feature flags 0, so after SetKindFlag they hold exactly the kind's
        // bit, or stay 0.
        CFWorldNode* n = MakeNode("k", 0);
        ProbeBehaviour* b = Loose("k", kind);
        EXPECT_EQ(NodeFlagsOfKind(kind), bit) << int(kind);
        n->SetKindFlag(b);
        EXPECT_EQ(n->FeatureFlags(), bit) << int(kind);
        n->Release();
    }
}

TEST_F(NodeOperations, StageFourPutsDisabledNodesToSleep)
{
    // Only "off" has its state flags set to NODE_STATE_VISIBLE alone. It is put to sleep at stage
    // 4 and told through dormant1 before its stage-4 call.
    CFWorldNode* off = MakeNode("off", 0, false, NODE_STATE_VISIBLE);
    CFWorldNode* on = MakeNode("on");
    Attach(off, "off");
    Attach(on, "on");
    for (CFWorldNode* n : {off, on})
        n->InitialiseStage(world, 4);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"off.dormant1", "off.stage4", "on.stage4"}));
    EXPECT_TRUE(off->StateFlags() & NODE_STATE_DORMANT);
    EXPECT_FALSE(on->StateFlags() & NODE_STATE_DORMANT);
    off->InitialiseStage(world, 4); // already dormant: not told again
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"off.stage4"}));
    off->Release();
    on->Release();
}

TEST_F(NodeOperations, StageSixMarksNodesReachingBeyondTwoHundred)
{
    struct Case
    {
        float min, max;
        bool drawable;
        bool large;
    };
    // The node counts as large only when its box goes past 200 on either side. Exactly ±200 does
    // not. A node without a draw record keeps whatever flag it had.
    const Case cases[] = {
        {-200.0f, 200.0f, true, false},
        {-200.0f, 200.001f, true, true},
        {-200.001f, 0.0f, true, true},
        {-10.0f, 10.0f, true, false},
        {-500.0f, 500.0f, false, false}, // no draw record: the flag is not touched
    };
    for (const Case& c : cases)
    {
        // Multiplying by !c.drawable sets NODE_STATE_LARGE only on the node without a draw record,
        // so the check can see the flag left untouched.
        CFWorldNode* n = MakeNode("big", 0, c.drawable, NODE_STATE_ENABLED | NODE_STATE_LARGE * !c.drawable);
        ProbeBehaviour* b = Attach(n, "big");
        b->giveBounds = true;
        b->bounds = {{c.min, 0, 0, 1}, {c.max, 1, 1, 1}};
        n->InitialiseStage(world, 6);
        EXPECT_EQ((n->StateFlags() & NODE_STATE_LARGE) != 0, c.large || !c.drawable) << c.min << " " << c.max;
        EXPECT_EQ(n->data->box[n->slot].max.x, c.max);
        n->Release();
    }
}

TEST_F(NodeOperations, DeletingDuringTheUpdateWaitsAndChildrenGoFirst)
{
    CFWorldNode* parent = InSector("parent");
    CFWorldNode* a = InSector("a", parent);
    CFWorldNode* b = InSector("b", parent);
    AttachLife(parent, "parent");
    AttachLife(a, "a");
    AttachLife(b, "b");
    // Each of these phases is within the update range, so deleting during one of them waits.
    for (uint32_t phase : {0u, 7u, 1u, 2u, 8u})
    {
        world->currentPhase = phase;
        EXPECT_LE(phase, kWorldPhaseUpdateLast);
    }
    world->currentPhase = 1;
    uint32_t handle = parent->Handle();
    // During update phase 1 the node stays valid and is only queued, with its children. It is
    // taken out of its sector at once.
    parent->Delete();
    EXPECT_TRUE(parent->IsValid());
    EXPECT_TRUE(world->IsPendingDelete(parent));
    EXPECT_TRUE(world->IsPendingDelete(a));
    EXPECT_TRUE(world->IsPendingDelete(b));
    EXPECT_EQ(parent->NodeSector(), nullptr);
    parent->Delete(); // twice: nothing more
    TakeLog();
    world->currentPhase = kWorldPhaseNone;
    // With the phase back at none, the queue is processed. Destroy notices arrive as b, a, then
    // parent, so children go before their parent.
    world->ProcessPendingDeletes();
    std::vector<std::string> destroyed;
    const std::vector<std::string> all = TakeLog();
    for (const std::string& line : all)
        if (line.size() > 8 && line.compare(line.size() - 8, 8, ".destroy") == 0)
            destroyed.push_back(line.substr(0, line.size() - 8));
    EXPECT_EQ(destroyed, (std::vector<std::string>{"b", "a", "parent"})) << ::testing::PrintToString(all);
    EXPECT_EQ(world->pendingDestruction, nullptr);
    // The saved handle no longer resolves once the pooled node is given back.
    EXPECT_FALSE(CFWorldNode::IsValid(handle)); // the node objects went back to their pool
}

TEST_F(NodeOperations, DeletingBetweenUpdatesDestroysAtOnceThroughTheShutdownStages)
{
    CFWorldNode* n = InSector("n");
    LifeProbe* p = AttachLife(n, "n");
    // The node is made active and given a room, so that deleting it must also deactivate it and
    // tell it the room is gone.
    n->LifeFlags() |= NODE_LIFE_ACTIVE;
    n->SetRegion(p); // any room will do
    TakeLog();
    world->currentPhase = kWorldPhaseNone;
    uint32_t handle = n->Handle();
    n->Delete();
    EXPECT_FALSE(CFWorldNode::IsValid(handle));
    EXPECT_EQ(world->pendingDestruction, nullptr);
    const std::vector<std::string> log = TakeLog();
    // Leaving the world and the sector come first; destruction then runs in order.
    const std::vector<std::string> expected = {"n.removed",    "n.noroom",     "n.leave",     "n.deactivate",
                                               "n.shutdown-2", "n.shutdown-1", "n.shutdown0", "n.destroy",
                                               "n.noroom"};
    EXPECT_EQ(log, expected);
}

TEST_F(NodeOperations, CopyStateToGivesTheReplicaFlagsTransformBoxAndDrawRecord)
{
    CFWorldNode* source = MakeNode("source", NODE_UPDATE | NODE_HAS_PROP, true);
    source->LifeFlags() |= NODE_LIFE_ACTIVE;
    Transform* t = TakePooledTransform();
    ASSERT_NE(t, nullptr);
    t->SetPosition(Vec4{1, 2, 3, 1});
    source->CommittedTransform() = t;
    source->data->box[source->slot] = {{-1, -2, -3, 1}, {1, 2, 3, 1}};
    source->data->radius[source->slot] = 4.0f;
    source->GetDrawRecord(false)->drawDistanceSq = 900.0f;
    CFWorldNode* replica = MakeNode("replica", 0, false, 0);
    replica->LifeFlags() |= NODE_LIFE_ACTIVE;
    // The replica gets the source's feature and state flags. Its active life flag is cleared, and
    // it gets its own transform holding the source's values, along with the box, the radius and
    // the draw distance.
    source->CopyStateTo(replica, nullptr);
    EXPECT_EQ(replica->FeatureFlags(), source->FeatureFlags());
    EXPECT_EQ(replica->StateFlags(), source->StateFlags());
    EXPECT_FALSE(replica->LifeFlags() & NODE_LIFE_ACTIVE);
    ASSERT_NE(replica->CommittedTransform(), nullptr);
    EXPECT_NE(replica->CommittedTransform(), t); // its own transform with the source's values
    EXPECT_EQ(replica->CommittedTransform()->position.y, 2.0f);
    EXPECT_EQ(replica->data->box[replica->slot].min.z, -3.0f);
    EXPECT_EQ(replica->data->radius[replica->slot], 4.0f);
    ASSERT_NE(replica->GetDrawRecord(false), nullptr);
    EXPECT_EQ(replica->GetDrawRecord(false)->drawDistanceSq, 900.0f);
    source->Release();
    replica->Release();
}

TEST_F(NodeOperations, ShutdownStageTreeRunsChildrenBeforeTheirParent)
{
    CFWorldNode* a = MakeNode("a");
    CFWorldNode* b = MakeNode("b");
    a->LinkAsSibling(root, nullptr);
    b->LinkAsSibling(root, a);
    CFWorldNode* c = InSector("c", a);
    AttachLife(a, "a");
    AttachLife(b, "b");
    AttachLife(c, "c");
    TakeLog();
    // Each child runs before its parent, and the walk then goes on to a's sibling b.
    a->ShutdownStageTree(-1);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"c.shutdown-1", "a.shutdown-1", "b.shutdown-1"}));
}

class NodeAttachment : public NodeOperations
{
  protected:
    void SetUp() override
    {
        NodeOperations::SetUp();
        // The world store has room for four records. AFullStoreEndsTheAttachAfterTheOldRecordWent
        // relies on that limit.
        ASSERT_NE(AddAttachmentStore(&world->fileState.attachmentStores, 4), nullptr);
    }
    CFWorldNode* Placed(const char* name, float x, float y, float z)
    {
        CFWorldNode* n = InSector(name);
        Transform* t = TakePooledTransform();
        EXPECT_NE(t, nullptr);
        t->SetPosition(Vec4{x, y, z, 1.0f});
        n->CommittedTransform() = t;
        return n;
    }
    // Counts the records in the target's dependants ring. The count stops at 100, so a ring that
    // never returns to its head cannot hang the test.
    static int RingSize(CFWorldNode* target)
    {
        AttachmentRecord* head = target->data->dependants[target->slot];
        if (!head)
            return 0;
        int n = 0;
        AttachmentRecord* r = head;
        do
        {
            ++n;
            r = r->next;
        } while (r != head && n < 100);
        return n;
    }
};

TEST_F(NodeAttachment, AttachDetachAndDetachAll)
{
    CFWorldNode* target = Placed("target", 0, 0, 0);
    CFWorldNode* a = Placed("a", 1, 0, 0);
    CFWorldNode* b = Placed("b", 2, 0, 0);
    CFWorldNode* bare = InSector("bare");
    // A node without a committed transform cannot attach. The call returns 0 and the attachment
    // flag stays clear.
    EXPECT_EQ(bare->AttachToNode(target, 0, 0, nullptr, false), 0); // no local transform
    EXPECT_FALSE(bare->FeatureFlags() & NODE_HAS_ATTACHMENT);

    EXPECT_EQ(a->AttachToNode(target, 0, 0, nullptr, false), 1);
    EXPECT_EQ(b->AttachToNode(target, 0, 0, nullptr, false), 1);
    EXPECT_EQ(RingSize(target), 2);
    EXPECT_TRUE(a->FeatureFlags() & NODE_HAS_ATTACHMENT);
    EXPECT_EQ(a->data->attachment[a->slot]->target, target);
    EXPECT_EQ(world->fileState.attachmentStores->live, 2);

    // Attaching again first frees the node's old record. The ring size and the live count stay at
    // 2.
    EXPECT_EQ(a->AttachToNode(target, 0, 0, nullptr, false), 1); // again: the old record goes first
    EXPECT_EQ(RingSize(target), 2);
    EXPECT_EQ(world->fileState.attachmentStores->live, 2);

    a->Detach();
    EXPECT_EQ(RingSize(target), 1);
    EXPECT_EQ(a->data->attachment[a->slot], nullptr);
    EXPECT_FALSE(a->FeatureFlags() & NODE_HAS_ATTACHMENT);
    a->AttachToNode(target, 0, 0, nullptr, false);
    // DetachAll frees every dependant's record and clears their attachment flags, leaving live at
    // 0.
    target->DetachAll();
    EXPECT_EQ(RingSize(target), 0);
    EXPECT_EQ(world->fileState.attachmentStores->live, 0);
    EXPECT_FALSE(b->FeatureFlags() & NODE_HAS_ATTACHMENT);
}

TEST_F(NodeAttachment, AFullStoreEndsTheAttachAfterTheOldRecordWent)
{
    CFWorldNode* target = Placed("target", 0, 0, 0);
    std::vector<CFWorldNode*> nodes;
    for (int i = 0; i < 5; ++i)
        nodes.push_back(Placed("n", float(i), 0, 0));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(nodes[size_t(i)]->AttachToNode(target, 0, 0, nullptr, false), 1);
    // Four records fill the store, so the fifth attach returns 0 and the ring stays at 4.
    EXPECT_EQ(nodes[4]->AttachToNode(target, 0, 0, nullptr, false), 0);
    EXPECT_EQ(RingSize(target), 4);
}

TEST_F(NodeAttachment, KeepingThePlacementOnABoneLeavesTheNodeWhereItIs)
{
    static Matrix44 sBone;
    qmMatFromEulerYXZ(sBone, 0.3f, 1.1f, -0.4f);
    sBone.m[3][0] = 5.0f;
    sBone.m[3][1] = -2.0f;
    sBone.m[3][2] = 7.0f;
    WorldNodeHooks h = {};
    // The hook answers only for the bone hashed from "hand", returning a fixed rotation with a
    // translation of (5, -2, 7).
    h.boneMatrix = [](CFWorldNode*, uint32_t bone, Matrix44* out)
    {
        if (bone != H("hand"))
            return false;
        *out = sBone;
        return true;
    };
    InstallWorldNodeHooks(h);
    CFWorldNode* target = Placed("target", 0, 0, 0);
    CFWorldNode* n = Placed("n", 3.0f, 4.0f, 5.0f);
    n->CommittedTransform()->SetRotationEulerYXZ(0.2f, 0.0f, 0.5f);
    Matrix44 before;
    n->CommittedTransform()->GetMatrix(before);
    // ATTACH_KEEP_RELATIVE stores an offset chosen so that the bone matrix times the offset equals
    // the node's matrix from before. Only the first three columns of each row are compared.
    ASSERT_EQ(n->AttachToNode(target, H("hand"), ATTACH_KEEP_RELATIVE, nullptr, false), 1);
    AttachmentRecord* r = n->data->attachment[n->slot];
    ASSERT_NE(r->relative, nullptr);
    Matrix44 offset, placed;
    r->relative->GetMatrix(offset);
    qmMatMultiply(placed, sBone, offset); // the offset acts first, then the bone
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 3; ++col)
            EXPECT_NEAR(placed.m[row][col], before.m[row][col], 1e-4f) << row << "," << col;
    // Without the flag the offset stays as given (none).
    CFWorldNode* m = Placed("m", 1, 1, 1);
    m->AttachToNode(target, H("hand"), 0, nullptr, false);
    EXPECT_EQ(m->data->attachment[m->slot]->relative, nullptr);
}

TEST_F(NodeAttachment, RecursiveAttachTakesTheChildrenAlong)
{
    CFWorldNode* target = Placed("target", 0, 0, 0);
    CFWorldNode* p = Placed("p", 0, 0, 0);
    CFWorldNode* c = Placed("c", 0, 0, 0);
    c->LinkAsChild(root, p);
    // With the last argument true, the child is attached to the same target as well, giving two
    // records in the ring.
    EXPECT_EQ(p->AttachToNode(target, 0, 0, nullptr, true), 1);
    EXPECT_EQ(RingSize(target), 2);
    EXPECT_EQ(c->data->attachment[c->slot]->target, target);
}

TEST_F(NodeOperations, SetRegionMarksTransformedNodesAndTellsBehaviours)
{
    CFWorldNode* n = InSector("n");
    LifeProbe* p = AttachLife(n, "n");
    TakeLog();
    // A behaviour on the node hears of the new room. Without a committed transform, the
    // transform-changed bit stays clear.
    n->SetRegion(p);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"n.room"}));
    EXPECT_FALSE(n->FeatureFlags() & NODE_TRANSFORM_CHANGED); // no transform
    n->CommittedTransform() = TakePooledTransform();
    n->SetRegion(p);
    EXPECT_TRUE(n->FeatureFlags() & NODE_TRANSFORM_CHANGED);
    // A node with no behaviour to tell still keeps the room and marks its transform.
    CFWorldNode* bare = InSector("bare");
    bare->CommittedTransform() = TakePooledTransform();
    bare->FeatureFlags() &= ~NODE_TRANSFORM_CHANGED;
    TakeLog();
    // Even with no behaviour to tell, the room is stored and the transform is marked. Clearing the
    // room logs nothing.
    bare->SetRegion(p);
    EXPECT_EQ(bare->Region(), p);
    EXPECT_TRUE(bare->FeatureFlags() & NODE_TRANSFORM_CHANGED);
    bare->SetRegion(nullptr);
    EXPECT_EQ(bare->Region(), nullptr);
    EXPECT_TRUE(TakeLog().empty());
    // A child takes its parent's room when it joins the sector.
    CFWorldNode* room = InSector("room");
    room->Behaviours().AddBehaviour(Loose("r", BK_ROOM));
    // Linking a child under a node whose first behaviour is a BK_ROOM gives the child that
    // behaviour as its room.
    CFWorldNode* child = InSector("child", room);
    EXPECT_EQ(child->Region(), room->Behaviours().GetAt(0));
}

} // namespace
