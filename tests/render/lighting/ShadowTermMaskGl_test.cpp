// The screen-space shadow lights of the light accumulation pass on the OpenGL device: each shadowed light
// draws its term through its channel of the shadow mask, so a light lights the wall only where its channel
// of the mask is lit.
#include "display/qdGlTestDisplay.h"
#include "render/lighting/LightAccumulationScene.h"
#include "render/lighting/ScreenSpaceShadowSet.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

namespace
{
namespace lit = tarsktech::lighting;

constexpr uint16_t kStmSize = 64;
constexpr uint32_t kStmFirst = 0xFF0000C0u;  // the light in channel 0
constexpr uint32_t kStmSecond = 0xFF00A000u; // the light in channel 1

// The light's colour scaled by its channel of the mask at the pixel.
const char* const kStmTermPs = "uniform sampler2D s6;\nvoid main()\n{\n"
                               "    float lit = dot(texture(s6, gl_FragCoord.xy / 64.0), pc[10]);\n"
                               "    oColour = vec4(pc[1].rgb * lit, 1.0);\n}\n";

class ShadowTermMaskGl : public GlPixelTest
{
  protected:
    void SetUp() override
    {
        size = kStmSize;
        GlPixelTest::SetUp();
    }
};
} // namespace

TEST_F(ShadowTermMaskGl, EachLightLightsTheWallWhereItsChannelOfTheMaskIsLit)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    struct Case
    {
        const char* what;
        uint32_t mask;   // its colour
        uint32_t expect; // 0xRRGGBB of the lit wall
    };
    const Case cases[] = {
        {"channel 0 lit", 0xFFFF0000u, kStmFirst & 0xFFFFFFu},
        {"channel 1 lit", 0xFF00FF00u, kStmSecond & 0xFFFFFFu},
        {"both lit", 0xFFFFFF00u, (kStmFirst | kStmSecond) & 0xFFFFFFu},
        {"both shadowed", 0xFF0000FFu, 0u},
    };
    // The masks are filled before the pass's layer first draws: it keeps the device state it set.
    std::vector<RenderTarget*> masks;
    for (const Case& c : cases)
    {
        masks.push_back(qdCreateRenderTarget(kStmSize, kStmSize, 32, 24, 0, 1, nullptr));
        ASSERT_NE(masks.back(), nullptr);
        RenderLayer fill;
        ASSERT_TRUE(fill.SetTargetAndClear(masks.back(), 0x3F, c.mask, 1.0f, 0));
        fill.wantedEntryCapacity = 16;
        fill.Reset(qdGetDevice());
        fill.Draw();
        fill.Release();
    }
    // The pass over the wall; its own light stands behind the wall and draws nothing there. With it the
    // pass is made after the light resources it starts from.
    lasScene::Scene scene;
    ASSERT_TRUE(scene.Open(kStmSize, kStmSize, lasScene::Shading::Flat,
                           {{0.0f, 0.0f, 30.0f, 3.0f, 1.0f, 0xFF000000u}}))
        << scene.error;

    // The light block in registers 0 to 9, the channel row in 10; the handles are found by hash.
    ShaderConstant constants[2] = {};
    constants[0].nameHash = lit::LIGHT_CONSTANT_BLOCK;
    constants[0].elementCount = lit::LIGHT_POINT_ROWS;
    constants[1].nameHash = lit::LIGHT_CONSTANT_CHANNEL;
    constants[1].firstRegister = lit::LIGHT_POINT_ROWS;
    constants[1].elementCount = 1;
    for (ShaderConstant& c : constants)
    {
        std::snprintf(c.name, sizeof c.name, "c%08x", c.nameHash);
        c.flags = QD_SCF_PIXEL;
        c.registersPerElement = 1;
    }
    ShaderRecord* ps =
        qdCreatePixelShaderRecord(kStmTermPs, uint32_t(std::strlen(kStmTermPs)), "stm_term", constants, 2);
    ASSERT_NE(ps, nullptr);
    // A point light's term draws pass 3 of its material.
    Mesh material;
    MaterialSet set;
    set.nameHash = 1;
    Material pass{};
    pass.passCount = 1;
    pass.vertexShader = scene.vs;
    pass.pixelShader = ps;
    set.materials.assign(4, pass);
    material.sets.push_back(set);

    // Two shadowed lights holding the viewer and the whole wall, each with a camera placed.
    const lit::LightData data;
    std::vector<std::unique_ptr<lit::LightShadowPart>> parts;
    std::vector<std::unique_ptr<lit::ShadowedPointLightObject>> lights;
    for (uint32_t colour : {kStmFirst, kStmSecond})
    {
        parts.push_back(std::make_unique<lit::LightShadowPart>(true, nullptr, data));
        parts.back()->count = 1;
        auto light = std::make_unique<lit::ShadowedPointLightObject>(parts.back().get());
        Matrix44 world = qmIdentityMatrix;
        world.m[3][2] = 2.0f;
        light->SyncTransform(world);
        light->radius = light->volumeRadius = light->volumeSize = 40.0f;
        light->inverseRadius = 1.0f / 40.0f;
        light->falloffPower = 1.0f;
        light->intensity = 1.0f;
        light->colour = colour;
        ASSERT_TRUE(lit::LightMaterialBinding::Bind(*light, 0, &material, nullptr));
        lights.push_back(std::move(light));
    }
    lit::LightRenderObject* list[2] = {lights[0].get(), lights[1].get()};
    lit::ScreenSpaceShadowSet shadows(1);
    scene.mode->screenShadows = &shadows;
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        shadows.batches[0].target = masks[i];
        shadows.Fill(list, 2, 0, false, nullptr);
        ASSERT_EQ(shadows.batches[0].channels[1].lights.Count(), 1u);
        scene.BuildPassFrame()->Draw();
        const std::vector<uint32_t> image = lasScene::ReadTarget(scene.accumulation);
        ASSERT_EQ(image.size(), size_t(kStmSize) * kStmSize);
        for (size_t at : {size_t(kStmSize / 2) * kStmSize + kStmSize / 2, size_t(kStmSize + 1)})
            EXPECT_EQ(image[at], c.expect) << std::hex << image[at] << " at pixel " << std::dec << at;
    }

    scene.mode->screenShadows = nullptr;
    for (auto& light : lights)
        lit::LightMaterialBinding::Release(*light);
    scene.Close(); // the vertex shader the material borrowed goes with it
    for (RenderTarget* mask : masks)
        qdDestroyRenderTarget(mask);
    qdReleasePixelShader(ps);
}
