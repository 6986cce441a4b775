// The behaviour base: phase flags, type tests, creation by class hash, cloning, entity-class ownership
// and the node's attach.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ClassFactory.h"
#include "world/BehaviourTypeTable.h"
#include "world/CFBehaviour.h"
#include "behaviours/CFStateMachine.h"
#include "kernel/qkMemory.h"
#include "kernel/qkNameHash.h"
#include "registry/TypeRegistry.h"
#include "registry/WorldSystem.h"
#include "world/CFEntityClass.h"
#include "world/BehaviourBlock.h"
#include "world/CFWorldNode.h"
#include "world/Sector.h"
#include "world/WorldNodePools.h"

namespace
{

// The macro gives the parent and the name whose hash IsA answers to. The type tests below show the
// whole parent chain being matched.
class TestTrigger : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "CFBehaviourTrigger")
  public:
    explicit TestTrigger(CFWorldNode* n) : CFBehaviour(n, BK_TRIGGER) {}
};

class TestTriggerBox : public TestTrigger
{
    KORVO_BEHAVIOUR_CLASS(TestTrigger, "CFBehaviourTriggerBox")
  public:
    explicit TestTriggerBox(CFWorldNode* n) : TestTrigger(n) {}
};

class TestTriggerSphere : public TestTrigger
{
    KORVO_BEHAVIOUR_CLASS(TestTrigger, "CFBehaviourTriggerSphere")
  public:
    explicit TestTriggerSphere(CFWorldNode* n) : TestTrigger(n) {}
};

// Namespaced classes are named with their full qualified name.
class TestOverlay : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "tarsktech::overlay::BehaviourOverlay")
  public:
    explicit TestOverlay(CFWorldNode* n) : CFBehaviour(n, BK_OVERLAY) {}
};

// Classes of the catalogue, each with its kind and parent.
class TestCamera : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "CFBehaviourCamera")
  public:
    explicit TestCamera(CFWorldNode* n) : CFBehaviour(n, BK_CAMERA) {}
};

class TestFollowCamera : public TestCamera
{
    KORVO_BEHAVIOUR_CLASS(TestCamera, "CFBehaviourFollowCamera")
  public:
    explicit TestFollowCamera(CFWorldNode* n) : TestCamera(n) {}
};

class TestLightMatrix : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "CFBehaviourLightMatrix")
  public:
    explicit TestLightMatrix(CFWorldNode* n) : CFBehaviour(n, BK_LIGHT_MATRIX) {}
};

class TestMatrixLight : public TestLightMatrix
{
    KORVO_BEHAVIOUR_CLASS(TestLightMatrix, "tarsktech::lighting::MatrixLightBehaviour")
  public:
    explicit TestMatrixLight(CFWorldNode* n) : TestLightMatrix(n) {}
};

class TestOverlaySet : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "tarsktech::overlay::BehaviourOverlaySet")
  public:
    explicit TestOverlaySet(CFWorldNode* n) : CFBehaviour(n, BK_OVERLAY_SET) {}
};

class TestMenuPage : public TestOverlaySet
{
    KORVO_BEHAVIOUR_CLASS(TestOverlaySet, "tarsktech::framework::menu::MenuPage")
  public:
    explicit TestMenuPage(CFWorldNode* n) : TestOverlaySet(n) {}
};

// Records stage numbers and "activate" in the order the attach calls them.
std::vector<std::string> gAttachStages;

// Each override records its step before calling the base, so the base work still runs. Its kind
// BK_PROP makes the node gain NODE_HAS_PROP on attach.
class AttachStageRecorder : public CFBehaviour
{
  public:
    explicit AttachStageRecorder(CFWorldNode* n) : CFBehaviour(n, BK_PROP) {}
    void InitialiseStage(CFMode_World* world, int32_t stage) override
    {
        gAttachStages.push_back(std::to_string(stage));
        CFBehaviour::InitialiseStage(world, stage);
    }
    void Activate(CFMode_World* world, void* a, void* b) override
    {
        gAttachStages.push_back("activate");
        CFBehaviour::Activate(world, a, b);
    }
};

