// The game's actor services for the prop actions: animations played and made default by name, the mesh and
// anim data swapped, anim data added, model nodes found and given springs; and the render services' HDR
// values of the active chain.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "SavedStockWorld.h"
#include "../actor/ActorTestModel.h"
#include "actor/qActorIk.h"
#include "actor/qActorImage.h"
#include "actor/qActorInstance.h"
#include "actor/qActorNodes.h"
#include "actor/qAnimTree.h"
#include "behaviours/CFBehaviourPostProcessing.h"
#include "behaviours/CFBehaviourProp.h"
#include "display/qdPostProcess.h"
#include "game/engine/GameStockMedia.h"
#include "game/engine/GameStockWorld.h"
#include "kernel/qkNameHash.h"
#include "kernel/qmMatrix.h"
#include "registry/stock/StockWorld.h"
#include "runtime/resourcesystem/CFActorAnimResource.h"
#include "runtime/resourcesystem/CFTypedResources.h"
#include "runtime/resourcesystem/ResWarehouse.h"
#include "runtime/resourcesystem/ResourceManager.h"
#include "support/ActorImageBuilder.h"
#include "support/AnimHeaderImage.h"

namespace
{
using Anim = AnimHeaderImage;

struct Played
{
    const uint8_t* anim;
    uint32_t instanceFlags;
};

// An actor over a hand-made instance: it records what it is asked to play and reports one current animation.
class TestActor : public CFActorAnimResource
{
  public:
    TestActor() : CFActorAnimResource(RES_NO_PACKAGE, 9u, 2, 0, 0) {}
    // Nulling m_instance keeps whatever the base destructor does with it away from the fixture's
    // member ActorInstance.
    ~TestActor() override { m_instance = nullptr; } // the instance is the test's
    std::vector<Played> played;
    const uint8_t* current = nullptr;
    int stops = 0;
    // The actor reports `current` as its running animation: 0 with `out` untouched when none is
    // set, otherwise 1 and the pointer. This drives the cases where a running animation is left
    // alone.
    int GetCurrentAnimation(const uint8_t** out) override
    {
        if (!current)
            return 0;
        *out = current;
        return 1;
    }
    // Stops are only counted, so the mesh-swap case can tell whether a swap halted the actor.
    void StopAnimation() override { ++stops; }

  protected:
    // Each play is recorded instead of reaching the instance. Only the animation pointer and
    // instance flags are kept, the other arguments are ignored, and success is always reported.
    int PlayOnInstance(const uint8_t* anim, uint32_t instanceFlags, float, int32_t, float, int,
                       uint16_t) override
    {
        played.push_back({anim, instanceFlags});
        return 1;
    }
};

// These values only need to be distinct: Lookup answers kWalk and kRun, nothing answers kMissing,
// and kHip and kTail name nodes 1 and 2.
constexpr uint32_t kWalk = 0x1001, kRun = 0x1002, kMissing = 0x1003;
constexpr uint32_t kHip = 0x2001, kTail = 0x2002;

class GameStockActorsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        InstallGameStockWorld();
        actors = GetStockWorld().actors;
        ASSERT_NE(actors, nullptr);
        // A manager may already exist. One is created only when none does, and ownManager records
        // that, so TearDown destroys only what this fixture made.
        if (!ResourceManager::Instance())
        {
            ResWarehouse::Create(16, 1);
            ResourceManager::CreateWith(16, 4);
            ownManager = true;
        }
        nodes.resize(3);
        // Node 0 is the root spanning all three nodes. Only nodes 1 and 2 get names, so a search
        // for kTail lands on nodes[2].
        nodes[0].subtreeSize = 3;
        nodes[1].nameHash = kHip;
        nodes[2].nameHash = kTail;
        instance.nodes = nodes.data();
        instance.nodeCount = 3;
        instance.root = qmIdentityMatrix;
        // Animations resolve by hash through Lookup with this fixture as context, so walk.bytes
        // and run.bytes are the pointers every expectation compares.
        instance.animLookup = Lookup;
        instance.animLookupContext = this;
        actor.m_instance = &instance;
        prop.actor = &actor;
    }
    void TearDown() override
    {
        // Frees any physics block EnableNodePhysics attached. The dependency AddAnimationData made
        // is then removed from the actor's anim source before the source is cleared, because
        // source and added are members that die with the fixture.
        for (NodeInstance& n : nodes)
            qActorFreeNodePhysics(&n);
        prop.actor = nullptr;
        if (ResourceManager* m = ResourceManager::Instance())
        {
            if (actor.AnimSource())
                m->RemoveDependency(actor.AnimSource(), &added);
            actor.SetAnimSource(nullptr);
        }
        if (ownManager)
        {
            ResourceManager::Destroy();
            ResWarehouse::Destroy();
        }
    }
    // Any other hash gives null, which is what makes kMissing "no such animation".
    static const uint8_t* Lookup(void* context, uint32_t hash)
    {
        auto* self = static_cast<GameStockActorsTest*>(context);
        if (hash == kWalk)
            return self->walk.bytes;
        if (hash == kRun)
            return self->run.bytes;
        return nullptr;
    }

    SavedStockWorld savedStock;
    StockActorServices* actors = nullptr;
    bool ownManager = false;
    // Two distinct animation images; only the addresses of their bytes matter to the expectations.
    Anim walk{0, 10240, 1024}, run{0, 5120, 2048};
    std::vector<NodeInstance> nodes;
    ActorInstance instance;
    TestActor actor;
    CFBehaviourProp prop{nullptr};
    // `source` is the anim data a swap or SetAnimSource links to the actor, and `added` is the
    // extra data AddAnimationData hangs on it.
    CFResource source{RES_NO_PACKAGE, 0x3001u, RES_TYPE_ANIM_DATA};
    CFResource added{RES_NO_PACKAGE, 0x3002u, RES_TYPE_ANIM_DATA};
};
} // namespace

