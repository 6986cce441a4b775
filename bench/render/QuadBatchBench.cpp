// 16,000 screen quads a frame through QuadBatch (reserve, write, flush into a render layer, draw), against
// filling one dynamic vertex buffer with the same vertices and drawing it with qdDrawIndexed over a quad
// index buffer. Headless GL. 16,000 quads keep the frame within 16-bit vertex indices for both paths.
#include "display/qdBuffers.h"
#include "display/qdDisplay.h"
#include "display/qdFrame.h"
#include "display/qdShader.h"
#include "display/qdVertexFormat.h"
#include "platform/gfx/plGfxDevice.h"
#include "render/DynamicContainers.h"
#include "render/QuadBatch.h"
#include "render/RenderCommand.h"
#include "render/RenderLayer.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
// 16,000 quads of 4 vertices is 64,000 vertices, below the 65,536 a 16-bit index can reach.
constexpr uint32_t kQuads = 16000;

// Shared by both benchmarks: the layer, the batch and the shader command serve the QuadBatch path,
// the two raw buffers the qdDrawIndexed path.
struct QuadScene
{
    bool open = false;
    std::unique_ptr<RenderLayer> layer;
    std::unique_ptr<QuadBatch> batch;
    std::vector<uint8_t> shaders;
    VertexBuffer* rawVertices = nullptr;
    IndexBuffer* rawIndices = nullptr;
};

QuadScene& QuadOpen()
{
    static QuadScene s;
    if (s.open)
        return s;
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    qdSetDisplayBackend(plGfxBackend::OpenGL);
    qdDisplayParams = DisplayParams{};
    qdInitDisplay();
    if (!qdOpenDisplay(256, 256, 32, 24, QD_DISPLAY_WINDOWED | QD_DISPLAY_IMMEDIATE))
        return s;
    // Format container 5 is sized for all 64,000 vertices; the batch is built on the same
    // container and the raw buffer uses its vertex format.
    SetFormatContainerWanted(5, 4 * kQuads);
    s.layer = std::make_unique<RenderLayer>();
    s.layer->wantedEntryCapacity = 1 << 16;
    s.layer->arenaSize = 1 << 14;
    s.batch = std::make_unique<QuadBatch>(s.layer.get(), 5, nullptr);
    ShaderRecord* vs = qdGetBuiltinVertexShader(0);
    ShaderRecord* ps = qdGetBuiltinPixelShader(0);
    // The first call with no buffer returns the size the command needs; the second writes it. The
    // bytes must stay in s.shaders because stateCommand points into them, so the vector must not
    // be resized afterwards.
    s.shaders.resize(rcWriteSetShaders(nullptr, 0, vs, ps));
    rcWriteSetShaders(s.shaders.data(), uint32_t(s.shaders.size()), vs, ps);
    s.batch->stateCommand = s.shaders.data();
    // The raw path: a dynamic buffer of the container's format and a quad index buffer.
    qdCreateVertexBufferForFormat("quad_bench", &s.rawVertices, 4 * kQuads, FormatContainerVertexFormat(5),
                                  QD_VB_DYNAMIC_SHADOWED, nullptr, 0, 0);
    // 6 indices per quad, 96,000 in all.
    qdCreateIndexBuffer("quad_bench", &s.rawIndices, 6 * kQuads, QD_IB_SINGLE, nullptr);
    if (!s.rawVertices || !s.rawIndices)
        return s;
    // Quad k uses vertices 4k..4k+3 as triangles (v, v+1, v+2) and (v, v+2, v+3): quad 2 gives 8,
    // 9, 10, 8, 10, 11, and the last quad starts at 63,996.
    std::vector<uint16_t> idx(6 * kQuads);
    for (uint32_t k = 0; k < kQuads; ++k)
    {
        const uint16_t v = uint16_t(4 * k);
        const uint16_t q[6] = {v, uint16_t(v + 1), uint16_t(v + 2), v, uint16_t(v + 2), uint16_t(v + 3)};
        std::memcpy(&idx[6 * k], q, sizeof q);
    }
    // The length is given in bytes, two per 16-bit index.
    qdIndexBufferWrite(s.rawIndices, idx.data(), uint32_t(idx.size() * 2));
    s.open = true;
    return s;
}

