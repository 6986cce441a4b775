// The lit mode's post-processing chain on the OpenGL device: with post-processing on, the main pass draws
// into the pipeline's first render-target entry and the chain's tone-map pass puts that image through its
// material onto the display; with it off the display shows the main pass's own colour.
#include "LitGlPixelTest.h"

#include <cstring>

#include "app/ConfigStore.h"
#include "app/contexts/CFCamera.h"
#include "display/qdMaterial.h"
#include "display/qdPostProcess.h"
#include "display/qdRenderTarget.h"
#include "display/qdShader.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkResourceTable.h"
#include "registry/WorldSystem.h"
#include "render/RenderLayer.h"
#include "render/lighting/LightingPass.h"
#include "render/lighting/LitProp.h"
#include "render/lighting/LitWorldMode.h"
#include "support/LightingSettingsRecord.h"
#include "world/WorldNodePools.h"

namespace lit = tarsktech::lighting;

namespace
{
// Side of both the display and the entry target. The tone-map shader divides gl_FragCoord by 32.0,
// so that constant must change along with this one.
constexpr uint16_t kLcSize = 32;
// The main pass's clear and what the tone map makes of it (a quarter of each channel's distance to white
// added: 0x40 -> 0x70, 0x80 -> 0xA0, 0xC0 -> 0xD0).
constexpr uint32_t kLcClear = 0x4080C0;
constexpr uint32_t kLcMapped = 0x70A0D0;

// Samples the entry at this fragment's position, moves each channel a quarter of the way to white
// and forces alpha to 1. For example, 0x80 is about 0.502, and 0.502 + 0.498 * 0.25 is about
// 0.627, which is 0xA0.
const char* const kLcToneMap = "uniform sampler2D s0;\nvoid main()\n{\n"
                               "    vec4 c = texture(s0, gl_FragCoord.xy / vec2(32.0, 32.0));\n"
                               "    oColour = vec4(c.rgb + (1.0 - c.rgb) * 0.25, 1.0);\n}\n";

class LitChainGl : public LitGlPixelTest
{
  protected:
    void SetUp() override
    {
        // Must be set before the base SetUp, which passes it to the lit mode's display-size
        // override.
        size = kLcSize;
        LitGlPixelTest::SetUp();
        // A skipped or failed base leaves nothing to build; TearDown still runs, seeing null
        // members and added false.
        if (IsSkipped() || HasFatalFailure())
            return;
        ps = qdCreatePixelShaderRecord(kLcToneMap, uint32_t(std::strlen(kLcToneMap)), "lc_tonemap", nullptr,
                                       0);
        ASSERT_NE(ps, nullptr);
        // One set holding one single-pass material whose pixel shader is the tone map; the chain's
        // pass reaches it through material.
        MaterialSet set;
        set.nameHash = 1;
        Material pass{};
        pass.passCount = 1;
        pass.pixelShader = ps;
        set.materials.push_back(pass);
        material.sets.push_back(set);
        entry = qdCreateRenderTarget(size, size, 32, 0, 0, 1, nullptr);
        ASSERT_NE(entry, nullptr);
        // One tone-map pass: the first entry's surface 0 onto the display.
        PostProcInput input = {};
        input.target = entry;
        input.selector = 0;
        pipe.passes.resize(1);
        pipe.passes[0].inputs = {input};
        pipe.passes[0].material = &material;
        pipe.passes[0].stepAction = qkNameHash("faHDRLightingTonemap");
        // ownChain.entries points into the entries vector, so entries must not grow after this or
        // the pointer may dangle; the count of 1 matches the one entry.
        pipe.entries.push_back({0, 0, {entry, nullptr, nullptr, nullptr}});
        pipe.ownChain.entries = pipe.entries.data();
        pipe.ownChain.count = 1;
        pipe.chain = &pipe.ownChain;
        pipe.nameHash = qkNameHash("lc chain");
        // Registers the pipe as a post-process resource under nameHash, the hash the test's
        // settings name as the chain. added ensures TearDown releases only what was registered.
        qkAddResourceOfType(&pipe, nullptr, QD_RES_POSTPROC, 0, 0, 0xFFFFFFFEu);
        added = true;
    }
    void TearDown() override
    {
        // Released in reverse order of creation: the pipe that refers to the target, then the
        // target, then the shader.
        if (added)
            qkReleaseResource(&pipe);
        if (entry)
            qdDestroyRenderTarget(entry);
        if (ps)
            qdReleasePixelShader(ps);
        LitGlPixelTest::TearDown();
    }

    ShaderRecord* ps = nullptr;
    Mesh material;
    RenderTarget* entry = nullptr;
    PostProcPipe pipe;
    bool added = false;
};
} // namespace

TEST_F(LitChainGl, TheToneMappedPixelDiffersFromTheSameWorldWithoutPostProcessing)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    // With post-processing on, the clear comes out tone-mapped; with it off, the raw clear shows.
    const struct
    {
        uint32_t on;
        uint32_t want;
    } cases[] = {{1, kLcMapped}, {0, kLcClear}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.on ? "post-processing on" : "post-processing off");
        lit::WorldLightingSettings s;
        s.lightingOn = 1, s.forwardMain = 1, s.mainClearGiven = 1, s.postProcessingOn = c.on;
        // Splits the 0xRRGGBB clear into its bytes: 0x40, 0x80, 0xC0.
        s.mainClear[0] = kLcClear >> 16, s.mainClear[1] = kLcClear >> 8 & 0xFF,
        s.mainClear[2] = kLcClear & 0xFF;
        s.postChainHash = pipe.nameHash;
        lighting_record::FillSelectedPasses(s);
        // The settings are written into a raw record and parsed back, so the mode gets them
        // through the same reader a world file uses.
        std::vector<uint8_t> data(lit::kLightingSettingsSize, 0);
        data[0] = 1, data[1] = 1, data[96] = 1;
        std::memcpy(&data[2], s.mainClear, 3);
        std::memcpy(&data[12], &s.passMask, 4);
        std::memcpy(&data[244], &s.postProcessingOn, 4);
        std::memcpy(&data[248], &s.postChainHash, 4);
        std::memcpy(&data[lit::kLightingPassTableAt], s.passTable, sizeof s.passTable);
        lit::LightingSettingsStore store;
        lit::WorldLightingSettings read;
        ASSERT_TRUE(lit::ReadWorldLightingSettings(data.data(), uint32_t(data.size()), &store, &read));
        lit::LitWorldMode mode;
        mode.ApplyLightingSettings(read);
        mode.OnWorldStarted();
        mode.InitialiseWorldStage(0);
        // The mode builds a post-processing chain only when the read settings turn it on.
        ASSERT_EQ(mode.postProcessing != nullptr, c.on != 0);
        // A dark grey unlike both expected colours, so a frame that draws nothing fails the check.
        qdClear(0x10, 0x10, 0x10, 0xFF, 1.0f, 0, 0x3F);
        DrawFrame(mode);
        // Samples near one corner, the middle and near the opposite corner along the diagonal.
        for (const int at : {1, kLcSize / 2, kLcSize - 2})
        {
            const uint32_t got = Pixel(at, at);
            // Checks blue, green and red bytes separately, within 2, allowing for rounding in the
            // shader's float arithmetic.
            for (uint32_t shift = 0; shift < 24; shift += 8)
                EXPECT_NEAR(int(got >> shift & 0xFF), int(c.want >> shift & 0xFF), 2)
                    << std::hex << got << " at " << std::dec << at;
        }
        // Frees this case's passes before the next case builds its own mode.
        mode.ReleasePasses();
    }
}