TEST_F(GameStockActorsTest, PlayAnimationFindsTheAnimationByNameAndLeavesARunningOneAlone)
{
    // Each case gives the path (second: by name), the requested hash, the mode, what the actor
    // reports as running, and the single play expected. Mode 1 yields flags 1 and mode 2 yields
    // 17. For example, {false, kWalk, walk running} plays walk again, while {true, kWalk, walk
    // running} plays nothing.
    const struct
    {
        bool second;
        uint32_t anim;
        int32_t mode;
        const uint8_t* current;
        const uint8_t* played; // null: nothing starts
        uint32_t instanceFlags;
    } cases[] = {
        {false, kWalk, 1, nullptr, walk.bytes, 1},    // once
        {false, kRun, 2, nullptr, run.bytes, 17},     // looped
        {false, kWalk, 1, walk.bytes, walk.bytes, 1}, // the first request restarts it
        {false, kMissing, 1, nullptr, nullptr, 0},    // no such animation
        {true, kRun, 2, walk.bytes, run.bytes, 17},   // by name: another one starts
        {true, kWalk, 2, walk.bytes, nullptr, 0},     // by name: the running one goes on
        {true, kMissing, 2, nullptr, nullptr, 0},     // no such animation
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "second " << c.second << " anim " << c.anim);
        // The record is cleared per case so the size checks see only this call.
        actor.played.clear();
        actor.current = c.current;
        actors->PlayAnimation(&prop, c.second, c.anim, c.mode, 0, 0.0f);
        // A null `played` means the case expects no PlayOnInstance call at all.
        if (!c.played)
        {
            EXPECT_TRUE(actor.played.empty());
            continue;
        }
        ASSERT_EQ(actor.played.size(), 1u);
        EXPECT_EQ(actor.played[0].anim, c.played);
        EXPECT_EQ(actor.played[0].instanceFlags, c.instanceFlags);
    }
    // A prop without an actor asks nobody.
    CFBehaviourProp bare(nullptr);
    // There is no expectation: the call only has to return, since `bare` has no actor.
    actors->PlayAnimation(&bare, false, kWalk, 1, 0, 0.0f);
}

