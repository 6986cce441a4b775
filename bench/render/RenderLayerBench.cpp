// 10,000 groups a frame over four alternating materials (shaders, two samplers, four states, a stream, a
// transform, an indexed draw): queued, sorted and drawn through a render layer, against the same states and
// draws made directly through display-layer calls. On the GL device (headless) and on the null device.
#include "display/qdBuffers.h"
#include "display/qdDisplay.h"
#include "display/qdFrame.h"
#include "display/qdRenderState.h"
#include "display/qdShader.h"
#include "display/qdTexture.h"
#include "display/qdTextureStage.h"
#include "display/qdTransform.h"
#include "display/qdVertexFormat.h"
#include "platform/gfx/plGfxDevice.h"
#include "platform/gfx/plGfxNullDevice.h"
#include "render/RenderCommand.h"
#include "render/RenderLayer.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
// Groups queued and drawn each frame. Each group appends six records to the layer (four commands,
// a draw and its constants), and every run reports this many items per iteration. With `i % 200`
// and `i / 200` it also lays the groups out as 200 columns by 50 rows.
constexpr uint32_t kGroups = 10000;
// Group `i` takes material `i % kMaterials`, so on the layer path the four materials alternate
// from one group to the next.
constexpr uint32_t kMaterials = 4;

// Each material is held in two forms: the handles and engine values the direct path passes to the
// display calls, and the encoded records the layer path appends. Every record vector is sized by a
// first writer call with a null buffer and then filled by a second call.
struct BenchMaterial
{
    ShaderRecord* vs = nullptr;
    ShaderRecord* ps = nullptr;
    TextureHandle* textures[2] = {};
    uint8_t address[2] = {};
    uint32_t states[4][2] = {};       // {value, slot}
    uint32_t engineStates[4][2] = {}; // {engine id, value} for the display path
    // Records.
    std::vector<uint8_t> shaders, samplers, renderStates, streams;
};

// There is a single instance, static in `BenchOpen` and shared by all four benchmarks. `worlds`
// holds each group's matrix for the direct path, and `transforms` holds the same matrix transposed
// and encoded for the layer.
struct BenchScene
{
    // This is set only at the end of `BenchOpen`, after every step has succeeded. The benchmarks
    // skip their run while it is false.
    bool open = false;
    // `BenchOpen` compares this with the requested backend to choose between reusing the scene and
    // reopening the display.
    plGfxBackend backend = plGfxBackend::Null;
    VertexBuffer* vb = nullptr;
    IndexBuffer* ib = nullptr;
    VertexFormat* format = nullptr;
    BenchMaterial materials[kMaterials];
    std::vector<Matrix44> worlds;
    std::vector<std::vector<uint8_t>> transforms;
    // Every group uses this one draw record, since all of them draw the same quad.
    uint8_t draw[rc::DI_BYTES] = {};
    // The layer is given this object's address in `BenchOpen`. Both live in the same static scene.
    RenderViewData view;
    std::unique_ptr<RenderLayer> layer;
};

