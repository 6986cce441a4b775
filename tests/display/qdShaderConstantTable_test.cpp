// Shader constant tables: sorted entries, uses by kind, and the anti-aliasing filters' constants.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "display/qdDisplayState.h"
#include "display/qdMaterial.h"
#include "display/qdPostProcess.h"
#include "display/qdShader.h"
#include "display/qdShaderConstantTable.h"
#include "display/qdTestDisplay.h"
#include "kernel/qkNameHash.h"

namespace
{
// Fixture building shader records from hand-made constant lists and reading back the registers the
// table writes.
class ConstantTableTest : public NullDisplayTest
{
  protected:
    // One-register constants from the shader's first material register on (8 for vertex shaders), named
    // by hash.
    static std::vector<ShaderConstant> Constants(const std::vector<uint32_t>& hashes, uint16_t flags)
    {
        std::vector<ShaderConstant> out(hashes.size());
        for (size_t i = 0; i < hashes.size(); ++i)
        {
            std::memset(&out[i], 0, sizeof out[i]);
            // Lookups go by hash, so these names only need to be distinct.
            std::snprintf(out[i].name, sizeof out[i].name, "c%zu", i);
            out[i].nameHash = hashes[i];
            out[i].flags = flags;
            // Example: the constant at index 2 gets register 2 in a pixel shader and register 10
            // in a vertex shader.
            out[i].firstRegister = uint16_t(i + ((flags & QD_SCF_PIXEL) ? 0 : 8));
            out[i].elementCount = out[i].registersPerElement = 1;
        }
        return out;
    }

    static const float* Register(ShaderRecord* s, uint32_t hash)
    {
        ShaderConstantHandle h;
        // A null name makes the lookup go by hash alone.
        qdShaderFindConstant(&h, s, nullptr, hash);
        return qdShaderConstantAddress(s, h);
    }

