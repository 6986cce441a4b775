// Removing a world lets go of the shared classes its entity-class registry made, while the world object
// itself lives on.
#include <gtest/gtest.h>

#include <memory>
#include <new>

#include "app/ConfigStore.h"
#include "kernel/qkNameHash.h"
#include "registry/EntityClassRegistry.h"
#include "registry/TypeRegistry.h"
#include "registry/WorldSystemHooks.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/WorldNodePools.h"

namespace
{

// Stand-in instances: only their references matter here.
struct RemovalClass
{
    int refs;
};

int sRemovalLive = 0;

RemovalClass* AsRemovalClass(CFEntityClass* e)
{
    return reinterpret_cast<RemovalClass*>(e);
}

class WorldRemoval : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ConfigStore::Create();
        ResetWorldNodeHooks();
        WorldNodePoolsInit(100, 8, 0, 1, 0);
        ClearTypeRegistry();
        ResetWorldSystemHooks();
        WorldSystemHooks h = {};
        h.createEntityClass = [](const TypeTableRecord*, uint32_t, void*, int32_t, const AllocDesc*)
        {
            ++sRemovalLive;
            return reinterpret_cast<CFEntityClass*>(new RemovalClass{1});
        };
        h.setEntityClassFlags = [](CFEntityClass*, uint32_t, uint32_t) {};
        h.setEntityClassHash = [](CFEntityClass*, uint32_t) {};
        h.addRefEntityClass = [](CFEntityClass* e) { ++AsRemovalClass(e)->refs; };
        h.releaseEntityClass = [](CFEntityClass* e)
        {
            if (--AsRemovalClass(e)->refs == 0)
            {
                --sRemovalLive;
                delete AsRemovalClass(e);
            }
        };
        InstallWorldSystemHooks(h);
        sRemovalLive = 0;
        // The type's own reference data is taken, so the world's key goes into the world's registry.
        record.refKey = 7;
        RegisterTypeTable(1, &record, nullptr);
        world = std::make_unique<CFMode_World>();
        world->entityClasses.~EntityClassRegistry();
        new (&world->entityClasses) EntityClassRegistry(4, world.get());
    }
    void TearDown() override
    {
        world.reset();
        ClearTypeRegistry();
        ResetWorldSystemHooks();
        WorldNodePoolsShutdown();
        ResetWorldNodeHooks();
        ConfigStore::Destroy();
    }

    TypeTableRecord record = {nullptr, (4u << 16) | 0u, "RemovalClass", 0, 0, 0, 0, nullptr};
    std::unique_ptr<CFMode_World> world;
};

TEST_F(WorldRemoval, RemovingTheWorldReleasesItsRegistrysSharedClasses)
{
    const uint32_t hash = qkNameHash("RemovalClass");
    world->entityClasses.RegisterRefData("RemovalClass", 8);
    ASSERT_NE(world->entityClasses.Find(hash), nullptr);
    CFEntityClass* shared = world->entityClasses.GetShared(hash);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(world->entityClasses.Find(hash)->shared, shared);
    GetWorldSystemHooks().releaseEntityClass(shared); // the caller's reference; the registry keeps one
    EXPECT_EQ(sRemovalLive, 1);

    world->OnRemoved(0);
    EXPECT_EQ(sRemovalLive, 0);
    EXPECT_EQ(world->entityClasses.Find(hash)->shared, nullptr);
    EXPECT_EQ(record.shared, nullptr); // the type's own was never made
}

} // namespace
