// The game's effect and tracking-camera services for the stock actions: effects restarted and switched on
// down the node tree, pooled effects handed out by the node pools, the node a node reference points at,
// and tracking cameras made, moved until their paths are run through, and destroyed.
#include <gtest/gtest.h>

#include <cstring>

#include "../../support/StraightRail.h"
#include "../SavedStockWorld.h"
#include "app/managers/DisplayManager.h"
#include "behaviours/BehaviourClasses.h"
#include "behaviours/CFBehaviourNodeRef.h"
#include "behaviours/CFBehaviourSpline.h"
#include "behaviours/CFBehaviourTrackingCamera.h"
#include "behaviours/NodeLogicBehaviours.h"
#include "behaviours/NodePoolLinks.h"
#include "behaviours/NodeServiceBehaviours.h"
#include "behaviours/SplinePathTransform.h"
#include "game/engine/GameStockEffects.h"
#include "registry/TypeRegistry.h"
#include "behaviours/CFBehaviourLight.h"
#include "behaviours/RoomWorldHooks.h"
#include "effects/CFBehaviourEffect.h"
#include "registry/WorldSystem.h"
#include "registry/stock/NodeReplicaPool.h"
#include "registry/stock/StockWorld.h"
#include "world/BehaviourTypeTable.h"
#include "world/SectorTestWorld.h"
#include "world/WorldStockSeam.h"
#include "world/types/EngineTypes.h"

namespace
{

// Notes restarts and switch-ons besides what the probe records.
class EffectProbe : public ProbeBehaviour
{
  public:
    using ProbeBehaviour::ProbeBehaviour;
    // Notes are logged with the probe's name in front, so a probe named "top" leaves "top.restart"
    // for the cases below to compare.
    void Restart() override { Note("restart"); }
    void SwitchOn() override { Note("on"); }
    bool IsShown() override { return shown; } // what makes a node count as seen
    // Starts false, so a probe counts as unseen until a test sets it; SpawnEffectFromPool then
    // hands back the node itself rather than a pool member.
    bool shown = false;
};

// Each test gets a sector world with behaviour classes registered, a fresh stock world with its
// hooks installed, and the effect and camera services taken from it.
class GameStockEffectsTest : public SectorWorld
{
  protected:
    void SetUp() override
    {
        SectorWorld::SetUp();
        // The factory table is built and filled only when none exists or it lacks the tracking
        // camera class, so later tests reuse the classes an earlier one registered.
        if (!GetBehaviourFactoryTable() || !FindBehaviourClass(CFBehaviourTrackingCamera::ClassNameHash()))
        {
            CreateBehaviourFactoryTable(128);
            FillBehaviourTypeHashes();
            ASSERT_TRUE(RegisterBehaviourClasses());
        }
        // The stock world is reset before the installs, so the effect and camera slots read below
        // are filled by this test's calls and not left over from another test.
        ResetStockWorld();
        WorldInstallStockSeam();
        BehavioursInstallNodeServiceHooks();
        BehavioursInstallNodeHooks();
        InstallGameStockEffects();
        effects = GetStockWorld().effects;
        cameras = GetStockWorld().cameras;
        // Asserting in SetUp stops the test at once if the install left either service unset,
        // instead of crashing at the first call through it.
        ASSERT_NE(effects, nullptr);
        ASSERT_NE(cameras, nullptr);
    }
    void TearDown() override
    {
        SectorWorld::TearDown();
    }

