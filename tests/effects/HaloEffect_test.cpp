// Halos on the null device: brightness tables, visibility and facing, the builders' vertex counts and
// the batch's draw calls.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "GPUParticleTestWorld.h"
#include "display/qdTransform.h"
#include "effects/CFBehaviourHaloEffect.h"
#include "effects/CFBehaviourSmokeHaloEffect.h"
#include "world/Sector.h"

TEST(HaloBrightness, IntensityRisesOverTheBand)
{
    // m = 0.05, l = 0.02 (fade-in band 60).
    const float m = 0.05f, l = 0.4f * 0.05f;
    struct Case
    {
        float s;
        uint32_t expected;
    };
    // Intensity is 0 up to m and 2048 from m + l; in between it rises linearly, so 0.06 gives 0.01
    // / 0.02 x 2048 = 1024.
    const Case cases[] = {{0.05f, 0u},
                          {0.05f + 0.02f, 2048u},
                          {0.06f, uint32_t((0.06f - m) / l * 2048.0f)},
                          {1.0f, 2048u},
                          {0.01f, 0u}};
    for (const Case& c : cases)
        EXPECT_EQ(HaloIntensity(c.s, m, l), c.expected) << c.s;
    // With an empty band the threshold is a hard step: exactly m gives 0 and anything above gives
    // 2048.
    EXPECT_EQ(HaloIntensity(0.05f, 0.05f, 0.0f), 0u) << "no band: no division by zero";
    EXPECT_EQ(HaloIntensity(0.06f, 0.05f, 0.0f), 2048u);
}

