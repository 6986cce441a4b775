// The post-processing actions: their table and group, and the constants each writes into a fake
// material's shader (a constant table sorted by hash on the null device).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/managers/DisplayManager.h"
#include "display/qdShader.h"
#include "display/qdTestDisplay.h"
#include "kernel/qkNameHash.h"
#include "kernel/qmMatrix34.h"
#include "registry/ActionRegistry.h"
#include "registry/CFActionListEntry.h"
#include "render/RenderViewport.h"
#include "render/lighting/PostFxActions.h"

namespace lit = tarsktech::lighting;

namespace
{
// A constant for the fake shader to declare: the hash it is looked up by and how many registers it
// spans.
struct ConstantSpec
{
    uint32_t hash;
    uint16_t registers;
};

// A fixture on the null device that keeps every shader it builds until TearDown, and one material,
// step context, input list and viewport that the tests wire together by pointer. Material rebuilds
// the same member material each time, so a step.material set earlier still points at the newest
// shader.
class PostFxActionsTest : public NullDisplayTest
{
  protected:
    void TearDown() override
    {
        for (ShaderRecord* s : shaders)
            qdReleasePixelShader(s);
        // HdrConstantsWithDefaults sets FrameSteps to 2; this puts it back to 1 so later tests
        // start from the same frame step.
        FrameSteps = 1.0f;
        NullDisplayTest::TearDown();
    }

    // A pixel shader declaring the constants in hash order, packed from register 0.
    lit::PostFxMaterial* Material(std::vector<ConstantSpec> specs)
    {
        // The constants are sorted by hash before registers are assigned, so each first register
        // follows hash order and not the order given. For example, with a 12-register kernel and a
        // 5-register parameter block, the one with the smaller hash starts at register 0 and the
        // other starts at register 12 or 5.
        std::sort(specs.begin(), specs.end(), [](auto& a, auto& b) { return a.hash < b.hash; });
        std::vector<ShaderConstant> constants;
        uint16_t reg = 0;
        for (const ConstantSpec& c : specs)
        {
            ShaderConstant k = {};
            // The name is written from the hash; the tests only look constants up by nameHash.
            std::snprintf(k.name, sizeof k.name, "c%08x", c.hash);
            k.nameHash = c.hash;
            k.flags = QD_SCF_PIXEL;
            k.firstRegister = reg;
            k.elementCount = c.registers;
            k.registersPerElement = 1;
            // Each element takes one register, so the next constant starts right after this one's
            // element count.
            reg = uint16_t(reg + c.registers);
            constants.push_back(k);
        }
        const char* source = "void main() {}";
        ShaderRecord* s = qdCreatePixelShaderRecord(source, uint32_t(std::strlen(source)), "postfx",
                                                    constants.data(), uint32_t(constants.size()));
        EXPECT_NE(s, nullptr);
        shaders.push_back(s);
        // An earlier shader is not released here; it stays in shaders until TearDown.
        material.shader = s;
        material.targetWidth = 640;
        material.targetHeight = 480;
        material.sourceWidth = 256;
        material.sourceHeight = 128;
        return &material;
    }

    // Runs the named action with the step context.
    void Run(const char* name)
    {
        uint32_t count = 0;
        const ActionTableRecord* table = lit::PostFxActionTable(&count);
        // Index 0 of the table is the empty record (see the table test), so an index of 0 means
        // the name was not found.
        const uint32_t index = FindSortedByHash(count, table, qkNameHash(name));
        ASSERT_NE(index, 0u) << name;
        // Each run makes a fresh entry, gives it the step context the test has filled in, calls
        // the handler that writes the constants, and then releases the entry.
        CFActionListEntry* entry = table[index].create(nullptr);
        ASSERT_NE(entry, nullptr);
        EXPECT_STREQ(entry->GetName(), name);
        entry->m_context = &step;
        table[index].handler(entry);
        entry->Release();
    }

    // The registers of a constant, four floats each; empty when not declared.
    std::vector<float> Registers(uint32_t hash) const
    {
        ShaderConstantHandle h;
        qdShaderFindConstant(&h, material.shader, nullptr, hash);
        // An undeclared hash leaves h.constant null, so the test gets an empty vector and no
        // register is read.
        if (!h.constant)
            return {};
        // Registers are four floats each: a constant at register 12 with 5 registers covers floats
        // 48 to 67.
        const float* at = &material.shader->registers[h.reg * 4u];
        return std::vector<float>(at, at + h.count * 4u);
    }

