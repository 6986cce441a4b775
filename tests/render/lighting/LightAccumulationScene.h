// A wall of G-buffer facing the camera and point lights placed before it, drawn through the light
// accumulation pass and, for comparison, as one additive full-screen draw per light with the same
// material. Shared by the accumulation GL test and the light benchmark; needs an open GL display.
#pragma once

#include "display/qdDisplay.h"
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
#include <string>
#include <vector>

namespace lasScene
{
namespace lit = tarsktech::lighting;

constexpr float kWallDepth = 20.0f, kNear = 1.0f, kFar = 1000.0f;
constexpr float kFovV = 1.0471976f;
constexpr uint32_t kStaleColour = 0xFF183048u; // left in the accumulation target before the pass

// How the lights' pixel shader shades a wall pixel.
enum class Shading
{
    Falloff, // the light's colour by its falloff and the wall's normal; nothing past the radius
    Flat,    // the light's colour wherever its volume draws: shows which pixels the volumes reach
};

struct PlacedLight
{
    float x, y, z, radius, intensity;
    uint32_t colour;
};

// Volume and quad both carry their transform in vc[0..3].
inline const char* VertexSource()
{
    return "void main() { gl_Position = vec4(dot(vc[0], aPosition), dot(vc[1], aPosition), "
           "dot(vc[2], aPosition), dot(vc[3], aPosition)); }";
}

// The G-buffer holds the view-space normal's x and y (biased; the normal faces the viewer) and the depth in
// blue; pc[0] is the light's view position and inverse radius, pc[1] its colour, pc[2..5] the inverse
// projection.
inline std::string PixelSource(Shading shading, uint16_t width, uint16_t height)
{
    if (shading == Shading::Flat)
        return "void main() { oColour = vec4(pc[1].rgb, 1.0); }";
    char size[64];
    std::snprintf(size, sizeof size, "vec2(%u.0, %u.0)", unsigned(width), unsigned(height));
    return std::string("uniform sampler2D s0;\nvoid main()\n{\n    vec2 uv = gl_FragCoord.xy / ") + size +
           R"(;
    vec4 g = texture(s0, uv);
    vec4 clip = vec4(uv * 2.0 - 1.0, g.z, 1.0);
    vec4 v = vec4(dot(pc[2], clip), dot(pc[3], clip), dot(pc[4], clip), dot(pc[5], clip));
    vec3 p = v.xyz / v.w;
    vec3 l = pc[0].xyz - p;
    float d = length(l) * pc[0].w;
    float a = clamp(1.0 - d * d, 0.0, 1.0);
    vec2 nxy = g.xy * 2.0 - 1.0;
    vec3 n = vec3(nxy, -sqrt(max(1.0 - dot(nxy, nxy), 0.0)));
    oColour = vec4(pc[1].rgb * a * max(dot(n, normalize(l)), 0.0), 1.0);
}
)";
}

inline Matrix44 Perspective(uint16_t width, uint16_t height)
{
    const float y = 1.0f / std::tan(kFovV * 0.5f), x = y * float(height) / float(width);
    const float q = kFar / (kFar - kNear);
    Matrix44 p = {};
    p.m[0][0] = x;
    p.m[1][1] = y;
    p.m[2][2] = q;
    p.m[2][3] = 1.0f;
    p.m[3][2] = -q * kNear;
    return p;
}