// Holds the allocation descriptor that CreateBehaviour handed to the factory.
const AllocDesc* gBehaviourCreateDesc = nullptr;

// Records the descriptor, then builds a TestTriggerBox whatever record it is given.
CFBehaviour* RecordingBehaviourCreate(CFWorldNode* node, const char* name, void* extra, const AllocDesc* desc,
                             const ClassFactoryEntry* record)
{
    gBehaviourCreateDesc = desc;
    return CreateBehaviourOf<TestTriggerBox>(node, name, extra, desc, record);
}

// A factory that fails, so CreateBehaviour's null result can be checked.
CFBehaviour* FailingBehaviourCreate(CFWorldNode*, const char*, void*, const AllocDesc*, const ClassFactoryEntry*)
{
    return nullptr;
}

// Each test gets node pools, a 32-entry factory table and the behaviour type hashes. The generic
// entity-class creator is set so MakeClass can build classes from the generic type record.
class Behaviours : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ResetWorldNodeHooks();
        WorldNodePoolsInit(100, 8, 0, 1, 0);
        CreateBehaviourFactoryTable(32);
        FillBehaviourTypeHashes();
        SetGenericEntityClassCreate(CreateEntityClassOf<CFEntityClass>);
        gAttachStages.clear();
        gBehaviourCreateDesc = nullptr;
    }
    void TearDown() override
    {
        WorldNodePoolsShutdown();
        ResetWorldNodeHooks();
    }
    static CFEntityClass* MakeClass()
    {
        // The new class starts with one reference, held by the caller, which the tests release
        // themselves.
        return CFEntityClass::CreateFromType(GetGenericTypeRecord(), nullptr, 1, nullptr);
    }
};

} // namespace

TEST_F(Behaviours, ConstructionAndBaseAnswers)
{
    CFBehaviour b(nullptr, BK_USER);
    EXPECT_EQ(b.kind, BK_USER);
    EXPECT_EQ(b.phaseFlags, 0);
    EXPECT_EQ(b.classHash, 0u);
    EXPECT_EQ(b.entityClass, nullptr);
    EXPECT_FALSE(b.AcceptsTypedBehaviour());
    EXPECT_FALSE(b.IsShown());
    // The base answers with render order 24 and layer 0, no bounds and no visibility.
    EXPECT_EQ(b.GetRenderOrder(), 24);
    EXPECT_EQ(b.GetRenderLayer(), 0);
    EXPECT_EQ(b.GetBounds(nullptr, nullptr), 0);
    EXPECT_EQ(b.TestVisibility(nullptr, nullptr, nullptr), 0);
    uint32_t aux = 7;
    // The base returns the pointer it was given and writes 0 through it.
    EXPECT_EQ(b.GetAuxiliaryValue(&aux, nullptr, nullptr), &aux);
    EXPECT_EQ(aux, 0u);
    EXPECT_EQ(b.GetEntityClass(1), nullptr); // no node to fall back on
}

TEST_F(Behaviours, PhaseFlagsMapFromNodeFlags)
{
    struct Case
    {
        uint32_t nodeBit;
        uint16_t phase;
    } cases[] = {
        {0x1, PHASE_UPDATE},
        {0x2, PHASE_POST_UPDATE},
        {0x4, PHASE_RENDER0},
        {0x8, PHASE_RENDER1},
        {0x10, PHASE_RENDER2},
        {0x20, PHASE_RENDER3},
        {0x100, PHASE_SCENE},
        {0x800, PHASE_PREPARE_RENDER},
        {0x8000, PHASE_TRANSFORM_CHANGED},
        {0x10000, PHASE_TEST_VISIBILITY},
        {0x40, 0},
        {0x80, 0},
        {0x4000, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.nodeBit);
        CFBehaviour b(nullptr, BK_USER);
        // SetPhaseFlags returns true only when phaseFlags actually changed. That is why node bits
        // without a phase, and a repeated call, return false.
        EXPECT_EQ(b.SetPhaseFlags(c.nodeBit, c.nodeBit), c.phase != 0);
        EXPECT_EQ(b.phaseFlags, c.phase);
        EXPECT_FALSE(b.SetPhaseFlags(c.nodeBit, c.nodeBit)); // no change the second time
        // Value 0 under the mask clears the phase again.
        b.SetPhaseFlags(0, c.nodeBit);
        EXPECT_EQ(b.phaseFlags, 0);
    }
    // Value bits outside the mask change nothing.
    CFBehaviour b(nullptr, BK_USER);
    b.SetPhaseFlags(0x3, 0x1);
    EXPECT_EQ(b.phaseFlags, PHASE_UPDATE);
}