    // The inverse viewport size is the one constant both the FXAA filter and the pass filters are
    // checked on.
    const uint32_t inv = qkNameHash("cInvViewportSize");
};

TEST_F(ConstantTableTest, FxaaConstantsReachOnlyTheirKinds)
{
    const std::vector<uint32_t> all = {0x357425FEu, inv, 0xB6215185u, 0x609E9303u, 0x095BDA7Cu};
    std::vector<ShaderConstant> vc = Constants(all, 0);
    std::vector<ShaderConstant> pc = Constants(all, QD_SCF_PIXEL);
    ShaderRecord* vs = qdCreateVertexShaderRecord("void main() {}", 14, "v", vc.data(), uint32_t(vc.size()));
    ShaderRecord* ps = qdCreatePixelShaderRecord("void main() {}", 14, "p", pc.data(), uint32_t(pc.size()));
    ASSERT_NE(vs, nullptr);
    ASSERT_NE(ps, nullptr);
    ShaderConstantTable t;
    t.Build(vs, ps);
    // The same five hashes in both shaders merge into five entries, not ten, each used once by
    // each shader.
    ASSERT_EQ(t.entries.size(), 5u);
    // Strictly ascending hashes also show no hash appears twice.
    for (size_t i = 1; i < t.entries.size(); ++i)
        EXPECT_LT(t.entries[i - 1].nameHash, t.entries[i].nameHash);
    for (const ShaderConstantEntry& e : t.entries)
        EXPECT_EQ(e.useCount, 2);

    qdApplyFilterConstants(FilterConstants::Fxaa, t, vs, ps, 640, 480);
    struct Row
    {
        uint32_t hash;
        float value;
        bool vertex, pixel;
    } rows[] = {{0x357425FEu, 0.25f, true, false},
                {0xB6215185u, 0.0078125f, false, true},
                {0x609E9303u, 0.125f, false, true},
                {0x095BDA7Cu, 8.0f, false, true},
                {inv, 1.0f / 640.0f, true, true}};
    for (const Row& r : rows)
    {
        // A constant the filter does not send to a kind must stay at zero there.
        EXPECT_EQ(Register(vs, r.hash)[0], r.vertex ? r.value : 0.0f) << std::hex << r.hash;
        EXPECT_EQ(Register(ps, r.hash)[0], r.pixel ? r.value : 0.0f) << std::hex << r.hash;
    }
    // The second component holds the inverse height: 1 / 480.
    EXPECT_EQ(Register(ps, inv)[1], 1.0f / 480.0f);

    // Apply's answers: absent index 0; a kind without uses 0; kind 4 always 1.
    const float v[4] = {1, 2, 3, 4};
    EXPECT_EQ(t.Find(0x12345678u), QD_CONSTANT_ABSENT);
    EXPECT_EQ(t.Apply(vs, ps, QD_CONSTANT_ABSENT, v, QD_CONSTANT_BOTH), 0);
    EXPECT_EQ(t.Apply(vs, ps, t.Find(inv), v, QD_CONSTANT_PIXEL), 1);
    EXPECT_EQ(t.Apply(vs, ps, t.Find(inv), v, 2), 0);
    EXPECT_EQ(t.Apply(vs, ps, t.Find(inv), v, QD_CONSTANT_BOTH), 1);
    qdReleaseVertexShader(vs);
    qdReleasePixelShader(ps);
}

TEST_F(ConstantTableTest, DlaaWithoutTheConstantLeavesTheShaderUnchanged)
{
    std::vector<ShaderConstant> pc = Constants({0x11111111u}, QD_SCF_PIXEL);
    ShaderRecord* ps = qdCreatePixelShaderRecord("void main() {}", 14, "p", pc.data(), 1);
    ASSERT_NE(ps, nullptr);
    ShaderConstantTable t;
    t.Build(nullptr, ps);
    // A copy of the register file, so any write by the three filters shows as a difference.
    const std::vector<float> before = ps->registers;
    // The one constant in the table matches none these filters set.
    for (FilterConstants f : {FilterConstants::DlaaHighPrePass, FilterConstants::DlaaMainPass, FilterConstants::Edaa})
        qdApplyFilterConstants(f, t, nullptr, ps, 800, 600);
    EXPECT_EQ(ps->registers, before);
    qdReleasePixelShader(ps);
}

TEST_F(ConstantTableTest, Fxaa3FillsItsTableFromTheTargetSize)
{
    std::vector<ShaderConstant> pc = Constants({0x73B23609u, 0x3FB723D8u}, QD_SCF_PIXEL);
    ShaderRecord* ps = qdCreatePixelShaderRecord("void main() {}", 14, "p", pc.data(), 2);
    ASSERT_NE(ps, nullptr);
    ShaderConstantTable t;
    t.Build(nullptr, ps);
    qdApplyFilterConstants(FilterConstants::Fxaa3, t, nullptr, ps, 200, 100);
    const float* a = Register(ps, 0x73B23609u);
    // For 200 x 100: -0.5 / 200 = -0.0025 and 0.5 / 100 = 0.005.
    EXPECT_FLOAT_EQ(a[0], -0.5f / 200.0f);
    EXPECT_FLOAT_EQ(a[3], 0.5f / 100.0f);
    const float* b = Register(ps, 0x3FB723D8u);
    // These components do not depend on the target size.
    EXPECT_EQ(b[1], -1.0f);
    EXPECT_EQ(b[3], -0.25f);
    qdReleasePixelShader(ps);
}

TEST_F(ConstantTableTest, PassConstantsComeFromItsMaterialAndTargetSize)
{
    std::vector<ShaderConstant> pc = Constants({inv}, QD_SCF_PIXEL);
    ShaderRecord* ps = qdCreatePixelShaderRecord("void main() {}", 14, "p", pc.data(), 1);
    ASSERT_NE(ps, nullptr);
    Mesh mesh;
    mesh.sets.resize(1);
    mesh.sets[0].materials.resize(1); // value-initialised: no shaders yet
    RenderTarget target = {};
    target.width = 320;
    target.height = 200;
    PostProcPass pass;
    // A null pass gives 0 before any lookup.
    EXPECT_EQ(qdApplyPassFilterConstants(FilterConstants::Edaa, nullptr), 0);
    EXPECT_EQ(qdApplyPassFilterConstants(FilterConstants::Edaa, &pass), 0); // no material
    pass.material = &mesh;
    EXPECT_EQ(qdApplyPassFilterConstants(FilterConstants::Edaa, &pass), 0); // no shader
    mesh.sets[0].materials[0].pixelShader = ps;
    pass.target = &target;
    // With its own 320 x 200 target: 1 / 320 = 0.003125 and 1 / 200 = 0.005.
    EXPECT_EQ(qdApplyPassFilterConstants(FilterConstants::Edaa, &pass), 1);
    EXPECT_EQ(Register(ps, inv)[0], 1.0f / 320.0f);
    EXPECT_EQ(Register(ps, inv)[1], 1.0f / 200.0f);
    // Without its own target the pass is sized by the current one.
    pass.target = nullptr;
    // The fallback needs a current target, which the null display fixture provides.
    ASSERT_NE(qdDisplay.currentTarget, nullptr);
    EXPECT_EQ(qdApplyPassFilterConstants(FilterConstants::DlaaMainPass, &pass), 1);
    EXPECT_EQ(Register(ps, inv)[0], 1.0f / float(qdDisplay.currentTarget->width));
    // A set past the material's sets does nothing.
    mesh.currentSet = 1;
    // The material has one set, so set 1 is out of range and nothing is applied.
    EXPECT_EQ(qdApplyPassFilterConstants(FilterConstants::Edaa, &pass), 0);
    qdReleasePixelShader(ps);
}
} // namespace
