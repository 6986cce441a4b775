// The screen-space shadow pass on the null device: each batch's buffer selected and cleared, its channels'
// shadow terms drawn into it, then the two blur steps through the blur target and back; nothing without
// lights in the first channel; no blur without a material.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "display/qdMaterial.h"
#include "display/qdShader.h"
#include "display/qdTestDisplay.h"
#include "kernel/qkNameHash.h"
#include "render/LayerFilter.h"
#include "render/MaterialBinding.h"
#include "render/RenderCommand.h"
#include "render/RenderLayer.h"
#include "render/RenderTargetObject.h"
#include "render/SamplerBlock.h"
#include "render/ShapeProducers.h"
#include "render/lighting/LightingSettings.h"
#include "render/lighting/LitWorldMode.h"
#include "render/lighting/ScreenSpaceShadowPass.h"
#include "render/lighting/ScreenSpaceShadowSet.h"
#include "render/lighting/ShadowBuffers.h"

namespace lit = tarsktech::lighting;

namespace
{
// Notes each shadow-term draw and queues a marker draw of its own.
struct SspLight : lit::LightRenderObject
{
    // Records each call's channel and mask target and queues the light's own marker as a draw, so
    // the order of light draws shows in the layer by the marker's address.
    void DrawWithShadowBuffer(RenderLayer* layer, uint32_t channel, const RenderTarget* mask) override
    {
        draws.push_back({channel, mask});
        layer->AppendDraw(marker);
    }
    struct Seen
    {
        uint32_t channel;
        const RenderTarget* mask;
    };
    std::vector<Seen> draws;
    // Only the opcode byte is set; each light's array has its own address, and Name matches that
    // address before it reads any opcode.
    uint8_t marker[12] = {RC_DRAW_PRIMITIVES};
};

class ScreenSpaceShadowPassTest : public NullDisplayTest
{
  protected:
    // Builds a one-set, one-pass material around a do-nothing pixel shader; the blurred run hands
    // it to the pass as its blur material.
    void SetUp() override
    {
        NullDisplayTest::SetUp();
        const char* source = "void main() {}";
        shader = qdCreatePixelShaderRecord(source, uint32_t(std::strlen(source)), "ssblur", nullptr, 0);
        ASSERT_NE(shader, nullptr);
        MaterialSet set;
        set.nameHash = 1;
        Material pass{};
        pass.passCount = 1;
        pass.pixelShader = shader;
        set.materials.push_back(pass);
        material.sets.push_back(set);
    }
    void TearDown() override
    {
        qdReleasePixelShader(shader);
        NullDisplayTest::TearDown();
    }

    // Every queued record of the pass's layer in order, named.
    std::vector<std::string> Names(const lit::ScreenSpaceShadowPass& pass, const lit::ShadowBuffers& buffers,
                                   const std::vector<SspLight>& lights)
    {
        // GetContext is not const, hence the cast; each group's count includes its constants, so
        // the blur's transform records appear after their draws.
        const RenderLayer* layer = const_cast<lit::ScreenSpaceShadowPass&>(pass).GetContext(0);
        std::vector<std::string> out;
        for (uint32_t i = 0; i < layer->GroupCount(); ++i)
        {
            const RenderGroupHeader* g = layer->Group(i);
            const uint32_t n = g->commandCount + g->drawCount + g->constantCount;
            for (uint32_t k = 0; k < n; ++k)
                out.push_back(Name(pass, buffers, lights, g->listA[k]));
        }
        return out;
    }

    // Turns one queued record into a label, first by pointer (light markers, the buffers' clear,
    // the blur's state, material, stream, draw and transform records), then by opcode; an opcode
    // nothing matches prints as op and its number.
    static std::string Name(const lit::ScreenSpaceShadowPass& pass, const lit::ShadowBuffers& buffers,
                            const std::vector<SspLight>& lights, const uint8_t* r)
    {
        for (size_t i = 0; i < lights.size(); ++i)
            if (r == lights[i].marker)
                return "light " + std::to_string(i);
        if (r == buffers.blurClear)
            return "clear";
        const BlurFilter* blur = pass.blur;
        if (blur && r == blur->stateCommand)
            return "states";
        // Only the first step's command is checked, so the expected list names the same material
        // record in both blur steps.
        if (blur && r == pass.blurSteps[0].command)
            return "material";
        if (blur && r == blur->shape->streamRecord[1])
            return "stream";
        if (blur && r == blur->shape->drawRecord)
            return "draw";
        if (blur && r == blur->shape->transformRecord)
            return "transform";
        auto targetName = [&](const RenderTargetObject* t) -> std::string
        {
            if (t == buffers.blur)
                return "blur";
            for (uint32_t i = 0; i < buffers.count; ++i)
                if (t == buffers.buffers[i].target)
                    return "buffer " + std::to_string(i);
            return "?";
        };
        // Tries each shadow buffer's target, then the blur target, and returns the first non-empty
        // label; if none match, the result is an empty string.
        auto each = [&](auto fn) -> std::string
        {
            for (uint32_t i = 0; i < buffers.count; ++i)
                if (std::string s = fn(buffers.buffers[i].target); !s.empty())
                    return s;
            return fn(buffers.blur);
        };
        switch (r[0])
        {
        case RC_RESOLVE_TARGET:
            return "resolve " + std::to_string(r[rc::RT_MODE]);
        case RC_SELECT_TARGET:
            return each(
                [&](const RenderTargetObject* t)
                {
                    // A select record matches the target whose targetSet pointer it carries.
                    return rcPointer(r, rc::SEL_SET) == reinterpret_cast<const uint8_t*>(t->targetSet)
                               ? "select " + targetName(t)
                               : std::string();
                });
        case RC_SET_SAMPLERS:
            return each(
                [&](const RenderTargetObject* t)
                {
                    // A sampler record is matched by rebuilding, with the blur's sampler settings,
                    // the block that reads the target's colour texture from the third slot and
                    // comparing the bytes; a zero size never matches.
                    const TextureHandle* textures[3] = {nullptr, nullptr, t->GetColourTexture(0)};
                    const SamplerSettings s[3] = {blur->samplerSettings, blur->samplerSettings,
                                                  blur->samplerSettings};
                    uint8_t want[64] = {};
                    const uint32_t size = BuildSamplerBlock(textures, s, 2, 1, want, sizeof want, true, 0, 0);
                    return size && std::memcmp(want, r, size) == 0 ? "reads " + targetName(t) : std::string();
                });
        default:
            return "op " + std::to_string(r[0]);
        }
    }