TEST(HaloBrightness, AxisAttenuationAndFacing)
{
    struct Case
    {
        const char* name;
        float r, distance, c;
        uint32_t expected;
    };
    // Fixed-point attenuation: r / distance = 0.25 gives 16384, and 0.5 x -32768 + 0x8000 gives
    // 16384, so k = 16384 x 16384 >> 15 = 8192.
    const int64_t k =
        (int64_t(int32_t(100.0f / 400.0f * 65536.0f)) * (int64_t(int32_t(0.5f * -32768.0f)) + 0x8000)) >> 15;
    const Case cases[] = {
        {"on the axis: |cos| only", 0.0f, 400.0f, 0.5f, 1024u},
        {"beyond the attenuation distance", 500.0f, 600.0f, 0.25f, 512u},
        {"inside: fixed point", 100.0f, 400.0f, 0.5f, uint32_t((2048 * (0x10000 - k)) >> 16)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HaloAttenuate(2048, c.r, c.distance, c.c, 448.0f), c.expected) << c.name;

    // Without the facing test the level is always the full 4096; with it, a cosine of 1 gives 4096
    // and a near edge-on 0.01 gives 0.
    EXPECT_EQ(HaloFacingLevel(0.3f, false), 4096u);
    EXPECT_EQ(HaloFacingLevel(1.0f, true), 4096u) << "facing the camera";
    EXPECT_EQ(HaloFacingLevel(0.01f, true), 0u) << "edge-on";
    // Full level and intensity at scale 1 give alpha index 127, scale 0.5 gives 63, and a level of
    // 0 gives 0.
    EXPECT_EQ(HaloAlphaIndex(4096, 2048, 1.0f), 127u);
    EXPECT_EQ(HaloAlphaIndex(4096, 2048, 0.5f), 63u);
    EXPECT_EQ(HaloAlphaIndex(0, 2048, 1.0f), 0u);
    // Index 127 maps to alpha 255 and index 10 maps to 20.
    EXPECT_EQ(HaloAlphaOfIndex(127), 255u);
    EXPECT_EQ(HaloAlphaOfIndex(10), 20u);
}

namespace
{
class Halos : public NullDisplayWorld
{
  protected:
    void SetUp() override
    {
        NullDisplayWorld::SetUp();
        // Camera at the origin looking along +z.
        qdSetCameraPosition(0, 0, 0);
        qdSetCameraRotation(qmIdentityMatrix);
        qdSetFieldOfView(1.5707964f, 1.5707964f); // a right angle each way
        qdSetNearFar(1.0f, 10000.0f);
        qdUpdateCameraView();
        // Sector 1 is marked shown and created so that the batch render visits the halos filed in
        // it.
        sector = SectorAt(1);
        sector->flags |= SECTOR_SHOWN | SECTOR_CREATED;
    }
    void TearDown() override
    {
        for (CFBehaviourHaloEffect* h : halos)
        {
            h->ShutdownStage(0);
            delete h;
        }
        NullDisplayWorld::TearDown();
    }
    // A halo facing the camera (its z axis towards -z), filed in the sector.
    CFBehaviourHaloEffect* Make(Vec4 at, uint32_t flags = HALO_CLASS_PRIMARY, bool smoke = false)
    {
        CFWorldNode* n = Placed("halo", at);
        n->StateFlags() |= 0x100;
        Transform* t = n->CommittedTransform();
        // A half turn about y points the node's z axis at the camera, which looks along +z.
        t->SetRotationEuler(0.0f, 3.14159265f, 0.0f);
        CFBehaviourHaloEffect* h = smoke ? new CFBehaviourSmokeHaloEffect(n) : new CFBehaviourHaloEffect(n);
        h->InitialiseStage(world, 0);
        h->params.flags = flags;
        h->HaloApplyClass();
        h->HaloUpdateOrientation();
        // Filing the halo in the sector's kind list is what makes HaloBatchRender find it;
        // TearDown shuts stage 0 and deletes each halo.
        sector->AddToKindList(h);
        halos.push_back(h);
        return h;
    }
    // Only DrawPrimitiveUP calls are kept; their b is the primitive count, a strip's vertex count
    // minus 2.
    std::vector<plGfxCall> Draws() const
    {
        std::vector<plGfxCall> out;
        for (const plGfxCall& c : device->calls)
            if (c.kind == plGfxCallKind::DrawPrimitiveUP)
                out.push_back(c);
        return out;
    }
    Sector* sector = nullptr;
    std::vector<CFBehaviourHaloEffect*> halos;
};
} // namespace

TEST_F(Halos, AHaloFacingTheCameraDrawsItsQuad)
{
    CFBehaviourHaloEffect* h = Make({0, 0, 500, 1});
    EXPECT_TRUE(h->phaseFlags & PHASE_RENDER2) << "the world draws it";
    EXPECT_NEAR(h->facing.z, -1.0f, 1e-5f);
    device->ClearCalls();
    h->HaloRender();
    EXPECT_TRUE(h->haloFlags & HALO_DRAWN);
    const std::vector<plGfxCall> draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].b, kHaloQuadVertices - 2) << "one strip of six vertices";
    // At a distance of 500 the halo is at full intensity, 2048.
    EXPECT_EQ(h->intensity, 2048u);
}

