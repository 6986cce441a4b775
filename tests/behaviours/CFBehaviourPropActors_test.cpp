// The prop's actors: the class and creation flags CreateActor gives them, activation's animation data
// and default animation, the finishing step after animation, settings taken from an entity class, the
// render states of the draws, the projected shadow around them, the shadow and alternate draws, the
// bounds, the preparation list on leaving and the root placement.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "../actor/ActorTestModel.h"
#include "RecordingSimulation.h"
#include "actor/qActorInstance.h"
#include "actor/qActorLights.h"
#include "actor/qActorModel.h"
#include "actor/qActorNodes.h"
#include "app/managers/DisplayManager.h"
#include "behaviours/CFBehaviourPlayer3rdPersonGraph.h"
#include "behaviours/CFBehaviourProp.h"
#include "behaviours/CFSimulationObject.h"
#include "behaviours/ShadowMapBehaviours.h"
#include "display/qdDisplayState.h"
#include "display/qdProjectedShadow.h"
#include "display/qdRenderState.h"
#include "kernel/qkNameHash.h"
#include "registry/ParamKinds.h"
#include "registry/ReflectedParam.h"
#include "runtime/resourcesystem/CFActorAnimResource.h"
#include "runtime/resourcesystem/CFActorResource.h"
#include "runtime/resourcesystem/CFTypedResources.h"
#include "runtime/resourcesystem/ResourceManager.h"
#include "support/ActorImageBuilder.h"
#include "world/AttachmentStore.h"
#include "world/CFEntityClass.h"
#include "world/CFMode_World.h"
#include "world/WorldFrame.h"
#include "world/SectorTestWorld.h"
#include "world/WorldRooms.h"
#include "world/Transform.h"

namespace
{
// An entity class whose parameters are the 32-bit words given, in order.
class PropClassWords : public CFEntityClass
{
  public:
    explicit PropClassWords(std::vector<uint32_t> in) : words(std::move(in)) {}
    int GetParamByIndex(uint32_t index, ReflectedParam* out) override
    {
        if (index >= words.size())
            return 0;
        const ReflectedParamKind& k = GetParamKindTable()[PK_UINT32];
        *out = {};
        out->nameHash = 0x1000 + index;
        out->value = &words[index];
        out->count = 1;
        out->bitMask = 0xFFFFFFFF;
        out->kindHash = k.kindHash;
        out->valueClass = k.valueClass;
        out->sizeAlign = k.size | uint32_t(k.alignment) << 16;
        return 1;
    }
    std::vector<uint32_t> words;
};

// An actor of the prop's making standing on model, bound and loaded as its package would leave it.
void PaBind(CFActorResource* actor, ActorModel* model)
{
    actor->m_trackCount = 2; // an instance of its own
    actor->m_models[0] = model;
    ASSERT_EQ(actor->OnBound(), 1);
    actor->m_flags |= RESF_LOADED;
}

class PropActorsTest : public SectorWorld
{
  protected:
    void TearDown() override
    {
        DropProps();
        for (CFWorldNode* n : nodes)
        {
            if (n->data->dependants)
                n->data->dependants[n->slot] = nullptr;
            n->Unlink();
            n->Release();
        }
        SectorWorld::TearDown();
    }

    // The props leave their nodes and go; the nodes stay for TearDown.
    void DropProps()
    {
        for (auto& p : props)
            if (p->node)
                p->node->Behaviours().RemoveBehaviour(p.get());
        props.clear();
    }

    CFBehaviourProp* Prop()
    {
        CFWorldNode* n = MakeNode("prop", 0, true);
        n->LinkAsSibling(SectorAt(1), nullptr);
        nodes.push_back(n);
        props.push_back(std::make_unique<CFBehaviourProp>(n));
        EXPECT_TRUE(n->Behaviours().AddBehaviour(props.back().get()));
        return props.back().get();
    }

    std::vector<CFWorldNode*> nodes;
    std::vector<std::unique_ptr<CFBehaviourProp>> props;
};
} // namespace

// The creation flags by mesh kind, a node hanging from one of the prop node's bones, and prop flag 0x1000.
TEST_F(PropActorsTest, CreateActorChoosesClassAndCreationFlags)
{
    const struct
    {
        const char* what;
        int meshKind;
        uint32_t variant;
        bool onBone, ownMaterials;
        uint32_t flags; // of 0x4041C
        int animKind;   // -1: a plain actor
    } cases[] = {
        {"plain", 0, 3, false, false, 0x40414, -1},
        {"plain, hung on", 0, 3, true, false, 0x00414, -1},
        {"anim tree", 1, 3, false, true, 0x40408, 0},
        {"playback", 1, 1, false, false, 0x40408, 1},
        {"graph, hung on", 1, 2, true, false, 0x00408, 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        CFBehaviourProp* p = Prop();
        p->meshKind = uint8_t(c.meshKind);
        p->animatedActorVariant = c.variant;
        if (c.ownMaterials)
            p->propFlags |= PROP_RENDER_FLAG_64;
        AttachmentRecord byName{}, byBone{};
        byName.next = &byBone, byName.prev = &byBone;
        byBone.next = &byName, byBone.prev = &byName;
        byBone.boneNameHash = c.onBone ? qkNameHash("hand") : 0u;
        ASSERT_NE(p->node->data->dependants, nullptr);
        p->node->data->dependants[p->node->slot] = &byName;
        CFActorResource* a = p->CreateActor("crate");
        p->node->data->dependants[p->node->slot] = nullptr;
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->m_flags1 & 0x4041Cu, c.flags);
        EXPECT_EQ(a->m_flags2 & 0x40u, c.ownMaterials ? 0x40u : 0u);
        auto* animated = dynamic_cast<CFActorAnimResource*>(a);
        EXPECT_EQ(animated ? animated->m_animKind : -1, c.animKind);
        EXPECT_EQ(a->m_nameHash, qkNameHash("crate"));
        a->Release();
    }
}