    std::vector<ShaderRecord*> shaders;
    lit::PostFxMaterial material;
    lit::PostFxStepContext step;
    lit::PostFxInputList inputs;
    RenderViewport viewport;
};

void ExpectVec(const std::vector<float>& regs, uint32_t index, float x, float y, float z, float w)
{
    // A failed ASSERT here returns only from this helper, so the calling test goes on to its next
    // check.
    ASSERT_GE(regs.size(), (index + 1) * 4u);
    EXPECT_FLOAT_EQ(regs[index * 4 + 0], x) << "register " << index;
    EXPECT_FLOAT_EQ(regs[index * 4 + 1], y) << "register " << index;
    EXPECT_FLOAT_EQ(regs[index * 4 + 2], z) << "register " << index;
    EXPECT_FLOAT_EQ(regs[index * 4 + 3], w) << "register " << index;
}
} // namespace

// The table holds the empty record at index 0, then 16 actions with strictly rising hashes, each
// equal to qkNameHash of its name. Registration uses the global registry, which is shut down only
// if this test started it.
TEST(PostFxTable, SeventeenRecordsByAscendingHashUnderTheGroup)
{
    uint32_t count = 0;
    const ActionTableRecord* table = lit::PostFxActionTable(&count);
    ASSERT_EQ(count, 17u);
    EXPECT_EQ(table[0].handler, nullptr);
    EXPECT_EQ(table[0].name, nullptr);
    EXPECT_STREQ(table[1].name, "faBilaterailFilterHorizontal");
    EXPECT_EQ(table[1].nameHash, 0x16db507fu);
    EXPECT_STREQ(table[16].name, "faHDRLightingTonemap");
    EXPECT_EQ(table[16].nameHash, 0xdff79643u);
    for (uint32_t i = 1; i < count; ++i)
    {
        EXPECT_EQ(table[i].nameHash, qkNameHash(table[i].name));
        if (i > 1)
        {
            EXPECT_LT(table[i - 1].nameHash, table[i].nameHash);
        }
    }
    EXPECT_EQ(int32_t(lit::kPostFxGroupKey), -1719713387);
    uint32_t conditions = 0;
    lit::PostFxConditionTable(&conditions);
    EXPECT_EQ(conditions, 1u);

    const bool own = GetActionMap() == nullptr;
    if (own)
        InitActionRegistries();
    EXPECT_TRUE(lit::RegisterPostFxActions());
    const ActionTableRecord* found = FindAction(qkNameHash("faSSAOAlchemyAO"), lit::kPostFxGroupKey);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->name, "faSSAOAlchemyAO");
    // The tonemap hash is also found when the group key 0 is passed.
    EXPECT_NE(FindAction(0xdff79643u, 0), nullptr);
    if (own)
        ShutdownActionRegistries();
}

// The plain Gaussian blurs use as many taps as the shader declares; the HDR ones use a fixed 5 or
// 7 even when 8 or 9 registers are declared. Tap i sits at (i - taps/2) texels along the axis,
// with texels taken from the 640 x 480 target; for 7 taps that is -3/640 to 3/640. The weight goes
// in z, and the weights sum to 1.
TEST_F(PostFxActionsTest, BlurTapCountsFromTheShaderOrFixed)
{
    struct Case
    {
        const char* action;
        uint16_t declared;
        uint32_t taps;
        uint32_t axis;
    };
    const Case cases[] = {
        {"faGaussianBlurHorizontal", 7, 7, 0},           {"faGaussianBlurVertical", 9, 9, 1},
        {"faHDRLightingGaussianBlurHoriz", 8, 5, 0},     {"faHDRLightingGaussianBlurVert", 8, 5, 1},
        {"faHDRLightingGaussianBlurHorizWide", 9, 7, 0}, {"faHDRLightingGaussianBlurVertWide", 9, 7, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.action);
        Material({{lit::kPostFxBlurKernel, c.declared}});
        step.material = &material;
        Run(c.action);
        const std::vector<float> regs = Registers(lit::kPostFxBlurKernel);
        const float texel = c.axis == 0 ? 1.0f / 640.0f : 1.0f / 480.0f;
        float sum = 0.0f;
        const int32_t half = int32_t(c.taps / 2);
        for (uint32_t i = 0; i < c.taps; ++i)
        {
            const int32_t k = int32_t(i) - half;
            EXPECT_FLOAT_EQ(regs[i * 4 + c.axis], float(k) * texel);
            EXPECT_EQ(regs[i * 4 + (1 - c.axis)], 0.0f);
            EXPECT_EQ(regs[i * 4 + 3], 0.0f);
            sum += regs[i * 4 + 2];
        }
        EXPECT_NEAR(sum, 1.0f, 1e-6f);
        // Symmetric weights, the middle one largest.
        EXPECT_FLOAT_EQ(regs[0 * 4 + 2], regs[(2 * half) * 4 + 2]);
        EXPECT_GT(regs[half * 4 + 2], regs[(half - 1) * 4 + 2]);
        // Registers past the taps are untouched.
        for (uint32_t i = c.taps * 4; i < regs.size(); ++i)
            EXPECT_EQ(regs[i], 0.0f);
    }
}