    // Makes an enabled node, visible unless asked otherwise, and links it under `parent` or at the
    // top level; hidden nodes serve as pool templates.
    CFWorldNode* Placed(const char* name, CFWorldNode* parent = nullptr, bool visible = true)
    {
        CFWorldNode* n = MakeNode(name, 0, false, NODE_STATE_ENABLED | (visible ? NODE_STATE_VISIBLE : 0u));
        if (parent)
            n->LinkAsChild(root, parent);
        else
            n->LinkAsSibling(root, nullptr);
        return n;
    }
    EffectProbe* Effect(CFWorldNode* node, const char* name)
    {
        auto* b = new EffectProbe(&log, name, BK_USER, 0); // the node's behaviours die with it
        b->node = node;
        // Checked with EXPECT rather than ASSERT, so the probe is still returned and the test goes
        // on if the add fails.
        EXPECT_TRUE(node->Behaviours().AddBehaviour(b));
        return b;
    }
    // A hidden template's pool of `size` members and a node linked to it. The link resolves before the
    // pool is built: a built pool hides its owner from the name search of this code world.
    NodeReplicaPool* LinkedPool(CFWorldNode* owner, CFWorldNode* linked, uint16_t size)
    {
        NodeReplicaPool* pool = CreateNodePool(owner, size, 0);
        EXPECT_NE(pool, nullptr);
        EXPECT_NE(CreateReplicaLink(linked, nullptr, owner->NameHash()), nullptr);
        // The linked node is initialised first so its link resolves by the owner's name while the
        // owner can still be found; the owner's own call then builds the pool.
        linked->InitialisePoolInfo(world, 9);
        owner->InitialisePoolInfo(world, 9);
        EXPECT_EQ(pool->m_flags & NodeReplicaPool::kBuilt, NodeReplicaPool::kBuilt);
        return pool;
    }
    // Scans every entry; a null node never counts, even if an entry is null, so a failed hand-out
    // cannot pass as a member.
    static bool IsEntry(NodeReplicaPool* pool, CFWorldNode* node)
    {
        for (int32_t i = 0; i < pool->Count(); ++i)
            if (node && pool->Entry(i) == node)
                return true;
        return false;
    }

    SavedStockWorld savedStock;
    StockEffectServices* effects = nullptr;
    StockCameraServices* cameras = nullptr;
};

} // namespace

TEST_F(GameStockEffectsTest, RestartAndSwitchOnReachTheChildrenOnlyWhenRecursive)
{
    CFWorldNode* top = Placed("top");
    CFWorldNode* child = Placed("child", top);
    Effect(top, "top");
    Effect(child, "child");

    struct Case
    {
        bool switchOn;
        bool recursive;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {false, false, {"top.restart"}},
        {false, true, {"top.restart", "child.restart"}},
        {true, false, {"top.on"}},
        {true, true, {"top.on", "child.on"}},
    };
    // The log is cleared each round so only that call's notes are compared; the streamed flags
    // name the failing case, and the top's note coming first shows the parent is handled before
    // its child.
    for (const Case& c : cases)
    {
        log.clear();
        if (c.switchOn)
            effects->SwitchOnEffects(top, c.recursive);
        else
            effects->RestartEffects(top, c.recursive);
        EXPECT_EQ(log, c.expected) << c.switchOn << c.recursive;
    }
    // A null node leaves the log empty even when asked to recurse.
    log.clear();
    effects->RestartEffects(nullptr, true);
    effects->SwitchOnEffects(nullptr, true);
    EXPECT_TRUE(log.empty());
}

TEST_F(GameStockEffectsTest, APoolsInstancesAreFoundByIndexThroughTheSlotRecord)
{
    CFWorldNode* plain = Placed("plain");
    EXPECT_FALSE(effects->HasPoolSlot(plain));
    EXPECT_EQ(effects->PoolInstance(plain, 0), nullptr);

    CFWorldNode* owner = Placed("spark", nullptr, false);
    CFWorldNode* linked = Placed("linked");
    NodeReplicaPool* pool = LinkedPool(owner, linked, 4);
    ASSERT_NE(pool, nullptr);
    ASSERT_TRUE(effects->HasPoolSlot(owner));
    ASSERT_TRUE(effects->HasPoolSlot(linked)) << "a linked node names the pool through its own record";

    struct Case
    {
        int32_t index;
        bool found;
    };
    // With 4 members, indices 0 to 3 are found, while 4 is one past the end and -1 is below it;
    // both the owner and the linked node ask.
    const Case cases[] = {{0, true}, {2, true}, {3, true}, {4, false}, {-1, false}};
    for (CFWorldNode* asker : {owner, linked})
        for (const Case& c : cases)
            EXPECT_EQ(effects->PoolInstance(asker, c.index), c.found ? pool->Entry(c.index) : nullptr)
                << c.index;
    // Entry 2 is not null, so the found cases cannot pass by comparing null with null.
    EXPECT_NE(pool->Entry(2), nullptr);

    // Once the pool has left its owner, a record still naming it finds nothing.
    PoolInfoOf(owner)->pool = nullptr;
    EXPECT_EQ(effects->PoolInstance(linked, 2), nullptr);
    // The pool is put back so the owner still holds it when the world is torn down.
    PoolInfoOf(owner)->pool = pool;
}