// Activation gives an animated actor animation data: under flag 0x20 the loaded shared one (one more
// reference), otherwise a new one of the prop's own; without a name the actor's own data by its name.
TEST_F(PropActorsTest, ActivationGivesTheActorItsAnimationData)
{
    ResourceManager* made = ResourceManager::Instance() ? nullptr : ResourceManager::CreateWith(64, 8);
    ASSERT_NE(ResourceManager::Instance(), nullptr);
    const uint32_t package = 0x1234;
    auto* shared = new CFAnimDataResource(package, qkNameHash("walks"));
    ASSERT_EQ(shared->AssignPackage(package, package, 1, true, true), shared);
    const uint16_t before = shared->m_refs;
    void* word = reinterpret_cast<void*>(uintptr_t(package));
    for (bool findShared : {true, false})
    {
        SCOPED_TRACE(findShared ? "shared" : "own");
        CFBehaviourProp* p = Prop();
        p->propFlags = findShared ? PROP_FIND_ANIM_DATA : 0u;
        p->actor = p->CreateActor("walker");
        p->animDataHash = qkNameHash("walks");
        p->animDataPackageMode = 1;
        p->Activate(world, word, word);
        ASSERT_NE(p->animData, nullptr);
        EXPECT_EQ(p->animData == shared, findShared);
        EXPECT_EQ(p->actor->AnimSource(), p->animData);
        if (findShared)
        {
            EXPECT_EQ(shared->m_refs, before + 2); // the prop's and the actor's link
        }
    }
    DropProps(); // their references go before the shared data's last one
    EXPECT_EQ(shared->m_refs, before);
    {
        CFBehaviourProp* p = Prop();
        p->actor = p->CreateActor("walker");
        p->actorPackageMode = 4;
        p->Activate(world, word, word);
        EXPECT_EQ(p->animData, nullptr);
        ASSERT_NE(p->actor->AnimSource(), nullptr);
        EXPECT_EQ(p->actor->AnimSource()->m_nameHash, qkNameHash("walker"));
    }
    DropProps();
    shared->Release();
    if (made)
        ResourceManager::Destroy();
}

// The default animation starts at activation when its actor can find it, else at the first update after
// the actor has loaded; a plain actor plays nothing.
TEST_F(PropActorsTest, TheDefaultAnimationStartsOnceItCanBeFound)
{
    ActorTestModel model(ActorImageWithAnims({"idle", "wave"}));
    ASSERT_NE(model.model, nullptr) << model.log;
    const uint8_t* wave = qActorAnim(model.model, 1);
    for (bool loadedFirst : {true, false})
    {
        SCOPED_TRACE(loadedFirst ? "loaded at activation" : "loaded later");
        CFBehaviourProp* p = Prop();
        p->actor = p->CreateActor("waver");
        p->defaultAnimHash = qkNameHash("wave");
        p->propFlags |= PROP_LOOP_DEFAULT_ANIM;
        if (loadedFirst)
            PaBind(p->actor, model.model);
        p->Activate(world, nullptr, nullptr);
        EXPECT_EQ(p->defaultAnimPending, !loadedFirst);
        if (!loadedFirst)
        {
            p->Update(); // not loaded yet: still waiting
            EXPECT_TRUE(p->defaultAnimPending);
            PaBind(p->actor, model.model);
            p->Update();
        }
        EXPECT_FALSE(p->defaultAnimPending);
        const uint8_t* playing = nullptr;
        EXPECT_EQ(p->actor->GetCurrentAnimation(&playing), 1);
        EXPECT_EQ(playing, wave);
        EXPECT_EQ(static_cast<CFActorAnimResource*>(p->actor)->m_defaultAnim, wave);
    }
    CFBehaviourProp* plain = Prop();
    plain->meshKind = 0;
    plain->actor = plain->CreateActor("still");
    plain->defaultAnimHash = qkNameHash("wave");
    plain->Activate(world, nullptr, nullptr);
    EXPECT_FALSE(plain->defaultAnimPending);
}