// If the scene is already open on this backend, it is returned as is. Otherwise the old display is
// shut down and everything is rebuilt. On any failure the scene comes back with `open` false, so
// callers must check it. With the registered order, the two GL runs share one scene and the first
// Null run reopens the display.
BenchScene& BenchOpen(plGfxBackend backend)
{
    static BenchScene s;
    if (s.open && s.backend == backend)
        return s;
    if (s.open)
    {
        // The layer is destroyed before `qdShutdownDisplay`, so it is gone before the display it
        // was used with shuts down.
        s.layer.reset();
        qdShutdownDisplay();
        s.open = false;
    }
    // The last argument 0 keeps any `SDL_VIDEODRIVER` already set in the environment. Otherwise
    // SDL's offscreen driver is used, so the GL device needs no visible window.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    qdSetDisplayBackend(backend);
    // Parameters are reset to their defaults before each init, so settings from an earlier open do
    // not carry into this one.
    qdDisplayParams = DisplayParams{};
    qdInitDisplay();
    if (!qdOpenDisplay(256, 256, 32, 24, QD_DISPLAY_WINDOWED | QD_DISPLAY_IMMEDIATE))
        return s;
    s.backend = backend;
    if (backend == plGfxBackend::Null)
        static_cast<plGfxNullDevice*>(qdGetDevice())->recording = false; // no call record to grow
    struct V
    {
        float x, y, z;
        uint32_t colour;
    } quad[4] = {{-10, -10, 0.5f, 0xFF00FF00u},
                 {10, -10, 0.5f, 0xFF00FF00u},
                 {-10, 10, 0.5f, 0xFF00FF00u},
                 {10, 10, 0.5f, 0xFF00FF00u}};
    // Indices (0,1,2) and (2,1,3) make two triangles that share the edge from vertex 1 to vertex 2
    // and cover the 20-by-20 quad centred on the origin.
    uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
    if (qdCreateVertexBuffer("render_bench", &s.vb, 4, 13, QD_VB_SINGLE, nullptr, 0, 0) != 1 ||
        qdCreateIndexBuffer("render_bench", &s.ib, 6, QD_IB_SINGLE, nullptr) != 1)
        return s;
    qdVertexBufferWrite(s.vb, quad, sizeof quad);
    qdIndexBufferWrite(s.ib, idx, sizeof idx);
    s.format = qdGetStockVertexFormat(13, 0);
    qdSetProjectionMode(QD_PROJ_SCREEN_2D, 1);

    TextureHandle* white = qdGetWhiteTexture();
    for (uint32_t m = 0; m < kMaterials; ++m)
    {
        BenchMaterial& mat = s.materials[m];
        mat.vs = qdGetBuiltinVertexShader(m);
        mat.ps = qdGetBuiltinPixelShader(m);
        mat.textures[0] = mat.textures[1] = white;
        mat.address[0] = static_cast<uint8_t>(m & 1 ? 0x15 : 0); // clamp or wrap
        mat.address[1] = static_cast<uint8_t>(m & 2 ? 0x15 : 0);
        // Blend, cull, depth write, depth comparison: engine ids 2, 5, 0, 1 and their device slots.
        const uint32_t blend = m & 1, cull = m & 2 ? 2 : 1, write = m < 2 ? 1 : 0, test = 2 + (m & 1);
        const uint32_t ids[4][2] = {{2, blend}, {5, cull}, {0, write}, {1, test}};
        for (uint32_t i = 0; i < 4; ++i)
        {
            mat.engineStates[i][0] = ids[i][0];
            mat.engineStates[i][1] = ids[i][1];
            // Only the first expanded slot is kept for the layer's record. The direct path instead
            // passes the engine id and value, through `engineStates`, and leaves the expansion to
            // the display.
            MaterialRenderState st = {ids[i][1], 0, ids[i][0]};
            RenderStateSlot pair[4];
            qdExpandRenderState(&st, pair, 4);
            mat.states[i][0] = pair[0].deviceValue;
            mat.states[i][1] = pair[0].slot;
        }
        // Called with a null buffer, the writer returns the byte size of the record. The second
        // call then writes into a buffer of exactly that size.
        mat.shaders.resize(rcWriteSetShaders(nullptr, 0, mat.vs, mat.ps));
        rcWriteSetShaders(mat.shaders.data(), static_cast<uint32_t>(mat.shaders.size()), mat.vs, mat.ps);
        // Sampler block: two textures, two address bytes, sampler states present.
        const uint32_t valuesAt = (8 + 2 + 2 + 2 + 3u) & ~3u;
        mat.samplers.assign(valuesAt + 2 * RC_PTR, 0);
        uint8_t* sb = mat.samplers.data();
        sb[0] = RC_SET_SAMPLERS, sb[rc::SB_TEX] = 2, sb[rc::SB_ADDRESS] = 2, sb[rc::SB_BORDER] = 0x80;
        // The size byte counts 4-byte units. The record's byte size must therefore stay a multiple
        // of 4, and at most 1020 bytes, to fit in it.
        sb[rc::SB_SIZE] = static_cast<uint8_t>(mat.samplers.size() / 4);
        sb[8] = 0, sb[9] = 1, sb[10] = 0, sb[11] = 1, sb[12] = mat.address[0], sb[13] = mat.address[1];
        // The two texture pointers are stored one after the other from `valuesAt`, which is why
        // the vector was sized `valuesAt + 2 * RC_PTR`.
        rcWrite(sb, valuesAt, static_cast<const TextureHandle*>(mat.textures[0]));
        rcWrite(sb, valuesAt + RC_PTR, static_cast<const TextureHandle*>(mat.textures[1]));
        mat.renderStates.resize(rcWriteRenderStates(nullptr, 0, mat.states, 4, false));
        rcWriteRenderStates(mat.renderStates.data(), static_cast<uint32_t>(mat.renderStates.size()),
                            mat.states, 4, false);
        const VertexBuffer* buffers[1] = {s.vb};
        mat.streams.resize(rcWriteVertexStreams(nullptr, 0, 0, s.format, buffers, 1, s.ib));
        rcWriteVertexStreams(mat.streams.data(), static_cast<uint32_t>(mat.streams.size()), 0, s.format,
                             buffers, 1, s.ib);
    }
    s.worlds.resize(kGroups);
    s.transforms.resize(kGroups);
    for (uint32_t i = 0; i < kGroups; ++i)
    {
        Matrix44& w = s.worlds[i];
        w = {};
        w.m[0][0] = w.m[1][1] = w.m[2][2] = w.m[3][3] = 1.0f;
        // x runs from -100 (i%200 = 0) to 99 (i%200 = 199), and y from -25 (row 0) to 24 (row 49).
        // With the quad's ±10 the drawn area spans x -110..109 and y -35..34, inside the ±128 the
        // view maps to the screen.
        w.m[3][0] = static_cast<float>(i % 200) - 100.0f;
        w.m[3][1] = static_cast<float>(i / 200) - 25.0f;
        Matrix44 t;
        // The layer's record takes the matrix transposed, so the translation in row 3 of `w` lands
        // in column 3 of `t`. The direct path passes `w` unchanged.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                t.m[r][c] = w.m[c][r];
        s.transforms[i].resize(rcWriteWorldTransform(nullptr, 0, nullptr, nullptr, nullptr));
        rcWriteWorldTransform(s.transforms[i].data(), static_cast<uint32_t>(s.transforms[i].size()), nullptr,
                              nullptr, &t.m[0][0]);
    }
    rcWriteDrawIndexed(s.draw, sizeof s.draw, static_cast<uint8_t>(plGfxPrimitive::TriangleList), 0, 2, 0, 6);
    // The screen projection of the display path: centre origin, y up, one unit a pixel.
    s.view = {};
    // 1/128 maps the 256-pixel width opened above onto -1..1. For example, x = 128 gives 1.
    s.view.viewProjectionT.m[0][0] = s.view.viewProjectionT.m[1][1] = 1.0f / 128.0f;
    s.view.viewProjectionT.m[2][2] = s.view.viewProjectionT.m[3][3] = 1.0f;
    s.layer = std::make_unique<RenderLayer>();
    s.layer->SetView(&s.view);
    // Sized as six pointer-sized entries and one group header per group, for the six records each
    // group appends, plus 4096 bytes.
    s.layer->wantedEntryCapacity = kGroups * (6 * RC_PTR + sizeof(RenderGroupHeader)) + 4096;
    s.layer->SetSortMode(false, false, false, true);
    s.open = true;
    return s;
}

