// The prop's own view test: the draw-distance and screen-size fade of its node, then its actor against
// the camera's view; an actor found in view joins the world's visible actors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "../actor/ActorTestModel.h"
#include "actor/qActorImage.h"
#include "app/contexts/CFCamera.h"
#include "behaviours/CFBehaviourProp.h"
#include "runtime/resourcesystem/CFActorResource.h"
#include "support/ActorImageBuilder.h"
#include "world/SectorTestWorld.h"
#include "world/Transform.h"
#include "world/WorldRooms.h"
#include "world/ViewCulling.h"
#include "world/WorldVisibleActors.h"

namespace
{
// A one-node model whose box spans -1..1 on every axis.
std::vector<uint8_t> PvUnitBoxImage()
{
    ActorImageBuilder b{1};
    b.AddNode(3, "root", 0);
    return b.Build();
}

void PvSetUnitBox(ActorModel* model)
{
    uint8_t* h = qActorHeader(model);
    const float lo = -1.0f, hi = 1.0f;
    for (int a = 0; a < 3; ++a)
    {
        std::memcpy(h + QA_MODEL_BOX + 8 * a, &lo, 4);
        std::memcpy(h + QA_MODEL_BOX + 8 * a + 4, &hi, 4);
    }
}

class PropViewTest : public SectorWorld
{
  protected:
    void SetUp() override
    {
        SectorWorld::SetUp();
        ASSERT_NE(model.model, nullptr);
        PvSetUnitBox(model.model);
        camera.SetNearFar(1.0f, 1000.0f);
        CurrentCamera = &camera;
        WorldInstallVisibleActorNotify();
        ActorSetPassMode(0);
    }
    void TearDown() override
    {
        WorldRemoveVisibleActorNotify();
        world->ReleaseVisibleActors();
        // The nodes let go of their props before the props go: unlinking tells a node's behaviours.
        for (size_t i = 0; i < props.size(); ++i)
            nodes[i]->Behaviours().RemoveBehaviour(props[i].get());
        for (CFWorldNode* n : nodes)
        {
            if (Transform*& t = n->CommittedTransform())
            {
                t->Release(0);
                t = nullptr;
            }
            n->Unlink();
            n->Release();
        }
        props.clear();
        CurrentCamera = nullptr;
        SectorWorld::TearDown();
    }

    // A prop at position whose actor draws the unit box, its node scaled by scale.
    CFBehaviourProp* Prop(const Vec4& position, float scale)
    {
        CFWorldNode* n = MakeNode("prop", NODE_VIEW_TESTED | NODE_RENDER1, true);
        auto* t = new Transform();
        t->SetPosition(position);
        if (scale != 1.0f)
            t->SetScale(scale, scale, scale);
        n->CommittedTransform() = t;
        n->LinkAsSibling(SectorAt(1), nullptr);
        nodes.push_back(n);
        props.push_back(std::make_unique<CFBehaviourProp>(n));
        CFBehaviourProp* p = props.back().get();
        EXPECT_TRUE(n->Behaviours().AddBehaviour(p));
        p->actor = new CFActorResource(RES_NO_PACKAGE, 4u, 0, 0, 0);
        p->actor->m_models[0] = model.model;
        p->actor->m_ownerNode = n;
        n->GetDrawRecord(false)->size = 1.0f;
        return p;
    }

    bool Listed(const CFActorResource* actor) const
    {
        const std::vector<CFActorResource*>& list = world->VisibleActors();
        return std::find(list.begin(), list.end(), actor) != list.end();
    }

    ActorTestModel model{PvUnitBoxImage()};
    CFCamera camera;
    std::vector<CFWorldNode*> nodes;
    std::vector<std::unique_ptr<CFBehaviourProp>> props;
};
} // namespace

