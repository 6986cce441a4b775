// Light selection over stand-in light hooks: where the bounding spheres decide, where the range hook is
// asked, and where a light is turned away before its view is read.
#include <gtest/gtest.h>

#include "kernel/qkMemory.h"
#include "world/SectorTestWorld.h"
#include "world/Transform.h"
#include "world/WorldLightTable.h"
#include "world/WorldRooms.h"

namespace
{
struct LlStandIn
{
    CFBehaviour* light = nullptr;
    uint8_t reach = LIGHT_REACH_ASK;
    bool inRange = false;
    int views = 0, asks = 0;
};
LlStandIn gLlLight;
uint8_t gLlScratch[2];

// Counts the call and always succeeds. The scratch buffer is handed out only for the light under
// test, and the reach mode comes from the current case.
bool LlView(CFBehaviour* light, WorldLightView* out)
{
    ++gLlLight.views;
    out->node = light->node;
    out->mask = 1;
    out->type = 2;
    out->brightness = 1.0f;
    out->scratch = gLlLight.light == light ? gLlScratch : nullptr;
    out->reach = gLlLight.reach;
    return true;
}

// Counts the call and answers the case's inRange, whatever the position or radius.
bool LlInRange(CFBehaviour*, const Vec4&, CFWorldNode*, float)
{
    ++gLlLight.asks;
    return gLlLight.inRange;
}

class WorldLightLists : public SectorWorld
{
  protected:
    void SetUp() override
    {
        SectorWorld::SetUp();
        WorldCreateLightTable(32);
        target = Placed({0, 0, 0, 1}, 1.0f);
    }
    void TearDown() override
    {
        // Placed allocates each transform with new, so the transforms are deleted here before the
        // world goes.
        for (CFWorldNode* n : placed)
        {
            delete n->CommittedTransform();
            n->CommittedTransform() = nullptr;
        }
        ResetWorldRoomHooks();
        WorldReleaseLightTable();
        SectorWorld::TearDown();
    }

    CFWorldNode* Placed(const Vec4& at, float radius)
    {
        CFWorldNode* n = MakeNode("n");
        n->NodeSector() = root;
        auto* t = new Transform();
        t->SetPosition(at);
        n->CommittedTransform() = t;
        // The bounding radius lives in the node's page arrays at its slot.
        n->data->radius[n->slot] = radius;
        placed.push_back(n);
        return n;
    }

    CFWorldNode* target = nullptr;
    std::vector<CFWorldNode*> placed;
};

TEST_F(WorldLightLists, TheSpheresDecideOnlyWhereTheLightsSaySo)
{
    struct Case
    {
        const char* what;
        uint8_t reach;
        bool withinSphere; // the hooks let the spheres go before the view
        float x;           // the light's place; it reaches 10, the target 1
        bool inRange;      // the range hook's answer
        bool chosen, asked, viewed;
    };
    // With radii 10 and 1 the spheres touch up to a distance of 11, so x = 11 touches and 11.5 is
    // apart. Where reach is sphere-only, the hook's answer is ignored. Where it is spheres then
    // the hook, only touching lights are asked. With withinSphere set, an apart light is turned
    // away before its view is read.
    const Case cases[] = {
        {"asked alone: a far light the hook takes", LIGHT_REACH_ASK, false, 500, true, true, true, true},
        {"asked alone: a near light the hook refuses", LIGHT_REACH_ASK, false, 5, false, false, true, true},
        {"the spheres alone, touching", LIGHT_REACH_SPHERE, false, 11, false, true, false, true},
        {"the spheres alone, apart", LIGHT_REACH_SPHERE, false, 11.5f, true, false, false, true},
        {"spheres then the hook, touching and refused", LIGHT_REACH_SPHERE_THEN_ASK, false, 5, false, false,
         true, true},
        {"spheres then the hook, apart", LIGHT_REACH_SPHERE_THEN_ASK, false, 50, true, false, false, true},
        {"spheres before the view, apart", LIGHT_REACH_SPHERE, true, 50, true, false, false, false},
        {"spheres before the view, touching", LIGHT_REACH_SPHERE, true, 5, false, true, false, true},
    };
    auto* list = static_cast<LightList*>(world->CreateLightList(2, 10));
    ASSERT_NE(list, nullptr);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        WorldRoomHooks h = {};
        h.lightView = LlView;
        h.lightInRange = LlInRange;
        h.lightsWithinSphere = c.withinSphere;
        InstallWorldRoomHooks(h);
        ProbeBehaviour light(&log, "light", BK_LIGHT, 0);
        light.node = Placed({c.x, 0, 0, 1}, 10.0f);
        root->AddToKindList(&light);
        // Rebuilt for each case, which also zeroes both call counters.
        gLlLight = {&light, c.reach, c.inRange, 0, 0};
        world->ResetLightList(list);
        EXPECT_EQ(world->SelectLights(target, list, 1, 0.0f), c.chosen ? 1 : 0);
        EXPECT_EQ(gLlLight.asks > 0, c.asked);
        EXPECT_EQ(gLlLight.views > 0, c.viewed);
        // The light is a local of this iteration, so it leaves the kind list before it goes out of
        // scope.
        root->RemoveFromKindList(&light);
    }
    qkFree(list);
}
} // namespace