// 0xRRGGBB of every pixel of the target's colour surface, top row first; empty when it cannot be read.
inline std::vector<uint32_t> ReadTarget(RenderTarget* t)
{
    std::vector<uint32_t> out;
    uint16_t w = 0, h = 0;
    uint32_t pitch = 0;
    const auto* rows =
        static_cast<const uint8_t*>(qdLockRenderTarget(t, &w, &h, &pitch, nullptr, nullptr, 0, 0, 0));
    if (rows && w == t->width && h == t->height)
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

class Scene
{
  public:
    Scene() = default;
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;
    ~Scene() { Close(); }

    // Shaders, material, the G-buffer and accumulation targets (the wall in both: the accumulation target
    // keeps the wall's depth for the volumes), the lights bound to the material and the pass over them.
    // False with `error` saying what could not be made.
    bool Open(uint16_t w, uint16_t h, Shading shading, const std::vector<PlacedLight>& placed)
    {
        width = w, height = h;
        ShaderConstant block = {};
        std::snprintf(block.name, sizeof block.name, "lightBlock");
        block.nameHash = lit::LIGHT_CONSTANT_BLOCK;
        block.flags = QD_SCF_PIXEL;
        block.elementCount = lit::LIGHT_POINT_ROWS;
        block.registersPerElement = 1;
        const std::string pixel = PixelSource(shading, w, h);
        vs = qdCreateVertexShaderRecord(VertexSource(), uint32_t(std::strlen(VertexSource())), "las_light_vs",
                                        nullptr, 0);
        ps = qdCreatePixelShaderRecord(pixel.c_str(), uint32_t(pixel.size()), "las_light_ps", &block, 1);
        if (!vs || !ps)
            return Fail("the lighting shaders did not build");
        MaterialSet set;
        set.nameHash = 1;
        Material lightPass{};
        lightPass.passCount = 1;
        lightPass.vertexShader = vs;
        lightPass.pixelShader = ps;
        set.materials.push_back(lightPass);
        material.sets.push_back(set);

        gbuffer = qdCreateRenderTarget(w, h, 32, 24, 0, 1, nullptr);
        accumulation = qdCreateRenderTarget(w, h, 32, 24, 0, 1, nullptr);
        if (!gbuffer || !accumulation || !FillWall())
            return Fail("no G-buffer or accumulation target");
        const TextureHandle* inputs[1] = {gbuffer->colourTextures[0]};
        gbufferBlock.resize(BuildSamplerBlock(inputs, nullptr, 0, 1, nullptr, 0, true, 0, 0));
        BuildSamplerBlock(inputs, nullptr, 0, 1, gbufferBlock.data(), uint32_t(gbufferBlock.size()), true, 0,
                          0);

        std::vector<lit::LightRenderObject*> list;
        for (const PlacedLight& p : placed)
        {
            auto light = std::make_unique<lit::PointLightObject>();
            Matrix44 world = qmIdentityMatrix;
            world.m[3][0] = p.x, world.m[3][1] = p.y, world.m[3][2] = p.z;
            light->SyncTransform(world);
            light->radius = light->volumeRadius = light->volumeSize = p.radius;
            light->inverseRadius = 1.0f / p.radius;
            light->falloffPower = 1.0f;
            light->intensity = p.intensity;
            light->colour = p.colour;
            if (!lit::LightMaterialBinding::Bind(*light, 0, &material, nullptr))
                return Fail("the lights could not take their material");
            list.push_back(light.get());
            lights.push_back(std::move(light));
        }

        mode = std::make_unique<lit::LitWorldMode>();
        mode->plainLights.Fill(lightStorage, list.data(), uint32_t(list.size()));
        mode->lightInput = gbufferBlock.data();
        const float fovH = 2.0f * std::atan(std::tan(kFovV * 0.5f) * float(w) / float(h));
        mode->viewport.SetMatrices(qmIdentityMatrix, Perspective(w, h), qmIdentityMatrix, fovH, kFovV, kNear,
                                   kFar, 0.0f, 0);
        pass = new lit::LightAccumulationPass(mode.get(), mode->viewport, false, accumulation, true,
                                              0xFF000000u, 0, 0, 0xFFF, 0xFFFFFF);
        pass->SetBufferSizes(1 << 22, 1 << 16);
        pass->GetContext(0)->SetView(&mode->viewport.viewData); // what the viewport's draw sets
        mode->passes.PushBack(pass);

        plain = std::make_unique<RenderLayer>();
        plain->SetView(&mode->viewport.viewData);
        lit::ApplyLayerStates(plain.get(), pass->states, pass->stateCount); // the same additive blend
        const uint32_t black = 0xFF000000u;
        plain->SetTargetAndClearMulti(accumulation, 15, &black, 1, 1.0f, 0); // colour only, as the pass
        plain->arenaSize = 1 << 22;
        plain->wantedEntryCapacity = 1 << 16;
        return true;
    }

    // The pass's frame, up to the layer's draw.
    RenderLayer* BuildPassFrame()
    {
        RenderLayer* layer = pass->GetContext(0);
        layer->Reset(qdGetDevice());
        pass->Execute(nullptr, nullptr);
        return layer;
    }

    // The full-screen frame, up to the layer's draw: per light the unmasked additive block, the quad, the
    // material and the light's own constants.
    RenderLayer* BuildFullScreenFrame()
    {
        RenderLayer* layer = plain.get();
        layer->Reset(qdGetDevice());
        layer->BindTextureBlock(gbufferBlock.data(), 0);
        const lit::LightCamera camera = lit::LightCameraFromView(layer->View());
        for (auto& light : lights)
        {
            light->UploadConstants(camera);
            const lit::LightDrawShared& shared = *light->shared;
            layer->AppendCommand(shared.resources->Unmasked(light->drawFlags & lit::LIGHT_DRAW_VOLUME_MODE));
            layer->AppendCommand(shared.fullScreenState);
            layer->AppendCommand(light->lightingState);
            lit::LightMaterialConstants::AppendForLight(layer, *light, camera, 0, lit::LIGHT_POINT_ROWS);
            layer->AppendDraw(shared.fullScreenDraw);
            layer->AppendConstants(shared.fullScreenTransform);
        }
        return layer;
    }

    void Close()
    {
        if (mode)
            mode->plainLights.Fill(lightStorage, nullptr, 0);
        if (plain)
            plain->Release();
        plain.reset();
        mode.reset(); // takes the pass with it
        pass = nullptr;
        for (auto& light : lights)
            lit::LightMaterialBinding::Release(*light);
        lights.clear();
        for (RenderTarget** t : {&gbuffer, &accumulation})
            if (*t)
                qdDestroyRenderTarget(*t), *t = nullptr;
        if (vs)
            qdReleaseVertexShader(vs), vs = nullptr;
        if (ps)
            qdReleasePixelShader(ps), ps = nullptr;
        material.sets.clear();
    }

    uint16_t width = 0, height = 0;
    std::string error;
    ShaderRecord* vs = nullptr;
    ShaderRecord* ps = nullptr;
    Mesh material;
    RenderTarget* gbuffer = nullptr;
    RenderTarget* accumulation = nullptr;
    std::vector<uint8_t> gbufferBlock;
    std::vector<std::unique_ptr<lit::PointLightObject>> lights;
    TFArray<lit::LightRenderObject*> lightStorage;
    std::unique_ptr<lit::LitWorldMode> mode;
    lit::LightAccumulationPass* pass = nullptr; // owned by the mode
    std::unique_ptr<RenderLayer> plain;         // the full-screen draws

  private:
    bool Fail(const char* why)
    {
        error = why;
        return false;
    }

    // A wall facing the camera at kWallDepth: in the G-buffer its normal (0, 0, -1) and its depth, in the
    // accumulation target its depth under a stale colour that the pass's clear must remove.
    bool FillWall()
    {
        const float q = kFar / (kFar - kNear), depth = q * (1.0f - kNear / kWallDepth);
        const uint32_t colour = 0xFF808000u | uint32_t(depth * 255.0f + 0.5f);
        for (RenderTarget* t : {gbuffer, accumulation})
        {
            RenderLayer fill;
            if (!fill.SetTargetAndClear(t, 0x3F, t == gbuffer ? colour : kStaleColour, depth, 0))
                return false;
            fill.wantedEntryCapacity = 16;
            fill.Reset(qdGetDevice());
            fill.Draw();
            fill.Release();
        }
        return true;
    }
};
} // namespace lasScene