TEST_F(GameStockActorsTest, SetDefaultAnimationPlaysItLoopedOnlyWhenAskedTo)
{
    // With false only m_defaultAnim changes. With true the same animation is also played once,
    // looped with flags 17 as mode 2 gives.
    actors->SetDefaultAnimation(&prop, kWalk, false);
    EXPECT_EQ(actor.m_defaultAnim, walk.bytes);
    EXPECT_TRUE(actor.played.empty());

    actors->SetDefaultAnimation(&prop, kRun, true);
    EXPECT_EQ(actor.m_defaultAnim, run.bytes);
    ASSERT_EQ(actor.played.size(), 1u);
    EXPECT_EQ(actor.played[0].anim, run.bytes);
    EXPECT_EQ(actor.played[0].instanceFlags, 17u);

    // A name the actor cannot find keeps the default it has.
    actors->SetDefaultAnimation(&prop, kMissing, true);
    EXPECT_EQ(actor.m_defaultAnim, run.bytes);
    EXPECT_EQ(actor.played.size(), 1u);
}

TEST_F(GameStockActorsTest, MeshSwapTakesTheNewAnimDataAndItsDefaultOnlyWhenTheDataIsThere)
{
    // Only the two bits asked for are checked, so other bits the prop already carries don't
    // matter.
    actors->SetPropFlags(&prop, 0x3);
    EXPECT_EQ(prop.propFlags & 0x3u, 0x3u);

    // Setting the mesh alone writes the first LOD hash and does not stop the actor.
    actors->SetMesh(&prop, ResourceRef{0x4001u, 0, nullptr});
    EXPECT_EQ(actor.m_lodHashes[0], 0x4001u);
    EXPECT_EQ(actor.stops, 0);

    // No anim data of that name: the mesh alone changes and the actor keeps playing.
    actor.SetDefaultAnimation(walk.bytes);
    // The anim data reference carries no resource, so the swap changes only the mesh. There is no
    // stop, no anim source, and walk stays the default.
    actors->SwapMeshAndAnimation(&prop, ResourceRef{0x4002u, 0, nullptr}, ResourceRef{0x5555u, 0, nullptr},
                                 kRun);
    EXPECT_EQ(actor.m_lodHashes[0], 0x4002u);
    EXPECT_EQ(actor.stops, 0);
    EXPECT_EQ(actor.m_defaultAnim, walk.bytes);
    EXPECT_EQ(actor.AnimSource(), nullptr);

    // With a resource present, the actor stops once and links `source`, and kRun is resolved and
    // made the default.
    actors->SwapMeshAndAnimation(&prop, ResourceRef{0x4003u, 0, nullptr},
                                 ResourceRef{source.m_nameHash, 0, &source}, kRun);
    EXPECT_EQ(actor.m_lodHashes[0], 0x4003u);
    EXPECT_EQ(actor.stops, 1);
    EXPECT_EQ(actor.AnimSource(), &source);
    EXPECT_EQ(actor.m_defaultAnim, run.bytes);
    EXPECT_TRUE(actor.played.empty()); // made default, not played
}

TEST_F(GameStockActorsTest, AnimationDataIsAddedToTheActorsAnimDataOnly)
{
    // With no anim source yet, there is nothing to link `added` to, so it gains no user.
    actors->AddAnimationData(&prop, &added); // no anim data linked yet
    EXPECT_FALSE(added.IsUsedBy(&source));

    actor.SetAnimSource(&source);
    ASSERT_EQ(actor.AnimSource(), &source);
    actors->AddAnimationData(&prop, &added);
    EXPECT_TRUE(added.IsUsedBy(&source));
    // The dependency goes on the anim data resource, not on the actor resource itself.
    EXPECT_FALSE(added.IsUsedBy(&actor));
}