TEST_F(GameStockEffectsTest, SwitchingOnAPooledEffectTakesAFreeMemberOrNothing)
{
    CFWorldNode* plain = Placed("plain");
    // Without a pool the node itself plays the effect, and null gives null.
    EXPECT_EQ(effects->SpawnEffectFromPool(plain), plain) << "no pool: the node itself";
    EXPECT_EQ(effects->SpawnEffectFromPool(nullptr), nullptr);

    CFWorldNode* owner = Placed("spark", nullptr, false);
    CFWorldNode* linked = Placed("linked");
    NodeReplicaPool* pool = LinkedPool(owner, linked, 3);
    ASSERT_NE(pool, nullptr);

    EffectProbe* fx = Effect(linked, "fx");
    EXPECT_EQ(effects->SpawnEffectFromPool(linked), linked) << "not seen: the node itself";
    fx->shown = true;
    CFWorldNode* chosen = effects->SpawnEffectFromPool(linked);
    EXPECT_TRUE(IsEntry(pool, chosen)) << "a seen pooled effect plays on a free member";

    // Every member shown: the pool has nothing to give, though the next hand-out takes one in use.
    for (int32_t i = 0; i < pool->Count(); ++i)
        pool->Entry(i)->StateFlags() |= NODE_STATE_VISIBLE;
    EXPECT_EQ(effects->SpawnEffectFromPool(linked), nullptr);
    // NextPoolInstance, unlike the spawn, still names a member even though each one is shown; a
    // node with no pool gets itself back.
    EXPECT_TRUE(IsEntry(pool, effects->NextPoolInstance(linked)));
    EXPECT_EQ(effects->NextPoolInstance(plain), plain);
    EXPECT_EQ(effects->NextPoolInstance(nullptr), nullptr);
}

TEST_F(GameStockEffectsTest, ANodeReferenceAnswersTheNodeItPointsAt)
{
    StockNodeServices* nodes = GetStockWorld().nodes;
    ASSERT_NE(nodes, nullptr);
    CFWorldNode* from = Placed("from");
    CFWorldNode* to = Placed("to");
    CFBehaviourNodeRef reference(from);
    // An unset reference gives null; once set, the target is returned, and a behaviour that is not
    // a node reference gives null.
    EXPECT_EQ(nodes->ReferredNode(&reference), nullptr) << "none set";
    reference.SetReferencedNode(to, nullptr);
    EXPECT_EQ(nodes->ReferredNode(&reference), to);
    CFBehaviour other(from, BK_USER);
    EXPECT_EQ(nodes->ReferredNode(&other), nullptr) << "not a node reference";
    EXPECT_EQ(nodes->ReferredNode(nullptr), nullptr);
}