// After the animation step the lightmap actor is advanced and a separate secondary model takes the
// actor's pose, losing its "already updated" mark; the actor itself is never posed onto itself.
TEST_F(PropActorsTest, FinishingCarriesThePoseToTheOtherActors)
{
    ActorTestModel model(ActorImageWithAnims({"idle"}));
    ASSERT_NE(model.model, nullptr) << model.log;
    CFBehaviourProp* p = Prop();
    p->meshKind = 0;
    p->actor = p->CreateActor("body");
    p->lightmapActor = p->CreateActor("body.lmp");
    p->secondaryModel = p->CreateActor("shadow");
    for (CFActorResource* a : {p->actor, p->lightmapActor, p->secondaryModel})
        PaBind(a, model.model);
    const uint32_t last = p->actor->Instance()->nodeCount - 1;
    p->actor->Instance()->nodes[last].position = {3.0f, 4.0f, 5.0f, 1.0f};
    p->secondaryModel->m_flags1 |= ACTOR_SKIP_FRAME;
    p->secondaryModel->m_flags1 &= ~ACTOR_DIRTY_A;
    const uint32_t advances = p->lightmapActor->m_advanceCount;
    p->FinishAnimation();
    EXPECT_EQ(p->lightmapActor->m_advanceCount, advances + 1);
    const Vec4& copied = p->secondaryModel->Instance()->nodes[last].position;
    EXPECT_EQ(copied.x, 3.0f);
    EXPECT_EQ(copied.z, 5.0f);
    EXPECT_EQ(p->secondaryModel->m_flags1 & (ACTOR_SKIP_FRAME | ACTOR_DIRTY_A), uint32_t(ACTOR_DIRTY_A));

    // The actor standing in for the secondary model is left as it is.
    CFBehaviourProp* q = Prop();
    q->meshKind = 0;
    q->actor = q->CreateActor("body");
    PaBind(q->actor, model.model);
    q->secondaryModel = q->actor;
    q->actor->m_flags1 |= ACTOR_SKIP_FRAME;
    q->FinishAnimation();
    EXPECT_NE(q->actor->m_flags1 & ACTOR_SKIP_FRAME, 0u);
    q->secondaryModel = nullptr;
}

// Settings from an entity class: the words in order, flag 0x10 never taken, the mesh made into the actor
// at distance 0, the rig list made through the world; a class with too few words changes nothing.
TEST_F(PropActorsTest, ClassSettingsFillTheProp)
{
    const std::vector<uint32_t> values = {
        PROP_MERGED_COLLISION | PROP_LIGHT_RIG | PROP_POST_UPDATE, 2, 1, qkNameHash("crate"), 3,
        qkNameHash("animdata"), 1, qkNameHash("shadow"), 2, qkNameHash("tree"), 1, qkNameHash("idle"), 5, 1, 1,
        qkNameHash("colA"), 0, 2};
    ASSERT_EQ(values.size(), kPropClassSettingCount);
    PropClassWords data(values);
    CFBehaviourProp* p = Prop();
    p->ApplyParameters(&data, nullptr);
    EXPECT_EQ(p->propFlags, uint32_t(PROP_LIGHT_RIG | PROP_POST_UPDATE | PROP_ACTOR_CREATED | PROP_REFRESH_PHASES));
    // The phases the flags add reach the node, which is what the world's walks read.
    EXPECT_EQ(p->node->FeatureFlags() & 0x820u, 0x820u);
    ASSERT_NE(p->actor, nullptr);
    EXPECT_NE(dynamic_cast<CFActorGraphResource*>(p->actor), nullptr);
    EXPECT_EQ(p->actor->m_lodCount, 1);
    EXPECT_EQ(p->actor->m_lodHashes[0], qkNameHash("crate"));
    EXPECT_EQ(p->actor->m_lodDistances[0], 0.0f);
    EXPECT_NE(p->actor->m_flags1 & 0x10000u, 0u);
    EXPECT_EQ(p->actorPackageMode, 3);
    EXPECT_EQ(p->animDataHash, qkNameHash("animdata"));
    EXPECT_EQ(p->secondaryModelPackageMode, 2);
    EXPECT_EQ(p->animTreeHash, qkNameHash("tree"));
    EXPECT_EQ(p->defaultAnimHash, qkNameHash("idle"));
    EXPECT_EQ(p->lightRigIndex, 5);
    ASSERT_NE(p->lightRig, nullptr);
    EXPECT_EQ(static_cast<LightList*>(p->lightRig)->capacity, 5);
    ASSERT_NE(p->collisionMeshA, nullptr);
    EXPECT_EQ(p->collisionMeshA->m_nameHash, qkNameHash("colA"));
    EXPECT_EQ(p->collisionMeshB, nullptr);
    EXPECT_EQ(p->collisionPackageMode, 2);

    PropClassWords shortData(std::vector<uint32_t>(values.begin(), values.end() - 1));
    CFBehaviourProp* q = Prop();
    const uint32_t flagsBefore = q->propFlags;
    q->ApplyParameters(&shortData, nullptr);
    EXPECT_EQ(q->propFlags, flagsBefore);
    EXPECT_EQ(q->actor, nullptr);
}