TEST_F(GameStockActorsTest, ModelNodesAreFoundByHashAndGetTheSpringAsGiven)
{
    void* node = nullptr;
    void* model = nullptr;
    // An unknown hash finds nothing.
    EXPECT_FALSE(actors->FindModelNode(&prop, 0x9999u, &node, &model));
    ASSERT_TRUE(actors->FindModelNode(&prop, kTail, &node, &model));
    // The node and model come back as the NodeInstance and the ActorInstance, passed as void* into
    // EnableNodePhysics.
    EXPECT_EQ(node, &nodes[2]);
    EXPECT_EQ(model, &instance);

    // The fields are, in the order checked below: enable, damping, stiffness, cone, gravity,
    // flags, then four limits, of which limits[2] is the third (-20).
    const StockNodePhysics spring{true, 0.25f, 0.5f, 30.0f, -2.0f, 0x2u, {-10.0f, 10.0f, -20.0f, 20.0f}};
    actors->EnableNodePhysics(node, model, spring);
    auto* block = reinterpret_cast<NodePhysicsBlock*>(nodes[2].physics);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->damping, 0.25f);
    EXPECT_EQ(block->stiffness, 0.5f);
    EXPECT_EQ(block->cone, 30.0f);
    EXPECT_EQ(block->gravity, -2.0f);
    EXPECT_EQ(block->flags & 0x2u, 0x2u);
    EXPECT_EQ(block->limits[2], -20.0f);
    // callback and user are cleared rather than taken from the spring.
    EXPECT_EQ(block->callback, nullptr);
    EXPECT_EQ(block->user, 0u);
    EXPECT_NE(nodes[2].flags & QA_NI_ACTOR_PHYSICS, 0u);

    // Switched off, the node keeps its block.
    StockNodePhysics off = spring;
    // Only `enable` differs from the spring above.
    off.enable = false;
    actors->EnableNodePhysics(node, model, off);
    EXPECT_EQ(reinterpret_cast<NodePhysicsBlock*>(nodes[2].physics), block);
    EXPECT_EQ(nodes[2].flags & QA_NI_ACTOR_PHYSICS, 0u);

    // Without a model instance nothing is found.
    actor.m_instance = nullptr;
    EXPECT_FALSE(actors->FindModelNode(&prop, kTail, &node, &model));
}