// 160 quads a row over 100 rows: x = (i % 160) * 1.5 - 120 and y = (i / 160) * 1.2 - 60, so i =
// 161 gives (-118.5, -58.8). The corners go round a 1 x 1 square from (x, y).
void QuadCorners(uint32_t i, float (*c)[2])
{
    const float x = float(i % 160) * 1.5f - 120.0f, y = float(i / 160) * 1.2f - 60.0f;
    c[0][0] = x, c[0][1] = y, c[1][0] = x + 1, c[1][1] = y, c[2][0] = x + 1, c[2][1] = y + 1, c[3][0] = x,
    c[3][1] = y + 1;
}

void QuadFinish()
{
    uint32_t pixel = 0;
    qdGetDevice()->ReadBackBuffer(0, 0, 1, 1, &pixel);
    benchmark::DoNotOptimize(pixel);
}

void BM_QuadBatchGl(benchmark::State& state)
{
    QuadScene& s = QuadOpen();
    if (!s.open)
    {
        state.SkipWithError("no display device");
        return;
    }
    const uint32_t colours[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    // The uv rectangle passed to AddQuad; the raw path spreads the same corners out as per-vertex
    // u and v.
    const float uv[4] = {0, 0, 1, 1};
    for (auto _ : state)
    {
        qdBeginFrame();
        // Locked before Reset and the quads, and unlocked only after the check, before the layer
        // is drawn.
        LockFormatContainers();
        LockDynamicContainers(1);
        s.layer->Reset(qdGetDevice());
        float corners[4][2];
        for (uint32_t i = 0; i < kQuads; ++i)
        {
            QuadCorners(i, corners);
            // Depth 0.5, the same z the raw path writes.
            s.batch->AddQuad(corners, colours, uv, 0.5f);
        }
        s.batch->Flush();
        // All 64,000 vertices must be in container 5 and the flush must have added at least one
        // group to the layer.
        if (g_formatContainers[5].usedCount != 4 * kQuads || s.layer->GroupCount() == 0)
        {
            state.SkipWithError("the batch did not take every quad");
            break;
        }
        UnlockFormatContainers();
        UnlockDynamicContainers(1);
        s.layer->Draw();
        qdEndScene();
        QuadFinish();
    }
    state.SetItemsProcessed(state.iterations() * kQuads);
}

void BM_RawBufferGl(benchmark::State& state)
{
    QuadScene& s = QuadOpen();
    if (!s.open)
    {
        state.SkipWithError("no display device");
        return;
    }
    const uint32_t colours[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    const float u[4] = {0, 1, 1, 0}, v[4] = {0, 0, 1, 1};
    for (auto _ : state)
    {
        qdBeginFrame();
        // A discard lock each frame; if it returns null the writes are skipped but the unlock and
        // draw below still run.
        uint8_t* p = static_cast<uint8_t*>(qdLockVertexBuffer(s.rawVertices, QD_VLOCK_DISCARD));
        float corners[4][2];
        for (uint32_t i = 0; p && i < kQuads; ++i)
        {
            QuadCorners(i, corners);
            // Each vertex is written as 24 bytes: position x, y, z (12 bytes), then the 4-byte
            // colour at 12, then u, v (8 bytes) at 16.
            for (uint32_t k = 0; k < 4; ++k, p += 24)
            {
                const float f[5] = {corners[k][0], corners[k][1], 0.5f, u[k], v[k]};
                std::memcpy(p, f, 12);
                std::memcpy(p + 12, &colours[k], 4);
                std::memcpy(p + 16, f + 3, 8);
            }
        }
        // All 64,000 vertices are marked as written.
        qdVertexBufferUnlock(s.rawVertices, 4 * kQuads, 1);
        // One draw of all 96,000 indices over the whole buffer.
        qdDrawIndexed(QD_PRIM_TRIANGLES, s.rawIndices, 0, 6 * kQuads, s.rawVertices);
        qdEndScene();
        QuadFinish();
    }
    state.SetItemsProcessed(state.iterations() * kQuads);
}
} // namespace

BENCHMARK(BM_QuadBatchGl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawBufferGl)->Unit(benchmark::kMillisecond);
