// A particle renderer on the OpenGL device: the quads its system builds in the shared container, queued
// through a layer with the renderer's block, show their colour once the frame's containers are handed over.
#include "display/qdGlTestDisplay.h"
#include "kernel/qmMatrix.h"
#include "render/DynamicContainers.h"
#include "render/ParticleRenderers.h"
#include "render/RenderLayer.h"
#include "render/RenderViewport.h"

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
    const ParticleData& Data() const override { return data; }
    uint32_t LiveCount() const override { return 1; }
    uint32_t BuildQuads(const void* const*, uint8_t* vertices, uint32_t count) override
    {
        if (!vertices || count == 0)
            return 0;
        static const float kCorners[4][2] = {{-0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, -0.5f}, {-0.5f, -0.5f}};
        for (const auto& c : kCorners)
        {
            const float p[6] = {c[0], c[1], 0.5f, 0.0f, 0.0f, -1.0f};
            std::memcpy(vertices, p, 24);
            const uint32_t white = 0xFFFFFFFFu;
            std::memcpy(vertices + 24, &white, 4);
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
