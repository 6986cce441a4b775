// The light accumulation pass on the OpenGL device lights exactly what one additive full-screen draw per
// light does with the same shader: volumes the viewer is outside of (one front-faced draw), a volume that
// holds the viewer (stencil marked), overlapping ones, and volumes in front of or behind the surface.
#include "display/qdGlTestDisplay.h"
#include "display/qdMaterial.h"
#include "display/qdRenderTarget.h"
#include "display/qdShader.h"
#include "kernel/TFArray.h"
#include "kernel/qmMatrix.h"
#include "render/RenderLayer.h"
#include "render/SamplerBlock.h"
#include "render/lighting/DeferredLightResources.h"
#include "render/lighting/LightConstantBlocks.h"
#include "render/lighting/LightMaterialBinding.h"
#include "render/lighting/LightMaterialConstants.h"
#include "render/lighting/LightObjects.h"
#include "render/lighting/LightVolumeDraw.h"
#include "render/lighting/LitPasses.h"
#include "render/lighting/LitWorldMode.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace lit = tarsktech::lighting;

namespace
{
constexpr uint16_t kLagSize = 64;
constexpr float kLagWallDepth = 20.0f, kLagNear = 1.0f, kLagFar = 1000.0f;

const char* const kLagVertexSource =
    "void main() { gl_Position = vec4(dot(vc[0], aPosition), dot(vc[1], aPosition), dot(vc[2], aPosition), "
    "dot(vc[3], aPosition)); }";
// G-buffer: view-space normal (biased) and depth. pc[0] the light's view position and inverse radius,
// pc[1] its colour, pc[2..5] the inverse projection. Nothing past the radius.
const char* const kLagPixelSource = R"(uniform sampler2D s0;
void main()
{
    vec2 uv = gl_FragCoord.xy / vec2(64.0, 64.0);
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

Matrix44 LagPerspective()
{
    const float y = 1.0f / std::tan(1.0471976f * 0.5f), q = kLagFar / (kLagFar - kLagNear);
    Matrix44 p = {};
    p.m[0][0] = y;
    p.m[1][1] = y;
    p.m[2][2] = q;
    p.m[2][3] = 1.0f;
    p.m[3][2] = -q * kLagNear;
    return p;
}

std::vector<uint32_t> LagRead(RenderTarget* t)
{
    std::vector<uint32_t> out;
    uint16_t w = 0, h = 0;
    uint32_t pitch = 0;
    const auto* rows =
        static_cast<const uint8_t*>(qdLockRenderTarget(t, &w, &h, &pitch, nullptr, nullptr, 0, 0, 0));
    if (rows && w == kLagSize && h == kLagSize)
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
            {
                uint32_t p = 0;
                std::memcpy(&p, rows + size_t(y) * pitch + size_t(x) * 4u, 4);
                out.push_back(p & 0xFFFFFFu);
            }
    qdUnlockRenderTarget(t, 0, 0, 0);
    return out;
}

class LightAccumulationGlTest : public GlPixelTest
{
  protected:
    void SetUp() override
    {
        size = kLagSize;
        GlPixelTest::SetUp();
    }
};

TEST_F(LightAccumulationGlTest, VolumesLightWhatFullScreenDrawsLight)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    ShaderConstant block = {};
    std::snprintf(block.name, sizeof block.name, "lightBlock");
    block.nameHash = lit::LIGHT_CONSTANT_BLOCK;
    block.flags = QD_SCF_PIXEL;
    block.elementCount = lit::LIGHT_POINT_ROWS;
    block.registersPerElement = 1;
    ShaderRecord* vs = qdCreateVertexShaderRecord(kLagVertexSource, uint32_t(std::strlen(kLagVertexSource)),
                                                  "lag_light_vs", nullptr, 0);
    ShaderRecord* ps = qdCreatePixelShaderRecord(kLagPixelSource, uint32_t(std::strlen(kLagPixelSource)),
                                                 "lag_light_ps", &block, 1);
    ASSERT_TRUE(vs && ps);
    Mesh material;
    MaterialSet set;
    set.nameHash = 1;
    Material pass{};
    pass.passCount = 1;
    pass.vertexShader = vs;
    pass.pixelShader = ps;
    set.materials.push_back(pass);
    material.sets.push_back(set);

    RenderTarget* gbuffer = qdCreateRenderTarget(kLagSize, kLagSize, 32, 24, 0, 1, nullptr);
    RenderTarget* accumulation = qdCreateRenderTarget(kLagSize, kLagSize, 32, 24, 0, 1, nullptr);
    ASSERT_TRUE(gbuffer && accumulation);
    // A wall facing the camera; the accumulation target keeps its depth for the volumes.
    const float q = kLagFar / (kLagFar - kLagNear), depth = q * (1.0f - kLagNear / kLagWallDepth);
    const uint32_t wall = uint32_t(depth * 255.0f + 0.5f) << 24 | 0x7F7FFFu;
    for (RenderTarget* t : {gbuffer, accumulation})
    {
        RenderLayer fill;
        ASSERT_TRUE(fill.SetTargetAndClear(t, 0x3F, wall, depth, 0));
        fill.wantedEntryCapacity = 16;
        fill.Reset(qdGetDevice());
        fill.Draw();
        fill.Release();
    }
    const TextureHandle* inputs[1] = {gbuffer->colourTextures[0]};
    std::vector<uint8_t> gbufferBlock(BuildSamplerBlock(inputs, nullptr, 0, 1, nullptr, 0, true, 0, 0));
    BuildSamplerBlock(inputs, nullptr, 0, 1, gbufferBlock.data(), uint32_t(gbufferBlock.size()), true, 0, 0);

    struct Placed
    {
        float x, y, z, radius;
        uint32_t colour;
    };
    const Placed placed[] = {
        {0.0f, 0.0f, 19.0f, 3.0f, 0xFF804020u},  // reaches into the wall, viewer outside
        {1.5f, 0.5f, 19.5f, 2.5f, 0xFF204080u},  // overlaps it
        {0.0f, 0.0f, 2.0f, 25.0f, 0xFF101010u},  // holds the viewer
        {0.0f, 0.0f, 30.0f, 3.0f, 0xFFFFFFFFu},  // behind the wall
        {-2.0f, 1.0f, 10.0f, 2.0f, 0xFFFFFFFFu}, // short of the wall
    };
    std::vector<std::unique_ptr<lit::PointLightObject>> lights;
    std::vector<lit::LightRenderObject*> list;
    for (const Placed& p : placed)
    {
        auto light = std::make_unique<lit::PointLightObject>();
        Matrix44 world = qmIdentityMatrix;
        world.m[3][0] = p.x, world.m[3][1] = p.y, world.m[3][2] = p.z;
        light->SyncTransform(world);
        light->radius = light->volumeRadius = light->volumeSize = p.radius;
        light->inverseRadius = 1.0f / p.radius;
        light->falloffPower = 1.0f;
        light->intensity = 1.0f;
        light->colour = p.colour;
        ASSERT_TRUE(lit::LightMaterialBinding::Bind(*light, 0, &material, nullptr));
        list.push_back(light.get());
        lights.push_back(std::move(light));
    }

    TFArray<lit::LightRenderObject*> storage;
    {
        lit::LitWorldMode mode;
        mode.plainLights.Fill(storage, list.data(), uint32_t(list.size()));
        mode.lightInput = gbufferBlock.data();
        mode.viewport.SetMatrices(qmIdentityMatrix, LagPerspective(), qmIdentityMatrix, 1.0471976f, 1.0471976f,
                                  kLagNear, kLagFar, 0.0f, 0);
        auto* lighting = new lit::LightAccumulationPass(&mode, mode.viewport, false, accumulation, true,
                                                        0xFF000000u, 0, 0, 0xFFF, 0xFFFFFF);
        mode.passes.PushBack(lighting);
        RenderLayer* layer = lighting->GetContext(0);
        layer->Reset(qdGetDevice());
        lighting->Execute(nullptr, nullptr);
        layer->Draw();
        const std::vector<uint32_t> volumes = LagRead(accumulation);

        // The same lights, each over the whole screen.
        RenderLayer plain;
        plain.SetView(&mode.viewport.viewData);
        plain.SetTargetAndClear(accumulation, 15, 0xFF000000u, 1.0f, 0);
        lit::ApplyLayerStates(&plain, lighting->states, lighting->stateCount);
        plain.arenaSize = 1 << 16;
        plain.wantedEntryCapacity = 1 << 12;
        plain.Reset(qdGetDevice());
        plain.BindTextureBlock(gbufferBlock.data(), 0);
        const lit::LightCamera camera = lit::LightCameraFromView(plain.View());
        for (auto& light : lights)
        {
            light->UploadConstants(camera);
            const lit::LightDrawShared& shared = *light->shared;
            plain.AppendCommand(shared.resources->Unmasked(light->drawFlags & lit::LIGHT_DRAW_VOLUME_MODE));
            plain.AppendCommand(shared.fullScreenState);
            plain.AppendCommand(light->lightingState);
            lit::LightMaterialConstants::AppendForLight(&plain, *light, camera, 0, lit::LIGHT_POINT_ROWS);
            plain.AppendDraw(shared.fullScreenDraw);
            plain.AppendConstants(shared.fullScreenTransform);
        }
        plain.Draw();
        const std::vector<uint32_t> screens = LagRead(accumulation);
        plain.Release();

        ASSERT_EQ(volumes.size(), size_t(kLagSize) * kLagSize);
        ASSERT_EQ(screens.size(), volumes.size());
        EXPECT_NE(volumes[size_t(kLagSize / 2) * kLagSize + kLagSize / 2], 0u) << "nothing lit";
        uint32_t differing = 0;
        for (size_t i = 0; i < volumes.size(); ++i)
            for (int c = 0; c < 24; c += 8)
                if (std::abs(int(volumes[i] >> c & 0xFF) - int(screens[i] >> c & 0xFF)) > 1)
                {
                    if (++differing <= 4)
                        ADD_FAILURE() << "pixel " << i % kLagSize << ", " << i / kLagSize << ": volumes "
                                      << std::hex << volumes[i] << ", full screen " << screens[i];
                    break;
                }
        EXPECT_EQ(differing, 0u);
        mode.plainLights.Fill(storage, nullptr, 0);
    }
    for (auto& light : lights)
        lit::LightMaterialBinding::Release(*light);
    qdDestroyRenderTarget(gbuffer);
    qdDestroyRenderTarget(accumulation);
    qdReleaseVertexShader(vs);
    qdReleasePixelShader(ps);
}
} // namespace