namespace
{
struct PaDrawSeen
{
    int passKind;
    uint32_t cull, blend, blendMode;
};
std::vector<PaDrawSeen> g_paDraws;

void PaRecordDraw(CFActorResource*, const ActorDrawCall& call, void*)
{
    g_paDraws.push_back({call.passKind, qdGetRenderStateValue(QD_RS_CULL, nullptr),
                         qdGetRenderStateValue(QD_RS_BLEND, nullptr),
                         qdGetRenderStateValue(QD_RS_BLEND_MODE, nullptr)});
}

// What a node's render-state block sets in these tests: both faces and blend mode 7.
void PaApplyBlock(CFEntityClass*)
{
    qdSetRenderState(QD_RS_CULL, 0, 0);
    qdSetRenderState(QD_RS_BLEND_MODE, 7, 0);
}
} // namespace

// The solid and alpha draws take the node's render-state block instead of their own group and put its
// states back afterwards; the alpha draw leaves the states alone for a node that keeps them.
TEST_F(PropActorsTest, TheNodesRenderStateBlockStandsInForTheGroupAndIsUndone)
{
    const WorldNodeHooks savedHooks = GetWorldNodeHooks();
    WorldNodeHooks hooks{};
    hooks.applyRenderStates = PaApplyBlock;
    InstallWorldNodeHooks(hooks);
    ActorSetDrawFunction(PaRecordDraw);
    ActorTestModel model(ActorImageWithAnims({"idle"}));
    ASSERT_NE(model.model, nullptr) << model.log;
    PropClassWords block({0});
    const struct
    {
        const char* what;
        bool alpha, hasBlock, keeps;
        uint32_t cull, blend, blendMode; // while drawing
        uint32_t cullAfter, blendModeAfter;
    } cases[] = {
        {"solid, own group", false, false, false, 1, 0, 1, 1, 1},
        {"solid, block", false, true, false, 0, 0, 7, 2, 1},
        {"solid, keeps states: the group all the same", false, false, true, 1, 0, 1, 1, 1},
        {"alpha, own group", true, false, false, 1, 1, 1, 1, 1},
        {"alpha, block", true, true, false, 0, 0, 7, 2, 1},
        {"alpha, keeps states", true, false, true, 2, 0, 1, 2, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        CFBehaviourProp* p = Prop();
        p->meshKind = 0;
        p->actor = p->CreateActor("box");
        PaBind(p->actor, model.model);
        p->actor->m_flags1 |= ACTOR_IN_PASS1 | ACTOR_IN_PASS4;
        DrawRecord* draw = p->node->GetDrawRecord(false);
        ASSERT_NE(draw, nullptr);
        draw->renderStateClass = c.hasBlock ? &block : nullptr;
        if (c.keeps)
            p->node->StateFlags() |= 0x4000000u;
        qdSetRenderState(QD_RS_CULL, 2, 0);
        qdSetRenderState(QD_RS_BLEND, 0, 0);
        qdSetRenderState(QD_RS_BLEND_MODE, 1, 0);
        g_paDraws.clear();
        if (c.alpha)
            p->RenderAlpha(nullptr);
        else
            p->RenderSolid(nullptr);
        draw->renderStateClass = nullptr;
        ASSERT_EQ(g_paDraws.size(), 1u);
        EXPECT_EQ(g_paDraws[0].passKind, c.alpha ? 4 : 1);
        EXPECT_EQ(g_paDraws[0].cull, c.cull);
        EXPECT_EQ(g_paDraws[0].blend, c.blend);
        EXPECT_EQ(g_paDraws[0].blendMode, c.blendMode);
        EXPECT_EQ(qdGetRenderStateValue(QD_RS_CULL, nullptr), c.cullAfter);
        EXPECT_EQ(qdGetRenderStateValue(QD_RS_BLEND_MODE, nullptr), c.blendModeAfter);
    }
    ActorSetDrawFunction(nullptr);
    ResetWorldNodeHooks();
    InstallWorldNodeHooks(savedHooks);
}

namespace
{
// A simulation object that records what a placement asks of it.
class PaSimulation : public SimulationObjectBase
{
  public:
    PaSimulation() : SimulationObjectBase(nullptr) {}
    void SetDrivenByNode(bool driven, bool) override
    {
        flags = driven ? flags | SIMOBJ_NODE_DRIVES : flags & ~SIMOBJ_NODE_DRIVES;
        drivenCalls.push_back(driven);
    }
    void PushTransformToBody(bool positionChanged, bool rotationChanged, float) override
    {
        pushes.push_back({positionChanged, rotationChanged, (flags & SIMOBJ_NODE_DRIVES) != 0,
                          watched ? watched->position : Vec4{}});
    }
    SimulationSystem* GetSystem() override
    {
        return hasSystem ? reinterpret_cast<SimulationSystem*>(this) : nullptr;
    }
    bool LoadBody(TokenStream*) override { return false; }
    bool LoadSystem(TokenStream*) override { return false; }
    void FinishCreation() override {}
    void ResetBodyState() override {}
    void SetCollisionFilter(uint32_t, uint32_t, uint32_t, uint32_t) override {}
    void SetCompanionFilter(uint32_t, uint32_t, uint32_t, uint32_t) override {}
    void SetController(SimulationBodyController*) override {}
    void EnableJoints(bool) override {}
    void CreateCompanion() override {}
    void CreateSubBodies() override {}
    void PlaceSubBodies() override {}
    void DestroyBodies() override {}
    void SetAwake(bool, int32_t, int32_t) override {}
    void SetCollisionEnabled(bool) override {}
    void SetBodyFlags(uint32_t, uint32_t) override {}
    void AttachToParent(CFWorldNode*) override {}
    int32_t JoinSimulationWorld(CFWorldNode*, CFBehaviour*) override { return 0; }
    bool IsAsleep() override { return false; }
    bool IsInSimulation() override { return true; }
    void SetBodyMarker(bool) override {}
    SimulationBody* GetBody() override { return nullptr; }
    SimulationBody* GetCompanion() override { return nullptr; }
    void ApplySystemSettings(CFEntityClass*) override {}

    struct Push
    {
        bool position, rotation, driven;
        Vec4 at;
    };
    bool hasSystem = false;
    const Transform* watched = nullptr;
    std::vector<bool> drivenCalls;
    std::vector<Push> pushes;
};
} // namespace

namespace
{
std::vector<const RenderTarget*> g_paShadows; // the projected shadow each actor pass drew under

void PaRecordShadow(CFActorResource*, const ActorDrawCall&, void*)
{
    g_paShadows.push_back(qdProjectedShadow().texture);
}
} // namespace

// A receiver's solid and alpha draws run the actor's passes under the projected shadow of its
// projector, and leave no shadow behind for what draws next.
TEST_F(PropActorsTest, TheActorsPassesDrawUnderTheReceiversShadowAndItEndsWithThem)
{
    ActorSetDrawFunction(PaRecordShadow);
    ActorTestModel model(ActorImageWithAnims({"idle"}));
    ASSERT_NE(model.model, nullptr) << model.log;
    RenderTarget target{};
    CFWorldNode* sunNode = MakeNode("sun");
    nodes.push_back(sunNode);
    CFBehaviourShadowMapProjector sun(sunNode);
    ASSERT_TRUE(sunNode->Behaviours().AddBehaviour(&sun));
    sun.shadowTarget = &target;
    for (bool alpha : {false, true})
    {
        SCOPED_TRACE(alpha ? "alpha" : "solid");
        CFBehaviourProp* p = Prop();
        p->propFlags |= PROP_SHADOW_RECEIVER;
        p->meshKind = 0;
        p->actor = p->CreateActor("box");
        PaBind(p->actor, model.model);
        p->actor->m_flags1 |= ACTOR_IN_PASS1 | ACTOR_IN_PASS4;
        CFBehaviourShadowMapReceiver receiver(p->node);
        ASSERT_TRUE(p->node->Behaviours().AddBehaviour(&receiver));
        receiver.projectorNode = sunNode;
        g_paShadows.clear();
        if (alpha)
            p->Render2(nullptr);
        else
            p->Render1(nullptr);
        EXPECT_EQ(g_paShadows, std::vector<const RenderTarget*>{&target});
        EXPECT_EQ(qdProjectedShadow().texture, nullptr);
        p->node->Behaviours().RemoveBehaviour(&receiver);
    }
    sunNode->Behaviours().RemoveBehaviour(&sun);
    ActorSetDrawFunction(nullptr);
}

// Placing the root holds the node's simulation object to the node and gives it back its driven state; a
// system is moved to the new placement, a body is not.
TEST_F(PropActorsTest, PlacingTheRootHoldsTheSimulationObjectAndMovesASystem)
{
    const struct
    {
        const char* what;
        int32_t mode;
        bool hasSystem, wasDriven, withRotation;
        bool pushed;
    } cases[] = {
        {"body", 1, false, false, true, false},
        {"system", 2, true, false, true, true},
        {"system, position only", 2, true, false, false, true},
        {"system already driven", 2, true, true, true, true},
        {"system not made", 2, false, false, true, false},
    };
    const Vec4 to = {4.0f, 5.0f, 6.0f, 1.0f};
    const Quaternion turned = {0.0f, 0.7071068f, 0.0f, 0.7071068f};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        CFBehaviourProp* p = Prop();
        auto* t = new Transform();
        p->node->CommittedTransform() = t;
        PaSimulation simulation;
        simulation.mode = c.mode;
        simulation.hasSystem = c.hasSystem;
        simulation.watched = t;
        if (c.wasDriven)
            simulation.flags |= SIMOBJ_NODE_DRIVES;
        ASSERT_NE(p->node->data->simulationObject, nullptr);
        p->node->data->simulationObject[p->node->slot] = &simulation;
        p->PlaceRoot(to, c.withRotation ? &turned : nullptr);
        p->node->data->simulationObject[p->node->slot] = nullptr;
        EXPECT_EQ(t->position.x, 4.0f);
        EXPECT_EQ(t->position.z, 6.0f);
        EXPECT_EQ(t->rotation.y, c.withRotation ? turned.y : 0.0f);
        EXPECT_EQ(simulation.drivenCalls, (std::vector<bool>{true, c.wasDriven}));
        ASSERT_EQ(simulation.pushes.size(), c.pushed ? 1u : 0u);
        if (c.pushed)
        {
            EXPECT_TRUE(simulation.pushes[0].position);
            EXPECT_EQ(simulation.pushes[0].rotation, c.withRotation);
            EXPECT_TRUE(simulation.pushes[0].driven); // pushed while held
            EXPECT_EQ(simulation.pushes[0].at.y, 5.0f);
        }
        p->node->CommittedTransform() = nullptr;
        t->Release(0);
    }
}