// This runs inside each timed iteration of both paths, so the time includes finishing the frame's
// draws. `DoNotOptimize` keeps the read from being dropped.
void BenchFinish()
{
    uint32_t pixel = 0;
    qdGetDevice()->ReadBackBuffer(0, 0, 1, 1, &pixel); // waits for the frame's draws (GL)
    benchmark::DoNotOptimize(pixel);
}

// Each iteration begins a frame, resets the layer, appends every group's six records, checks that
// all groups were queued, then draws, ends the scene and waits. The records are appended from the
// scene's vectors, which stay unchanged across frames.
void BenchLayer(benchmark::State& state, plGfxBackend backend)
{
    BenchScene& s = BenchOpen(backend);
    if (!s.open)
    {
        state.SkipWithError("no display device");
        return;
    }
    RenderLayer& layer = *s.layer;
    for (auto _ : state)
    {
        qdBeginFrame();
        // The reset happens at the start of each frame, so the group count checked below counts
        // only this frame's groups.
        layer.Reset(qdGetDevice());
        for (uint32_t i = 0; i < kGroups; ++i)
        {
            const BenchMaterial& m = s.materials[i % kMaterials];
            layer.AppendCommand(m.shaders.data());
            layer.AppendCommand(m.samplers.data());
            layer.AppendCommand(m.renderStates.data());
            layer.AppendCommand(m.streams.data());
            layer.AppendDraw(s.draw);
            layer.AppendConstants(s.transforms[i].data());
        }
        // A frame that queued fewer groups is reported as an error rather than timed as a smaller
        // frame.
        if (layer.GroupCount() != kGroups)
        {
            state.SkipWithError("the layer did not queue every group");
            break;
        }
        layer.Draw();
        qdEndScene();
        BenchFinish();
    }
    // Items are groups, so the rate is groups drawn per second.
    state.SetItemsProcessed(state.iterations() * kGroups);
}