    ShaderRecord* shader = nullptr;
    Mesh material;
};
} // namespace

TEST_F(ScreenSpaceShadowPassTest, EachBatchIsClearedTakesItsChannelTermsAndIsBlurredBackIntoItsBuffer)
{
    // The binding and shape counts taken before both runs must come back unchanged, so each pass
    // and its blur must release what they acquire.
    const uint32_t bindings = MaterialBinding::LiveCount();
    const int32_t quads = FullScreenShapeProducer::RefCount();
    for (bool blurred : {true, false})
    {
        SCOPED_TRACE(blurred ? "blur material" : "no blur material");
        lit::LitWorldMode mode;
        // Two 64 by 32 buffers, one per batch, each batch drawing into its buffer's colour target.
        lit::ShadowBuffers buffers(2, 64, 32, nullptr);
        lit::ScreenSpaceShadowSet set(2);
        for (uint32_t i = 0; i < 2; ++i)
            set.batches[i].target = buffers.buffers[i].target->colourTarget;
        // Five keys: batch 0 takes four, batch 1 the fifth.
        std::vector<SspLight> lights(5);
        std::vector<lit::ShadowPartState> parts(5);
        std::vector<lit::LightRenderObject*> list;
        for (size_t i = 0; i < lights.size(); ++i)
        {
            parts[i].shadowKey = int32_t(i + 1);
            lights[i].shadowPart = &parts[i];
            list.push_back(&lights[i]);
        }
        set.Fill(list.data(), uint32_t(list.size()), 0, false, nullptr);
        lit::ScreenSpaceShadowPass pass(&mode, mode.viewport, &set, &buffers, blurred ? &material : nullptr, 0,
                                        0, 0xFE1, 0xFFFFFF);
        RenderLayer* layer = pass.GetContext(0);
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer->nameHash, qkNameHash("Screen Space Shadow Mapping"));
        EXPECT_EQ(pass.passIndex, lit::PASS_SCREEN_SHADOWS);
        EXPECT_EQ(layer->target, buffers.buffers[0].target->colourTarget);
        ASSERT_EQ(pass.blur != nullptr, blurred);
        if (blurred)
            EXPECT_EQ(pass.blur->steps.Count(), 2u);

        // The layer is emptied before each Execute so Names sees only that run's records.
        layer->Reset(device);
        pass.Execute(nullptr, nullptr);
        // Per batch: select and clear its buffer, then its lights' markers in key order; with a
        // blur, draw the buffer into the blur target, resolve with mode 1, and draw it back into
        // the buffer, resolving again.
        std::vector<std::string> want = {"select buffer 0", "clear", "light 0", "light 1", "light 2", "light 3"};
        const std::vector<std::string> blurOf0 = {
            "select blur", "states", "material", "reads buffer 0", "stream", "draw", "transform",
            "resolve 1", "select buffer 0", "states", "material", "reads blur", "stream", "draw", "transform",
            "resolve 1"};
        if (blurred)
            want.insert(want.end(), blurOf0.begin(), blurOf0.end());
        for (const char* s : {"select buffer 1", "clear", "light 4"})
            want.push_back(s);
        // The second batch's blur is the first's, with buffer 1 in place of buffer 0 for both its
        // read and its select.
        if (blurred)
            for (std::string s : blurOf0)
                want.push_back(s == "reads buffer 0" ? "reads buffer 1" : s == "select buffer 0" ? "select buffer 1" : s);
        EXPECT_EQ(Names(pass, buffers, lights), want);
        for (size_t i = 0; i < lights.size(); ++i)
        {
            ASSERT_EQ(lights[i].draws.size(), 1u) << i;
            // Lights 0 to 3 fill channels 0 to 3 of batch 0; light 4 wraps to channel 0 of batch
            // 1, and each draw's mask is its batch's target.
            EXPECT_EQ(lights[i].draws[0].channel, i % 4) << i;
            EXPECT_EQ(lights[i].draws[0].mask, set.batches[i / 4].target) << i;
        }

        // Without lights in the first channel nothing is queued.
        set.Fill(nullptr, 0, 0, false, nullptr);
        layer->Reset(device);
        pass.Execute(nullptr, nullptr);
        EXPECT_TRUE(Names(pass, buffers, lights).empty());
        mode.viewport.Release();
    }
    EXPECT_EQ(MaterialBinding::LiveCount(), bindings);
    EXPECT_EQ(FullScreenShapeProducer::RefCount(), quads);
}
