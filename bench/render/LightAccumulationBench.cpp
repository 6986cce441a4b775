// 200 point lights over a 1280x720 G-buffer: the light accumulation pass (stencil-marked sphere volumes)
// against one additive full-screen draw per light with the same lighting material. The time is the GPU's,
// from elapsed-time queries around the layer's draw. Headless GL.
#include "display/qdDisplay.h"
#include "display/qdFrame.h"
#include "display/qdMaterial.h"
#include "display/qdRenderTarget.h"
#include "display/qdShader.h"
#include "kernel/TFArray.h"
#include "kernel/qmMatrix.h"
#include "platform/gfx/plGfxDevice.h"
#include "platform/gfx/plGfxGpuTimer.h"
#include "render/RenderLayer.h"
#include "render/SamplerBlock.h"
#include "render/lighting/DeferredLightResources.h"
#include "render/lighting/LightConstantBlocks.h"
#include "render/lighting/LightVolumeDraw.h"
#include "render/lighting/LightMaterialBinding.h"
#include "render/lighting/LightMaterialConstants.h"
#include "render/lighting/LightObjects.h"
#include "render/lighting/LitPasses.h"
#include "render/lighting/LitWorldMode.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace lit = tarsktech::lighting;

namespace
{
constexpr uint16_t kLabWidth = 1280, kLabHeight = 720;
constexpr uint32_t kLabLights = 200;
constexpr float kLabRadius = 3.0f;
constexpr float kLabWallDepth = 20.0f;
constexpr float kLabNear = 1.0f, kLabFar = 1000.0f;

// Volume and quad both carry their transform in vc[0..3].
const char* const kLabVertexSource =
    "void main() { gl_Position = vec4(dot(vc[0], aPosition), dot(vc[1], aPosition), dot(vc[2], aPosition), "
    "dot(vc[3], aPosition)); }";
// The G-buffer holds the view-space normal (xyz, biased) and the depth; pc[0] is the light's view position
// and inverse radius, pc[1] its colour, pc[2..5] the inverse projection.
const char* const kLabPixelSource = R"(uniform sampler2D s0;
void main()
{
    vec2 uv = gl_FragCoord.xy / vec2(1280.0, 720.0);
    vec4 g = texture(s0, uv);
    vec4 clip = vec4(uv * 2.0 - 1.0, g.w, 1.0);
    vec4 v = vec4(dot(pc[2], clip), dot(pc[3], clip), dot(pc[4], clip), dot(pc[5], clip));
    vec3 p = v.xyz / v.w;
    vec3 l = pc[0].xyz - p;
    float d = length(l) * pc[0].w;
    float a = clamp(1.0 - d * d, 0.0, 1.0);
    vec3 n = normalize(g.xyz * 2.0 - 1.0);
    oColour = vec4(pc[1].rgb * a * max(dot(n, normalize(l)), 0.0), 1.0);
}
)";

struct LabScene
{
    bool open = false;
    std::string error = "no display device";
    ShaderRecord* vs = nullptr;
    ShaderRecord* ps = nullptr;
    Mesh material;
    RenderTarget* gbuffer = nullptr;
    RenderTarget* accumulation = nullptr; // with its own depth and stencil
    std::vector<uint8_t> gbufferBlock;
    std::vector<std::unique_ptr<lit::PointLightObject>> lights;
    TFArray<lit::LightRenderObject*> lightStorage;
    std::unique_ptr<lit::LitWorldMode> mode;
    lit::LightAccumulationPass* pass = nullptr;
    std::unique_ptr<RenderLayer> plain; // the full-screen draws
    std::unique_ptr<plGfxGpuTimer> timer;
};

Matrix44 LabPerspective()
{
    const float fovV = 1.0471976f, aspect = float(kLabWidth) / float(kLabHeight);
    const float y = 1.0f / std::tan(fovV * 0.5f), x = y / aspect, q = kLabFar / (kLabFar - kLabNear);
    Matrix44 p = {};
    p.m[0][0] = x;
    p.m[1][1] = y;
    p.m[2][2] = q;
    p.m[2][3] = 1.0f;
    p.m[3][2] = -q * kLabNear;
    return p;
}

// The G-buffer filled once: a wall facing the camera at kLabWallDepth.
bool LabFillGBuffer(LabScene& s)
{
    const float q = kLabFar / (kLabFar - kLabNear);
    const float depth = q * (1.0f - kLabNear / kLabWallDepth);
    const uint32_t colour = uint32_t(depth * 255.0f + 0.5f) << 24 | 0x7F7FFFu; // normal (0, 0, 1)
    // The accumulation target keeps the wall's depth: the volumes' stencil marking counts against it.
    for (RenderTarget* t : {s.gbuffer, s.accumulation})
    {
        RenderLayer fill;
        if (!fill.SetTargetAndClear(t, 0x3F, colour, depth, 0))
            return false;
        fill.wantedEntryCapacity = 16;
        fill.Reset(qdGetDevice());
        fill.Draw();
        fill.Release();
    }
    return true;
}