TEST_F(PropViewTest, OnlyAPropInViewJoinsTheVisibleActors)
{
    struct Case
    {
        const char* what;
        Vec4 position;
        float scale;
        float drawDistance; // 0: none
        float fadeEnd;      // below this screen size the prop is faded out
        int32_t verdict;
    };
    const Case cases[] = {
        {"before the camera", {0.0f, 0.0f, 50.0f, 1.0f}, 1.0f, 0.0f, 0.0f, 1},
        {"behind it", {0.0f, 0.0f, -50.0f, 1.0f}, 1.0f, 0.0f, 0.0f, 3},
        {"beyond its draw distance", {0.0f, 0.0f, 50.0f, 1.0f}, 1.0f, 30.0f, 0.0f, 3},
        {"within its draw distance", {0.0f, 0.0f, 50.0f, 1.0f}, 1.0f, 60.0f, 0.0f, 1},
        {"too small on screen", {0.0f, 0.0f, 50.0f, 1.0f}, 1.0f, 0.0f, 1e9f, 3},
        {"off to the side", {60.0f, 0.0f, 50.0f, 1.0f}, 1.0f, 0.0f, 0.0f, 3},
        {"off to the side but scaled into view", {60.0f, 0.0f, 50.0f, 1.0f}, 20.0f, 0.0f, 0.0f, 1},
    };
    for (const Case& c : cases)
    {
        CFBehaviourProp* p = Prop(c.position, c.scale);
        p->fade.end = c.fadeEnd;
        p->fade.start = std::max(c.fadeEnd, 0.0f);
        p->node->GetDrawRecord(false)->drawDistanceSq = c.drawDistance * c.drawDistance;
        EXPECT_EQ(p->TestVisibility(nullptr, nullptr, nullptr), c.verdict) << c.what;
        EXPECT_EQ(Listed(p->actor), c.verdict == 1) << c.what;
        EXPECT_EQ(p->actor->IsVisible(), c.verdict == 1) << c.what;
    }
}

TEST_F(PropViewTest, TheFadeTestSetsTheCurrentPassFade)
{
    CFBehaviourProp* p = Prop({0.0f, 0.0f, 50.0f, 1.0f}, 1.0f);
    DrawRecord* d = p->node->GetDrawRecord(false);
    d->fade[0] = d->fade[1] = 0.25f;
    EXPECT_TRUE(p->TestScreenFade(camera.position));
    EXPECT_EQ(d->fade[0], 1.0f);
    EXPECT_EQ(d->fade[1], 0.25f); // the other pass keeps its own
    d->drawDistanceSq = 100.0f;
    EXPECT_FALSE(p->TestScreenFade(camera.position));
    EXPECT_EQ(d->fade[0], 0.0f);
}

TEST_F(PropViewTest, APropWithoutAnActorIsNeverInView)
{
    CFBehaviourProp* p = Prop({0.0f, 0.0f, 50.0f, 1.0f}, 1.0f);
    p->actor->Release();
    p->actor = nullptr;
    EXPECT_EQ(p->TestVisibility(nullptr, nullptr, nullptr), 3);
    EXPECT_TRUE(world->VisibleActors().empty());
}

// Props without attachment points are tested by the world's node test: its fade step fades their actors
// and a node found in view shows them, which lists them.
TEST_F(PropViewTest, TheNodeTestListsPropsWithoutTheirOwnTest)
{
    struct Case
    {
        const char* what;
        Vec4 position;
        float fadeStart, fadeEnd; // screen sizes
        bool inView;
        bool blended; // the actor draws below full alpha
    };
    const Case cases[] = {
        {"before the camera", {0.0f, 0.0f, 50.0f, 1.0f}, 0.0f, 0.0f, true, false},
        {"behind it", {0.0f, 0.0f, -50.0f, 1.0f}, 0.0f, 0.0f, false, false},
        {"too small on screen", {0.0f, 0.0f, 50.0f, 1.0f}, 1e9f, 1e9f, false, false},
        {"fading out", {0.0f, 0.0f, 50.0f, 1.0f}, 1e9f, -1.0f, true, true},
    };
    ViewTestContext view;
    ASSERT_TRUE(BuildViewTestContext(&view, &camera, 0));
    PropInstallViewFade();
    for (const Case& c : cases)
    {
        CFBehaviourProp* p = Prop(c.position, 1.0f);
        p->node->FeatureFlags() |= NODE_HAS_PROP; // as attaching a prop to a node marks it
        p->node->data->radius[p->node->slot] = 1.0f;
        p->fade.start = c.fadeStart;
        p->fade.end = c.fadeEnd;
        p->fade.factor = c.fadeStart == c.fadeEnd ? 0.0f : 1.0f / (c.fadeStart - c.fadeEnd);
        EXPECT_EQ(NodeTestInView(world, p->node, view), c.inView) << c.what;
        EXPECT_EQ(Listed(p->actor), c.inView) << c.what;
        EXPECT_EQ(p->actor->IsVisible(), c.inView ? 1 : 0) << c.what;
        if (c.inView)
            EXPECT_EQ(p->actor->m_alpha < 1.0f, c.blended) << c.what;
    }
    PropRemoveViewFade();
    // Without the step the node test still passes the node but shows no actor.
    CFBehaviourProp* p = Prop({0.0f, 0.0f, 50.0f, 1.0f}, 1.0f);
    p->node->FeatureFlags() |= NODE_HAS_PROP;
    p->node->data->radius[p->node->slot] = 1.0f;
    EXPECT_TRUE(NodeTestInView(world, p->node, view));
    EXPECT_FALSE(Listed(p->actor));
}

