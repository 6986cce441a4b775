// Node referencing over a code world: pool members placed at the references a view wants (from the last
// reference back), given back when the view stops wanting them, placement with and without the
// reference's rotation and scale, links resolved by name, and groups read from a world file taken over.
#include <gtest/gtest.h>

#include <vector>

#include "app/ClassFactory.h"
#include "behaviours/CFBehaviourNodeRef.h"
#include "behaviours/CFNodeReferencing.h"
#include "behaviours/NodeLogicBehaviours.h"
#include "behaviours/NodePoolLinks.h"
#include "behaviours/NodeServiceBehaviours.h"
#include "registry/WorldSystem.h"
#include "registry/stock/NodeReplicaPool.h"
#include "registry/stock/StockWorld.h"
#include "world/BehaviourTypeTable.h"
#include "world/NodePoolHooks.h"
#include "world/NodeWalk.h"
#include "world/SectorTestWorld.h"
#include "world/Transform.h"
#include "world/ViewCulling.h"
#include "world/WorldFile.h"
#include "world/WorldPreparation.h"
#include "world/WorldStockSeam.h"

namespace
{

constexpr uint32_t kNrtDrawn = NODE_STATE_ENABLED | NODE_STATE_VISIBLE | NODE_STATE_DRAWABLE;

class NodeReferencing : public SectorWorld
{
  protected:
    void SetUp() override
    {
        SectorWorld::SetUp();
        CreateBehaviourFactoryTable(96);
        FillBehaviourTypeHashes();
        ASSERT_TRUE(RegisterNodeServiceBehaviourClasses());
        ASSERT_NE(RegisterNodeRefBehaviourClass(), nullptr);
        ASSERT_NE(RegisterNodeReferencingClass(), nullptr);
        ResetStockWorld();
        WorldInstallStockSeam();
        BehavioursInstallNodeServiceHooks();
        BehavioursInstallNodeReferencing();
        WorldNodeHooks hooks{};
        hooks.destroyBehaviours = DestroyNodeBehaviours;
        InstallWorldNodeHooks(hooks);
        root->flags |= 0x400; // a sector the want test accepts
    }
    void TearDown() override
    {
        SetNodeReferenceResolver(nullptr);
        SetNodeReferenceGroupTaker(nullptr);
        SetNodeReferencingViewPass(nullptr);
        ResetStockWorld();
        SectorWorld::TearDown();
    }

    // A drawable, view-tested node with a transform at the origin in the root sector.
    CFWorldNode* Drawn(const char* name)
    {
        CFWorldNode* n = MakeNode(name, NODE_RENDER1 | NODE_VIEW_TESTED, true, kNrtDrawn);
        auto* t = new Transform();
        n->CommittedTransform() = t;
        n->LinkAsSibling(root, nullptr);
        return n;
    }
    // A pool owner of `size` members carrying a referencing behaviour of `count` references, all
    // wanted in the main view of the root sector, at x = 10 * index; stage 9 has run.
    CFNodeReferencing* Referencing(CFWorldNode* owner, uint16_t size, int32_t count)
    {
        EXPECT_NE(CreateNodePool(owner, size, 0), nullptr);
        owner->InitialisePoolInfo(world, 9);
        auto* b = new CFNodeReferencing(owner);
        owner->AddBehaviour(b);
        EXPECT_TRUE(b->AllocateReferences(count));
        for (int32_t i = 0; i < count; ++i)
        {
            b->references[i].position = {10.0f * float(i), 0.0f, 0.0f, 1.0f};
            b->references[i].flags = 0x1;
            b->references[i].sector = root;
        }
        b->InitialiseStage(world, 9);
        return b;
    }
    static std::vector<bool> Held(CFNodeReferencing* b)
    {
        std::vector<bool> out;
        for (int32_t i = 0; i < b->referenceCount; ++i)
            out.push_back(CFNodeReferencing::HeldNode(b->references[i]) != nullptr);
        return out;
    }
    static bool Shown(CFWorldNode* n) { return (n->StateFlags() & NODE_STATE_VISIBLE) != 0; }

