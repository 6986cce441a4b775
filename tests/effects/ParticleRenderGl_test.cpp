// A particle drawn on the OpenGL device (headless: SDL's offscreen driver and a software GL): its colour
// is read back near the emitter.
#include <gtest/gtest.h>

#include "ParticleTestWorld.h"
#include "effects/CFBehaviourTrailParticleSystem.h"
#include "display/qdBuffers.h"
#include "display/qdDisplay.h"
#include "display/qdFrame.h"
#include "display/qdRenderState.h"
#include "display/qdTransform.h"
#include "display/qdVertexFormat.h"
#include "platform/gfx/plGfxDevice.h"
#include "support/DisplaySkip.h"
#include "support/GlTestDisplay.h"
#include "support/ScopedEnv.h"

namespace
{
// Side of the square offscreen display in pixels. The tests read the centre pixel (32, 32), where
// a particle at the origin lands with the camera 100 units back on the z axis.
constexpr int kParticleGlSize = 64;

class ParticleGl : public ParticleWorld
{
  protected:
    // This is a member, so the variable is set when the fixture is constructed, before SetUp opens
    // the display.
    ScopedEnv videoDriver{"SDL_VIDEODRIVER", "offscreen", false};
    void SetUp() override
    {
        ParticleWorld::SetUp();
        // When no OpenGL 3.3 display opens, SKIP_WITHOUT_DISPLAY is reached with its reason before
        // any frame is begun or cleared.
        if (!OpenGlTestDisplay(kParticleGlSize, kParticleGlSize))
            SKIP_WITHOUT_DISPLAY("no OpenGL 3.3 device here");
        ASSERT_EQ(qdBeginFrame(), 1);
        // Clears to black in the same half range the particle colours use. 127 is full here, as
        // red {127, 0, 0, 127} reads back as 0xFF0000. Any pixel a particle misses therefore reads
        // 0.
        qdClear(0, 0, 0, 127, 1.0f, 0, 0x3F);
        opened = true;
    }
    void TearDown() override
    {
        // SetUp may have stopped before the display opened, so the scene is ended only when it is
        // open.
        if (qdIsDisplayOpen())
            qdEndScene();
        qdShutdownDisplay();
        qdResetDisplayHooks();
        // The camera pointed to is this fixture's member, so the global is cleared. The base
        // TearDown then restores the camera saved at its SetUp.
        CurrentCamera = nullptr;
        ParticleWorld::TearDown();
    }
    // A camera at z -100 looking along +z, and the world's dynamic pool in the 36-byte layout.
    void CameraAndPool()
    {
        camera.position = {0, 0, -100, 1};
        CurrentCamera = &camera;
        qdSetCameraPosition(0, 0, -100);
        qdSetCameraRotation(qmIdentityMatrix);
        qdSetFieldOfView(1.5707964f, 1.5707964f); // a right angle each way
        qdSetNearFar(1.0f, 1000.0f);
        qdUpdateCameraView();
        // Pool 1 of the world is where Render2 puts the quads. The draw function below hands each
        // batch to the device with the pool's format.
        VertexPool& pool = world->privatePools[1];
        ASSERT_TRUE(pool.Init(qdGetStockVertexFormat(0, 0), 64));
        // 36 bytes per corner: six floats of position and normal, one colour word and two floats
        // of uv.
        ASSERT_EQ(pool.Stride(), 36u);
        pool.SetDrawFunction([](const VertexFormat* format, const uint8_t* data, uint32_t count, uint32_t primitive) {
            qdSetVertexFormat(const_cast<VertexFormat*>(format), 0);
            qdDrawVertices(primitive, data, count);
        });
    }
    static void Red(CFBehaviourParticleSystem& s)
    {
        s.params.blendMode = 4; // no blending: the colour lands as it is
        const uint8_t red[4] = {127, 0, 0, 127};
        memcpy(s.params.startColour, red, 4);
        memcpy(s.params.endColour, red, 4);
        s.params.fadeInTime = s.params.fadeOutTime = 0.0f;
    }
    CFCamera camera;
    // Reads one pixel of the back buffer and drops the top byte, so the comparison is on colour
    // alone.
    uint32_t Pixel(int x, int y)
    {
        uint32_t p = 0;
        EXPECT_TRUE(qdGetDevice()->ReadBackBuffer(x, y, 1, 1, &p));
        return p & 0x00FFFFFF;
    }
    bool opened = false;
};
} // namespace

TEST_F(ParticleGl, TheParticleColourShowsAtTheEmitter)
{
    ASSERT_NO_FATAL_FAILURE(CameraAndPool());

    CFBehaviourParticleSystem s(Placed("fx", {0, 0, 0, 1}));
    Red(s);
    Start(s);
    // The fields of the emitted particle are overwritten, so the drawn quad does not depend on the
    // seeded random draws of the emission.
    ParticleRecord* p = s.EmitParticle(true);
    ASSERT_NE(p, nullptr);
    p->position = {0, 0, 0, 1};
    p->size = 30.0f;
    // Life 1 of a birth life of 2, with no fades, keeps the colour a constant red at half its
    // life.
    p->life = 1.0f;
    p->lifeAtBirth = 2.0f;
    s.Render2(nullptr);
    EXPECT_EQ(Pixel(kParticleGlSize / 2, kParticleGlSize / 2), 0xFF0000u) << "red at the emitter";
    EXPECT_EQ(Pixel(1, 1), 0x000000u) << "nothing in the corner";
    // The pool is reset before the system's stage is shut down, so the next test finds it empty.
    world->privatePools[1].Reset();
    s.ShutdownStage(0);
}

TEST_F(ParticleGl, ARibbonShowsBetweenAParticleAndItsTail)
{
    ASSERT_NO_FATAL_FAILURE(CameraAndPool());
    CFBehaviourTrailParticleSystem s(Placed("trail", {0, 0, 0, 1}));
    Red(s);
    s.trail.trailWidth = 20.0f;
    Start(s);
    ParticleRecord* p = s.EmitParticle(true);
    ASSERT_NE(p, nullptr);
    // The particle at x 40 and its tail at x -40 put the 20-wide ribbon across the centre. Row 2,
    // near the top edge, lies outside it.
    p->position = {40, 0, 0, 1};
    p->size = 1.0f;
    p->life = 1.0f;
    p->lifeAtBirth = 2.0f;
    s.tails[0] = TrailTail{-40, 0, 0, 0, 0, 0, 0};
    s.Render2(nullptr);
    EXPECT_EQ(Pixel(kParticleGlSize / 2, kParticleGlSize / 2), 0xFF0000u) << "the ribbon half way to the tail";
    EXPECT_EQ(Pixel(kParticleGlSize / 2, 2), 0x000000u) << "nothing above it";
    world->privatePools[1].Reset();
    s.ShutdownStage(0);
}