TEST_F(Halos, VisibilityBySizeDepthAndFacing)
{
    struct Case
    {
        const char* name;
        Vec4 at;
        uint32_t flags;
        float turn; // about y, on top of facing the camera
        size_t draws;
    };
    const Case cases[] = {
        {"far: below the smallest size", {0, 0, 100000, 1}, HALO_CLASS_PRIMARY, 0.0f, 0},
        {"behind the camera counts as size 1, outside the frustum",
         {0, 0, -100, 1},
         HALO_CLASS_PRIMARY,
         0.0f,
         0},
        {"behind, glow only: drawn at size 1", {0, 0, -100, 1}, HALO_CLASS_GLOW, 0.0f, 1},
        {"just behind, within its radius", {0, 0, -30, 1}, HALO_CLASS_PRIMARY, 0.0f, 1},
        {"edge-on hides the primary pass",
         {0, 0, 500, 1},
         HALO_CLASS_PRIMARY | HALO_CLASS_FACING_FADE,
         1.5707964f,
         0},
        {"edge-on, the glow still draws",
         {0, 0, 500, 1},
         HALO_CLASS_PRIMARY | HALO_CLASS_FACING_FADE | HALO_CLASS_GLOW,
         1.5707964f,
         1},
        {"primary and glow", {0, 0, 500, 1}, HALO_CLASS_PRIMARY | HALO_CLASS_GLOW, 0.0f, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CFBehaviourHaloEffect* h = Make(c.at, c.flags);
        if (c.turn != 0.0f)
        {
            // The turn is added to the half turn, so a quarter turn leaves the halo edge-on to the
            // camera.
            h->node->CommittedTransform()->SetRotationEuler(0.0f, 3.14159265f + c.turn, 0.0f);
            h->HaloUpdateOrientation();
        }
        device->ClearCalls();
        h->HaloRender();
        EXPECT_EQ(Draws().size(), c.draws);
    }
}

TEST_F(Halos, LineModeBuildsABeamAndMarksLongLines)
{
    CFBehaviourHaloEffect* h = Make({0, 0, 500, 1}, HALO_CLASS_PRIMARY | HALO_CLASS_LINE);
    // A line is marked long when its width exceeds the quad size; the default width of 190 does
    // not, a width of 250 does.
    EXPECT_FALSE(h->haloFlags & HALO_LONG_LINE) << "190 by 85: the axis is 190";
    h->params.lineWidth = 250.0f;
    h->HaloApplyClass();
    EXPECT_TRUE(h->haloFlags & HALO_LONG_LINE);
    // Half of 250 and half of the 85 height make the corner distance, and 65 is added; 65 is also
    // the quad's half size, as the builder test shows.
    EXPECT_NEAR(h->NodeRadius(), std::sqrt(125.0f * 125.0f + 42.5f * 42.5f) + 65.0f, 1e-3f);
    device->ClearCalls();
    h->HaloRender();
    const std::vector<plGfxCall> draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].b, kHaloLineVertices - 2);
}

TEST_F(Halos, ABeamWithTheFacingTestStaysInFrontOfItsPlane)
{
    CFBehaviourHaloEffect* h = Make({0, 0, 500, 1}, HALO_CLASS_PRIMARY | HALO_CLASS_LINE);
    // Tilted about x so that one end of the beam's caps reaches behind the plane.
    h->node->CommittedTransform()->SetRotationEuler(0.8f, 3.14159265f, 0.0f);
    h->params.lineWidth = 50.0f;
    h->params.lineHeight = 300.0f;
    // Facing mode 2 turns on the facing test, which keeps every beam vertex on the near side of
    // the halo's plane.
    h->params.facingMode = 2;
    h->HaloApplyClass();
    h->HaloUpdateOrientation();
    ASSERT_TRUE(h->haloFlags & HALO_FACING_TEST);
    h->viewDirection = {0, 0, 1, 0};
    std::vector<uint8_t> memory(kHaloVertexStride * 10);
    ASSERT_EQ(h->HaloBuildLine(memory.data(), 0), 10u);
    const Vec4 n = h->facing;
    for (int i = 0; i < 10; ++i)
    {
        float p[3];
        memcpy(p, &memory[i * kHaloVertexStride], 12);
        // Signed distance of each vertex from the plane through the node at z = 500, with a small
        // tolerance for rounding.
        EXPECT_GE(n.x * p[0] + n.y * p[1] + n.z * (p[2] - 500.0f), -1e-2f) << "point " << i;
    }
}