TEST_F(Behaviours, SetPhaseFlagsRefreshesTheBlockAndAppliesToTheNode)
{
    CFWorldNode* n = CFWorldNode::Create(false);
    ASSERT_NE(n, nullptr);
    auto* b = new CFBehaviour(nullptr, BK_USER);
    n->AddBehaviour(b);
    EXPECT_EQ(b->node, n);
    // The third argument true also writes the masked bits into the node's feature flags. phase[0]
    // is the block's entry for the behaviour at index 0, and phaseUnion covers all of them.
    EXPECT_TRUE(b->SetPhaseFlags(NODE_UPDATE | NODE_VIEW_TESTED, NODE_UPDATE | NODE_VIEW_TESTED, true));
    EXPECT_EQ(n->Behaviours().phase[0], PHASE_UPDATE);
    EXPECT_EQ(n->Behaviours().phaseUnion, PHASE_UPDATE);
    EXPECT_TRUE(n->FeatureFlags() & NODE_VIEW_TESTED); // no phase: only the node
    EXPECT_TRUE(n->FeatureFlags() & NODE_UPDATE);
    // With false, only the behaviour and the block change.
    b->SetPhaseFlags(0, NODE_UPDATE, false);
    EXPECT_EQ(n->Behaviours().phaseUnion, 0);
    EXPECT_TRUE(n->FeatureFlags() & NODE_UPDATE); // the node keeps it without apply-to-node
    // The behaviour is detached before it is deleted, and the node is released last.
    n->Behaviours().RemoveBehaviour(b);
    delete b;
    n->Release();
}

TEST_F(Behaviours, TypeTestsFollowTheParents)
{
    TestTriggerBox box(nullptr);
    struct Case
    {
        const char* name;
        bool answer;
    } cases[] = {
        {"CFBehaviourTriggerBox", true},     {"CFBehaviourTrigger", true},    {"CFBehaviour", true},
        {"CFBehaviourTriggerSphere", false}, {"cfbehaviourtriggerbox", true}, // the name hash folds case
    };
    for (const Case& c : cases)
        EXPECT_EQ(box.IsA(qkNameHash(c.name)), c.answer) << c.name;
    EXPECT_EQ(box.kind, BK_TRIGGER);
    TestOverlay overlay(nullptr);
    EXPECT_TRUE(overlay.IsA(qkNameHash("tarsktech::overlay::BehaviourOverlay")));
    EXPECT_FALSE(overlay.IsA(qkNameHash("BehaviourOverlay"))); // namespaced classes hash their full name
}

TEST_F(Behaviours, CatalogueKindsAndAncestors)
{
    TestFollowCamera follow(nullptr);
    TestMatrixLight matrix(nullptr);
    TestMenuPage page(nullptr);
    struct Case
    {
        CFBehaviour* b;
        uint8_t kind;
        std::vector<const char*> is;
        std::vector<const char*> isNot;
    } cases[] = {
        {&follow,
         5,
         {"CFBehaviourFollowCamera", "CFBehaviourCamera", "CFBehaviour"},
         {"CFBehaviourSecurityCamera"}},
        {&matrix,
         18,
         {"tarsktech::lighting::MatrixLightBehaviour", "CFBehaviourLightMatrix"},
         {"CFBehaviourLight"}},
        {&page,
         24,
         {"tarsktech::framework::menu::MenuPage", "tarsktech::overlay::BehaviourOverlaySet"},
         {"tarsktech::overlay::BehaviourOverlay"}},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.b->kind, c.kind);
        for (const char* name : c.is)
            EXPECT_TRUE(c.b->IsA(qkNameHash(name))) << name;
        for (const char* name : c.isNot)
            EXPECT_FALSE(c.b->IsA(qkNameHash(name))) << name;
    }
    // A kind search finds the matrix light under 18, not under 17.
    BehaviourBlock block;
    block.Init();
    block.AddBehaviour(&follow);
    block.AddBehaviour(&matrix);
    int32_t index = 0;
    // FindByKind matches the kind number exactly, not the class ancestry, so BK_LIGHT finds
    // nothing. index is read and written by the call, so it is reset before the next search.
    EXPECT_EQ(block.FindByKind(BK_LIGHT, &index), nullptr);
    index = 0;
    EXPECT_EQ(block.FindByKind(BK_LIGHT_MATRIX, &index), &matrix);
    // The index is set to the slot of the match: follow sits at 0 and matrix at 1.
    EXPECT_EQ(index, 1);
}