TEST_F(GameStockEffectsTest, ATrackingCameraArrivesWhenItsPathsAreRunThrough)
{
    CFWorldNode* eye = Placed("eye");
    // The eye gets a committed transform of its own, freed by hand at the end.
    auto* committed = new Transform();
    eye->CommittedTransform() = committed;
    StockTrackingSettings settings = {};
    settings.trackNode = {qkNameHash("rail"), 0, kNoNodeHandle, 0, nullptr};
    settings.blendRate = 1.0f;
    settings.lookMode = 2;
    // A missing world or a missing eye makes no camera.
    EXPECT_EQ(cameras->CreateTrackingCamera(nullptr, eye, settings), nullptr);
    EXPECT_EQ(cameras->CreateTrackingCamera(world, nullptr, settings), nullptr);

    const uint32_t settingsType = qkNameHash("RevovorIzedoDeverizaVizovu");
    WorldInstallEntityClassHooks();
    // The engine type table is registered only if the settings type is not known yet, and then
    // cleared at the end, so a registry filled by another test is left as it was.
    const bool ownTypes = !FindTypeRecord(settingsType);
    if (ownTypes)
    {
        uint32_t count = 0;
        TypeTableRecord* records = EngineTypeTable(&count);
        RegisterTypeTable(count, records, EngineTypeParams());
    }
    CFBehaviour* made = cameras->CreateTrackingCamera(world, eye, settings);
    ASSERT_NE(made, nullptr);
    ASSERT_TRUE(made->IsA(CFBehaviourTrackingCamera::ClassNameHash()));
    auto* camera = static_cast<CFBehaviourTrackingCamera*>(made);
    // The settings class takes the block's leading bytes, never more than its own data holds.
    CFEntityClass* given = camera->entityClass;
    ASSERT_NE(given, nullptr);
    EXPECT_EQ(given->classHash, settingsType);
    EXPECT_EQ(given->refCount, 1) << "the camera's reference alone";
    ASSERT_GT(given->dataSize, 0u);
    // The class's data is strictly smaller than the settings block, so the compare covers only a
    // leading part of it.
    ASSERT_LT(given->dataSize, sizeof(settings));
    EXPECT_EQ(std::memcmp(given->ParamData(), &settings, given->dataSize), 0);
    ASSERT_NE(camera->tracking, nullptr) << "initialised for the world";
    // Making the camera sets the eye's pending transform to the camera's tracking transform.
    EXPECT_EQ(eye->PendingTransform(), camera->tracking);
    EXPECT_TRUE(cameras->UpdateTrackingCamera(camera)) << "no paths: arrived at once";

    // A path end along a 100-unit spline: arrived only once run through.
    CFWorldNode* rail = Placed("rail");
    CFBehaviourSpline* spline = MakeStraightRail(rail);
    ASSERT_NE(spline, nullptr);
    auto* path = new SplinePathTransform();
    path->spline = spline;
    path->evaluationMode = 1;
    path->speed = 100.0f;
    camera->fromPath = path;
    // FrameDeltaTime is global, so it is saved and restored; the first update leaves the path
    // short of its end and the second, with a longer step, carries it past.
    const float savedFrame = FrameDeltaTime;
    FrameDeltaTime = 5.0f;
    EXPECT_FALSE(cameras->UpdateTrackingCamera(camera)) << "half way";
    FrameDeltaTime = 6.0f;
    EXPECT_TRUE(cameras->UpdateTrackingCamera(camera)) << "past the end";
    FrameDeltaTime = savedFrame;
    EXPECT_TRUE(cameras->UpdateTrackingCamera(nullptr));

    // The camera is destroyed first, then the pending transform it set is released and both of the
    // eye's pointers are cleared, so the node holds nothing already released.
    cameras->DestroyTrackingCamera(camera);
    cameras->DestroyTrackingCamera(nullptr);
    eye->PendingTransform()->Release(0);
    eye->PendingTransform() = nullptr;
    eye->CommittedTransform() = nullptr;
    committed->Release(0);
    delete spline;
    if (ownTypes)
        ClearTypeRegistry();
}

TEST_F(GameStockEffectsTest, AnOffsetReachesAnEffectAndAnAreaNodeALight)
{
    CFWorldNode* node = Placed("flare");
    auto* effect = new CFBehaviourEffect(node);
    node->AddBehaviour(effect);
    auto* light = new CFBehaviourLight(node);
    node->AddBehaviour(light);
    CFWorldNode* area = Placed("area");

    // The offset is stored as given; a light or a null behaviour leaves it unchanged.
    effects->SetOffset(effect, 2.5f);
    EXPECT_EQ(effect->offset, 2.5f);
    effects->SetOffset(light, 7.0f); // not an effect: nothing
    effects->SetOffset(nullptr, 7.0f);
    EXPECT_EQ(effect->offset, 2.5f);

    BehavioursInstallRoomHooks(); // the light services
    StockLightServices* lights = GetStockWorld().lights;
    ASSERT_NE(lights, nullptr);
    EXPECT_EQ(light->areaNode, 0xFFFFu);
    lights->SetAreaNode(light, area);
    EXPECT_EQ(light->areaNode, area->Handle());
    lights->SetAreaNode(effect, node); // not a light: nothing
    EXPECT_EQ(light->areaNode, area->Handle());
}
