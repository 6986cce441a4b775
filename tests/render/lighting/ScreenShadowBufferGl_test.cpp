// The screen-space shadow pass on the OpenGL device: a light's shadow term lands in "Shadow Buffer 0",
// lower in the box's shadow than beside it; with the blur material the buffer comes back through the blur
// target softened at the shadow's edge, without it the edge stays sharp.
#include "display/qdGlTestDisplay.h"

#include <cstring>
#include <vector>

#include "display/qdMaterial.h"
#include "display/qdRenderTarget.h"
#include "display/qdShader.h"
#include "render/MaterialBinding.h"
#include "render/RenderCommand.h"
#include "render/RenderLayer.h"
#include "render/RenderTargetObject.h"
#include "render/ShapeProducers.h"
#include "render/lighting/DeferredLightResources.h"
#include "render/lighting/LitWorldMode.h"
#include "render/lighting/ScreenSpaceShadowPass.h"
#include "render/lighting/ScreenSpaceShadowSet.h"
#include "render/lighting/ShadowBuffers.h"

namespace lit = tarsktech::lighting;

namespace
{
constexpr uint16_t kSbSize = 32;

// The light's term in its channel: lit (1) everywhere but the box's shadow, a square over the middle half.
const char* const kSbTerm =
    "void main()\n{\n    vec2 p = gl_FragCoord.xy / 32.0;\n"
    "    bool shadowed = all(greaterThan(p, vec2(0.25))) && all(lessThan(p, vec2(0.75)));\n"
    "    oColour = vec4(shadowed ? 0.0 : 1.0, 0.0, 0.0, 1.0);\n}\n";
// Each blur step averages three texels of its source (stage 2) across and down.
const char* const kSbBlur = "uniform sampler2D s2;\nvoid main()\n{\n    vec2 uv = gl_FragCoord.xy / 32.0;\n"
                            "    vec4 sum = vec4(0.0);\n"
                            "    for (int dx = -1; dx <= 1; ++dx)\n"
                            "        for (int dy = -1; dy <= 1; ++dy)\n"
                            "            sum += texture(s2, uv + vec2(dx, dy) / 32.0);\n"
                            "    oColour = sum / 9.0;\n}\n";

Mesh SbMaterial(ShaderRecord* ps)
{
    Mesh m;
    MaterialSet set;
    set.nameHash = 1;
    Material pass{};
    pass.passCount = 1;
    pass.pixelShader = ps;
    set.materials.push_back(pass);
    m.sets.push_back(set);
    return m;
}

// A shadowed light: its term drawn over the whole buffer through its material, under the shared light
// block that opens the colour writes the pass's layer starts with closed.
struct SbLight : lit::LightRenderObject
{
    void DrawWithShadowBuffer(RenderLayer* layer, uint32_t, const RenderTarget*) override
    {
        layer->AppendCommand(resources->Unmasked(1));
        layer->AppendCommand(call.data());
        layer->AppendCommand(shape->streamRecord[0]);
        layer->AppendDraw(shape->drawRecord);
        layer->AppendConstants(shape->transformRecord);
    }
    std::vector<uint8_t> call;
    FullScreenShapeProducer* shape = nullptr;
    lit::DeferredLightResources* resources = nullptr;
};

class ScreenShadowBufferGl : public GlPixelTest
{
  protected:
    void SetUp() override
    {
        size = kSbSize;
        GlPixelTest::SetUp();
    }
};
} // namespace

TEST_F(ScreenShadowBufferGl, TheTermIsLowerInTheBoxsShadowAndTheBlurSoftensItsEdge)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    ShaderRecord* termShader =
        qdCreatePixelShaderRecord(kSbTerm, uint32_t(std::strlen(kSbTerm)), "sb_term", nullptr, 0);
    ShaderRecord* blurShader =
        qdCreatePixelShaderRecord(kSbBlur, uint32_t(std::strlen(kSbBlur)), "sb_blur", nullptr, 0);
    ASSERT_NE(termShader, nullptr);
    ASSERT_NE(blurShader, nullptr);
    Mesh term = SbMaterial(termShader), blurMaterial = SbMaterial(blurShader);
    const uint8_t* termBinding = MaterialBinding::Acquire(&term, 0, nullptr);
    ASSERT_NE(termBinding, nullptr);
    SbLight light;
    light.call.resize(rcWriteCallRun(nullptr, 0, nullptr, 0));
    rcWriteCallRun(light.call.data(), uint32_t(light.call.size()), termBinding, 1);
    light.shape = FullScreenShapeProducer::Acquire(nullptr);
    light.resources = lit::DeferredLightResources::Acquire(nullptr);
    ASSERT_NE(light.resources, nullptr);
    lit::ShadowPartState part;
    part.shadowKey = 1;
    light.shadowPart = &part;

    for (bool blurred : {true, false})
    {
        SCOPED_TRACE(blurred ? "blur material" : "no blur material");
        lit::LitWorldMode mode;
        lit::ShadowBuffers buffers(1, kSbSize, kSbSize, nullptr);
        ASSERT_NE(buffers.buffers[0].target, nullptr);
        ASSERT_NE(buffers.buffers[0].target->colourTarget, nullptr);
        EXPECT_STREQ(buffers.buffers[0].name, "Shadow Buffer 0");
        lit::ScreenSpaceShadowSet set(1);
        set.batches[0].target = buffers.buffers[0].target->colourTarget;
        lit::LightRenderObject* list[1] = {&light};
        set.Fill(list, 1, 0, false, nullptr);
        {
            lit::ScreenSpaceShadowPass pass(&mode, mode.viewport, &set, &buffers,
                                            blurred ? &blurMaterial : nullptr, 0, 0, 0xFE1, 0xFFFFFF);
            RenderLayer* layer = pass.GetContext(0);
            ASSERT_NE(layer, nullptr);
            ASSERT_EQ(pass.blur != nullptr, blurred);
            layer->Reset(qdGetDevice());
            pass.Execute(nullptr, nullptr);
            layer->Draw();
        }
        // The buffer's red channel, top row first.
        std::vector<int> red;
        uint16_t w = 0, h = 0;
        uint32_t pitch = 0;
        RenderTarget* t = buffers.buffers[0].target->colourTarget;
        const auto* rows =
            static_cast<const uint8_t*>(qdLockRenderTarget(t, &w, &h, &pitch, nullptr, nullptr, 0, 0, 0));
        ASSERT_NE(rows, nullptr);
        ASSERT_EQ(w, kSbSize);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
            {
                uint32_t p = 0;
                std::memcpy(&p, rows + size_t(y) * pitch + size_t(x) * 4u, 4);
                red.push_back(int(p >> 16 & 0xFF));
            }
        qdUnlockRenderTarget(t, 0, 0, 0);
        auto at = [&](int x, int y) { return red[size_t(y) * kSbSize + size_t(x)]; };
        const int inShadow = at(kSbSize / 2, kSbSize / 2), beside = at(3, kSbSize / 2);
        EXPECT_EQ(inShadow, 0);
        EXPECT_EQ(beside, 255);
        // The first texel inside the shadow's left edge: blurred, it takes some of the light beside it.
        const int edge = at(kSbSize / 4, kSbSize / 2);
        if (blurred)
        {
            EXPECT_GT(edge, 0);
            EXPECT_LT(edge, 255);
        }
        else
            EXPECT_EQ(edge, 0);
        mode.viewport.Release();
    }
    FullScreenShapeProducer::Release(light.shape);
    lit::DeferredLightResources::Release();
    MaterialBinding::Release(termBinding);
    qdReleasePixelShader(termShader);
    qdReleasePixelShader(blurShader);
}
