// The game's world service for the stock room and camera actions: a room takes the sectors a list names,
// the world then wants those (and forced ones) and lets the others of its package go, and a wobble reaches
// the world's camera context.
#include <gtest/gtest.h>

#include "../SavedStockWorld.h"
#include "app/contexts/CFCameraContext.h"
#include "behaviours/CFBehaviourRoom.h"
#include "behaviours/RoomWorldHooks.h"
#include "game/engine/GameStockWorld.h"
#include "registry/stock/StockWorld.h"
#include "world/CFMode_World.h"
#include "world/Sector.h"

namespace
{
class GameStockWorldTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        InstallGameStockWorld();
        BehavioursInstallRoomHooks();
        service = GetStockWorld().world;
        ASSERT_NE(service, nullptr);
    }

    SavedStockWorld savedStock;
    StockWorldServices* service = nullptr;
};
} // namespace

TEST_F(GameStockWorldTest, ARoomsRequiredSectorsAreWantedAndTheRestOfItsWorldLetGo)
{
    CFMode_World world;
    Sector* hall = world.CreateSector("hall", 0);
    Sector* cellar = world.CreateSector("cellar", 0);
    Sector* tower = world.CreateSector("tower", 0);
    Sector* forced = world.CreateSector("forced", 0);
    for (Sector* s : {hall, cellar, tower, forced})
        ASSERT_TRUE(WorldAppendSector(&world, s));
    tower->flags |= SECTOR_PACKAGE_WANTED;
    forced->flags |= SECTOR_FORCED_LOADED;
    CFBehaviourRoom room(nullptr);

    // No sectors required: nothing changes.
    service->SetRequiredSectors(&room, nullptr, 0);
    service->LoadSectorsForRoom(&world, &room);
    EXPECT_TRUE(tower->flags & SECTOR_PACKAGE_WANTED);
    EXPECT_FALSE(hall->flags & SECTOR_PACKAGE_WANTED);

    void* const list[] = {hall, cellar};
    service->SetRequiredSectors(&room, list, 2);
    EXPECT_EQ(room.requiredCount, 2);
    EXPECT_EQ(room.requiredSectors[1], cellar);
    service->LoadSectorsForRoom(&world, &room);
    EXPECT_TRUE(hall->flags & SECTOR_PACKAGE_WANTED);
    EXPECT_TRUE(cellar->flags & SECTOR_PACKAGE_WANTED);
    EXPECT_TRUE(forced->flags & SECTOR_PACKAGE_WANTED);
    EXPECT_FALSE(tower->flags & SECTOR_PACKAGE_WANTED);

    // Something that is not a room takes no list.
    CFBehaviour other(nullptr, 0);
    service->SetRequiredSectors(&other, list, 2);
    service->LoadSectorsForRoom(&world, nullptr);
}

TEST_F(GameStockWorldTest, AWobbleStartsTheWorldsCameraShake)
{
    CFMode_World world;
    service->CameraWobble(&world, 50.0f, 1.0f, 3, 2.0f); // no camera context: nothing
    world.cameraContext = new CFCameraContext();
    service->CameraWobble(&world, 50.0f, 2.0f, 3, 4.0f);
    EXPECT_EQ(world.cameraContext->shakeAmplitude, 50.0f);
    EXPECT_EQ(world.cameraContext->shakeDecay, 25.0f);
    EXPECT_EQ(world.cameraContext->shakeKind, 3);
    EXPECT_EQ(world.cameraContext->shakeFrequency, 4.0f);
    world.cameraContext->Release();
    world.cameraContext = nullptr;
    service->CameraWobble(nullptr, 50.0f, 1.0f, 3, 2.0f);
}
