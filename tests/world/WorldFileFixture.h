// A world that reads test files, in the text (true) or the binary (false) form the parameter picks.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "app/ConfigStore.h"
#include "kernel/qkNameHash.h"
#include "support/WorldFileBuilder.h"
#include "behaviours/CFBehaviourSpriteBatches.h"
#include "registry/WorldSystem.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/WorldNodePools.h"

class WorldFileFixture : public ::testing::TestWithParam<bool>
{
  protected:
    explicit WorldFileFixture(const char* worldName) : m_worldName(worldName) {}
    void SetUp() override
    {
        ConfigStore::Create();
        ResetWorldNodeHooks();
        WorldNodePoolsInit(100, 8, 0, 1, 0);
        // Sectors with sprite batches make their batch node of this class.
        CreateBehaviourFactoryTable(16);
        RegisterSpriteBatchesBehaviourClass();
        world = new CFMode_World();
        snprintf(world->worldName, sizeof world->worldName, "%s", m_worldName);
        world->loadBudgetMs = 0.0f;
    }
    void TearDown() override
    {
        delete world;
        CreateBehaviourFactoryTable(0);
        WorldNodePoolsShutdown();
        ResetWorldNodeHooks();
        ConfigStore::Destroy();
    }
    // Forms the built file as the parameter picks, opens it and reads every chunk.
    void Read(WorldFileBuilder& b)
    {
        data = b.Form(GetParam());
        ASSERT_EQ(world->OpenWorldFile(data.data(), data.size(), 0), 1);
        ASSERT_EQ(world->ReadWorldChunks(), 1);
    }
    CFWorldNode* Node(const char* name) { return world->FindNode(qkNameHash(name), nullptr, nullptr, 0); }

    CFMode_World* world = nullptr;
    std::vector<uint8_t> data;

  private:
    const char* m_worldName;
};
