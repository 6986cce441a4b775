// A particle renderer on the OpenGL device: the quads its system builds in the shared container, queued
// through a layer with the renderer's block, show their colour once the frame's containers are handed over.
#include "display/qdGlTestDisplay.h"
#include "kernel/qmMatrix.h"
#include "render/DynamicContainers.h"
#include "render/ParticleRenderers.h"
#include "render/RenderLayer.h"
#include "render/RenderViewport.h"
#include "render/lighting/LayerDefaults.h"

#include <cstring>
#include <memory>

namespace
{
using tarsktech::engine::render::MultiMethodParticleSystemRenderer;
using tarsktech::engine::render::ParticleData;
using tarsktech::engine::render::ParticleSystemSource;

// One white particle over the middle of the view: a square of half-size 0.5 at the origin, its corners in
// the quad indices' fan order, seen through an identity view and projection.
struct PgSquare : ParticleSystemSource
{
    uint32_t colour = 0xFFFFFFFFu;
    float left = 0.0f; // moves the square along x
    const ParticleData& Data() const override { return data; }
    uint32_t LiveCount() const override { return 1; }
    uint32_t BuildQuads(const void* const*, uint8_t* vertices, uint32_t count) override
    {
        if (!vertices || count == 0)
            return 0;
        static const float kCorners[4][2] = {{-0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, -0.5f}, {-0.5f, -0.5f}};
        for (const auto& c : kCorners)
        {
            const float p[6] = {c[0] + left, c[1], 0.5f, 0.0f, 0.0f, -1.0f};
            std::memcpy(vertices, p, 24);
            std::memcpy(vertices + 24, &colour, 4);
            std::memset(vertices + 28, 0, 24);
            vertices += 52;
        }
        return 1;
    }
    uint32_t BuildTrailQuads(const void* const*, uint8_t*, uint32_t) override { return 0; }
    ParticleData data;
};

class ParticleRendererGl : public GlPixelTest
{
};
} // namespace

TEST_F(ParticleRendererGl, TheSystemsQuadsShowThroughALayer)
{
    PgSquare system;
    system.data.blendMode = 4; // no blending: the particle's own colour
    auto renderer = std::make_unique<MultiMethodParticleSystemRenderer>();
    renderer->Bind(&system);
    LockFormatContainers();
    LockDynamicContainers(1);
    ASSERT_TRUE(renderer->Build());

    RenderViewport viewport;
    viewport.SetMatrices(qmIdentityMatrix, qmIdentityMatrix, qmIdentityMatrix, 1.0f, 1.0f, 0.1f, 10.0f, 0.0f,
                         0);
    auto layer = std::make_unique<RenderLayer>();
    ASSERT_TRUE(layer->SetTargetAndClear(nullptr, 0x3F, 0xFF0000FFu, 1.0f, 0));
    layer->wantedEntryCapacity = 1024;
    layer->arenaSize = 4096;
    layer->SetView(&viewport.viewData);
    layer->Reset(qdGetDevice());
    RenderDrawContext context = {};
    context.layer = layer.get();
    renderer->Draw(context);
    ASSERT_GT(layer->GroupCount(), 0u);
    UnlockFormatContainers();
    UnlockDynamicContainers(1);
    layer->Draw();

    EXPECT_EQ(Pixel(size / 2, size / 2), 0xFFFFFFu);
    EXPECT_EQ(Pixel(1, 1), 0x0000FFu);
    layer.reset();
    renderer.reset();
}

// Two layers reset for the frame before either draws, as a viewport's are: the first draws blending off, the
// second keeps blending on by default and its first group asks for it. The device must blend there: the
// first layer left it off, whatever the second layer's record says was applied at its reset.
TEST_F(ParticleRendererGl, TheFirstGroupOfALayerBlendsAsItAsksAfterALayerThatDidNot)
{
    PgSquare opaque, half;
    opaque.data.blendMode = 4; // one / zero: blending off
    opaque.left = -1.0f;       // over the left quarter of the view
    half.data.blendMode = 0;   // source alpha / inverse source alpha
    half.colour = 0x80FFFFFFu;
    MultiMethodParticleSystemRenderer first, second;
    first.Bind(&opaque);
    second.Bind(&half);
    LockFormatContainers();
    LockDynamicContainers(1);
    ASSERT_TRUE(first.Build());
    ASSERT_TRUE(second.Build());

    RenderViewport viewport;
    viewport.SetMatrices(qmIdentityMatrix, qmIdentityMatrix, qmIdentityMatrix, 1.0f, 1.0f, 0.1f, 10.0f, 0.0f,
                         0);
    RenderLayer solid, alpha;
    ASSERT_TRUE(solid.SetTargetAndClear(nullptr, 0x3F, 0xFF0000FFu, 1.0f, 0));
    const tarsktech::lighting::StateSetting blendingOff[] = {{2, 0}};
    const tarsktech::lighting::StateSetting blendingOn[] = {{0, 0}, {2, 1}};
    tarsktech::lighting::LayerDefaults::Apply(solid, blendingOff, 1);
    tarsktech::lighting::LayerDefaults::Apply(alpha, blendingOn, 2);
    for (RenderLayer* layer : {&solid, &alpha})
    {
        layer->wantedEntryCapacity = 1024;
        layer->arenaSize = 4096;
        layer->SetView(&viewport.viewData);
        layer->Reset(qdGetDevice());
    }
    RenderDrawContext context = {};
    context.layer = &solid;
    first.Draw(context);
    context.layer = &alpha;
    second.Draw(context);
    UnlockFormatContainers();
    UnlockDynamicContainers(1);
    solid.Draw();
    alpha.Draw();

    EXPECT_EQ(Pixel(1, size / 2), 0xFFFFFFu);
    // Half white over the blue clear colour: unblended it would be white.
    const uint32_t mixed = Pixel(size / 2, size / 2);
    EXPECT_NEAR(int(mixed >> 16), 0x80, 2) << std::hex << mixed;
    EXPECT_NEAR(int(mixed >> 8 & 0xFF), 0x80, 2) << std::hex << mixed;
    EXPECT_EQ(mixed & 0xFF, 0xFFu) << std::hex << mixed;
}