TEST_F(GameStockActorsTest, TreeRequestsReplaceOrBlendAndCarryTheLoopValue)
{
    uint32_t flags = 0;
    ASSERT_TRUE(actors->ActorFlags(&prop, &flags));
    EXPECT_EQ(flags, 0x4u) << "a bound actor without a tree";

    // The model image holds animations named walk and run, so qkNameHash of those names finds
    // them.
    ActorTestModel walker{ActorImageWithAnims({"walk", "run"})};
    ASSERT_NE(walker.model, nullptr) << walker.log;
    const uint32_t walkHash = qkNameHash("walk"), runHash = qkNameHash("run");
    // Loop 255 gives loops -1 and loop 1 gives loops 1. firstFades says whether the first leaf's
    // target drops to 0.
    struct Case
    {
        const char* what;
        bool blend;
        bool underFirst; // the start node is the first request's node
        uint32_t loop;
        bool firstFades;
        int8_t loops;
    } cases[] = {
        {"play replaces and loops on", false, false, 255, true, -1},
        {"blend-to joins and plays once", true, false, 1, false, 1},
        {"play under a start node leaves the rest", false, true, 1, false, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case builds a fresh tree actor, so leaves from one case never reach the next.
        CFActorResource tree(RES_NO_PACKAGE, 0x6001u, 0, 0, 0);
        // Created with QA_IF_ANIM_TREE, the actor reports flags 0xC rather than the 0x4 of the
        // plain actor above.
        tree.m_instance = qActorCreate(nullptr, walker.model, 8, 0, QA_IF_ANIM_TREE, 0);
        ASSERT_NE(tree.m_instance, nullptr);
        tree.m_models[0] = walker.model;
        tree.m_lodCount = 1;
        CFBehaviourProp owner(nullptr);
        owner.actor = &tree;
        ASSERT_TRUE(actors->ActorFlags(&owner, &flags));
        EXPECT_EQ(flags, 0xCu);

        // The first request plays walk and creates the first leaf under the tree root.
        actors->TreeRequest(&owner, false, 0, walkHash, 1.0f, 255, 0.0f);
        AnimTreeNode* first = tree.GetAnimTree()->firstChild;
        ASSERT_NE(first, nullptr);
        // A leaf is found as a start node by its animation's name.
        actors->TreeRequest(&owner, c.blend, c.underFirst ? walkHash : 0u, runHash, 2.0f, c.loop, 0.5f);
        AnimTreeNode* second = nullptr;
        // The second leaf is picked out as a leaf with target 1 and weight still 0. If several
        // match, the visit keeps the last one it sees.
        qAnimTreeVisit(
            tree.GetAnimTree(),
            [](AnimTreeNode* n, void* out)
            {
                if (n->kind == QA_TN_LEAF && n->target == 1.0f && n->weight == 0.0f)
                    *static_cast<AnimTreeNode**>(out) = n;
            },
            &second);
        ASSERT_NE(second, nullptr);
        // With underFirst the new leaf hangs under the first leaf, otherwise directly under the
        // tree root.
        EXPECT_EQ(second->parent, c.underFirst ? first : tree.GetAnimTree());
        EXPECT_EQ(second->loops, c.loops);
        // Only a plain replace from the root sends the first leaf's target to 0; blending or
        // playing under it leaves it at 1.
        EXPECT_EQ(first->target, c.firstFades ? 0.0f : 1.0f);

        actors->TreeRequest(&owner, false, 0, 0x9999u, 1.0f, 1, 0.0f); // an unknown name changes nothing
        EXPECT_EQ(first->target, c.firstFades ? 0.0f : 1.0f);
        // `tree` and `owner` are loop locals, so the link is cut and the tree unloaded before both
        // go out of scope.
        owner.actor = nullptr;
        tree.Unload();
    }
}

namespace
{
// The pass callback receives only a PostProcPass*, so it reaches the service and the run count
// through these globals.
StockRenderServices* g_render = nullptr;
int g_runs = 0;
// The callback counts each run and calls ProcessHdr again. A count of 1 after one outer ProcessHdr
// shows the nested call ran nothing.
int CountAndAskAgain(PostProcPass*)
{
    ++g_runs;
    g_render->ProcessHdr(); // a chain step asking for the processing must not start the chain inside itself
    return 1;
}

class GameStockHdrTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        InstallGameStockMedia();
        g_render = GetStockWorld().render;
        ASSERT_NE(g_render, nullptr);
        // The pipe is callback-only with one pass whose step is CountAndAskAgain, and the pass
        // points back to its pipe.
        pipe.pipeFlags = QD_PIPE_CALLBACKS_ONLY;
        pipe.passes.resize(1);
        pipe.passes[0].pipe = &pipe;
        pipe.passes[0].callback = CountAndAskAgain;
        // g_runs is global and outlives each fixture, so it is reset here.
        g_runs = 0;
    }
    void TearDown() override
    {
        // Clearing the active pipe leaves no pointer to this fixture's member pipe once it is
        // gone.
        qdSetActivePostProcPipe(nullptr);
    }
    SavedStockWorld savedStock;
    PostProcPipe pipe;
};
} // namespace

TEST_F(GameStockHdrTest, TheSettingsAreTheActiveChainsLockBitAndValues)
{
    // Seeded non-zero so that the later 0 shows HdrSettings wrote it.
    uint32_t flags = 0xFFu;
    EXPECT_FALSE(g_render->HdrSettings(&flags));
    g_render->StoreHdr(0.5f, 3.0f); // no chain: nothing to write
    // With no active chain, ProcessHdr runs no step.
    g_render->ProcessHdr();
    EXPECT_EQ(g_runs, 0);

    qdSetActivePostProcPipe(&pipe);
    ASSERT_TRUE(g_render->HdrSettings(&flags));
    EXPECT_EQ(flags, 0u);
    // Only the lock bit is reported: POSTPROC_CHAIN_LOCKED comes back as 0x1.
    pipe.pipeFlags |= POSTPROC_CHAIN_LOCKED;
    ASSERT_TRUE(g_render->HdrSettings(&flags));
    EXPECT_EQ(flags, 0x1u);

    g_render->StoreHdr(0.5f, 3.0f);
    // StoreHdr writes its two values to exposure[0] and exposure[1] in argument order.
    EXPECT_EQ(pipe.exposure[0], 0.5f);
    EXPECT_EQ(pipe.exposure[1], 3.0f);
    g_render->ProcessHdr();
    EXPECT_EQ(g_runs, 1);
}
