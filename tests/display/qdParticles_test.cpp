// GPU particle state sizes, refusal without half-float targets, and the instanced draw's stream set-up.
#include "display/qdBuffers.h"
#include "display/qdParticles.h"
#include "display/qdRenderTarget.h"
#include "qdTestDisplay.h"

namespace
{
using ParticleTest = NullDisplayTest;

// Each count gives power-of-two state dimensions: 100 needs 8 x 16 = 128, 5000 needs 64 x 128 =
// 8192, transposing swaps them, 1 still gets 8 x 8 = 64, and 70000 needs 256 x 512 = 131072.
TEST_F(ParticleTest, StateSizesByCount)
{
    struct Case
    {
        uint32_t count;
        int transposed;
        uint16_t width, height;
        uint32_t capacity;
    };
    const Case cases[] = {
        {100, 0, 8, 16, 128}, {5000, 0, 64, 128, 8192}, {5000, 1, 128, 64, 8192}, {1, 0, 8, 8, 64},
        {70000, 0, 256, 512, 131072},
    };
    for (const Case& c : cases)
    {
        GpuParticleState* s = qdCreateGpuParticles(c.count, 0, c.transposed);
        ASSERT_NE(s, nullptr) << c.count;
        EXPECT_EQ(s->width, c.width) << c.count;
        EXPECT_EQ(s->height, c.height) << c.count;
        EXPECT_EQ(s->capacity, c.capacity) << c.count;
        ASSERT_NE(s->stateTargets[0], nullptr);
        // Each state target has four colour surfaces, and each position buffer uses 8 bytes per
        // particle, four 16-bit values as the GL test writes them.
        EXPECT_EQ(s->stateTargets[0]->colourSurfaces, 4u);
        ASSERT_NE(s->positionBuffers[3][1], nullptr);
        EXPECT_EQ(s->positionBuffers[3][1]->stride, 8u);
        EXPECT_EQ(s->maxSizeOnScreen, 1000.0f);
        EXPECT_EQ(s->fadeVelocity, -1.0f);
        qdDestroyGpuParticles(s);
    }
    // Without half-float render targets the state cannot be created, so null comes back.
    device->halfFloatTargets = false;
    EXPECT_EQ(qdCreateGpuParticles(100, 0, 0), nullptr);
}

TEST_F(ParticleTest, DrawLeavesFrequenciesAtOneAndStreamsUnbound)
{
    IndexBuffer* indices = nullptr;
    // Returns the shared quad's vertex buffer and fills in its index buffer.
    ASSERT_NE(qdGetGpuParticleQuad(&indices), nullptr);
    ASSERT_NE(indices, nullptr);
    GpuParticleState* s = qdCreateGpuParticles(100, 0, 0);
    ASSERT_NE(s, nullptr);
    device->ClearCalls();
    qdDrawGpuParticles(s);
    // One instanced draw, after which the frequencies of streams 0 to 4 are back at 1 and streams
    // 1 to 4 are unbound.
    EXPECT_EQ(device->CountCalls(plGfxCallKind::DrawIndexedPrimitive), 1u);
    for (uint32_t n = 0; n <= 4; ++n)
        EXPECT_EQ(device->GetStreamSourceFreq(n), 1u) << n;
    for (uint32_t n = 1; n <= 4; ++n)
        EXPECT_EQ(device->StreamBuffer(n), 0u) << n;

    // Suppressed, or without a buffer for stream 1: nothing is drawn and the frequencies stay.
    s->drawSuppressed = 1;
    device->ClearCalls();
    qdDrawGpuParticles(s);
    EXPECT_EQ(device->CountCalls(plGfxCallKind::DrawIndexedPrimitive), 0u);
    s->drawSuppressed = 0;
    // Stream 2's frequency is set to 7 so that an aborted draw can be seen leaving it as it was.
    device->SetStreamSourceFreq(2, 7);
    // positionBuffers[0] feeds stream 1, so destroying both of its entries leaves the draw nothing
    // to bind.
    for (VertexBuffer*& b : s->positionBuffers[0])
    {
        qdDestroyVertexBuffer(b);
        b = nullptr;
    }
    qdDrawGpuParticles(s);
    EXPECT_EQ(device->CountCalls(plGfxCallKind::DrawIndexedPrimitive), 0u);
    EXPECT_EQ(device->GetStreamSourceFreq(2), 7u);
    // Stream 2 is reset to 1 after the check.
    device->SetStreamSourceFreq(2, 1);
    qdDestroyGpuParticles(s);
}

TEST_F(ParticleTest, UploadCopiesSurfaceNIntoStreamN)
{
    GpuParticleState* s = qdCreateGpuParticles(100, 0, 0);
    ASSERT_NE(s, nullptr);
    VertexBuffer* set[4] = {};
    // Uploading with 0 hands back each surface's first buffer and leaves no surface locked;
    // selecting with 1 switches to the second buffer of each pair.
    ASSERT_EQ(qdUploadGpuParticles(s, set, 0), 1);
    for (int n = 0; n < 4; ++n)
        EXPECT_EQ(set[n], s->positionBuffers[n][0]);
    EXPECT_EQ(s->lockedSurfaces, 0u);
    ASSERT_EQ(qdSelectGpuParticleBuffers(s, set, 1), 1);
    EXPECT_EQ(set[2], s->positionBuffers[2][1]);
    qdDestroyGpuParticles(s);
}
} // namespace

