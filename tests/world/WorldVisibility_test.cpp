// The per-viewport visibility step: the view frustum from the camera, the shown sectors' walks and the
// published ready word.
#include <gtest/gtest.h>

#include <vector>

#include "app/ConfigStore.h"
#include "app/contexts/CFCamera.h"
#include "world/CFMode_World.h"
#include "world/Sector.h"
#include "world/WorldNodePools.h"
#include "world/WorldPreparation.h"

namespace
{
std::vector<Sector*> g_walked;
float g_farSeen = 0.0f;

void RecordWalk(CFMode_World*, Sector* sector, const Frustum& frustum)
{
    g_walked.push_back(sector);
    g_farSeen = frustum.planes[FRUSTUM_FAR].w;
}
} // namespace

TEST(WorldVisibility, FrustumAndSectorWalks)
{
    ConfigStore::Create();
    WorldNodePoolsInit(100, 8, 0, 1, 0);
    {
        CFMode_World world;
        g_walked.clear();
        SetWorldSectorVisibilityWalk(RecordWalk);
        world.DetermineVisibility(0, nullptr); // no sectors: nothing happens
        EXPECT_EQ(world.visibilityReady.load(), 0u);

        Sector* shown = world.CreateSector("Shown", 0);
        Sector* hidden = world.CreateSector("Hidden", 0);
        ASSERT_TRUE(WorldAppendSector(&world, shown));
        ASSERT_TRUE(WorldAppendSector(&world, hidden));
        shown->flags |= SECTOR_SHOWN;
        hidden->flags &= ~SECTOR_SHOWN;
        world.DetermineVisibility(0, nullptr);
        EXPECT_EQ(g_walked, std::vector<Sector*>{shown});
        EXPECT_EQ(g_farSeen, -50000.0f); // the fixed volume without a camera
        EXPECT_EQ(world.visibilityReady.load(), 1u);
        EXPECT_EQ(world.worldFlags & WORLD_VISIBILITY_STARTED, 0u);

        CFCamera camera;
        camera.flags &= ~CAMERA_DIRTY;
        camera.farDistance = 800.0f;
        camera.position = {0, 0, 100, 1};
        world.DetermineVisibility(0, &camera);
        EXPECT_EQ(world.viewCamera, &camera);
        EXPECT_FLOAT_EQ(g_farSeen, -900.0f);

        // The static step starts the view as a render does, so PrepareView is skipped: the camera the
        // visibility ran with is still the one noted.
        CFCamera second;
        second.flags &= ~CAMERA_DIRTY;
        world.ComputeStaticVisibility(0, &second);
        ASSERT_NE(world.worldFlags & WORLD_VISIBILITY_STARTED, 0u);
        world.DetermineVisibility(0, &second);
        EXPECT_EQ(world.viewCamera, &second);
        SetWorldSectorVisibilityWalk(nullptr);
    }
    WorldNodePoolsShutdown();
    ConfigStore::Destroy();
}
