// Nodes made by code: placement in the sector and the name tree, the placement record, parameters
// and the stages a late node catches up with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ConfigStore.h"
#include "world/CFBehaviour.h"
#include "behaviours/NodeLogicBehaviours.h"
#include "kernel/qkNameHash.h"
#include "registry/TypeRegistry.h"
#include "registry/WorldSystem.h"
#include "world/CFEntityClass.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/NodePlacement.h"
#include "world/Sector.h"
#include "world/Transform.h"
#include "world/WorldNodePools.h"

namespace
{

// Holds each Staged hook call in the order it happened. It is cleared in SetUp and again before
// each case.
std::vector<std::string> gCalls;

// Staged records its stage, activation and parameter calls. Stage and activate then hand on to the
// base class, so its own handling still runs.
class Staged : public CFBehaviour
{
  public:
    explicit Staged(CFWorldNode* n) : CFBehaviour(n, BK_USER) {}
    void InitialiseStage(CFMode_World* w, int32_t stage) override
    {
        gCalls.push_back("stage " + std::to_string(stage));
        CFBehaviour::InitialiseStage(w, stage);
    }
    void Activate(CFMode_World* w, void* a, void* b) override
    {
        gCalls.push_back("activate");
        CFBehaviour::Activate(w, a, b);
    }
    void ApplyParameters(CFEntityClass*, void*) override { gCalls.push_back("parameters"); }
};

// The factory for the "Broken" class returns no behaviour, which checks that a failed factory
// yields no node.
CFBehaviour* FailingCreate(CFWorldNode*, const char*, void*, const AllocDesc*, const ClassFactoryEntry*)
{
    return nullptr;
}

class CreateNodeTest : public ::testing::Test
{
  protected:
    // Setup runs in this order: the config store, node hooks with only destroyBehaviours
    // installed, node pools, a factory table with two classes, and then a world with one code
    // sector. TearDown undoes these steps in the opposite order.
    void SetUp() override
    {
        ConfigStore::Create();
        ResetWorldNodeHooks();
        WorldNodeHooks hooks{};
        hooks.destroyBehaviours = DestroyNodeBehaviours;
        InstallWorldNodeHooks(hooks);
        WorldNodePoolsInit(100, 8, 0, 1, 0);
        CreateBehaviourFactoryTable(4);
        RegisterBehaviourClass("Staged", sizeof(Staged), alignof(Staged), 0, CreateBehaviourOf<Staged>);
        RegisterBehaviourClass("Broken", sizeof(Staged), alignof(Staged), 0, FailingCreate);
        world = new CFMode_World();
        world->CreateCodeSectors(1);
        gCalls.clear();
    }
    void TearDown() override
    {
        delete world;
        CreateBehaviourFactoryTable(0);
        WorldNodePoolsShutdown();
        ResetWorldNodeHooks();
        ConfigStore::Destroy();
    }
    // A class hash is computed only when a class name is given, and 0 means a node with no class.
    // The default empty record matters because CreateNode returns null without a record.
    CFWorldNode* Make(const char* name, CFWorldNode* parent = nullptr, const char* nodeClass = nullptr,
                      const NodePlacementRecord& r = {}, uint32_t flags = 0)
    {
        return world->CreateNode(nullptr, parent, name, 0, nodeClass ? qkNameHash(nodeClass) : 0, &r, flags,
                                 nullptr);
    }
    CFMode_World* world = nullptr;
};

} // namespace