TEST_F(Halos, TheTextureTurnsWithTheNodeInModeTwo)
{
    // The node is turned half round about y: its x row is -x, the quad's first axis +x.
    struct Case
    {
        int32_t mode;
        float u0, v0;
    };
    const Case cases[] = {{0, 0.0f, 0.0f}, {1, 0.0f, 0.0f}, {2, 1.0f, 1.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        CFBehaviourHaloEffect* h = Make({0, 0, 500, 1});
        h->params.rendererMode = c.mode;
        h->viewDirection = {0, 0, 1, 0};
        std::vector<uint8_t> memory(kHaloVertexStride * 6);
        h->HaloBuildQuad(memory.data(), 0, 1.0f);
        float uv[2];
        // The second vertex's texture coordinates follow its 12-byte position and 4-byte colour;
        // only mode 2 flips them to (1, 1).
        memcpy(uv, &memory[kHaloVertexStride + 16], 8);
        EXPECT_NEAR(uv[0], c.u0, 1e-5f);
        EXPECT_NEAR(uv[1], c.v0, 1e-5f);
    }
}

TEST_F(Halos, BuildersDuplicateTheirEndsForChaining)
{
    CFBehaviourHaloEffect* h = Make({0, 0, 500, 1});
    h->viewDirection = {0, 0, 1, 0};
    std::vector<uint8_t> memory(kHaloVertexStride * 10);
    ASSERT_EQ(h->HaloBuildQuad(memory.data(), 0xFF00FF00u, 1.0f), 6u);
    const uint32_t s = kHaloVertexStride;
    // The doubled first and last vertices let consecutive strips be joined by degenerate triangles
    // in one draw.
    EXPECT_EQ(memcmp(&memory[0], &memory[s], s), 0) << "first vertex doubled";
    EXPECT_EQ(memcmp(&memory[4 * s], &memory[5 * s], s), 0) << "last vertex doubled";
    float first[3];
    memcpy(first, &memory[s], 12);
    EXPECT_NEAR(first[1], 65.0f * 1.4142135f, 1e-2f) << "corner on the up axis at radius x sqrt 2";
    uint32_t colour;
    // The colour follows the 12-byte position.
    memcpy(&colour, &memory[12], 4);
    EXPECT_EQ(colour, 0xFF00FF00u);
    EXPECT_EQ(h->HaloBuildGlow(memory.data()), 6u);
}

TEST_F(Halos, ThirtyFourQuadsDrawInTwoCalls)
{
    HaloShared* shared = HaloCreateShared(false);
    shared->perHalo = 0; // a batched class
    for (int i = 0; i < 34; ++i)
        Make({float(i % 7) * 10.0f, float(i / 7) * 10.0f, 800, 1});
    device->ClearCalls();
    HaloBatchRender(world, shared);
    const std::vector<plGfxCall> draws = Draws();
    ASSERT_EQ(draws.size(), 2u);
    // A batch holds 32 quads of 6 vertices; the 2 halos left over go into a second draw of 12.
    EXPECT_EQ(draws[0].b, 192u - 2) << "32 halos fill 192 vertices";
    EXPECT_EQ(draws[1].b, 12u - 2);
    HaloReleaseShared(false);
}

TEST_F(Halos, GlowsDrawAfterEveryPrimaryPass)
{
    HaloShared* shared = HaloCreateShared(false);
    Make({300, 0, 800, 1}, HALO_CLASS_GLOW);
    Make({20, 0, 800, 1});
    device->ClearCalls();
    HaloBatchRender(world, shared);
    // The primary pass of the second halo, then the glow of the first: two draws of six.
    const std::vector<plGfxCall> draws = Draws();
    ASSERT_EQ(draws.size(), 2u);
    // The first halo is glow only and is marked drawn through its glow, which the batch draws
    // after all primary passes.
    EXPECT_TRUE(halos[0]->haloFlags & HALO_DRAWN);
    // The glow's colour came from a glow build: its vertices start at the shared memory, built last.
    // Seen from the side, the shaft's near left corner: glow size 100 up, widened by the scale of 30.
    float p[3];
    memcpy(p, shared->memory, 12);
    EXPECT_NEAR(p[0], 300.0f, 1e-2f);
    EXPECT_NEAR(p[1], 130.0f, 1e-2f);
    HaloReleaseShared(false);
}

TEST_F(Halos, TheGlowListHoldsAThousandAndTwentyFour)
{
    HaloShared* shared = HaloCreateShared(false);
    for (int i = 0; i < 1025; ++i)
        Make({float(i % 32) * 4.0f, float(i / 32) * 4.0f, 3000, 1}, HALO_CLASS_PRIMARY | HALO_CLASS_GLOW);
    device->ClearCalls();
    HaloBatchRender(world, shared);
    uint32_t primitives = 0;
    for (const plGfxCall& c : Draws())
        primitives += c.b + 2;
    // Every primary pass is drawn, but the glow list stops at 1024, so one glow is left out.
    EXPECT_EQ(primitives, 1025u * 6 + 1024u * 6) << "every primary pass, 1024 glows";
    // The last halo is marked drawn through its primary pass, though its glow did not fit.
    EXPECT_TRUE(halos[1024]->haloFlags & HALO_DRAWN);
    HaloReleaseShared(false);
}

TEST_F(Halos, TheBatchSkipsHalosBehindTheCameraByMoreThanTheirRadius)
{
    HaloShared* shared = HaloCreateShared(false);
    // With the glow pass the radius is at least half the glow distance: 250.
    Make({0, 0, -400, 1}, HALO_CLASS_GLOW);
    // At -200 the halo lies within its radius of 250 and is drawn at size 1; at -400 it is
    // skipped.
    Make({0, 0, -200, 1}, HALO_CLASS_GLOW);
    device->ClearCalls();
    HaloBatchRender(world, shared);
    EXPECT_FALSE(halos[0]->haloFlags & HALO_DRAWN);
    EXPECT_TRUE(halos[1]->haloFlags & HALO_DRAWN) << "within its radius: size 1";
    HaloReleaseShared(false);
}

TEST_F(Halos, HiddenSectorsArePassedOver)
{
    HaloShared* shared = HaloCreateShared(false);
    Make({0, 0, 800, 1});
    // With this flag set, drawnThisFrame decides whether the sector's halos are drawn.
    sector->flags |= 0x1000;
    sector->drawnThisFrame = false;
    device->ClearCalls();
    HaloBatchRender(world, shared);
    EXPECT_TRUE(Draws().empty());
    sector->drawnThisFrame = true;
    HaloBatchRender(world, shared);
    EXPECT_EQ(Draws().size(), 1u);
    HaloReleaseShared(false);
}

TEST_F(Halos, SmokeHalosCarryTheirStreams)
{
    CFBehaviourHaloEffect* h = Make({0, 0, 500, 1}, HALO_CLASS_PRIMARY, true);
    EXPECT_TRUE(h->IsA(qkNameHash("CFBehaviourSmokeHaloEffect")));
    EXPECT_TRUE(h->IsA(qkNameHash("CFBehaviourHaloEffect")));
    FrameDeltaTime = 0.5f;
    h->PostUpdate();
    float scroll[3];
    memcpy(scroll, h->stream2, 12);
    // 200 x 0.5 / 200 = 0.5 scrolled back: fraction 0.5.
    EXPECT_FLOAT_EQ(scroll[1], 0.5f);
    float layers[9];
    memcpy(layers, h->stream1, 36);
    // Layer 2 advances by the same 0.5 scroll, while layer 8 stays at zero.
    EXPECT_FLOAT_EQ(layers[2], 0.5f);
    EXPECT_FLOAT_EQ(layers[8], 0.0f);
    std::vector<uint8_t> memory(kHaloVertexStride * 6);
    h->viewDirection = {0, 0, 1, 0};
    h->HaloBuildQuad(memory.data(), 0, 1.0f);
    // The 36 bytes of stream 1, nine floats, are placed after the position, colour and texture
    // coordinates.
    EXPECT_EQ(memcmp(&memory[24], h->stream1, 36), 0) << "stream 1 copied into the vertex";
}

TEST_F(Halos, ADestroyedHaloGivesBackItsOwnClassesRecord)
{
    // Destroyed without its stage-0 shutdown, as a world may.
    CFWorldNode* n = Placed("smoke", {0, 0, 500, 1});
    auto* smoke = new CFBehaviourSmokeHaloEffect(n);
    smoke->InitialiseStage(world, 0);
    // The shared record counts each halo once, however many times its stages start.
    smoke->InitialiseStage(world, 0); // stages may run again: still one user
    ASSERT_NE(HaloGetShared(true), nullptr);
    Make({0, 0, 500, 1});
    delete smoke;
    // Deleting the smoke halo alone releases the smoke record, even though no stage shutdown ran.
    EXPECT_EQ(HaloGetShared(true), nullptr) << "the smoke record's only user left";
    // The plain halo made after it still holds its own record, which is kept.
    EXPECT_NE(HaloGetShared(false), nullptr) << "the plain halo's record kept";
}

TEST_F(Halos, RenderersGetTheSameVisibilityFromTheirCamera)
{
    HaloCamera camera; // at the origin looking along +z, as the display's
    camera.projectionScale = 1.0f;
    struct Case
    {
        const char* name;
        Vec4 at;
        uint32_t flags;
        float turn;
        uint8_t glowPercent;
        bool primary, glow;
    };
    const Case cases[] = {
        {"facing the camera", {0, 0, 500, 1}, HALO_CLASS_PRIMARY, 0.0f, 100, true, false},
        {"too small", {0, 0, 100000, 1}, HALO_CLASS_PRIMARY | HALO_CLASS_GLOW, 0.0f, 100, false, false},
        {"edge-on with facing fade",
         {0, 0, 500, 1},
         HALO_CLASS_PRIMARY | HALO_CLASS_FACING_FADE,
         1.5707964f,
         100,
         false,
         false},
        {"glow with no percent", {0, 0, 500, 1}, HALO_CLASS_GLOW, 0.0f, 0, false, false},
        {"glow", {0, 0, 500, 1}, HALO_CLASS_GLOW, 0.0f, 100, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CFBehaviourHaloEffect* h = Make(c.at, c.flags);
        // A glow percent of 0 suppresses the glow even when the class asks for one.
        h->params.glowPercent = c.glowPercent;
        Matrix44 m;
        h->node->CommittedTransform()->SetRotationEuler(0.0f, 3.14159265f + c.turn, 0.0f);
        h->node->CommittedTransform()->GetMatrix(m);
        h->HaloOrientFromMatrix(m);
        HaloDrawState state;
        h->HaloGetDrawState(camera, &state);
        EXPECT_EQ(state.primary, c.primary);
        EXPECT_EQ(state.glow, c.glow);
        // The draw state also marks the halo drawn whenever either pass is on.
        EXPECT_EQ(bool(h->haloFlags & HALO_DRAWN), c.primary || c.glow);
        if (c.primary)
        {
            EXPECT_EQ(state.primaryColour[0], 1.0f);
            // Close up the primary colour is white at full alpha.
            EXPECT_EQ(state.primaryColour[3], 1.0f) << "full intensity close up";
        }
    }
    // The renderer's builders write what the display's do.
    CFBehaviourHaloEffect* h = halos[0];
    h->viewDirection = {0, 0, 1, 0};
    std::vector<uint8_t> a(kHaloVertexStride * 10), b(kHaloVertexStride * 10);
    h->HaloBuildQuad(a.data(), 0xFFFFFFFFu, 1.0f);
    h->HaloBuildQuadForRenderer(camera, b.data(), 0xFFFFFFFFu, 1.0f);
    // With the renderer's camera matching the display's, both builders must write the same six
    // vertices byte for byte.
    EXPECT_EQ(memcmp(a.data(), b.data(), 6 * kHaloVertexStride), 0);
}