// An animated prop with flag 0x800 updated in the world's update phase waits for the world's animation
// pass and is evaluated there once; other props, or an update outside that phase, evaluate at once.
TEST_F(PropActorsTest, DeferredPropsWaitForTheWorldsAnimationPass)
{
    ActorTestModel model(ActorImageWithAnims({"idle"}));
    ASSERT_NE(model.model, nullptr) << model.log;
    const float savedStep = FrameDeltaTime;
    FrameDeltaTime = 1.0f / 60.0f;
    const struct
    {
        const char* what;
        int meshKind;
        bool deferred;
        uint32_t phase;
        int updates;
        bool listed;
    } cases[] = {
        {"animated, deferred, update phase", 1, true, 0, 1, true},
        {"updated twice in the phase: listed once", 1, true, 0, 2, true},
        {"outside the update phase", 1, true, kWorldPhaseNone, 1, false},
        {"not deferred", 1, false, 0, 1, false},
        {"plain actor", 0, true, 0, 1, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        CFBehaviourProp* p = Prop();
        p->meshKind = uint8_t(c.meshKind);
        p->propFlags =
            c.deferred ? p->propFlags | PROP_DEFERRED_ANIMATION : p->propFlags & ~PROP_DEFERRED_ANIMATION;
        p->actor = p->CreateActor("mover");
        PaBind(p->actor, model.model);
        const uint32_t before = p->actor->m_advanceCount;
        world->currentPhase = c.phase;
        for (int i = 0; i < c.updates; ++i)
            p->Update();
        world->currentPhase = kWorldPhaseNone;
        const std::vector<FrameAnimation*>& list = world->frameLists.animationList;
        EXPECT_EQ(list.size(), c.listed ? 1u : 0u);
        EXPECT_EQ(p->AnimationQueued(), c.listed);
        EXPECT_EQ(p->actor->m_advanceCount - before, c.listed ? 0u : uint32_t(c.updates));
        world->RunAnimationPrep();
        EXPECT_TRUE(list.empty());
        EXPECT_FALSE(p->AnimationQueued());
        EXPECT_EQ(p->actor->m_advanceCount - before, c.listed ? 1u : uint32_t(c.updates));
    }
    FrameDeltaTime = savedStep;
}

// A queued prop that goes before the animation pass leaves the list, and the pass runs on the others.
TEST_F(PropActorsTest, AQueuedPropThatGoesLeavesTheAnimationList)
{
    ActorTestModel model(ActorImageWithAnims({"idle"}));
    ASSERT_NE(model.model, nullptr) << model.log;
    CFBehaviourProp* first = Prop();
    CFBehaviourProp* second = Prop();
    for (CFBehaviourProp* p : {first, second})
    {
        p->actor = p->CreateActor("mover");
        PaBind(p->actor, model.model);
        p->propFlags |= PROP_DEFERRED_ANIMATION;
    }
    world->currentPhase = 0;
    first->Update();
    second->Update();
    world->currentPhase = kWorldPhaseNone;
    ASSERT_EQ(world->frameLists.animationList.size(), 2u);
    first->OnDestroy();
    EXPECT_EQ(world->frameLists.animationList.size(), 1u);
    EXPECT_FALSE(first->AnimationQueued());
    // The destructor takes a prop out as well.
    second->node->Behaviours().RemoveBehaviour(second);
    props.erase(
        std::remove_if(props.begin(), props.end(), [second](const auto& p) { return p.get() == second; }),
        props.end());
    EXPECT_TRUE(world->frameLists.animationList.empty());
    world->RunAnimationPrep();
}

// The stencil shadow puts a separate shadow actor in the actor's pose (losing 0x4000, gaining 0x10); the
// actor standing in for its own shadow is left alone.
TEST_F(PropActorsTest, TheStencilShadowTakesTheActorsPose)
{
    ActorTestModel model(ActorImageWithAnims({"idle"}));
    ASSERT_NE(model.model, nullptr) << model.log;
    for (bool separate : {true, false})
    {
        SCOPED_TRACE(separate ? "separate shadow actor" : "the actor itself");
        CFBehaviourProp* p = Prop();
        p->meshKind = 0;
        p->propFlags |= PROP_STENCIL_SHADOW;
        p->actor = p->CreateActor("body");
        PaBind(p->actor, model.model);
        p->secondaryModel = separate ? p->CreateActor("shadow") : p->actor;
        if (separate)
            PaBind(p->secondaryModel, model.model);
        const uint32_t last = p->actor->Instance()->nodeCount - 1;
        p->actor->Instance()->nodes[last].position = {3.0f, 4.0f, 5.0f, 1.0f};
        p->secondaryModel->m_flags1 = (p->secondaryModel->m_flags1 | ACTOR_SKIP_B) & ~ACTOR_DIRTY_B;
        p->Render3(nullptr);
        const CFActorResource* shadow = p->secondaryModel;
        EXPECT_EQ(shadow->Instance()->nodes[last].position.y, 4.0f);
        EXPECT_EQ(shadow->m_flags1 & (ACTOR_SKIP_B | ACTOR_DIRTY_B), separate ? 0u : uint32_t(ACTOR_SKIP_B));
        if (!separate)
            p->secondaryModel = nullptr;
    }
}

namespace
{
std::vector<int> g_paPasses; // the pass kind of every actor draw

void PaRecordPass(CFActorResource*, const ActorDrawCall& call, void*)
{
    g_paPasses.push_back(call.passKind);
}

class PaFrameActor : public FrameActor
{
  public:
    void Prepare(int32_t, int32_t) override {}
};
PaFrameActor* g_paFrameActor = nullptr;
} // namespace

// The prop's other draws: the stencil shadow once per light of the list the prop draws with, the
// alternate draw of a reflection-only prop only in the reflection pass.
TEST_F(PropActorsTest, TheShadowAndAlternateDrawsCountTheirPasses)
{
    ActorSetDrawFunction(PaRecordPass);
    ActorTestModel model(ActorImageWithAnims({"idle"}));
    ASSERT_NE(model.model, nullptr) << model.log;
    ProbeBehaviour lights[3] = {{nullptr, "l0", 17, 0}, {nullptr, "l1", 17, 0}, {nullptr, "l2", 17, 0}};
    const struct
    {
        const char* what;
        bool alternate; // else the stencil shadow
        uint32_t flags;
        int ownLights; // -1: no list of its own
        bool reflectionPass;
        size_t draws;
    } cases[] = {
        {"shadow, three lights of its own", false, PROP_STENCIL_SHADOW | PROP_LIGHT_RIG, 3, false, 3},
        {"shadow, an empty list of its own", false, PROP_STENCIL_SHADOW | PROP_LIGHT_RIG, 0, false, 0},
        {"shadow, the world's empty list", false, PROP_STENCIL_SHADOW, -1, false, 0},
        {"shadow, not a caster", false, PROP_LIGHT_RIG, 3, false, 0},
        {"alternate, reflection-only outside the pass", true, PROP_REFLECTION_ONLY, -1, false, 0},
        {"alternate, reflection-only in the pass", true, PROP_REFLECTION_ONLY, -1, true, 1},
        {"alternate, any prop", true, 0, -1, false, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        CFBehaviourProp* p = Prop();
        p->meshKind = 0;
        p->propFlags = c.flags;
        p->actor = p->CreateActor("body");
        PaBind(p->actor, model.model);
        p->actor->m_flags1 |= ACTOR_IN_PASS1;
        if (c.flags & PROP_STENCIL_SHADOW)
            p->secondaryModel = p->actor;
        if (c.ownLights >= 0)
        {
            p->SetLightRig(world->CreateLightList(4, 10));
            auto* list = static_cast<LightList*>(p->lightRig);
            for (int i = 0; i < c.ownLights; ++i)
                list->entries[i] = {&lights[i], 256, 0.0f};
            list->count = uint8_t(c.ownLights);
        }
        PropSetReflectionPass(c.reflectionPass);
        g_paPasses.clear();
        if (c.alternate)
            p->RenderAlternate(nullptr);
        else
            p->Render3(nullptr);
        PropSetReflectionPass(false);
        EXPECT_EQ(g_paPasses, std::vector<int>(c.draws, 1));
        EXPECT_EQ(qActorShadowLight(), nullptr);
        p->secondaryModel = nullptr;
    }
    ActorSetDrawFunction(nullptr);
}

// Flag 0x2000 keeps the node's stored box as the bounds even while the actor has a pose.
TEST_F(PropActorsTest, StoredBoxBoundsWinOverThePose)
{
    ActorTestModel model(ActorImageWithAnims({"idle"}));
    ASSERT_NE(model.model, nullptr) << model.log;
    for (bool stored : {false, true})
    {
        SCOPED_TRACE(stored ? "flag 0x2000" : "the pose");
        CFBehaviourProp* p = Prop();
        p->meshKind = 0;
        p->actor = p->CreateActor("body");
        PaBind(p->actor, model.model);
        ActorInstance* pose = p->actor->Instance();
        ASSERT_NE(pose, nullptr);
        pose->boxMin = pose->savedBoxMin = {-1, -1, -1, 1};
        pose->boxMax = pose->savedBoxMax = {1, 1, 1, 1};
        p->node->data->box[p->node->slot] = {{-7, -8, -9, 1}, {7, 8, 9, 1}};
        if (stored)
            p->propFlags |= PROP_OWN_MATRICES;
        NodeBox box = {};
        ASSERT_EQ(p->GetBounds(&box, nullptr), 1);
        EXPECT_EQ(box.min.y, stored ? -8.0f : -1.0f);
        EXPECT_EQ(box.max.z, stored ? 9.0f : 1.0f);
    }
}

// A prop that goes takes every entry of its actor out of the preparation list, the others keep order.
TEST_F(PropActorsTest, AGoingPropLeavesThePreparationListWholly)
{
    PaFrameActor mine, other1, other2;
    g_paFrameActor = &mine;
    SetPropActorReader([](CFBehaviour*) -> FrameActor* { return g_paFrameActor; });
    CFBehaviourProp* p = Prop();
    world->frameLists.listA = {&other1, &mine, &other2, &mine};
    p->OnDestroy();
    EXPECT_EQ(world->frameLists.listA, (std::vector<FrameActor*>{&other1, &other2}));
    world->frameLists.listA.clear();
    SetPropActorReader(nullptr);
    g_paFrameActor = nullptr;
}

// The graph player's contact hook marks an actor prop its character's body closes on; TakeTouched answers
// the mark once. Resting and separating contacts, a node without an actor and no contact leave it alone.
TEST_F(PropActorsTest, ACharacterClosingOnAnActorPropMarksItTouched)
{
    RecordingSimulation sim;
    InstallSimulationServices(&sim);
    CFBehaviourProp* crate = Prop();
    crate->actor = crate->CreateActor("crate");
    CFBehaviourProp* bare = Prop(); // no actor: no actor node
    FakeBody* own = sim.NewBody();
    FakeBody* crateBody = sim.NewBody();
    FakeBody* bareBody = sim.NewBody();
    crateBody->user = static_cast<CFBehaviour*>(crate);
    bareBody->user = static_cast<CFBehaviour*>(bare);
    struct Case
    {
        const char* what;
        bool contact;
        float value;
        bool toCrate;
        uint32_t marked;
    } cases[] = {
        {"closing", true, -2.0f, true, 1},
        {"resting", true, 0.0f, true, 0},
        {"separating", true, 1.5f, true, 0},
        {"no contact", false, -2.0f, true, 0},
        {"closing on no actor", true, -2.0f, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        own->hasContactValue = c.contact;
        own->contactValue = c.value;
        FakeBody* other = c.toCrate ? crateBody : bareBody;
        EXPECT_EQ(PlayerGraphContact(nullptr, RecordingSimulation::B(own), RecordingSimulation::B(other)), 1);
        EXPECT_EQ(crate->TakeTouched(), c.marked);
        EXPECT_EQ(crate->TakeTouched(), 0u);
        EXPECT_EQ(bare->TakeTouched(), 0u);
    }
    InstallSimulationServices(nullptr);
}

// The pose's evaluation marker takes the culling byte sign-widened; in a world with detail lists the
// draw record's level of detail goes to the actor.
TEST_F(PropActorsTest, TheMarkerTakesTheCullByteAndTheLevelOfDetailGoesToTheActor)
{
    ActorTestModel model(ActorImageWithAnims({"idle"}));
    ASSERT_NE(model.model, nullptr) << model.log;
    CFBehaviourProp* p = Prop();
    p->actor = p->CreateActor("box");
    PaBind(p->actor, model.model);
    ActorInstance* pose = p->actor->Instance();
    ASSERT_NE(pose, nullptr);
    DrawRecord* draw = p->node->GetDrawRecord(true);
    ASSERT_NE(draw, nullptr);
    const struct
    {
        uint8_t cull;
        int16_t marker;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {0xFF, -1}};
    for (const auto& c : cases)
    {
        draw->cullResult = c.cull;
        PropMarkFromCull(p->actor, p->node);
        EXPECT_EQ(int16_t(pose->visible), c.marker) << int(c.cull);
    }

    p->actor->m_models[1] = p->actor->m_models[2] = model.model;
    p->actor->m_lodCount = 3;
    draw->lodIndex = 2;
    world->worldFlags &= ~uint32_t(WORLD_DETAIL_LISTS);
    p->Update();
    EXPECT_EQ(p->actor->m_currentLod, 0) << "without detail lists the level stays";
    world->worldFlags |= WORLD_DETAIL_LISTS;
    p->Update();
    EXPECT_EQ(p->actor->m_currentLod, 2);
    world->worldFlags &= ~uint32_t(WORLD_DETAIL_LISTS);
    p->actor->m_models[1] = p->actor->m_models[2] = nullptr;
    p->actor->m_lodCount = 1;
}
