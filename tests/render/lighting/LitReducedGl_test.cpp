// The lit mode's reduced-resolution passes on the OpenGL device: the downsize draws its material into the
// half-size target reading the pre-pass depth surface, and the upsize draws its material into the light
// accumulation target (the current one) reading the pre-pass normals, each where the prop stands and around
// it. The materials are the settings' named resources, their inputs on the pass's own sampler record.
#include "LitGlPixelTest.h"

#include <cstring>
#include <vector>

#include "display/qdMaterial.h"
#include "display/qdRenderTarget.h"
#include "display/qdShader.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkResourceTable.h"
#include "render/MaterialBinding.h"
#include "render/RenderCommand.h"
#include "render/RenderTargetObject.h"
#include "render/Renderable.h"
#include "render/ShapeProducers.h"
#include "render/lighting/CullBuckets.h"
#include "render/lighting/LightingRenderTarget.h"
#include "render/lighting/LitPasses.h"
#include "support/LightingSettingsRecord.h"

namespace lit = tarsktech::lighting;

namespace
{
constexpr uint16_t kLrSize = 32;

// The prop: a quad over the middle half at clip depth 0.25, its normal colour in surface 0 and its depth
// in surface 1.
const char* const kLrPropVs = "void main() { gl_Position = vec4(aPosition.xy * 0.5, 0.25, 1.0); }";
const char* const kLrPropPs = "void main() { oColour = vec4(0.8, 0.5, 0.0, 1.0); "
                              "oColour1 = vec4(gl_FragCoord.z, 0.0, 0.0, 1.0); }";
// The full-screen passes' vertices as they come: the shape covers the screen.
const char* const kLrFullVs = "void main() { gl_Position = vec4(aPosition.xy, 0.5, 1.0); }";
// The downsize: the pre-pass depth surface (stage 1) into red. Stage 0 takes the depth texture, which a
// pre-pass on the display's depth buffer does not have.
const char* const kLrDownsizePs =
    "uniform sampler2D s1;\nvoid main()\n{\n"
    "    oColour = vec4(texture(s1, gl_FragCoord.xy / 16.0).r, 0.0, 0.0, 1.0);\n}\n";
// The upsize: the pre-pass normal surface (stage 0) into red and green.
const char* const kLrUpsizePs = "uniform sampler2D s0;\nvoid main()\n{\n"
                                "    oColour = vec4(texture(s0, gl_FragCoord.xy / 32.0).rg, 0.0, 1.0);\n}\n";

struct LrProp : Renderable
{
    LrProp() { sortKey = 0x105; }
    void Draw(const RenderDrawContext& c) override
    {
        c.layer->AppendCommand(call.data());
        c.layer->AppendCommand(shape->streamRecord[0]);
        c.layer->AppendDraw(shape->drawRecord);
        c.layer->AppendConstants(shape->transformRecord);
    }
    std::vector<uint8_t> call;
    FullScreenShapeProducer* shape = nullptr;
};

void LrMaterial(Mesh& m, ShaderRecord* vs, ShaderRecord* ps)
{
    MaterialSet set;
    set.nameHash = 1;
    Material pass{};
    pass.passCount = 1;
    pass.vertexShader = vs;
    pass.pixelShader = ps;
    set.materials.push_back(pass);
    m.sets.push_back(set);
}

void LrExpectNear(uint32_t got, uint32_t want, const char* where)
{
    for (uint32_t shift = 0; shift < 24; shift += 8)
        EXPECT_NEAR(int(got >> shift & 0xFF), int(want >> shift & 0xFF), 3)
            << where << ": " << std::hex << got << " for " << want;
}

class LitReducedGl : public LitGlPixelTest
{
  protected:
    void SetUp() override
    {
        size = kLrSize;
        LitGlPixelTest::SetUp();
    }
};
} // namespace

