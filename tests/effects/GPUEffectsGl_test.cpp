// GPU particle passes and halos on the OpenGL device (headless: SDL's offscreen driver and a software GL):
// a gravity pass moves seeded particles in the state targets, and a halo's colour shows at its node.
#include <gtest/gtest.h>

#include "ParticleTestWorld.h"
#include "display/qdDisplay.h"
#include "display/qdFrame.h"
#include "display/qdRenderState.h"
#include "display/qdTextureStage.h"
#include "display/qdTransform.h"
#include "effects/CFBehaviourGPUParticleSystem.h"
#include "effects/CFBehaviourHaloEffect.h"
#include "kernel/qmScalar.h"
#include "platform/gfx/plGfxDevice.h"
#include "support/DisplaySkip.h"
#include "support/GlTestDisplay.h"
#include "support/ScopedEnv.h"
#include "world/Sector.h"

namespace
{
// Side of the square back buffer in pixels; the halo test reads its centre pixel at (32, 32) and a
// corner pixel at (1, 1).
constexpr int kEffectsGlSize = 64;

class EffectsGl : public ParticleWorld
{
  protected:
    // As a member, this is set when the fixture is constructed, before SetUp opens the display, so
    // SDL picks the offscreen driver.
    ScopedEnv videoDriver{"SDL_VIDEODRIVER", "offscreen", false};
    void SetUp() override
    {
        ParticleWorld::SetUp();
        // The test is skipped rather than failed when no OpenGL 3.3 device can be opened here.
        if (!OpenGlTestDisplay(kEffectsGlSize, kEffectsGlSize))
            SKIP_WITHOUT_DISPLAY("no OpenGL 3.3 device here");
        // A frame is open on return from SetUp; the gravity test ends it and begins it again, and
        // TearDown ends the scene.
        ASSERT_EQ(qdBeginFrame(), 1);
        // Clears to black with alpha 127; Pixel masks the alpha off, so an untouched pixel reads
        // 0.
        qdClear(0, 0, 0, 127, 1.0f, 0, 0x3F);
        qdSetCameraPosition(0, 0, 0);
        qdSetCameraRotation(qmIdentityMatrix);
        qdSetFieldOfView(1.5707964f, 1.5707964f); // a right angle each way
        qdSetNearFar(1.0f, 10000.0f);
        qdUpdateCameraView();
    }
    void TearDown() override
    {
        // The scene is ended only when the display opened; a skipped SetUp leaves it closed.
        if (qdIsDisplayOpen())
            qdEndScene();
        qdShutdownDisplay();
        qdResetDisplayHooks();
        ParticleWorld::TearDown();
    }
    // Reads one back-buffer pixel and keeps the low 24 bits; red sits in bits 16 to 23, as the
    // halo test's shift by 16 shows.
    uint32_t Pixel(int x, int y)
    {
        uint32_t p = 0;
        EXPECT_TRUE(qdGetDevice()->ReadBackBuffer(x, y, 1, 1, &p));
        return p & 0x00FFFFFF;
    }
};
} // namespace

TEST_F(EffectsGl, AGravityPassMovesTheSeededParticles)
{
    CFBehaviourGPUParticleSystem s(Placed("gpu", {0, 0, 0, 1}));
    s.params = GPUParticleDefaults(GPU_CLASS_DEFAULT);
    s.params.count = 64;
    s.params.randomSeeding = false;
    s.params.spawnBox = {100.0f, 0.0f, 0.0f, 1.0f};
    s.BindShaders();
    ASSERT_NE(s.shaders[GPU_SHADER_GRAVITY], nullptr) << "the gravity program builds";
    s.CreateGPUResources();
    ASSERT_NE(s.buffer, nullptr) << "half-float targets";
    // With dt = 0.1 and gravity -980 in y, one pass gives velocity -980 x 0.1 = -98 and a fall of
    // 980 x 0.1 x 0.1 = 9.8 from y = 0.
    FrameDeltaTime = 0.1f;
    // The pass runs between scenes, so the frame from SetUp is ended first and a new one is begun
    // after the passes end.
    qdEndScene();
    s.RunGravityPass(s.params.gravity);
    qdGPUParticlesEndPasses(s.buffer);
    ASSERT_EQ(qdBeginFrame(), 1);

    void* surfaces[4] = {};
    // Surface 0 holds positions, 1 velocities and 3 per-particle seed data, read as four halves
    // per particle.
    qdGPUParticlesLockState(s.buffer, surfaces, nullptr);
    ASSERT_NE(surfaces[0], nullptr);
    ASSERT_NE(surfaces[1], nullptr);
    const uint16_t* p = static_cast<const uint16_t*>(surfaces[0]);
    const uint16_t* v = static_cast<const uint16_t*>(surfaces[1]);
    const uint16_t* k = static_cast<const uint16_t*>(surfaces[3]);
    struct Case
    {
        uint32_t index;
    };
    for (uint32_t i : {0u, 5u, 63u})
    {
        SCOPED_TRACE(i);
        // Surface 3's z is the particle's texel-centre u, so the expected x can be derived without
        // knowing the grid layout.
        const float u = qmHalfToFloat(k[4 * i + 2]);
        // A spawn box of 100 along x seeds x = 50 x (2u - 1); the pass must leave x unchanged
        // because gravity acts only in y.
        EXPECT_NEAR(qmHalfToFloat(p[4 * i + 0]), 50.0f * (2.0f * u - 1.0f), 0.1f) << "x kept";
        EXPECT_NEAR(qmHalfToFloat(p[4 * i + 1]), -9.8f, 0.02f) << "fallen by g dt dt";
        EXPECT_NEAR(qmHalfToFloat(v[4 * i + 1]), -98.0f, 0.1f)
            << "velocity written through the second target";
        // Surface 3 is not written by the pass; its y still holds the particle index, which is
        // exact in a half float at these sizes.
        EXPECT_EQ(qmHalfToFloat(k[4 * i + 1]), float(i)) << "the fourth surface carried over";
    }
    qdGPUParticlesUnlockState(s.buffer, 0);
    s.ReleaseGPUResources();
}

TEST_F(EffectsGl, AHaloShowsItsColourAtItsNode)
{
    CFWorldNode* n = Placed("halo", {0, 0, 500, 1});
    n->StateFlags() |= 0x100;
    n->CommittedTransform()->SetRotationEuler(0.0f, 3.14159265f, 0.0f);
    CFBehaviourHaloEffect h(n);
    h.InitialiseStage(world, 0);
    // Pure red, so the centre pixel must show a strong red channel and no green or blue.
    const uint8_t red[4] = {255, 0, 0, 255};
    memcpy(h.params.primaryColour, red, 4);
    h.params.textureStage = 0;
    h.HaloApplyClass();
    h.HaloUpdateOrientation();
    // No texture is bound on stage 0, so the quad is drawn in its plain colour.
    qdSetTexture(0, nullptr);
    h.HaloRender();
    EXPECT_TRUE(h.haloFlags & HALO_DRAWN);
    const uint32_t centre = Pixel(kEffectsGlSize / 2, kEffectsGlSize / 2);
    // The halo sits on the view axis at z = 500, so its quad covers the centre pixel.
    EXPECT_GT(centre >> 16, 0x80u) << std::hex << centre;
    EXPECT_EQ(centre & 0xFFFF, 0u) << std::hex << centre;
    EXPECT_EQ(Pixel(1, 1), 0u) << "nothing in the corner";
    h.ShutdownStage(0);
}
