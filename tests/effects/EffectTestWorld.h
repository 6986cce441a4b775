// The ribbon effects' test world: a placed node, the world's dynamic pool recording every draw, a camera
// looking along z, and the engine generator seeded.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ParticleTestWorld.h"
#include "display/qdDisplayState.h"
#include "effects/EffectDraw.h"

// One captured draw: its vertex count, its primitive and a copy of its vertices.
struct RecordedDraw
{
    uint32_t count;
    uint32_t primitive;
    std::vector<EffectVertex> vertices;
};

class EffectWorld : public ParticleWorld
{
  protected:
    // Saves the display's transforms and screen, which TearDown restores, then places the camera
    // at z -1000 with no rotation.
    void SetUp() override
    {
        ParticleWorld::SetUp();
        // The list is static and outlives each test, so SetUp empties it.
        Draws().clear();
        savedTransforms = qdDisplay.transforms;
        savedScreen = qdDisplay.screen;
        qdDisplay.transforms.cameraOrientation = qmIdentityMatrix;
        qdDisplay.transforms.cameraPosition = Vec4{0.0f, 0.0f, -1000.0f, 1.0f};
        // Pool 1 takes 36-byte vertices with room for 8192, and its draw function records each
        // draw instead of drawing it.
        ASSERT_TRUE(world->privatePools[1].InitWithStride(nullptr, 36, 8192));
        world->privatePools[1].SetDrawFunction(
            [](const VertexFormat*, const uint8_t* data, uint32_t count, uint32_t primitive)
            {
                // The lambda captures nothing, so it reaches the list through the static Draws().
                RecordedDraw d{count, primitive, std::vector<EffectVertex>(count)};
                // Copies count whole EffectVertex records out of the pool's data.
                memcpy(d.vertices.data(), data, size_t(count) * sizeof(EffectVertex));
                Draws().push_back(d);
            });
    }
    void TearDown() override
    {
        world->privatePools[1].Reset();
        qdDisplay.transforms = savedTransforms;
        qdDisplay.screen = savedScreen;
        ParticleWorld::TearDown();
    }
    static std::vector<RecordedDraw>& Draws()
    {
        static std::vector<RecordedDraw> draws;
        return draws;
    }
    // A frame of dt seconds for the behaviour.
    template <class B> static void Step(B& b, float dt)
    {
        FrameDeltaTime = dt;
        b.Update();
    }
    // Returns the name given with the world's last dynamic commit.
    const char* CommitName() const { return world->lastDynamicCommitName; }

    TransformState savedTransforms;
    ScreenParams savedScreen;
};