TEST_F(Behaviours, CreateBehaviourByClassHash)
{
    ASSERT_NE(RegisterBehaviourClass("CFBehaviourTriggerBox", sizeof(TestTriggerBox), alignof(TestTriggerBox),
                                     0, RecordingBehaviourCreate),
              nullptr);
    RegisterBehaviourClass("CFBehaviourBroken", 16, 8, 0, FailingBehaviourCreate);
    const uint32_t hash = qkNameHash("CFBehaviourTriggerBox");
    ASSERT_NE(FindBehaviourClass(hash), nullptr);
    EXPECT_EQ(FindBehaviourClass(hash)->nameHash, hash);

    // With no descriptor given, the factory receives the default behaviour descriptor. The new
    // behaviour's classHash is the hash it was created under.
    CFBehaviour* b = CreateBehaviour(hash, nullptr, "Unknown", nullptr, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->classHash, hash);
    EXPECT_EQ(gBehaviourCreateDesc, qkAllocDesc(QK_AD_BEHAVIOUR)); // the default "Behaviour" descriptor
    EXPECT_STREQ(gBehaviourCreateDesc->category, "Behaviour");
    EXPECT_TRUE(b->IsA(TestTriggerBox::ClassNameHash()));
    delete b;
    // Both an unregistered hash and a factory that returns null give null.
    EXPECT_EQ(CreateBehaviour(qkNameHash("CFBehaviourMissing"), nullptr, "x", nullptr, nullptr), nullptr);
    EXPECT_EQ(CreateBehaviour(qkNameHash("CFBehaviourBroken"), nullptr, "x", nullptr, nullptr), nullptr);
}

// A behaviour built directly has class hash 0, so Clone picks the first registered class of its
// kind. A sphere of kind BK_TRIGGER is therefore cloned as a box. The clone copies the phase flags
// and entity class and is added to the target's block.
TEST_F(Behaviours, CloneOfADirectlyBuiltBehaviourUsesTheFirstRowOfItsKind)
{
    RegisterBehaviourClass("CFBehaviourTriggerBox", sizeof(TestTriggerBox), alignof(TestTriggerBox), 0,
                           CreateBehaviourOf<TestTriggerBox>);
    CFWorldNode* target = CFWorldNode::Create(false);
    TestTriggerSphere sphere(nullptr); // class hash 0, kind 47
    sphere.phaseFlags = PHASE_UPDATE | PHASE_NO_REPLICATE;
    CFEntityClass* own = MakeClass();
    own->flags |= 0x1; // shared: the clone takes one more reference
    sphere.SetEntityClass(own);
    // After this release, the sphere holds the only reference. That reference is given back when
    // the sphere leaves scope.
    own->Release();
    EXPECT_EQ(own->refCount, 1);

    CFBehaviour* clone = sphere.Clone(nullptr, target, 1, nullptr);
    ASSERT_NE(clone, nullptr);
    EXPECT_TRUE(clone->IsA(qkNameHash("CFBehaviourTriggerBox")));
    EXPECT_EQ(clone->classHash, 0u); // CopyTo gives the source's
    EXPECT_EQ(clone->phaseFlags, sphere.phaseFlags);
    EXPECT_EQ(clone->entityClass, own);
    EXPECT_EQ(own->refCount, 2);
    EXPECT_EQ(target->Behaviours().behaviours[0], clone);
    EXPECT_EQ(clone->node, target);

    // A kind with no creatable class gives none.
    CFBehaviour lonely(nullptr, BK_CAMERA);
    // No class of kind BK_CAMERA is registered.
    EXPECT_EQ(lonely.Clone(nullptr, target, 0, nullptr), nullptr);
    target->Behaviours().RemoveBehaviour(clone);
    delete clone;
    // Deleting the clone gives back the reference it took.
    EXPECT_EQ(own->refCount, 1);
    target->Release();
}