    ViewTestContext view; // no planes: everything is in view
};

TEST_F(NodeReferencing, StageNineReleasesEveryPoolMemberToTheBehaviourHiddenAndFree)
{
    CFWorldNode* owner = Drawn("crate");
    CFNodeReferencing* b = Referencing(owner, 3, 1);
    NodeReplicaPool* pool = PoolInfoOf(owner)->pool;
    for (int32_t i = 0; i < 3; ++i)
    {
        CFWorldNode* member = pool->Entry(i);
        ASSERT_NE(member, nullptr) << i;
        EXPECT_FALSE(Shown(member)) << i;
        EXPECT_EQ(member->StateFlags() & NODE_STATE_ENABLED, 0u) << i;
        EXPECT_EQ(pool->State(i), 0) << i;
        PoolOwnerRecord* record = PoolOwnerOf(member, false);
        ASSERT_NE(record, nullptr) << i;
        EXPECT_EQ(record->referencing, b) << i;
        EXPECT_EQ(record->reference, nullptr) << i;
    }
}

// The walk goes from the last reference to the first: with fewer nodes than wanted references the last
// ones get them and nothing is left to place.
TEST_F(NodeReferencing, APoolOfTwoFillsTheLastTwoOfThreeWantedReferences)
{
    CFWorldNode* owner = Drawn("crate");
    CFNodeReferencing* b = Referencing(owner, 2, 3);
    b->AcquireForReferences(&view);
    EXPECT_EQ(Held(b), (std::vector<bool>{false, true, true}));
    EXPECT_EQ(b->available, 0);
    for (int32_t i : {1, 2})
    {
        CFWorldNode* placed = CFNodeReferencing::HeldNode(b->references[i]);
        EXPECT_TRUE(Shown(placed)) << i;
        EXPECT_FLOAT_EQ(placed->CommittedTransform()->position.x, 10.0f * float(i)) << i;
        EXPECT_EQ(PoolOwnerOf(placed, false)->reference, &b->references[i]) << i;
    }
    // A second pass keeps both placements: the members still serve their references.
    b->AcquireForReferences(&view);
    EXPECT_EQ(Held(b), (std::vector<bool>{false, true, true}));
    EXPECT_EQ(b->available, 0);
}

// A reference outside the view's render mask never gets a node, and a node it held goes back at the
// next pass, which then places that node at the next wanted reference.
TEST_F(NodeReferencing, AReferenceOutsideTheRenderMaskLosesItsNodeAtTheNextPass)
{
    CFWorldNode* owner = Drawn("crate");
    CFNodeReferencing* b = Referencing(owner, 2, 3);
    b->references[0].flags = 0x2; // wanted only in another render
    b->AcquireForReferences(&view);
    EXPECT_EQ(Held(b), (std::vector<bool>{false, true, true}));

    CFWorldNode* was = CFNodeReferencing::HeldNode(b->references[2]);
    b->references[2].flags = 0x2;
    b->references[0].flags = 0x1;
    b->AcquireForReferences(&view);
    EXPECT_EQ(Held(b), (std::vector<bool>{true, true, false}));
    EXPECT_EQ(CFNodeReferencing::HeldNode(b->references[0]), was);
    EXPECT_FLOAT_EQ(was->CommittedTransform()->position.x, 0.0f);
}

// ReleaseReference gives a node back and leaves it shown; ReturnNode with the prepare flag hides it.
TEST_F(NodeReferencing, ReleaseReferenceLeavesTheNodeShownReturnNodeHidesIt)
{
    struct Case
    {
        bool release;
        bool shownAfter;
    };
    for (const Case& c : {Case{true, true}, Case{false, false}})
    {
        CFWorldNode* owner = Drawn(c.release ? "crate" : "barrel");
        CFNodeReferencing* b = Referencing(owner, 2, 1);
        b->AcquireForReferences(&view);
        CFWorldNode* placed = CFNodeReferencing::HeldNode(b->references[0]);
        ASSERT_NE(placed, nullptr);
        if (c.release)
            b->ReleaseReference(placed);
        else
        {
            CFNodeReferencing::Request r{};
            r.owner = b;
            r.node = placed;
            r.reference = &b->references[0];
            r.flags = REQUEST_PREPARE;
            b->ReturnNode(&r);
        }
        EXPECT_EQ(CFNodeReferencing::HeldNode(b->references[0]), nullptr) << c.release;
        EXPECT_EQ(PoolOwnerOf(placed, false)->reference, nullptr) << c.release;
        EXPECT_EQ(Shown(placed), c.shownAfter) << c.release;
    }
}

TEST_F(NodeReferencing, PlacementTakesOrDropsTheReferenceRotationAndScale)
{
    struct Case
    {
        uint16_t placementFlags;
        Quaternion rotation;
        Vec4 scale;
    };
    const Quaternion turned = {0.0f, 0.70710677f, 0.0f, 0.70710677f};
    const Case cases[] = {
        {0, {0.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}},
        {REFERENCE_APPLY_ROTATION, turned, {1.0f, 1.0f, 1.0f, 1.0f}},
        {REFERENCE_APPLY_SCALE, {0.0f, 0.0f, 0.0f, 1.0f}, {2.0f, 3.0f, 4.0f, 1.0f}},
        {REFERENCE_APPLY_ROTATION | REFERENCE_APPLY_SCALE, turned, {2.0f, 3.0f, 4.0f, 1.0f}},
    };
    for (const Case& c : cases)
    {
        CFWorldNode* n = Drawn("crate");
        Transform* t = n->CommittedTransform();
        t->SetRotation({0.38268343f, 0.0f, 0.0f, 0.92387953f});
        t->SetScale(5.0f, 5.0f, 5.0f);
        CFNodeReferencing b(nullptr);
        ASSERT_TRUE(b.AllocateReferences(1));
        b.references[0].position = {1.0f, 2.0f, 3.0f, 1.0f};
        b.references[0].rotation = turned;
        b.references[0].scale = {2.0f, 3.0f, 4.0f, 1.0f};
        b.references[0].placementFlags = c.placementFlags;
        b.request.node = n;
        b.request.reference = &b.references[0];
        b.PlaceAtReference(&b.request);
        const float got[] = {t->position.x, t->position.y, t->position.z, t->rotation.x, t->rotation.y,
                             t->rotation.z, t->rotation.w, t->scale.x,    t->scale.y,    t->scale.z};
        const float want[] = {1.0f,         2.0f,         3.0f,      c.rotation.x, c.rotation.y,
                              c.rotation.z, c.rotation.w, c.scale.x, c.scale.y,    c.scale.z};
        for (size_t i = 0; i < 10; ++i)
            EXPECT_NEAR(got[i], want[i], 1e-6f) << "placement " << c.placementFlags << " value " << i;
        EXPECT_EQ(t->flags & TRANSFORM_CHANGED, TRANSFORM_CHANGED);
        EXPECT_EQ((t->flags & TRANSFORM_ROTATED) != 0, (c.placementFlags & REFERENCE_APPLY_ROTATION) != 0);
    }
}

// Names become sectors, nodes' sectors and shared sources; a name that finds nothing stays unlinked
// and is never wanted.
TEST_F(NodeReferencing, ResolveLinksTurnsNamesIntoSectorsNodesAndSharedSources)
{
    CFWorldNode* owner = Drawn("crate");
    CFWorldNode* marker = MakeNode("marker", NODE_UPDATE);
    marker->LinkAsSibling(SectorAt(2), nullptr);
    CFWorldNode* source = Drawn("lamp");
    auto* ref = new CFBehaviourNodeRef(source);
    source->AddBehaviour(ref);

    auto* b = new CFNodeReferencing(owner);
    owner->AddBehaviour(b);
    ASSERT_TRUE(b->AllocateReferences(4));
    b->references[0].roomHash = SectorAt(1)->nameHash;
    b->references[1].roomHash = H("marker");
    b->references[2].roomHash = H("nowhere");
    b->references[3].flags = REFERENCE_SHARED;
    b->references[3].sourceNameHash = H("lamp");
    b->references[3].roomHash = H("marker");
    b->ResolveLinks(world);

    EXPECT_EQ(b->references[0].sector, SectorAt(1));
    EXPECT_EQ(b->references[1].sector, SectorAt(2));
    EXPECT_EQ(b->references[1].room, nullptr);
    EXPECT_EQ(b->references[2].sector, nullptr);
    EXPECT_EQ(b->references[3].source, ref);
    EXPECT_EQ(b->references[3].room, nullptr);
    EXPECT_EQ(ref->referencer, b);
    EXPECT_EQ(ref->reference, &b->references[3]);

    // Without a candidate the want test answers for the reference alone: the unlinked one is never
    // wanted, the shared one while its source (in an accepted sector) is shown.
    struct Case
    {
        int32_t index;
        bool sourceShown;
        float want;
    };
    for (const Case& c : {Case{2, true, 0.0f}, Case{3, true, 1.0f}, Case{3, false, 0.0f}})
    {
        source->SetVisible(c.sourceShown, false);
        b->references[c.index].flags |= 0x1;
        CFNodeReferencing::Request r{};
        r.owner = b;
        r.reference = &b->references[c.index];
        r.view = &view;
        EXPECT_EQ(CFNodeReferencing::StockWantTest(&r), c.want) << c.index << " " << c.sourceShown;
    }
    // The source's node-reference behaviour forgets the record when the referencing behaviour goes.
    owner->RemoveBehaviour(b, false, true);
    EXPECT_EQ(ref->reference, nullptr);
    EXPECT_EQ(ref->referencer, nullptr);
}

// Groups read from a world file become behaviours on their nodes once those exist.
TEST_F(NodeReferencing, FileGroupsAreTakenOverByTheirOwnerNodesOnceThere)
{
    Drawn("crate");
    WorldFileState& f = world->fileState;
    f.referenceGroups = new NodeReferenceGroup[2];
    f.referenceGroupCount = 2;
    const uint32_t owners[2] = {H("crate"), H("later")};
    for (int32_t g = 0; g < 2; ++g)
    {
        f.referenceGroups[g].ownerHash = owners[g];
        f.referenceGroups[g].count = 2;
        f.referenceGroups[g].records = new NodeReferenceRecord[2]();
        f.referenceGroups[g].records[1].position[0] = 7.0f;
        f.referenceGroups[g].records[1].poolKey = H("crate");
        f.referenceGroups[g].records[1].flags = 0x3;
    }
    // A node that already places references lends the new behaviour its settings.
    CFWorldNode* crate = world->FindNode(H("crate"), nullptr, nullptr, 0);
    ASSERT_NE(crate, nullptr);
    auto* first = new CFNodeReferencing(crate);
    crate->AddBehaviour(first);
    first->options = REFERENCING_WANT_FIRST;
    first->defaultRequestFlags = REQUEST_PLACE;
    TakeNodeReferenceGroups(world);
    EXPECT_EQ(f.referenceGroups[0].records, nullptr);
    EXPECT_NE(f.referenceGroups[1].records, nullptr); // "later" is not there yet
    EXPECT_EQ(world->worldFlags & WORLD_RESOLVE_NODE_REFERENCES, uint32_t(WORLD_RESOLVE_NODE_REFERENCES));

    CFNodeReferencing* b = nullptr;
    ForEachNodeBehaviour(crate,
                         [&](CFBehaviour* each)
                         {
                             if (each != first && each->IsA(CFNodeReferencing::ClassNameHash()))
                                 b = static_cast<CFNodeReferencing*>(each);
                         });
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->options, uint32_t(REFERENCING_WANT_FIRST));
    EXPECT_EQ(b->defaultRequestFlags, uint32_t(REQUEST_PLACE));
    ASSERT_EQ(b->referenceCount, 2);
    EXPECT_FLOAT_EQ(b->references[1].position.x, 7.0f);
    EXPECT_EQ(b->references[1].flags, 0x3u);
    b->ResolveLinks(world);
    EXPECT_EQ(CFNodeReferencing::PoolKeyNode(b->references[1]), crate);
    world->ReleaseWorldFileData();
}

} // namespace
