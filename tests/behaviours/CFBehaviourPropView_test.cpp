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