// The same states and draws, in the order the layer draws them (grouped by material).
void BenchDirect(benchmark::State& state, plGfxBackend backend)
{
    BenchScene& s = BenchOpen(backend);
    if (!s.open)
    {
        state.SkipWithError("no display device");
        return;
    }
    for (auto _ : state)
    {
        qdBeginFrame();
        // Material m draws groups m, m+4, m+8 and so on. For m=1 that is 1, 5, 9, ..., 9997: 2,500
        // groups per material and 10,000 in all.
        for (uint32_t m = 0; m < kMaterials; ++m)
            for (uint32_t i = m; i < kGroups; i += kMaterials)
            {
                const BenchMaterial& mat = s.materials[m];
                // Every state is set again for every group, even though this loop keeps one
                // material for 2,500 draws in a row.
                qdSetVertexShader(mat.vs, 0);
                qdSetPixelShader(mat.ps, 0);
                for (uint32_t t = 0; t < 2; ++t)
                {
                    qdSetTexture(t, mat.textures[t]);
                    qdSetSamplerState(t, QD_SAMPLER_ADDRESS, mat.address[t] ? 0x7 : 0, 0);
                }
                for (uint32_t k = 0; k < 4; ++k)
                    qdSetRenderState(mat.engineStates[k][0], mat.engineStates[k][1], 0);
                qdSetVertexFormat(s.format, 0);
                // The stride falls back to 16 when the stock format lookup returned null.
                qdSetStreamSource(0, s.vb, 0, s.format ? s.format->streamStride[0] : 16);
                qdSetIndexBuffer(s.ib);
                // The untransposed matrix, which is the same translation the layer's record
                // carries.
                qdSetWorldMatrix(s.worlds[i]);
                qdDrawIndexedPrimitive(static_cast<uint32_t>(plGfxPrimitive::TriangleList), 0, 4, 0, 2);
            }
        qdEndScene();
        BenchFinish();
    }
    state.SetItemsProcessed(state.iterations() * kGroups);
}

// Each path is registered on each backend. `BenchOpen` keeps a single scene, so the display is
// reopened only when the backend changes.
void BM_LayerGl(benchmark::State& state)
{
    BenchLayer(state, plGfxBackend::OpenGL);
}
void BM_DirectGl(benchmark::State& state)
{
    BenchDirect(state, plGfxBackend::OpenGL);
}
void BM_LayerNull(benchmark::State& state)
{
    BenchLayer(state, plGfxBackend::Null);
}
void BM_DirectNull(benchmark::State& state)
{
    BenchDirect(state, plGfxBackend::Null);
}
} // namespace

BENCHMARK(BM_LayerGl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectGl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayerNull)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectNull)->Unit(benchmark::kMillisecond);
