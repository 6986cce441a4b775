// The effects' GPU particle calls: a simulation pass draws into the other state target from the current
// one and swaps them, the end of the passes restores the default target; the projected size at a depth.
#include "display/qdGPUParticles.h"
#include "display/qdRenderTarget.h"
#include "display/qdShader.h"
#include "display/qdTransform.h"
#include "qdTestDisplay.h"

namespace
{
using GPUParticleNames = NullDisplayTest;

TEST_F(GPUParticleNames, APassWritesTheOtherTargetAndSwaps)
{
    GPUParticleBuffer* b = qdGPUParticlesCreate(64, 0, 0);
    ASSERT_NE(b, nullptr);
    RenderTarget* other = b->stateTargets[1];
    ASSERT_NE(other, nullptr);
    device->ClearCalls();
    qdGPUParticlesRunPass(b, 0, 1);
    EXPECT_EQ(b->currentTarget, 1u);
    EXPECT_EQ(device->CountCalls(plGfxCallKind::DrawPrimitiveUP) +
                  device->CountCalls(plGfxCallKind::DrawPrimitive),
              1u)
        << "one full-screen quad";
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(device->RenderTargetAt(i), other->textureSurfaces[i][0]) << "surface " << i;
    // The next pass goes back the other way.
    qdGPUParticlesRunPass(b, 0, 1);
    EXPECT_EQ(b->currentTarget, 0u);
    EXPECT_EQ(device->RenderTargetAt(0), b->stateTargets[0]->textureSurfaces[0][0]);
    qdGPUParticlesEndPasses(b);
    EXPECT_NE(device->RenderTargetAt(0), b->stateTargets[0]->textureSurfaces[0][0]) << "default target back";
    EXPECT_EQ(device->RenderTargetAt(1), 0u);
    EXPECT_EQ(qdGPUParticlesRunPass(nullptr, 0, 1), 0);
    qdGPUParticlesDestroy(b);
}

TEST_F(GPUParticleNames, ProjectedSizeAtDepthAgreesWithTheDistanceForm)
{
    qdSetFieldOfView(1.5707964f, 1.5707964f); // a right angle each way
    struct Case
    {
        float radius, depth;
    };
    const Case cases[] = {{10.0f, 100.0f}, {50.0f, 50.0f}, {1.0f, 4.0f}};
    for (const Case& c : cases)
    {
        const float expected = qdProjectedSize(c.radius, c.depth * c.depth);
        EXPECT_NEAR(qdProjectedSizeAtDepth(c.radius, c.depth), expected, expected * 2e-3f) << c.radius;
    }
    // Twice as deep, half the size.
    EXPECT_FLOAT_EQ(qdProjectedSizeAtDepth(10.0f, 200.0f) * 2.0f, qdProjectedSizeAtDepth(10.0f, 100.0f));
}
} // namespace