// The downsample offsets use the source size of 256 x 128, not the target, so one texel is 1/256
// across and 1/128 down.
TEST_F(PostFxActionsTest, DownsampleOffsetsFromTheSourceTexel)
{
    Material({{lit::kPostFxDownsampleOffsets, 4}});
    step.material = &material;
    const float dx = 1.0f / 256.0f, dy = 1.0f / 128.0f;
    Run("faHDRLightingDownsample");
    std::vector<float> r = Registers(lit::kPostFxDownsampleOffsets);
    ExpectVec(r, 0, dx, dy, dx, -dy);
    ExpectVec(r, 1, 2 * dx, 2 * dy, 2 * dx, -2 * dy);
    ExpectVec(r, 2, -dx, dy, -dx, -dy);
    ExpectVec(r, 3, -2 * dx, 2 * dy, -2 * dx, -2 * dy);

    // Rebuilding the material gives a shader with zeroed registers, so the fast variant's third
    // register reads 0 only if the action never writes it.
    Material({{lit::kPostFxDownsampleOffsets, 4}});
    Run("faHDRLightingDownsampleFast");
    r = Registers(lit::kPostFxDownsampleOffsets);
    ExpectVec(r, 0, -dx, dy, dx, dy);
    ExpectVec(r, 1, dx, -dy, -dx, -dy);
    ExpectVec(r, 2, 0, 0, 0, 0);
}

// The brightness, HDR vector and pair constants are checked against fixed values written when the
// step supplies no settings.
TEST_F(PostFxActionsTest, HdrConstantsWithDefaults)
{
    Material({{lit::kPostFxBrightFirst, 1},
              {lit::kPostFxBrightSecond, 1},
              {lit::kPostFxBrightScalar, 1},
              {lit::kPostFxHdrVector, 1},
              {lit::kPostFxHdrPair, 1}});
    step.material = &material;
    Run("faHDRLightingBrightPass");
    ExpectVec(Registers(lit::kPostFxBrightFirst), 0, 0.5f, 0.5f, 0.5f, 0.5f);
    ExpectVec(Registers(lit::kPostFxBrightSecond), 0, 5, 5, 5, 5);
    ExpectVec(Registers(lit::kPostFxBrightScalar), 0, 0.1f, 0, 0, 0);
    ExpectVec(Registers(lit::kPostFxHdrVector), 0, 1, 1, 1, 1);
    ExpectVec(Registers(lit::kPostFxHdrPair), 0, 0.01f, 100.0f, 0, 0);

    // A tone map without the shared vector still gets the pair.
    Material({{lit::kPostFxHdrPair, 1}});
    Run("faHDRLightingTonemap");
    ExpectVec(Registers(lit::kPostFxHdrPair), 0, 0.01f, 100.0f, 0, 0);

    // At 30 frames a second the step is 2 with the default scale.
    Material({{lit::kPostFxAdaptStep, 1}, {lit::kPostFxAdaptFactor, 1}});
    // FrameSteps is a global that the adaptation action reads; TearDown restores it.
    FrameSteps = 2.0f;
    Run("faHDRLightingAdaptiveLuminance");
    ExpectVec(Registers(lit::kPostFxAdaptStep), 0, 2.0f, 0, 0, 0);
    ExpectVec(Registers(lit::kPostFxAdaptFactor), 0, 0.98f, 0, 0, 0);
}

