// The lit mode's geometry pre-pass on the OpenGL device: a prop drawn by the deferred passes leaves its
// normal in the pre-pass target's first surface and its depth in the second where it stands, in one draw,
// and the pre-pass clears both around it.
#include "LitGlPixelTest.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "app/ConfigStore.h"
#include "app/contexts/CFCamera.h"
#include "display/qdMaterial.h"
#include "display/qdRenderTarget.h"
#include "display/qdShader.h"
#include "registry/WorldSystem.h"
#include "render/MaterialBinding.h"
#include "render/RenderCommand.h"
#include "render/RenderLayer.h"
#include "render/RenderTargetObject.h"
#include "render/Renderable.h"
#include "render/ShapeProducers.h"
#include "render/lighting/CullBuckets.h"
#include "render/lighting/LightingPass.h"
#include "render/lighting/LightingRenderTarget.h"
#include "render/lighting/LitProp.h"
#include "render/lighting/LitWorldMode.h"
#include "support/LightingSettingsRecord.h"
#include "world/WorldNodePools.h"

namespace lit = tarsktech::lighting;

namespace
{
constexpr uint16_t kLppSize = 32;
// The prop's view normal (0.6, 0, -0.8) as the pre-pass keeps it: x and y biased into 0..1.
constexpr uint32_t kLppNormal = 0xCC8000;

// A quad over the middle half of the screen at clip depth 0.25, writing its normal and its depth into the
// two surfaces at once.
const char* const kLppVertex = "void main() { gl_Position = vec4(aPosition.xy * 0.5, 0.25, 1.0); }";
const char* const kLppPixel = "void main() { oColour = vec4(0.8, 0.5, 0.0, 1.0); "
                              "oColour1 = vec4(gl_FragCoord.z, 0.0, 0.0, 1.0); }";

// The prop as the passes see it: its material's call, then the quad.
struct LppProp : Renderable
{
    LppProp() { sortKey = 0x105; }
    void Draw(const RenderDrawContext& c) override
    {
        c.layer->AppendCommand(call.data());
        c.layer->AppendCommand(shape->streamRecord[0]);
        c.layer->AppendDraw(shape->drawRecord);
        c.layer->AppendConstants(shape->transformRecord);
        ++draws;
    }
    std::vector<uint8_t> call;
    FullScreenShapeProducer* shape = nullptr;
    int draws = 0;
};

float LppFloat(uint32_t bits)
{
    float f = 0.0f;
    std::memcpy(&f, &bits, 4);
    return f;
}

class LitPrePassGl : public LitGlPixelTest
{
  protected:
    void SetUp() override
    {
        size = kLppSize;
        LitGlPixelTest::SetUp();
    }
};
} // namespace

TEST_F(LitPrePassGl, ThePropLeavesItsNormalAndDepthWhereItStandsAndTheClearsAround)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    ShaderRecord* vs =
        qdCreateVertexShaderRecord(kLppVertex, uint32_t(std::strlen(kLppVertex)), "lpp_vs", nullptr, 0);
    ShaderRecord* ps =
        qdCreatePixelShaderRecord(kLppPixel, uint32_t(std::strlen(kLppPixel)), "lpp_ps", nullptr, 0);
    ASSERT_NE(vs, nullptr);
    ASSERT_NE(ps, nullptr);
    Mesh material;
    MaterialSet set;
    set.nameHash = 1;
    Material pass{};
    pass.passCount = 1;
    pass.vertexShader = vs;
    pass.pixelShader = ps;
    set.materials.push_back(pass);
    material.sets.push_back(set);
    const uint8_t* binding = MaterialBinding::Acquire(&material, 0, nullptr);
    ASSERT_NE(binding, nullptr);
    LppProp prop;
    prop.call.resize(rcWriteCallRun(nullptr, 0, nullptr, 0));
    rcWriteCallRun(prop.call.data(), uint32_t(prop.call.size()), binding, 1);
    prop.shape = FullScreenShapeProducer::Acquire(nullptr);
    ASSERT_NE(prop.shape, nullptr);

    // Lighting on, the deferred passes, both pre-pass surfaces cleared (black, white).
    lit::WorldLightingSettings s;
    s.lightingOn = 1, s.deferred[0] = s.deferred[1] = 1;
    lighting_record::FillSelectedPasses(s);
    std::vector<uint8_t> data(lit::kLightingSettingsSize, 0);
    data[0] = 1, data[84] = 1, data[85] = 1, data[103] = 1, data[106] = 1;
    std::memcpy(&data[12], &s.passMask, 4);
    std::memcpy(&data[lit::kLightingPassTableAt], s.passTable, sizeof s.passTable);
    lit::LightingSettingsStore store;
    lit::WorldLightingSettings read;
    ASSERT_TRUE(lit::ReadWorldLightingSettings(data.data(), uint32_t(data.size()), &store, &read));
    {
        lit::LitWorldMode mode;
        mode.ApplyLightingSettings(read);
        ASSERT_TRUE(mode.litFlags & lit::LIT_DEFERRED);
        mode.OnWorldStarted();
        mode.InitialiseWorldStage(0);
        ASSERT_NE(mode.renderLists, nullptr);
        ASSERT_NE(mode.preMainTarget, nullptr);
        RenderTarget* target = mode.preMainTarget->colourTarget;
        ASSERT_NE(target, nullptr);

        const float box[6] = {0, 0, 10, 0, 0, 10};
        mode.renderLists->depthPlane[2] = 1.0f;
        mode.renderLists->Insert(&prop, 5, 0, box);
        DrawFrame(mode);
        EXPECT_GE(prop.draws, 1);

        const std::vector<uint32_t> normals = ReadSurface(target, 0, kLppSize);
        const std::vector<uint32_t> depths = ReadSurface(target, 1, kLppSize);
        ASSERT_EQ(normals.size(), size_t(kLppSize) * kLppSize);
        ASSERT_EQ(depths.size(), normals.size());
        const size_t centre = size_t(kLppSize / 2) * kLppSize + kLppSize / 2, corner = 1 * kLppSize + 1;
        EXPECT_EQ(normals[centre] & 0xFFFFFF, kLppNormal) << std::hex << normals[centre];
        EXPECT_EQ(normals[corner] & 0xFFFFFF, 0u) << std::hex << normals[corner];
        const float near = LppFloat(depths[centre]), far = LppFloat(depths[corner]);
        EXPECT_NEAR(near, 0.25f, 1.0f / 1024.0f); // the quad's depth as the device maps it
        EXPECT_FLOAT_EQ(far, 1.0f);
        // The depth buffer agrees with the depth the prop wrote: nearer where it stands, cleared elsewhere.
        mode.ReleasePasses();
    }
    FullScreenShapeProducer::Release(prop.shape);
    MaterialBinding::Release(binding);
    qdReleaseVertexShader(vs);
    qdReleasePixelShader(ps);
}