#include "display/qdTransform.h"
#include "qdGlTestDisplay.h"

#include <cstring>

namespace
{
// Converts a float to half-precision bits by cutting its mantissa to 10 bits without rounding. For
// example, 4.0f has exponent 129 - 127 + 15 = 17 and no mantissa bits, giving 17 << 10 = 0x4400.
uint16_t Half(float f)
{
    uint32_t x;
    std::memcpy(&x, &f, 4);
    const uint32_t sign = (x >> 16) & 0x8000;
    const int32_t exp = static_cast<int32_t>((x >> 23) & 0xFF) - 127 + 15;
    if ((x & 0x7FFFFFFF) == 0)
        return static_cast<uint16_t>(sign);
    // Too small for a normal half value, so the result is zero with its sign kept.
    if (exp <= 0)
        return static_cast<uint16_t>(sign);
    return static_cast<uint16_t>(sign | exp << 10 | ((x >> 13) & 0x3FF));
}

class ParticleGlTest : public GlPixelTest
{
};

// One live particle in front of the camera, its four vectors written into the state target's surfaces,
// drawn as an instanced quad: its square shows at the screen centre.
TEST_F(ParticleGlTest, ParticleFromTheStateTargetsShows)
{
    GpuParticleState* s = qdCreateGpuParticles(1, 0, 0);
    ASSERT_NE(s, nullptr);
    // Nothing simulates here, so the live count is set by hand.
    s->particleCount = 1;
    // One vector per state surface; the first holds position (0, 0, 10) and size 4.
    const float vectors[4][4] = {{0, 0, 10, 4}, {0, 0, 0, 5}, {0, 0, 0, 0}, {10, 0, 0, 0}};
    RenderTarget* t = s->stateTargets[s->currentTarget];
    for (uint32_t i = 0; i < 4; ++i)
    {
        auto* p = static_cast<uint16_t*>(
            qdLockRenderTarget(t, nullptr, nullptr, nullptr, nullptr, nullptr, 1, i, 0));
        ASSERT_NE(p, nullptr) << i;
        // The whole surface is cleared, capacity particles at 8 bytes each, so only particle 0
        // carries data.
        std::memset(p, 0, s->capacity * 8);
        for (int c = 0; c < 4; ++c)
            p[c] = Half(vectors[i][c]);
        qdUnlockRenderTarget(t, 1, 0, i);
    }
    // The camera sits at the origin, and culling is off so the quad shows whatever its winding.
    qdSetNearFar(1.0f, 100.0f);
    qdSetCameraPosition(0.0f, 0.0f, 0.0f);
    qdSetProjectionMode(QD_PROJ_CAMERA_3D, 1);
    qdSetRenderState(QD_RS_DEPTH_TEST, 1, 0);
    qdSetRenderState(QD_RS_CULL, 0, 0);
    qdDrawGpuParticles(s);
    // About 18 pixels across at the centre (size 4 at depth 10), white by the white texture.
    EXPECT_EQ(Pixel(32, 32), 0xFFFFFFu);
    EXPECT_EQ(Pixel(26, 38), 0xFFFFFFu);
    EXPECT_EQ(Pixel(32, 8), 0x000000u);
    EXPECT_EQ(Pixel(8, 32), 0x000000u);
    // A real draw leaves stream 0's frequency at 1 as well.
    EXPECT_EQ(qdGetDevice()->GetStreamSourceFreq(0), 1u);
    qdDestroyGpuParticles(s);
}
} // namespace

#include "display/qdMaterial.h"

namespace
{
int g_ends = 0;
// Counts the calls it receives and returns 1.
int CountEnd(Mesh*, uint32_t)
{
    ++g_ends;
    return 1;
}

TEST_F(ParticleTest, ParticleMeshEndEndsTheMeshWithItsCallback)
{
    GpuParticleState* s = qdCreateGpuParticles(100, 0, 0);
    ASSERT_NE(s, nullptr);
    g_ends = 0;
    // With no mesh attached, the end callback is never called.
    qdParticleMeshEnd(s); // no mesh: nothing
    EXPECT_EQ(g_ends, 0);
    Mesh mesh;
    mesh.sets.resize(1);
    mesh.sets[0].materials.resize(1);
    mesh.endCallback = CountEnd;
    // Flag 0x01 is set so the test can check that ending the mesh clears it.
    mesh.flags = 0x01;
    s->mesh = &mesh;
    qdParticleMeshEnd(s);
    EXPECT_EQ(g_ends, 1);
    EXPECT_EQ(mesh.flags & 0x01, 0);
    // The mesh is detached before the state is destroyed, because it is a local of this test.
    s->mesh = nullptr;
    qdDestroyGpuParticles(s);
}
} // namespace