// A replicated node's prop owns what it draws with: clones of the actors on its own node and a light list
// of its own; the stencil shadow stays the prop's own actor.
TEST_F(PropViewTest, ACopyOwnsItsActorsAndLightList)
{
    CFBehaviourProp* source = Prop({0.0f, 0.0f, 50.0f, 1.0f}, 1.0f);
    source->lightRigIndex = 4;
    source->propFlags |= PROP_LIGHT_RIG | PROP_STENCIL_SHADOW;
    source->SetLightRig(world->CreateLightList(source->lightRigIndex, 10));
    source->secondaryModel = source->actor;
    source->defaultAnimHash = 0xABCDu;
    CFBehaviourProp* copy = Prop({5.0f, 0.0f, 50.0f, 1.0f}, 1.0f);
    source->CopyTo(copy, nullptr, copy->node, nullptr);
    ASSERT_NE(copy->actor, nullptr);
    EXPECT_NE(copy->actor, source->actor);
    EXPECT_EQ(copy->actor->m_ownerNode, copy->node);
    EXPECT_EQ(copy->actor->m_models[0], source->actor->m_models[0]);
    EXPECT_EQ(copy->secondaryModel, copy->actor);
    ASSERT_NE(copy->lightRig, nullptr);
    EXPECT_NE(copy->lightRig, source->lightRig);
    EXPECT_EQ(static_cast<LightList*>(copy->lightRig)->capacity, 4);
    EXPECT_EQ(copy->defaultAnimHash, 0xABCDu);
    EXPECT_EQ(copy->propFlags, source->propFlags | PROP_ACTOR_CREATED | PROP_REFRESH_PHASES);
}

// Taking over another prop's state: a prop without an actor gets a clone of the source's on its own node;
// one with an actor keeps it and takes the source's levels of detail.
TEST_F(PropViewTest, StateFromAnotherPropBringsItsActorAndLevels)
{
    CFBehaviourProp* source = Prop({0.0f, 0.0f, 50.0f, 1.0f}, 1.0f);
    source->actor->m_lodCount = 2;
    source->actor->m_lodHashes[1] = 0x1234u;
    source->actor->m_lodDistances[1] = 9.0f;
    source->lightRigIndex = 2;
    source->propFlags |= PROP_LIGHT_RIG | PROP_BOTH_FACES;
    source->SetLightRig(world->CreateLightList(2, 10));
    source->defaultAnimHash = 0x55u;

    CFBehaviourProp* bare = Prop({5.0f, 0.0f, 50.0f, 1.0f}, 1.0f);
    bare->actor->Release();
    bare->actor = nullptr;
    CFBehaviourProp* drawn = Prop({-5.0f, 0.0f, 50.0f, 1.0f}, 1.0f);
    CFActorResource* own = drawn->actor;
    drawn->actor->m_currentLod = 3;
    for (CFBehaviourProp* p : {bare, drawn})
    {
        p->CopyStateFrom(source);
        ASSERT_NE(p->actor, nullptr);
        EXPECT_NE(p->actor, source->actor);
        EXPECT_EQ(p->actor->m_ownerNode, p->node);
        EXPECT_EQ(p->actor->m_lodCount, 2);
        EXPECT_LT(p->actor->m_currentLod, 2);
        EXPECT_EQ(p->actor->m_lodHashes[1], 0x1234u);
        EXPECT_EQ(p->actor->m_models[0], source->actor->m_models[0]);
        EXPECT_EQ(p->defaultAnimHash, 0x55u);
        EXPECT_TRUE(p->propFlags & PROP_BOTH_FACES);
        ASSERT_NE(p->lightRig, nullptr);
        EXPECT_NE(p->lightRig, source->lightRig);
        EXPECT_TRUE(p->propFlags & PROP_REFRESH_PHASES);
    }
    EXPECT_EQ(drawn->actor, own);
}