TEST_F(Behaviours, EntityClassOwnership)
{
    CFWorldNode* n = CFWorldNode::Create(false);
    CFEntityClass* first = MakeClass();
    CFEntityClass* second = MakeClass();
    auto* b = new CFBehaviour(nullptr, BK_USER);
    // Without a node the class is referenced but not activated, so users stays 0.
    b->SetEntityClass(first); // no node yet: stored and referenced only
    EXPECT_EQ(first->refCount, 2);
    EXPECT_EQ(first->users, 0);
    n->AddBehaviour(b);
    Sector sector(nullptr, nullptr, nullptr);
    // The sector and the active life flag are what make a later SetEntityClass activate the class
    // at once.
    n->NodeSector() = &sector;
    n->LifeFlags() |= NODE_LIFE_ACTIVE;
    b->SetEntityClass(second); // active node: activated at once, the first given back
    EXPECT_EQ(first->refCount, 1);
    EXPECT_EQ(second->users, 1);
    EXPECT_EQ(b->GetEntityClass(0), second);
    // Clearing deactivates (users 0) and releases the behaviour's reference.
    b->SetEntityClass(nullptr);
    EXPECT_EQ(second->users, 0);
    EXPECT_EQ(second->refCount, 1);
    n->EntityClass() = first;
    EXPECT_EQ(b->GetEntityClass(0), nullptr);
    // GetEntityClass(0) gives only the behaviour's own class; GetEntityClass(1) falls back to the
    // node's class when that is null.
    EXPECT_EQ(b->GetEntityClass(1), first);
    // The node's class is cleared before the second class is set again, so only the behaviour's
    // own class is involved when it is deleted.
    n->EntityClass() = nullptr;
    b->SetEntityClass(second);
    n->Behaviours().RemoveBehaviour(b);
    delete b; // the destructor deactivates and releases
    EXPECT_EQ(second->users, 0);
    EXPECT_EQ(second->refCount, 1);
    // The node drops its pointer to the local sector before it is released.
    n->NodeSector() = nullptr;
    first->Release();
    second->Release();
    n->Release();
}