TEST_F(LitReducedGl, DownsizeAndUpsizeReadThePrePassWhereThePropStandsAndAroundIt)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    ShaderRecord* propVs =
        qdCreateVertexShaderRecord(kLrPropVs, uint32_t(std::strlen(kLrPropVs)), "lr_vs", nullptr, 0);
    ShaderRecord* propPs =
        qdCreatePixelShaderRecord(kLrPropPs, uint32_t(std::strlen(kLrPropPs)), "lr_ps", nullptr, 0);
    ShaderRecord* downPs =
        qdCreatePixelShaderRecord(kLrDownsizePs, uint32_t(std::strlen(kLrDownsizePs)), "lr_down", nullptr, 0);
    ShaderRecord* upPs =
        qdCreatePixelShaderRecord(kLrUpsizePs, uint32_t(std::strlen(kLrUpsizePs)), "lr_up", nullptr, 0);
    ShaderRecord* fullVs =
        qdCreateVertexShaderRecord(kLrFullVs, uint32_t(std::strlen(kLrFullVs)), "lr_full", nullptr, 0);
    ASSERT_TRUE(propVs && propPs && downPs && upPs && fullVs);
    Mesh propMaterial, downsize, upsize;
    LrMaterial(propMaterial, propVs, propPs);
    LrMaterial(downsize, fullVs, downPs);
    LrMaterial(upsize, fullVs, upPs);
    downsize.nameHash = qkNameHash("lr downsize");
    upsize.nameHash = qkNameHash("lr upsize");
    qkAddResourceOfType(&downsize, nullptr, 16, 0, 0, 0xFFFFFFFEu);
    qkAddResourceOfType(&upsize, nullptr, 16, 0, 0, 0xFFFFFFFEu);
    // Registered resources outlive a failed assertion otherwise.
    struct LrRegistered
    {
        Mesh* a;
        Mesh* b;
        ~LrRegistered()
        {
            qkReleaseResource(a);
            qkReleaseResource(b);
        }
    } registered{&downsize, &upsize};
    const uint8_t* binding = MaterialBinding::Acquire(&propMaterial, 0, nullptr);
    ASSERT_NE(binding, nullptr);
    LrProp prop;
    prop.call.resize(rcWriteCallRun(nullptr, 0, nullptr, 0));
    rcWriteCallRun(prop.call.data(), uint32_t(prop.call.size()), binding, 1);
    prop.shape = FullScreenShapeProducer::Acquire(nullptr);

    // Deferred with matrix lights at half size; both pre-pass surfaces cleared (black, white).
    lit::WorldLightingSettings s;
    s.lightingOn = 1, s.deferred[0] = s.deferred[1] = 1, s.matrixLights = 1, s.reducedAllowed = 1,
    s.matrixReduced = 1;
    lighting_record::FillSelectedPasses(s);
    std::vector<uint8_t> data(lit::kLightingSettingsSize, 0);
    data[0] = 1, data[84] = 1, data[85] = 1, data[103] = 1, data[106] = 1, data[107] = 1, data[148] = 1,
    data[153] = 1;
    std::memcpy(&data[12], &s.passMask, 4);
    std::memcpy(&data[168], &downsize.nameHash, 4);
    std::memcpy(&data[192], &upsize.nameHash, 4);
    std::memcpy(&data[lit::kLightingPassTableAt], s.passTable, sizeof s.passTable);
    lit::LightingSettingsStore store;
    lit::WorldLightingSettings read;
    ASSERT_TRUE(lit::ReadWorldLightingSettings(data.data(), uint32_t(data.size()), &store, &read));
    {
        lit::LitWorldMode mode;
        mode.ApplyLightingSettings(read);
        ASSERT_EQ(mode.litFlags & (lit::LIT_REDUCED | lit::LIT_MATRIX_REDUCED),
                  lit::LIT_REDUCED | lit::LIT_MATRIX_REDUCED);
        EXPECT_EQ(mode.reducedWidth, kLrSize / 2);
        mode.OnWorldStarted();
        mode.InitialiseWorldStage(0);
        ASSERT_NE(mode.reducedTarget, nullptr);
        ASSERT_NE(mode.lightAccumulationTarget, nullptr);
        const float box[6] = {0, 0, 10, 0, 0, 10};
        mode.renderLists->depthPlane[2] = 1.0f;
        mode.renderLists->Insert(&prop, 5, 0, box);
        DrawFrame(mode);

        // Half size: the prop covers the middle half, the pre-pass clears (depth 1, surface white) around.
        const std::vector<uint32_t> reduced = ReadSurface(mode.reducedTarget->colourTarget, 0, kLrSize / 2);
        ASSERT_EQ(reduced.size(), size_t(kLrSize / 2) * (kLrSize / 2));
        LrExpectNear(reduced[8 * 16 + 8], 0x400000, "reduced centre"); // the prop's depth, 0.25
        LrExpectNear(reduced[1 * 16 + 1], 0xFF0000, "reduced corner"); // the cleared depth surface
        const std::vector<uint32_t> upsized = ReadSurface(mode.lightAccumulationTarget->colourTarget, 0, kLrSize);
        ASSERT_EQ(upsized.size(), size_t(kLrSize) * kLrSize);
        LrExpectNear(upsized[16 * 32 + 16], 0xCC8000, "upsized centre"); // the prop's normal
        LrExpectNear(upsized[1 * 32 + 1], 0x000000, "upsized corner");   // the cleared normal surface
        mode.ReleasePasses();
    }
    FullScreenShapeProducer::Release(prop.shape);
    MaterialBinding::Release(binding);
    qdReleaseVertexShader(propVs);
    qdReleaseVertexShader(fullVs);
    qdReleasePixelShader(propPs);
    qdReleasePixelShader(downPs);
    qdReleasePixelShader(upPs);
}