TEST_F(CreateNodeTest, NodesJoinTheRootRingOrTheirParentAndTheNameTree)
{
    NodePlacementRecord r;
    // With a null placement record CreateNode makes nothing.
    EXPECT_EQ(world->CreateNode(nullptr, nullptr, "none", 0, 0, nullptr, 0, nullptr), nullptr) << "no record";
    CFWorldNode* a = Make("a");
    CFWorldNode* b = Make("b");
    CFWorldNode* c = Make("c", a);
    ASSERT_TRUE(a && b && c);
    Sector* main = world->mainSector;
    EXPECT_EQ(a->NodeSector(), main);
    // The first top-level node becomes the sector's root, a later top-level node becomes its next
    // sibling, and a node with a parent becomes that parent's first child.
    EXPECT_TRUE(main->rootNode == a->Link()) << "the first top-level node is the root";
    EXPECT_TRUE(a->NextSibling() == b->Link());
    EXPECT_TRUE(c->Parent() == a->Link());
    EXPECT_TRUE(a->FirstChild() == c->Link());
    for (const char* name : {"a", "b", "c"})
    {
        SCOPED_TRACE(name);
        // Each node, the child included, is found by its name hash alone.
        CFWorldNode* found = world->FindNode(qkNameHash(name), nullptr, nullptr, 0);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->NameHash(), qkNameHash(name));
    }
    // A bare node draws, while a node with a behaviour (see the next test) does not.
    EXPECT_TRUE(a->StateFlags() & NODE_STATE_DRAWABLE) << "a bare node made by code draws";
}

TEST_F(CreateNodeTest, BehaviourClassesMakeTheNodeOrNothing)
{
    CFWorldNode* n = Make("n", nullptr, "Staged");
    ASSERT_NE(n, nullptr);
    ASSERT_NE(n->Behaviours().GetAt(0), nullptr);
    EXPECT_FALSE(n->StateFlags() & NODE_STATE_DRAWABLE);
    // Both a factory that fails and an unknown class return null and leave the sector's node count
    // as it was, so no partly built node stays behind.
    const int32_t before = world->mainSector->nodeCount;
    EXPECT_EQ(Make("broken", nullptr, "Broken"), nullptr);
    EXPECT_EQ(Make("unknown", nullptr, "NoSuchClass"), nullptr);
    EXPECT_EQ(world->mainSector->nodeCount, before);
    EXPECT_EQ(CFWorldNode::CreateWithBehaviour(qkNameHash("Broken"), false, nullptr), nullptr);
}

TEST_F(CreateNodeTest, LateNodesCatchUpWithTheWorldsStages)
{
    struct Case
    {
        int32_t worldStage;
        uint32_t flags;
        std::vector<std::string> calls;
    };
    // At world stage 10 the node gets its parameters, then stages 0 to 7, then activation, then
    // stages 8 and 9. At stage 3 it gets only the parameters and stages 0 to 2, with no
    // activation. The no-parameters flag at stage 0 gives no calls at all.
    const Case cases[] = {
        {10,
         0,
         {"parameters", "stage 0", "stage 1", "stage 2", "stage 3", "stage 4", "stage 5", "stage 6",
          "stage 7", "activate", "stage 8", "stage 9"}},
        {3, 0, {"parameters", "stage 0", "stage 1", "stage 2"}},
        {0, CREATE_NODE_NO_PARAMETERS, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.worldStage);
        gCalls.clear();
        world->currentStage = c.worldStage;
        CFWorldNode* n = Make("n", nullptr, "Staged", {}, c.flags);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(gCalls, c.calls);
        // The node's stage slot follows the world's stage, and any world stage above 9 is stored
        // as 10.
        EXPECT_EQ(n->data->stage[n->slot], c.worldStage > 9 ? 10 : c.worldStage);
    }
}