void LabPlaceLights(LabScene& s)
{
    // A 20 x 10 grid over the wall, each sphere reaching into it.
    for (uint32_t i = 0; i < kLabLights; ++i)
    {
        auto light = std::make_unique<lit::PointLightObject>();
        Matrix44 world = qmIdentityMatrix;
        world.m[3][0] = -11.0f + 22.0f * float(i % 20) / 19.0f;
        world.m[3][1] = -6.0f + 12.0f * float(i / 20) / 9.0f;
        world.m[3][2] = kLabWallDepth - 1.0f;
        light->SyncTransform(world);
        light->radius = light->volumeRadius = light->volumeSize = kLabRadius;
        light->inverseRadius = 1.0f / kLabRadius;
        light->falloffPower = 1.0f;
        light->intensity = 0.25f;
        light->colour = 0xFF000000u | (i * 40503u & 0xFFFFFFu);
        s.lights.push_back(std::move(light));
    }
}

LabScene& LabOpen()
{
    static LabScene s;
    if (s.mode)
        return s; // opened, or failed once

    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    qdSetDisplayBackend(plGfxBackend::OpenGL);
    qdDisplayParams = DisplayParams{};
    qdInitDisplay();
    s.mode = std::make_unique<lit::LitWorldMode>();
    if (!qdOpenDisplay(kLabWidth, kLabHeight, 32, 24, QD_DISPLAY_WINDOWED))
        return s;
    s.timer = std::make_unique<plGfxGpuTimer>(qdGetDevice());
    if (!s.timer->Available())
        return s.error = "no elapsed-time queries", s;

    ShaderConstant block = {};
    std::snprintf(block.name, sizeof block.name, "lightBlock");
    block.nameHash = lit::LIGHT_CONSTANT_BLOCK;
    block.flags = QD_SCF_PIXEL;
    block.elementCount = lit::LIGHT_POINT_ROWS;
    block.registersPerElement = 1;
    s.vs = qdCreateVertexShaderRecord(kLabVertexSource, uint32_t(std::strlen(kLabVertexSource)),
                                      "lab_light_vs", nullptr, 0);
    s.ps = qdCreatePixelShaderRecord(kLabPixelSource, uint32_t(std::strlen(kLabPixelSource)), "lab_light_ps",
                                     &block, 1);
    if (!s.vs || !s.ps)
        return s.error = "the lighting shaders did not build", s;
    MaterialSet set;
    set.nameHash = 1;
    Material pass{};
    pass.passCount = 1;
    pass.vertexShader = s.vs;
    pass.pixelShader = s.ps;
    set.materials.push_back(pass);
    s.material.sets.push_back(set);

    s.gbuffer = qdCreateRenderTarget(kLabWidth, kLabHeight, 32, 24, 0, 1, nullptr);
    s.accumulation = qdCreateRenderTarget(kLabWidth, kLabHeight, 32, 24, 0, 1, nullptr);
    if (!s.gbuffer || !s.accumulation || !LabFillGBuffer(s))
        return s.error = "no G-buffer or accumulation target", s;
    const TextureHandle* inputs[1] = {s.gbuffer->colourTextures[0]};
    s.gbufferBlock.resize(BuildSamplerBlock(inputs, nullptr, 0, 1, nullptr, 0, true, 0, 0));
    BuildSamplerBlock(inputs, nullptr, 0, 1, s.gbufferBlock.data(), uint32_t(s.gbufferBlock.size()), true, 0,
                      0);

    LabPlaceLights(s);
    for (auto& light : s.lights)
        if (!lit::LightMaterialBinding::Bind(*light, 0, &s.material, nullptr))
            return s.error = "the lights could not take their material", s;
    std::vector<lit::LightRenderObject*> list;
    for (auto& light : s.lights)
        list.push_back(light.get());
    s.mode->plainLights.Fill(s.lightStorage, list.data(), uint32_t(list.size()));
    s.mode->lightInput = s.gbufferBlock.data();

    const float fovV = 1.0471976f, fovH = 2.0f * std::atan(std::tan(fovV * 0.5f) * kLabWidth / kLabHeight);
    s.mode->viewport.SetMatrices(qmIdentityMatrix, LabPerspective(), qmIdentityMatrix, fovH, fovV, kLabNear,
                                 kLabFar, 0.0f, 0);
    s.pass = new lit::LightAccumulationPass(s.mode.get(), s.mode->viewport, false, s.accumulation, true,
                                            0xFF000000u, 0, 0, 0xFFF, 0xFFFFFF);
    s.pass->SetBufferSizes(1 << 22, 1 << 16);
    s.pass->GetContext(0)->SetView(&s.mode->viewport.viewData); // what the viewport's draw sets
    s.mode->passes.PushBack(s.pass);

    s.plain = std::make_unique<RenderLayer>();
    s.plain->SetView(&s.mode->viewport.viewData);
    s.plain->SetTargetAndClear(s.accumulation, 15, 0xFF000000u, 1.0f, 0);     // colour only, as the pass
    lit::ApplyLayerStates(s.plain.get(), s.pass->states, s.pass->stateCount); // the same additive blend
    s.plain->arenaSize = 1 << 22;
    s.plain->wantedEntryCapacity = 1 << 16;
    s.open = true;
    return s;
}