// The AO kernel holds the 12-point sample set scaled by a radius of 20 over the target width and
// height. The parameter block needs an input list with a viewport, and a kernel size with no
// sample set leaves the kernel registers untouched.
TEST_F(PostFxActionsTest, AmbientOcclusionKernelAndParameters)
{
    Matrix44 identity;
    qmMatrix44Identity(identity);
    viewport.SetMatrices(identity, identity, identity, 1.0f, 1.0f, 1.0f, 250.0f, 0.0f, 0);
    inputs.viewport = &viewport;
    Material({{lit::kPostFxAoKernel, 12}, {lit::kPostFxAoParams, 5}});
    step.material = &material;

    // Without an input list nothing is written.
    Run("faSSAOAlchemyAO");
    // Before step.inputs is set the action writes nothing, so the first parameter float keeps the
    // zero of a new shader.
    EXPECT_EQ(Registers(lit::kPostFxAoParams)[0], 0.0f);

    step.inputs = &inputs;
    Run("faSSAOAlchemyAO");
    const std::vector<float> k = Registers(lit::kPostFxAoKernel);
    const float* set = lit::PostFxAoSampleSet(12);
    // The first sample point (0.3596122, 0.5110626) becomes 0.3596122 * 20 / 640 across and
    // 0.5110626 * 20 / 480 down.
    ExpectVec(k, 0, 0.3596122f * 20.0f / 640.0f, 0.5110626f * 20.0f / 480.0f, 0, 0);
    ExpectVec(k, 11, set[22] * 20.0f / 640.0f, set[23] * 20.0f / 480.0f, 0, 0);
    const std::vector<float> p = Registers(lit::kPostFxAoParams);
    ExpectVec(p, 0, 5.0f, 20.0f, 0.15f, 0.0001f);
    ExpectVec(p, 1, 1, 0, 0, 0);
    ExpectVec(p, 4, 0, 0, 0, 1);

    // A count without a point set leaves the kernel alone; the parameters are still written.
    Material({{lit::kPostFxAoKernel, 6}, {lit::kPostFxAoParams, 5}});
    Run("faSSAOAlchemyAO");
    for (float v : Registers(lit::kPostFxAoKernel))
        EXPECT_EQ(v, 0.0f);
    ExpectVec(Registers(lit::kPostFxAoParams), 0, 5.0f, 20.0f, 0.15f, 0.0001f);
}

// Obscurance reads step.layerViewport (far value 300) and puts the 256 x 128 source size next to
// it in register 0. The bilateral filter writes only once step.inputs exists, and it takes the far
// value from inputs.viewport.
TEST_F(PostFxActionsTest, ObscuranceAndBilateralReadTheirViewports)
{
    Matrix44 identity;
    qmMatrix44Identity(identity);
    viewport.SetMatrices(identity, identity, identity, 1.0f, 1.0f, 1.0f, 300.0f, 0.0f, 0);
    Material({{lit::kPostFxObscurance, 5}});
    step.material = &material;
    step.layerViewport = &viewport;
    Run("faSSAOVolumetricObscurance");
    const std::vector<float> o = Registers(lit::kPostFxObscurance);
    ExpectVec(o, 0, 0.6f, 300.0f, 256.0f, 128.0f);
    ExpectVec(o, 1, 2.0f, 5.0f, 0.5f, 1.0f);
    ExpectVec(o, 2, 10.0f, 10.0f, 0.2f, 0.2f);
    ExpectVec(o, 3, 0.0f, 20.0f, 0.2f, 0.2f);
    ExpectVec(o, 4, 20.0f, -20.0f, 0.2f, 0.2f);

    Material({{lit::kPostFxBlurKernel, 5}, {lit::kPostFxBilateralParams, 1}});
    Run("faBilaterailFilterVertical");
    // With no input list the bilateral parameters stay zero, while the kernel may still be
    // written.
    EXPECT_EQ(Registers(lit::kPostFxBilateralParams)[1], 0.0f); // no input list: nothing
    inputs.viewport = &viewport;
    step.inputs = &inputs;
    Run("faBilaterailFilterVertical");
    EXPECT_EQ(Registers(lit::kPostFxBilateralParams)[0], 5.0f);
    EXPECT_EQ(Registers(lit::kPostFxBilateralParams)[1], 300.0f);
    // Float 1 is register 0's y: with 5 taps the first sits at 0 - 2 = -2 texels of the 480-pixel
    // height.
    EXPECT_FLOAT_EQ(Registers(lit::kPostFxBlurKernel)[1], -2.0f / 480.0f);
}