TEST_F(CreateNodeTest, ThePlacementRecordSetsFlagsTransformBoxAndDrawValues)
{
    NodePlacementRecord moving;
    moving.makeTransform = 1;
    moving.position[1] = 5.0f;
    moving.boxMin[0] = -3.0f;
    moving.boxMax[1] = 4.0f;
    moving.stateFlags = NODE_STATE_ENABLED | NODE_STATE_VISIBLE | NODE_STATE_TIMER_RUNNING;
    moving.featureFlags = NODE_UPDATE;
    CFWorldNode* m = Make("moving", nullptr, nullptr, moving);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->StateFlags() & 0x300u, 0x300u);
    EXPECT_TRUE(m->StateFlags() & NODE_STATE_TIMER_RUNNING);
    EXPECT_TRUE(m->FeatureFlags() & NODE_UPDATE);
    EXPECT_TRUE(m->StateFlags() & NODE_STATE_DRIVEN) << "neither drawable nor driven: driven is added";
    Transform* committed = m->CommittedTransform();
    ASSERT_NE(committed, nullptr);
    // Asking for a transform without the driven flag gives separate committed and pending
    // transforms. Both are at y = 5, the committed one is marked moving, and the node gains a
    // post-update feature.
    EXPECT_TRUE(committed->flags & TRANSFORM_MOVING) << "the record did not ask for an outside driver";
    EXPECT_NE(committed, m->PendingTransform());
    EXPECT_EQ(committed->position.y, 5.0f);
    EXPECT_EQ(m->PendingTransform()->position.y, 5.0f);
    EXPECT_TRUE(m->FeatureFlags() & NODE_POST_UPDATE);
    // The box spans -3..0 in x and 0..4 in y, so the radius is sqrt(3*3 + 4*4) = 5.
    EXPECT_EQ(m->data->radius[m->slot], 5.0f);

    // Here the state flags are replaced by driven and drawable, which drops the running timer. The
    // node then has a single shared transform that is neither moving nor rotated.
    NodePlacementRecord driven = moving;
    driven.stateFlags = NODE_STATE_DRIVEN | NODE_STATE_DRAWABLE;
    driven.renderBytes[0] = 0x11;
    driven.renderMask = 6;
    driven.value11 = 7;
    driven.value4 = 8;
    driven.drawDistance = 3.0f;
    CFWorldNode* d = Make("driven", nullptr, nullptr, driven);
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->CommittedTransform(), nullptr);
    EXPECT_EQ(d->CommittedTransform(), d->PendingTransform());
    EXPECT_FALSE(d->CommittedTransform()->flags & (TRANSFORM_MOVING | TRANSFORM_ROTATED));
    EXPECT_FALSE(d->StateFlags() & NODE_STATE_TIMER_RUNNING);
    DrawRecord* draw = d->GetDrawRecord(false);
    ASSERT_NE(draw, nullptr);
    // The low byte 0x11 is renderBytes[0].
    EXPECT_EQ(draw->renderWord, 0x60400011u);
    EXPECT_EQ(draw->renderMask, 6u);
    EXPECT_EQ(draw->lightValue, 7u);
    EXPECT_EQ(draw->worldValue, 8);
    // The stored value is the square of the draw distance: 3 * 3 = 9.
    EXPECT_EQ(draw->drawDistanceSq, 9.0f);
}

TEST_F(CreateNodeTest, AGivenEntityClassIsInstantiatedAndNamesTheBehaviourClass)
{
    // A generic class factory must be set for CreateFromType to build a class. It is reset at the
    // end of the test.
    SetGenericEntityClassCreate(CreateEntityClassOf<CFEntityClass>);
    CFEntityClass* cls = CFEntityClass::CreateFromType(GetGenericTypeRecord(), nullptr, 1, nullptr);
    ASSERT_NE(cls, nullptr);
    cls->runtimeClassHash = qkNameHash("Staged");
    NodePlacementRecord r;
    // The class is passed as the last argument. The node takes its own copy, whose
    // runtimeClassHash chooses the "Staged" behaviour.
    CFWorldNode* n = world->CreateNode(nullptr, nullptr, "classed", 0, 0, &r, 0, cls);
    ASSERT_NE(n, nullptr);
    ASSERT_NE(n->EntityClass(), nullptr);
    EXPECT_NE(n->EntityClass(), cls) << "an own copy of the given class";
    ASSERT_NE(n->Behaviours().GetAt(0), nullptr) << "made by the class's behaviour class";
    EXPECT_EQ(n->Behaviours().GetAt(0)->classHash, qkNameHash("Staged"));
    // An unknown class hash in the world's registry gives no class and a bare node.
    CFWorldNode* bare =
        world->CreateNode(nullptr, nullptr, "bare", qkNameHash("NoSuchClass"), 0, &r, 0, nullptr);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->EntityClass(), nullptr);
    EXPECT_EQ(bare->Behaviours().GetAt(0), nullptr);
    // Releasing the test's class leaves the node's copy in place.
    cls->Release();
    SetGenericEntityClassCreate(nullptr);
}
