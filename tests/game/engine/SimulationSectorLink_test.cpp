// The sectors' simulation link over a real simulation world: a sector's static node is made in the world
// and given back when the sector stops, whether its world is still there or went first.
#include <gtest/gtest.h>

#include "game/engine/SimulationLinks.h"
#include "game/engine/SimulationSectorLink.h"
#include "physics/SimulationServices.h"
#include "physics/collision/CollisionPools.h"
#include "physics/collision/CollisionWorld.h"
#include "physics/collision/HandlePool.h"
#include "physics/dynamics/SimWorldOps.h"
#include "physics/dynamics/SimulationWorld.h"
#include "physics/dynamics/qSimulationWorld.h"
#include "world/CFBehaviour.h"
#include "world/Sector.h"

namespace
{
// The world handed out for every behaviour; SetUp and the case loop set it, and it is reset to
// null whenever the world is destroyed so later steps can tell that no world stands.
SimulationWorld* sWorld = nullptr;
// The behaviour argument is ignored, so every sector linked through SetSimulationWorldOf lands in
// the one world held in sWorld.
SimulationWorld* TheWorld(CFBehaviour*)
{
    return sWorld;
}

class GameSimulationSectorLink : public testing::Test
{
  protected:
    void SetUp() override
    {
        // The collision pools must exist before the world is created and its nodes are drawn from
        // them; the init answers 1 when it succeeds.
        ASSERT_EQ(qCollisionPoolsInit(4, 64, 0, 0, nullptr), 1);
        // The hooks are copied before the world layer and links are installed so that TearDown can
        // put them back as they were.
        saved_ = SimWorldHooks;
        qSimulationWorldLayerInstall();
        InstallSimulationLinks();
        InstallSimulationSectorLink();
        SetSimulationWorldOf(TheWorld);
        // The world is created only after the links are installed and SetSimulationWorldOf points
        // at TheWorld.
        sWorld = Sim().CreateWorld({8, 0x0C, 64, 0, 0, 0});
        ASSERT_NE(sWorld, nullptr);
    }
    void TearDown() override
    {
        // TearDown undoes SetUp in reverse: the world goes before the links and hooks are cleared,
        // and the pools are shut down last.
        Sim().DestroyWorld(sWorld);
        sWorld = nullptr;
        SetSimulationWorldOf(nullptr);
        SetSectorSimulationLink(nullptr);
        InstallSimulationServices(nullptr);
        SimWorldHooks = saved_;
        qCollisionPoolsShutdown();
    }

    CFBehaviour simulation{nullptr, 42}; // the main sector's simulation behaviour, holding sWorld

  private:
    SimWorldOps saved_{};
};

TEST_F(GameSimulationSectorLink, StoppingSectorGivesItsStaticNodeBack)
{
    struct Case
    {
        const char* what;
        bool worldGoesFirst;
    } cases[] = {{"world still standing", false}, {"world destroyed first", true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A case that destroyed the world leaves sWorld null, so a new world is made and each case
        // starts with one standing.
        if (!sWorld)
            sWorld = Sim().CreateWorld({8, 0x0C, 64, 0, 0, 0});
        ASSERT_NE(sWorld, nullptr);
        // Both counts are taken before the sector exists so that every later check compares
        // against the state without its node.
        const uint32_t before = CollisionNodePool.CountUsed();
        const uint32_t inWorld = sWorld->collisionWorld->nodeCount;
        auto* sector = new Sector("Room", nullptr, nullptr);
        ASSERT_TRUE(GetSectorSimulationLink()->CreateStaticCollision(sector, &simulation));
        // 0xFFFFFFFF is the sector's mark for holding no node.
        ASSERT_NE(sector->collisionNode, 0xFFFFFFFFu);
        EXPECT_GT(CollisionNodePool.CountUsed(), before);
        EXPECT_EQ(sWorld->collisionWorld->nodeCount, inWorld + 1);
        // With the world destroyed first, the sector still holds a node whose world is gone when
        // the sector is deleted below.
        if (c.worldGoesFirst)
        {
            Sim().DestroyWorld(sWorld);
            sWorld = nullptr;
        }
        else
        {
            // While the world stands the node leaves it.
            GetSectorSimulationLink()->DestroyStaticCollision(sector);
            EXPECT_EQ(sector->collisionNode, 0xFFFFFFFFu);
            EXPECT_EQ(sWorld->collisionWorld->nodeCount, inWorld);
            EXPECT_EQ(CollisionNodePool.CountUsed(), before);
            // The node is made again so that both cases reach the delete below while the sector
            // holds a node.
            ASSERT_TRUE(GetSectorSimulationLink()->CreateStaticCollision(sector, &simulation));
        }
        // The pool count is taken just before the delete, so a drop can only come from the
        // stopping sector.
        const uint32_t held = CollisionNodePool.CountUsed();
        delete sector;
        EXPECT_LT(CollisionNodePool.CountUsed(), held) << "the stopping sector gave its node back";
        // A node count can only be read from a world that still stands, so these checks run only
        // in the first case.
        if (sWorld)
        {
            EXPECT_EQ(sWorld->collisionWorld->nodeCount, inWorld);
            EXPECT_EQ(CollisionNodePool.CountUsed(), before);
        }
    }
}
} // namespace