TEST_F(Behaviours, AttachCatchesUpWithTheNodesStages)
{
    CFWorldNode* n = CFWorldNode::Create(false);
    // Stage 10 is past every stage the attach replays.
    n->data->stage[n->slot] = 10; // every stage passed
    auto* b = new AttachStageRecorder(nullptr);
    b->SetPhaseFlags(NODE_UPDATE | NODE_RENDER1, NODE_UPDATE | NODE_RENDER1);
    n->AddBehaviour(b);
    EXPECT_EQ(gAttachStages,
              (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7", "activate", "8", "9"}));
    // Phase flags set before the attach reach the node's feature flags when the behaviour is
    // attached. The kind BK_PROP adds NODE_HAS_PROP.
    EXPECT_EQ(n->FeatureFlags() & (NODE_UPDATE | NODE_RENDER1 | NODE_HAS_PROP),
              NODE_UPDATE | NODE_RENDER1 | NODE_HAS_PROP);
    EXPECT_EQ(n->Behaviours().kinds[0], BK_PROP);

    gAttachStages.clear();
    CFWorldNode* fresh = CFWorldNode::Create(false);
    auto* c = new AttachStageRecorder(nullptr);
    fresh->AddBehaviour(c); // stage 0: nothing to catch up
    EXPECT_TRUE(gAttachStages.empty());
    for (CFWorldNode* x : {n, fresh})
    {
        CFBehaviour* only = x->Behaviours().behaviours[0];
        x->Behaviours().RemoveBehaviour(only);
        delete only;
        x->Release();
    }
}

namespace
{

// Holds every visibility value passed to the recorder, in order.
std::vector<int32_t> gVisibilityCalls;

class VisibilityRecorder : public CFBehaviour
{
  public:
    explicit VisibilityRecorder(CFWorldNode* n) : CFBehaviour(n, BK_USER) {}
    void OnVisibilityChanged(int32_t visible) override { gVisibilityCalls.push_back(visible); }
};

// Always takes index 0 until the block is empty, removing each behaviour before deleting it.
void DropBehaviours(CFWorldNode* n)
{
    while (CFBehaviour* b = n->Behaviours().GetAt(0))
    {
        n->Behaviours().RemoveBehaviour(b);
        delete b;
    }
}

} // namespace

TEST_F(Behaviours, AttachRegistersWithTheSectorAndClearsTheMachinesMark)
{
    Sector sector("Attach", nullptr, nullptr);
    CFWorldNode* n = CFWorldNode::Create(false);
    n->SetSector(&sector);
    auto* prop = new AttachStageRecorder(nullptr);
    prop->SetPhaseFlags(NODE_UPDATE, NODE_UPDATE);
    n->AddBehaviour(prop);
    // Attaching to a node in a sector adds the behaviour to the sector's list and count for its
    // kind.
    ASSERT_EQ(sector.KindList(BK_PROP).size(), 1u);
    EXPECT_EQ(sector.KindList(BK_PROP)[0], prop);
    EXPECT_EQ(sector.kindCounts[BK_PROP], 1);
    EXPECT_EQ(n->FeatureFlags() & (NODE_UPDATE | NODE_HAS_PROP), NODE_UPDATE | NODE_HAS_PROP);

    auto* machine = new CFStateMachine(nullptr);
    // A state machine carries the unattached mark until it is added to a node.
    EXPECT_NE(machine->smFlags & SM_UNATTACHED, 0u);
    n->AddBehaviour(machine);
    EXPECT_EQ(machine->smFlags & SM_UNATTACHED, 0u);
    ASSERT_EQ(sector.KindList(BK_STATE_MACHINE).size(), 1u);
    EXPECT_EQ(sector.KindList(BK_STATE_MACHINE)[0], machine);
    // Attaching again changes neither the chain nor the sector's lists.
    n->AddBehaviour(prop);
    EXPECT_EQ(sector.KindList(BK_PROP).size(), 1u);

    // Leaving the sector takes the node's behaviours out of its kind lists.
    n->RemoveFromSector();
    EXPECT_TRUE(sector.KindList(BK_PROP).empty());
    DropBehaviours(n);
    n->Release();
}

TEST_F(Behaviours, SetNodeEnabledAndVisibleForwardsToTheNode)
{
    Sector sector("Forward", nullptr, nullptr);
    CFWorldNode* parent = CFWorldNode::Create(false);
    CFWorldNode* child = CFWorldNode::Create(false);
    parent->LinkAsSibling(&sector, nullptr);
    child->LinkAsChild(&sector, parent);
    auto* b = new VisibilityRecorder(nullptr);
    parent->AddBehaviour(b);
    gVisibilityCalls.clear();
    const uint32_t both = NODE_STATE_ENABLED | NODE_STATE_VISIBLE;

    // The first three arguments are enabled, visible and whether to include the children.
    b->SetNodeEnabledAndVisible(1, 1, 1, 0); // with the children
    EXPECT_EQ(parent->StateFlags() & both, both);
    EXPECT_EQ(child->StateFlags() & both, both);
    b->SetNodeEnabledAndVisible(0, 0, 0, 0); // this node only
    EXPECT_EQ(parent->StateFlags() & both, 0u);
    EXPECT_EQ(child->StateFlags() & both, both);
    // One call per change, carrying the new visibility.
    EXPECT_EQ(gVisibilityCalls, (std::vector<int32_t>{1, 0})); // the node told its behaviours

    DropBehaviours(parent);
    // Both nodes leave the sector, child first, before the child is unlinked and both are
    // released.
    child->RemoveFromSector();
    parent->RemoveFromSector();
    child->Unlink();
    child->Release();
    parent->Release();
}
