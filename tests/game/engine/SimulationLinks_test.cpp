// The game's simulation links over the dynamics services: the navigation builder's box query meets the
// bodies whose nodes the box touches, and the sectors' link rescales a later simulation's nearest hit.
#include <gtest/gtest.h>

#include <vector>

#include "game/engine/SimulationLinks.h"
#include "game/engine/SimulationSectorLink.h"
#include "navigation/NavShapeQuery.h"
#include "navigation/NavigationBehaviours.h"
#include "physics/SimulationServices.h"
#include "physics/collision/CollisionPools.h"
#include "physics/collision/CollisionQuery.h"
#include "physics/collision/ShapeData.h"
#include "physics/dynamics/SimWorldOps.h"
#include "scripting/lua/ScriptRayTest.h"
#include "physics/dynamics/qSimulationWorld.h"
#include "world/Sector.h"

namespace
{
// Each test gets collision pools, the simulation layer with both links installed, and a fresh
// world; TearDown undoes all of it in reverse.
class GameSimulationLinks : public testing::Test
{
  protected:
    void SetUp() override
    {
        // The pools must exist before the world is created.
        ASSERT_EQ(qCollisionPoolsInit(4, 64, 0, 0, nullptr), 1);
        // The hooks are saved before the layer install replaces them and are restored in TearDown.
        saved_ = SimWorldHooks;
        qSimulationWorldLayerInstall();
        InstallSimulationLinks();
        InstallSimulationSectorLink();
        world = Sim().CreateWorld({8, 0x0C, 64, 0, 0, 0});
        ASSERT_NE(world, nullptr);
    }
    void TearDown() override
    {
        // Bodies are destroyed before their world, the installed links are cleared, and the pools
        // are shut down last, after the saved hooks are back in place.
        for (SimulationBody* b : made)
            Sim().BodyDestroy(b);
        Sim().DestroyWorld(world);
        tarsktech::gameai::SetNavBoxQuery(nullptr);
        tarsktech::gameai::SetNavSimulationWorldOf(nullptr);
        SetSectorSimulationLink(nullptr);
        SetSimulationWorldOf(nullptr);
        SetScriptSimulationLink(nullptr);
        InstallSimulationServices(nullptr);
        SimWorldHooks = saved_;
        qCollisionPoolsShutdown();
    }
    // A sphere of radius 1 centred at `x` on the x axis, with no rotation, added to the world and
    // kept for TearDown.
    SimulationBody* Ball(float x)
    {
        SimBodySetup s{};
        s.shape = ShapeSphere;
        s.shapeData[0] = 1.0f;
        s.shapeOffset = {0, 0, 0, 1};
        s.position = {x, 0, 0, 1};
        s.rotation = {0, 0, 0, 1};
        SimulationBody* b = Sim().BodyCreate(s);
        Sim().AddBody(world, b);
        made.push_back(b);
        return b;
    }
    SimulationWorld* world = nullptr;
    std::vector<SimulationBody*> made;

  private:
    SimWorldOps saved_{};
};

int Collect(const tarsktech::gameai::NavShapeOwner& owner, void* user)
{
    // Every owner the query reports is appended to the vector passed as `user`.
    static_cast<std::vector<tarsktech::gameai::NavShapeOwner>*>(user)->push_back(owner);
    return 1;
}
} // namespace

TEST_F(GameSimulationLinks, NavigationBoxQueryMeetsTheBodiesTheBoxTouches)
{
    SimulationBody* near = Ball(0.0f);
    Ball(10.0f);
    tarsktech::gameai::NavBoxQueryFn query = tarsktech::gameai::GetNavBoxQuery();
    ASSERT_NE(query, nullptr);
    std::vector<tarsktech::gameai::NavShapeOwner> seen;
    // The box from -2 to 2 holds the ball at 0, which spans -1 to 1, but not the ball at 10, which
    // spans 9 to 11.
    const float lo[3] = {-2, -2, -2}, hi[3] = {2, 2, 2};
    query(world, lo, hi, 0, 0, Collect, &seen);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].owner, near);
    EXPECT_EQ(seen[0].shapeType, int32_t(ShapeSphere));
    ASSERT_NE(seen[0].shapeData, nullptr);
    // The reported shape data carries the radius given in shapeData[0].
    EXPECT_EQ(static_cast<const ShapeSphereData*>(seen[0].shapeData)->radius, 1.0f);
    seen.clear();
    const float far[3] = {50, 50, 50}, farther[3] = {60, 60, 60};
    // A box from 50 to 60 touches neither ball.
    query(world, far, farther, 0, 0, Collect, &seen);
    EXPECT_TRUE(seen.empty());
}

TEST_F(GameSimulationLinks, SectorLinkAsksForAndRescalesTheNearestHit)
{
    SectorSimulationLink* link = GetSectorSimulationLink();
    ContactRecord result{};
    result.time = 0.5f;
    CollisionQuery q;
    qCollisionQueryInit(&q);
    // A fresh query does not ask for the nearest hit; with the flag set and a result attached it
    // does, and a null query never does.
    EXPECT_FALSE(link->WantsNearest(&q)) << "not asked for";
    q.flags |= QueryNearest;
    q.results = &result;
    EXPECT_TRUE(link->WantsNearest(&q));
    EXPECT_FALSE(link->WantsNearest(nullptr));
    // The result's time is multiplied by the fraction: 0.5 × 0.4 = 0.2.
    link->ScaleResultFraction(&q, 0.4f);
    EXPECT_FLOAT_EQ(result.time, 0.2f);
}