// The full-screen form of one point light: the unmasked additive block, the quad, the material and the
// light's own constants.
void LabAppendFullScreen(RenderLayer* layer, lit::PointLightObject& light)
{
    const lit::LightCamera camera = lit::LightCameraFromView(layer->View());
    light.UploadConstants(camera);
    const lit::LightDrawShared& shared = *light.shared;
    layer->AppendCommand(shared.resources->Unmasked(light.drawFlags & lit::LIGHT_DRAW_VOLUME_MODE));
    layer->AppendCommand(shared.fullScreenState);
    layer->AppendCommand(light.lightingState);
    lit::LightMaterialConstants::AppendForLight(layer, light, camera, 0, lit::LIGHT_POINT_ROWS);
    layer->AppendDraw(shared.fullScreenDraw);
    layer->AppendConstants(shared.fullScreenTransform);
}

// Draws the layer between the timer's ends; the GPU time in seconds, or a negative value on failure.
double LabTimedDraw(LabScene& s, RenderLayer* layer)
{
    if (!s.timer->Begin())
        return -1.0;
    layer->Draw();
    s.timer->End();
    qdEndScene();
    uint64_t ns = 0;
    return s.timer->Result(&ns, true) == 1 ? double(ns) * 1e-9 : -1.0;
}

// The centre of the screen lies inside a light's sphere; a frame that left it black drew nothing.
bool LabLit(LabScene& s)
{
    uint16_t w = 0, h = 0;
    uint32_t pitch = 0;
    const auto* rows = static_cast<const uint8_t*>(
        qdLockRenderTarget(s.accumulation, &w, &h, &pitch, nullptr, nullptr, 0, 0, 0));
    uint32_t pixel = 0;
    if (rows && w == kLabWidth && h == kLabHeight)
        std::memcpy(&pixel, rows + size_t(h / 2) * pitch + size_t(w / 2) * 4u, 4);
    qdUnlockRenderTarget(s.accumulation, 0, 0, 0);
    return (pixel & 0xFFFFFFu) != 0;
}

void BM_LightAccumulationPassGl(benchmark::State& state)
{
    LabScene& s = LabOpen();
    if (!s.open)
        return state.SkipWithError(s.error.c_str());
    RenderLayer* layer = s.pass->GetContext(0);
    auto frame = [&]
    {
        qdBeginFrame();
        layer->Reset(qdGetDevice());
        s.pass->Execute(nullptr, nullptr);
        return LabTimedDraw(s, layer);
    };
    frame(); // the driver builds its programs and state variants untimed
    for (auto _ : state)
    {
        const double seconds = frame();
        if (seconds < 0.0)
            return state.SkipWithError("no GPU time");
        state.SetIterationTime(seconds);
    }
    if (!LabLit(s))
        state.SkipWithError("the pass lit nothing");
    state.SetItemsProcessed(state.iterations() * kLabLights);
}

void BM_LightFullScreenDrawsGl(benchmark::State& state)
{
    LabScene& s = LabOpen();
    if (!s.open)
        return state.SkipWithError(s.error.c_str());
    RenderLayer* layer = s.plain.get();
    auto frame = [&]
    {
        qdBeginFrame();
        layer->Reset(qdGetDevice());
        layer->BindTextureBlock(s.gbufferBlock.data(), 0);
        for (auto& light : s.lights)
            LabAppendFullScreen(layer, *light);
        return LabTimedDraw(s, layer);
    };
    frame();
    for (auto _ : state)
    {
        const double seconds = frame();
        if (seconds < 0.0)
            return state.SkipWithError("no GPU time");
        state.SetIterationTime(seconds);
    }
    if (!LabLit(s))
        state.SkipWithError("the full-screen draws lit nothing");
    state.SetItemsProcessed(state.iterations() * kLabLights);
}
} // namespace

BENCHMARK(BM_LightAccumulationPassGl)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_LightFullScreenDrawsGl)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);
