// A light draw's own constants and shadow atlas: the state records queued after its lighting material
// (one constant slot each, clipped to what the selected pass declares), the atlas sampler record, and
// the shadow receiver blocks a placed camera writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "display/qdDeviceStateBlock.h"
#include "display/qdDisplayState.h"
#include "display/qdMaterial.h"
#include "display/qdRenderTarget.h"
#include "display/qdShader.h"
#include "display/qdTestDisplay.h"
#include "display/qdTexture.h"
#include "kernel/qmMatrix.h"
#include "render/RenderCommand.h"
#include "render/RenderLayer.h"
#include "render/SamplerBlock.h"
#include "render/lighting/LightMaterialBinding.h"
#include "render/lighting/LightMaterialConstants.h"
#include "render/lighting/LightObjects.h"
#include "render/lighting/ProjectedLight.h"
#include "render/lighting/ShadowCamera.h"
#include "render/lighting/ShadowFilterMaths.h"

using namespace tarsktech::lighting;

namespace
{
// One pixel-shader constant a test shader declares: Shader copies the hash into both the
// constant's name and its nameHash, and gives it one register per element, so registers is the
// register count.
struct LmcConstant
{
    uint32_t hash;
    uint16_t firstRegister;
    uint16_t registers;
};

// A constant block as a state record carries it.
struct LmcBlock
{
    // Read from the record's SR_SLOT, so a record carrying both a vertex and a pixel block reports
    // the same slot for each.
    uint32_t slot;
    // True when the block was found under SR_HAS_PIXEL. Shader flags every constant QD_SCF_PIXEL,
    // so the tests expect true.
    bool pixel;
    // Read from the block's own header at QD_SCB_FIRST and QD_SCB_COUNT.
    uint16_t first, count;
    // count rows of four floats each, copied out of the record so they stay valid after the layer
    // is reset.
    std::vector<float> values;
};

// The constant blocks of the state records among the commands, in order.
std::vector<LmcBlock> LmcBlocks(const std::vector<const uint8_t*>& commands)
{
    // Stays empty when no command is a state record.
    std::vector<LmcBlock> out;
    for (const uint8_t* c : commands)
    {
        // Only state records carry constant blocks; every other command is passed over.
        if (c[0] != RC_STATE_RECORD)
            continue;
        // The constant blocks follow the record's optional sampler block, which sits at
        // SR_SAMPLERS.
        const uint8_t* p = c + rc::SR_SAMPLERS;
        // The sampler block's size byte counts four-byte units, so a stored 3 moves p past 12
        // bytes.
        if (c[rc::SR_FLAGS] & rc::SR_HAS_SAMPLERS)
            p += p[rc::SB_SIZE] * 4u;
        // Vertex is checked before pixel, which matches the order the blocks are laid out in, so p
        // walks them in sequence.
        for (uint8_t bit : {rc::SR_HAS_VERTEX, rc::SR_HAS_PIXEL})
            if (c[rc::SR_FLAGS] & bit)
            {
                LmcBlock b;
                b.slot = rcRead<uint32_t>(c, rc::SR_SLOT);
                b.pixel = bit == rc::SR_HAS_PIXEL;
                b.first = rcRead<uint16_t>(p, QD_SCB_FIRST);
                b.count = rcRead<uint16_t>(p, QD_SCB_COUNT);
                const float* v = rcRead<const float*>(p, QD_SCB_VECTORS);
                // count registers of four floats each: a count of 10 copies 40 floats.
                b.values.assign(v, v + b.count * 4u);
                out.push_back(b);
                // Steps past this block by its full encoded size, so a pixel block after a vertex
                // block is read from its own start.
                p += qdConstantBlockSize(reinterpret_cast<const ShaderConstantBlock*>(p));
            }
    }
    return out;
}

// The commands of the group that calls the light's material (the lighting draw of mark, light, clear).
std::vector<const uint8_t*> LmcLightGroup(const RenderLayer& layer, const uint8_t* lightingState)
{
    // Groups are searched in order, and the first one that holds the lighting state wins.
    for (uint32_t i = 0; i < layer.GroupCount(); ++i)
    {
        const RenderGroupHeader* g = layer.Group(i);
        // Copies the group's command pointers from listA. They point into the layer and stay valid
        // only until its next Reset.
        std::vector<const uint8_t*> commands(g->listA, g->listA + g->commandCount);
        // Matches by address, not by contents, so only the very record the light stored counts.
        for (const uint8_t* c : commands)
            if (c == lightingState)
                return commands;
    }
    // Empty when the light queued no lighting state in any group. The tests assert on this or find
    // no blocks.
    return {};
}

// Gives a drawn light's binding back when its case ends, once the case has read the group.
struct BindingRelease
{
    // A reference, so the light has to outlive this guard. Each case declares the guard after the
    // light for that reason.
    LightRenderObject& light;
    // Runs on scope exit, including when an ASSERT returns from the test body early, so every
    // case's binding is given back.
    ~BindingRelease() { LightMaterialBinding::Release(light); }
};

// Each case builds its own lighting material, draws one light into a fresh layer, and keeps the
// commands of the group that calls the material for the checks.
class LightMaterialConstantsTest : public NullDisplayTest
{
  protected:
    void TearDown() override
    {
        // Shaders the cases did not release themselves are released here, before the base
        // fixture's own teardown.
        for (ShaderRecord* s : shaders)
            qdReleasePixelShader(s);
        NullDisplayTest::TearDown();
    }

    // Builds a pixel shader whose constant table is exactly specs. The record is kept in shaders
    // so TearDown or the case can release it.
    ShaderRecord* Shader(const std::vector<LmcConstant>& specs)
    {
        std::vector<ShaderConstant> constants;
        for (const LmcConstant& c : specs)
        {
            ShaderConstant k = {};
            // The name is "c" followed by the hash as eight hex digits: a hash of 0x1 gives
            // "c00000001". snprintf truncates it to the field's size.
            std::snprintf(k.name, sizeof k.name, "c%08x", c.hash);
            k.nameHash = c.hash;
            k.flags = QD_SCF_PIXEL;
            k.firstRegister = c.firstRegister;
            k.elementCount = c.registers;
            k.registersPerElement = 1;
            constants.push_back(k);
        }
        // A trivial body: only the declared constant table matters to what the light uploads.
        const char* source = "void main() {}";
        ShaderRecord* s = qdCreatePixelShaderRecord(source, uint32_t(std::strlen(source)), "light",
                                                    constants.data(), uint32_t(constants.size()));
        // EXPECT rather than ASSERT because the function returns a value. A null record is still
        // stored and returned.
        EXPECT_NE(s, nullptr);
        shaders.push_back(s);
        return s;
    }

    // A lighting material whose pass i's pixel shader declares passes[i].
    void MakeMaterial(const std::vector<std::vector<LmcConstant>>& passes)
    {
        // Replaces the previous case's material wholesale. Each entry of passes becomes one
        // single-pass material of the one set.
        material = Mesh();
        MaterialSet set;
        set.nameHash = 1;
        for (const auto& p : passes)
        {
            Material m{};
            m.passCount = 1;
            m.pixelShader = Shader(p);
            set.materials.push_back(m);
        }
        material.sets.push_back(set);
    }

    void Draw(LightRenderObject& light)
    {
        // The layer is sized and reset before each draw, so groups from an earlier case are gone
        // and group indexes start again at 0.
        layer.wantedEntryCapacity = 4096;
        layer.arenaSize = 8192;
        layer.Reset(device);
        // ASSERT in a void helper only returns from the helper. The calling case then finds group
        // empty and stops on its own check.
        ASSERT_TRUE(LightMaterialBinding::Bind(light, 0, &material, nullptr));
        light.Draw(&layer, 0);
        // Found by the light's lightingState pointer, which Draw has just set.
        group = LmcLightGroup(layer, light.lightingState);
        // Kept so a case can check that the state records come after the material's call.
        lightingCall = light.lightingState;
        // The binding stays until the case has read the group: its records live in the light's resources.
    }

    // Owned here until released, either by a case clearing it or by TearDown.
    std::vector<ShaderRecord*> shaders;
    Mesh material;
    RenderLayer layer;
    // Pointers into layer's memory. They are valid until the next Draw resets the layer.
    std::vector<const uint8_t*> group;
    const uint8_t* lightingCall = nullptr;
};

// The stage each SetSamplers record of the group binds the texture at, in order.
std::vector<uint32_t> LmcSamplerStages(const std::vector<const uint8_t*>& group, const TextureHandle* texture)
{
    std::vector<uint32_t> stages;
    for (const uint8_t* r : group)
        if (r[0] == RC_SET_SAMPLERS)
            for (uint32_t stage = 0; stage < QD_DSB_SAMPLERS; ++stage)
            {
                const TextureHandle* textures[QD_DSB_SAMPLERS] = {};
                textures[stage] = texture;
                // First call with a null buffer only asks for the size. The second call fills
                // want.
                const uint32_t size = BuildSamplerBlock(textures, nullptr, stage, 1, nullptr, 0, true, 0, 0);
                std::vector<uint8_t> want(size);
                BuildSamplerBlock(textures, nullptr, stage, 1, want.data(), size, true, 0, 0);
                // A zero size would compare an empty range and match any stage, so it is excluded.
                if (size && std::vector<uint8_t>(r, r + size) == want)
                    stages.push_back(stage);
            }
    return stages;
}

// Zeroes all sixteen entries, then sets the diagonal.
Matrix44 LmcIdentity()
{
    Matrix44 m = {};
    for (int i = 0; i < 4; ++i)
        m.m[i][i] = 1.0f;
    return m;
}

// n rows of four floats from rows: n of 10 copies 40 floats.
std::vector<float> LmcRows(const float* rows, uint32_t n)
{
    return std::vector<float>(rows, rows + n * 4u);
}
} // namespace

TEST_F(LightMaterialConstantsTest, EachDeclaredConstantGoesOnItsOwnSlotClippedToItsRegisters)
{
    struct Case
    {
        const char* what;
        std::vector<LmcConstant> declared;
        std::vector<LmcBlock> want; // values checked against the light's rows separately
    };
    // Worked clipping. "A short block" declares 4 registers and gets 4 rows. "A longer
    // declaration" declares 12, but the light's block has 10 rows, so 10 go up. A hash matching
    // neither key gets nothing.
    const Case cases[] = {
        {"block and channel",
         {{LIGHT_CONSTANT_BLOCK, 3, 10}, {LIGHT_CONSTANT_CHANNEL, 13, 1}},
         {{0, true, 3, 10, {}}, {1, true, 13, 1, {}}}},
        {"a short block keeps its own registers", {{LIGHT_CONSTANT_BLOCK, 5, 4}}, {{0, true, 5, 4, {}}}},
        {"a longer declaration takes the kind's rows",
         {{LIGHT_CONSTANT_BLOCK, 0, 12}},
         {{0, true, 0, 10, {}}}},
        {"channel alone takes the first slot", {{LIGHT_CONSTANT_CHANNEL, 7, 1}}, {{0, true, 7, 1, {}}}},
        {"neither", {{0x12345678, 0, 4}}, {}},
    };
    // One point light per case, drawn through a material whose only pass declares c.declared.
    for (const Case& c : cases)
    {
        MakeMaterial({c.declared});
        PointLightObject light;
        light.volumeRadius = 2.0f;
        light.radius = 2.0f;
        light.colour = 0xFF204060;
        light.intensity = 1.0f;
        // A nonzero channel row, so the channel's upload cannot pass by being all zeros.
        light.channelRow[2] = 1.0f;
        Draw(light);
        const BindingRelease release{light};
        ASSERT_FALSE(group.empty()) << c.what;
        // The records follow the material's call, which would otherwise set its own state over them.
        bool afterCall = false;
        // afterCall turns true once the lighting call is reached. Any state record before it
        // fails.
        for (const uint8_t* r : group)
        {
            afterCall |= r == lightingCall;
            if (r[0] == RC_STATE_RECORD)
                EXPECT_TRUE(afterCall) << c.what;
        }
        const std::vector<LmcBlock> got = LmcBlocks(group);
        ASSERT_EQ(got.size(), c.want.size()) << c.what;
        for (size_t i = 0; i < got.size(); ++i)
        {
            EXPECT_EQ(got[i].slot, c.want[i].slot) << c.what;
            // Every block is a pixel block because Shader flags each constant QD_SCF_PIXEL.
            EXPECT_TRUE(got[i].pixel) << c.what;
            EXPECT_EQ(got[i].first, c.want[i].first) << c.what;
            EXPECT_EQ(got[i].count, c.want[i].count) << c.what;
            // The declaration at that register says whose rows they are.
            const float* source = light.channelRow;
            for (const LmcConstant& d : c.declared)
                if (d.firstRegister == got[i].first && d.hash == LIGHT_CONSTANT_BLOCK)
                    source = &light.constantRows[0][0];
            EXPECT_EQ(got[i].values, LmcRows(source, got[i].count)) << c.what;
        }
        // Released per case and cleared, so TearDown does not release these records a second time.
        for (ShaderRecord* s : shaders)
            qdReleasePixelShader(s);
        shaders.clear();
    }
}

TEST_F(LightMaterialConstantsTest, TwoLightsOfOneMaterialKeepTheirOwnValues)
{
    // Both lights share one material and one layer with no reset between their draws, so their
    // blocks sit side by side in the layer.
    MakeMaterial({{{LIGHT_CONSTANT_BLOCK, 0, 10}}});
    PointLightObject a, b;
    a.volumeRadius = b.volumeRadius = 1.0f;
    // Different colours, so the two lights' constant rows differ and the final EXPECT_NE has
    // something to tell apart.
    a.colour = 0xFFFF0000;
    b.colour = 0xFF00FF00;
    a.intensity = b.intensity = 1.0f;
    layer.wantedEntryCapacity = 4096;
    layer.arenaSize = 8192;
    layer.Reset(device);
    ASSERT_TRUE(LightMaterialBinding::Bind(a, 0, &material, nullptr));
    ASSERT_TRUE(LightMaterialBinding::Bind(b, 0, &material, nullptr));
    a.Draw(&layer, 0);
    // Taken before b draws, so a later change to a's rows would not hide a shared buffer.
    const std::vector<float> rowsA = LmcRows(&a.constantRows[0][0], 10);
    b.Draw(&layer, 0);
    std::vector<std::vector<float>> blocks;
    // Every group's blocks are gathered in order: a's draw comes first, then b's.
    for (uint32_t i = 0; i < layer.GroupCount(); ++i)
    {
        const RenderGroupHeader* g = layer.Group(i);
        for (const LmcBlock& k : LmcBlocks({g->listA, g->listA + g->commandCount}))
            blocks.push_back(k.values);
    }
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0], rowsA); // copied at record time: the second light did not overwrite it
    EXPECT_EQ(blocks[1], LmcRows(&b.constantRows[0][0], 10));
    EXPECT_NE(blocks[0], blocks[1]);
    // No BindingRelease guard in this test, so both bindings are given back by hand.
    LightMaterialBinding::Release(a);
    LightMaterialBinding::Release(b);
}

TEST_F(LightMaterialConstantsTest, AShadowedLightBindsTheAtlasAndItsReceiverOnTheSelectedPass)
{
    // One camera placed selects the binding's second program: pass 0's, of pass type 1 (three programs a
    // pass). Pass 0 declares the shadow matrices; pass 1 does not, and its registers must not be used.
    MakeMaterial(
        {{{LIGHT_CONSTANT_BLOCK, 0, 8}, {SHADOW_MATRICES_KEY, 8, 14}}, {{LIGHT_CONSTANT_BLOCK, 0, 8}}});
    // placed is both the count of placed cameras and the count with casters. Zero leaves the light
    // unshadowed for this draw.
    struct Case
    {
        const char* what;
        bool atlas;
        uint8_t placed;
    };
    const Case cases[] = {
        {"placed on the atlas", true, 1}, {"placed without an atlas", false, 1}, {"nothing placed", true, 0}};
    // The texture expected at the atlas stage when the part has no atlas.
    TextureHandle* white = qdGetWhiteTexture();
    // A small render target whose first colour texture serves as the atlas in the atlas cases.
    RenderTarget* atlasTarget = qdCreateRenderTarget(64, 64, 32, 0, 0, 1, nullptr);
    ASSERT_NE(atlasTarget, nullptr);
    for (const Case& c : cases)
    {
        // One shadow camera, with filter kind 2 and no cube faces.
        LightData data;
        data.shadowCameraCount = 1;
        const LightShadowFilter filter = {2, false};
        LightShadowPart part(false, &filter, data);
        ShadowedSpotLightObject spot(&part);
        spot.volumeBaseRadius = spot.volumeLength = 1.0f;
        spot.range = 10.0f;
        // Placing gives camera 0 a depth range and an atlas cell. Both count fields are raised
        // only in the placed cases.
        if (c.placed)
        {
            part.cameras[0].nearDepth = 0.1f;
            part.cameras[0].farDepth = 10.0f;
            part.entries[0].cellSize = 2;
            part.entries[0].cellIndex = 5;
            part.count = c.placed;
            part.state.camerasWithCasters = c.placed;
        }
        // Without an atlas the white texture is bound.
        part.atlasTexture = c.atlas ? atlasTarget->colourTextures[0] : nullptr;
        part.atlasTexels = 1024.0f;
        Draw(spot);
        const BindingRelease release{spot};
        const std::vector<LmcBlock> blocks = LmcBlocks(group);
        const uint8_t* samplers = nullptr;
        // The last SetSamplers record in the group is the one compared.
        for (const uint8_t* r : group)
            if (r[0] == RC_SET_SAMPLERS)
                samplers = r;
        // With nothing placed, only the light's own block goes up and no sampler record is queued.
        if (!c.placed)
        {
            ASSERT_EQ(blocks.size(), 1u) << c.what;
            EXPECT_EQ(samplers, nullptr) << c.what;
            continue;
        }
        ASSERT_EQ(blocks.size(), 2u) << c.what;
        EXPECT_EQ(blocks[1].slot, 1u) << c.what; // the undeclared channel takes no slot
        EXPECT_EQ(blocks[1].first, 8u) << c.what;
        // The pass declares 14 registers for the matrices, but only one camera's receiver rows are
        // uploaded.
        EXPECT_EQ(blocks[1].count, SHADOW_RECEIVER_ROWS) << c.what; // one camera's block
        EXPECT_EQ(blocks[1].values, LmcRows(&part.receiver[0][0][0], SHADOW_RECEIVER_ROWS)) << c.what;
        ASSERT_NE(samplers, nullptr) << c.what;
        // The expected record binds only the atlas stage: either the atlas texture or white.
        const TextureHandle* textures[QD_DSB_SAMPLERS] = {};
        textures[LIGHT_SHADOW_ATLAS_STAGE] = c.atlas ? part.atlasTexture : white;
        const uint32_t size =
            BuildSamplerBlock(textures, nullptr, LIGHT_SHADOW_ATLAS_STAGE, 1, nullptr, 0, true, 0, 0);
        ASSERT_NE(size, 0u) << c.what;
        std::vector<uint8_t> want(size);
        BuildSamplerBlock(textures, nullptr, LIGHT_SHADOW_ATLAS_STAGE, 1, want.data(), size, true, 0, 0);
        // Compares only the first size bytes of the record, the length of the expected sampler
        // block.
        EXPECT_EQ(std::vector<uint8_t>(samplers, samplers + size), want) << c.what;
    }
    // Destroyed once, after every case has drawn from it.
    qdDestroyRenderTarget(atlasTarget);
}

TEST_F(LightMaterialConstantsTest, KindZeroWithOptionABindsItsFilterTextureBesideTheAtlas)
{
    // Pass 1 declares the light block and shadow matrices, and pass 0 only the light block.
    MakeMaterial(
        {{{LIGHT_CONSTANT_BLOCK, 0, 8}}, {{LIGHT_CONSTANT_BLOCK, 0, 8}, {SHADOW_MATRICES_KEY, 8, 7}}});
    struct Case
    {
        const char* what;
        uint32_t kind;
        uint8_t optionA;
        std::vector<uint32_t> stages; // of the sampler records, in order
    };
    // Option A adds the filter texture's stage after the atlas stage, only for kind 0. Kind 2 with
    // the same flag binds only the atlas.
    const Case cases[] = {
        {"kind 0 with option A", 0, 1, {LIGHT_SHADOW_ATLAS_STAGE, SHADOW_FILTER_TEXTURE_STAGE}},
        {"kind 0 without it", 0, 0, {LIGHT_SHADOW_ATLAS_STAGE}},
        {"kind 2 has no filter texture", 2, 1, {LIGHT_SHADOW_ATLAS_STAGE}},
    };
    TextureHandle* white = qdGetWhiteTexture();
    for (const Case& c : cases)
    {
        LightData data;
        data.shadowCameraCount = 1;
        // Read by the part when it is constructed just below, so it is set before the part exists.
        data.kind0OptionA = c.optionA;
        const LightShadowFilter filter = {c.kind, false};
        LightShadowPart part(false, &filter, data);
        ShadowedSpotLightObject spot(&part);
        spot.volumeBaseRadius = spot.volumeLength = 1.0f;
        spot.range = 10.0f;
        part.cameras[0].nearDepth = 0.1f;
        part.cameras[0].farDepth = 10.0f;
        part.entries[0].cellSize = 2;
        part.entries[0].cellIndex = 5;
        part.count = 1;
        part.state.camerasWithCasters = 1;
        part.atlasTexels = 1024.0f;
        Draw(spot);
        const BindingRelease release{spot};
        // Only records binding the white texture match, so each stage listed in a case binds white
        // here.
        const std::vector<uint32_t> stages = LmcSamplerStages(group, white);
        EXPECT_EQ(stages, c.stages) << c.what;
    }
}

TEST_F(LightMaterialConstantsTest, TheProjectedTextureAddOnsUploadTheirRowsAndBindTheirStage)
{
    // The add-on is declared at register 10 with 5 registers, right after the light's 10-row
    // block.
    MakeMaterial({{{LIGHT_CONSTANT_BLOCK, 0, 10}, {PROJECTED_TEXTURE_KEY, 10, 5}}});
    struct Case
    {
        const char* what;
        bool point;
        uint8_t on;
        std::vector<uint32_t> stages;
        uint16_t rows; // of the add-on's block, 0: none queued
    };
    // A spot projector uploads 5 rows and binds PROJECTED_TEXTURE_STAGE. A point light uploads one
    // row at POINT_TEXTURE_STAGE. A clear flag adds neither.
    const Case cases[] = {
        {"a spot projector", false, 1, {PROJECTED_TEXTURE_STAGE}, 5},
        {"a point texture", true, 1, {POINT_TEXTURE_STAGE}, 1},
        {"flag clear", false, 0, {}, 0},
    };
    TextureHandle* white = qdGetWhiteTexture();
    for (const Case& c : cases)
    {
        LightData data;
        data.projectedTextureOn = c.on;
        data.projectedTextureValue = 0.25f;
        SpotLightObject spot;
        spot.volumeBaseRadius = spot.volumeLength = 1.0f;
        spot.baseRadius = spot.range = 10.0f;
        PointLightObject point;
        point.volumeRadius = point.radius = 1.0f;
        // Both lights are built each case, and only the chosen one is given the add-on and drawn.
        LightRenderObject& light = c.point ? static_cast<LightRenderObject&>(point) : spot;
        // Applied before Draw, so the draw sees the add-on's state.
        LightSetProjectedAddOn(light, data);
        Draw(light);
        const BindingRelease release{light};
        EXPECT_EQ(LmcSamplerStages(group, white), c.stages) << c.what;
        const std::vector<LmcBlock> blocks = LmcBlocks(group);
        // The light's own block is always first. The add-on's block, when queued, is second.
        ASSERT_EQ(blocks.size(), c.rows ? 2u : 1u) << c.what;
        if (!c.rows)
            continue;
        EXPECT_EQ(blocks[1].first, 10u) << c.what;
        EXPECT_EQ(blocks[1].count, c.rows) << c.what;
        // A point light's single row is the value followed by three zeros.
        if (c.point)
            EXPECT_EQ(blocks[1].values, (std::vector<float>{0.25f, 0.0f, 0.0f, 0.0f})) << c.what;
        else
            EXPECT_EQ(blocks[1].values[0], 0.25f) << c.what << ": the settings row leads";
    }
}

// Works on a LightShadowPart directly, with no drawing. Only camera 0 is given an atlas cell, and
// camera 1 shows the default receiver block.
TEST(ShadowReceiver, PlacedCamerasWriteTheirTextureMatrixCellAndClampOthersKeepTheIdentity)
{
    struct Case
    {
        const char* what;
        uint32_t kind;
        uint8_t cellSize, cellIndex;
        float cell[4]; // x, y, scale of the cell itself
    };
    // Each case states its expected cell as x, y and scale. For example, size 2 at index 5 is the
    // cell at (0.75, 0) of scale 0.25.
    const Case cases[] = {
        {"kind 2, cell 5 of size 2", 2, 2, 5, {0.75f, 0.0f, 0.25f}},
        {"kind 2, cell 6 of size 2", 2, 2, 6, {0.5f, 0.25f, 0.25f}},
        {"kind 1 shrinks by its filter radius", 1, 1, 4, {0.5f, 0.0f, 0.5f}},
    };
    for (const Case& c : cases)
    {
        LightData data;
        data.shadowCameraCount = 2;
        const LightShadowFilter filter = {c.kind, false};
        LightShadowPart part(false, &filter, data);
        // The part takes its camera count from data.shadowCameraCount.
        ASSERT_EQ(part.cameraCount, 2u);
        part.cameras[0].nearDepth = 0.1f;
        part.cameras[0].farDepth = 10.0f;
        // Distinct entries, with the diagonal doubled and the rest halved, so a transposed or
        // swapped entry shows. m[0][1] is 1.0, while m[1][0] is 2.5.
        Matrix44 vp = {};
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 4; ++k)
                vp.m[i][k] = float(i * 4 + k + 1) * (i == k ? 2.0f : 0.5f);
        part.cameras[0].viewProjection = vp;
        part.entries[0].cellSize = c.cellSize;
        part.entries[0].cellIndex = c.cellIndex;
        part.atlasTexels = 512.0f;
        LightCamera camera;
        camera.reprojection = {};
        for (int i = 0; i < 4; ++i)
            camera.reprojection.m[i][i] = 1.0f;
        // A single off-diagonal entry, so a product taken in the wrong order differs from m.
        camera.reprojection.m[3][0] = 3.0f;
        LightConstantUpload up[2];
        const TextureHandle* atlas = nullptr;
        // Both kinds add one upload of their own: depth rows or the kernel row.
        ASSERT_EQ(part.ReceiverUploads(camera, up, 2, &atlas), 2u) << c.what;
        EXPECT_EQ(atlas, qdGetWhiteTexture()) << c.what;
        EXPECT_EQ(up[0].hash, SHADOW_MATRICES_KEY);
        // One upload covers both cameras' receiver blocks, starting at camera 0.
        EXPECT_EQ(up[0].rowCount, 2 * SHADOW_RECEIVER_ROWS);
        EXPECT_EQ(up[0].rows, &part.receiver[0][0][0]);
        // Rows 0-3: view space to the shadow camera's clip space, transposed.
        const Matrix44 m = MatrixThen(camera.reprojection, vp);
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k)
                EXPECT_FLOAT_EQ(part.receiver[0][r][k], m.m[k][r]) << c.what << " row " << r;
        const ShadowCellPosition cell = {c.cell[0], c.cell[1], c.cell[2]};
        // Only kind 1 shrinks the cell, by its filter radius for this cell's scale over 512
        // texels. For kind 2 the border is 0, so row 4 is the cell itself, for example (0.75, 0,
        // 0.25).
        const float border =
            c.kind == 1 ? ShadowFilterMaths::FilterRadiusInCell(cell.scale, 512.0f, 2.0f) : 0.0f;
        // The cell moves in by border times its scale on each side, and its width loses two
        // borders.
        EXPECT_FLOAT_EQ(part.receiver[0][4][0], cell.x + border * cell.scale) << c.what;
        EXPECT_FLOAT_EQ(part.receiver[0][4][1], cell.y + border * cell.scale) << c.what;
        EXPECT_FLOAT_EQ(part.receiver[0][4][2], cell.scale * (1.0f - 2.0f * border)) << c.what;
        float rect[4];
        // Row 5 is the rectangle of the unshrunk cell.
        ShadowFilterMaths::CellRect(cell, 512.0f, rect);
        for (int k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ(part.receiver[0][5][k], rect[k]) << c.what;
        // For kind 2 the border is 0, so this is 0.5.
        EXPECT_FLOAT_EQ(part.receiver[0][6][2], 0.5f / (1.0f - 2.0f * border)) << c.what;
        // The second camera placed nothing: identity, then (0, 0, 0, 1) rows.
        for (uint32_t r = 0; r < SHADOW_RECEIVER_ROWS; ++r)
            for (uint32_t k = 0; k < 4; ++k)
                EXPECT_EQ(part.receiver[1][r][k], r < 4 ? (r == k ? 1.0f : 0.0f) : (k == 3 ? 1.0f : 0.0f))
                    << c.what << " row " << r;
    }
}

TEST(ShadowReceiver, TheFilteringKindAddsItsDepthRowsPerCamera)
{
    struct Case
    {
        const char* what;
        uint32_t kind;
        float f2, f3;
        uint32_t room;
        uint32_t uploads;
        float inverse; // row 1's x
    };
    // Worked inverse: f2 4 times camera 0's far depth 10 gives 1/40. A zero f2 gives 0 instead of
    // a division by zero. room 1 leaves space only for the matrices.
    const Case cases[] = {
        {"kind 1", 1, 4.0f, 0.96f, 4, 2, 1.0f / (4.0f * 10.0f)},
        {"kind 1 without room for it", 1, 4.0f, 0.96f, 1, 1, 0.0f},
        {"kind 1 with a zero filter value gives no infinity", 1, 0.0f, 0.5f, 4, 2, 0.0f},
        {"a light without a filter has none", 3, 4.0f, 0.96f, 4, 1, 0.0f},
    };
    for (const Case& c : cases)
    {
        LightData data;
        data.shadowCameraCount = 1;
        data.filterValues[1] = c.f2;
        data.filterValues[2] = c.f3;
        const LightShadowFilter filter = {c.kind, false};
        LightShadowPart part(false, &filter, data);
        part.cameras[0].nearDepth = 0.1f;
        part.cameras[0].farDepth = 10.0f;
        // Expected row 0 reads p[3][2], p[3][3], p[2][3] and p[2][2], so it is (-0.101, 0, 1,
        // 1.01).
        Matrix44 p = {};
        p.m[0][0] = p.m[1][1] = 1.0f;
        p.m[2][2] = 1.01f;
        p.m[2][3] = 1.0f;
        p.m[3][2] = -0.101f;
        part.cameras[0].projection = p;
        part.entries[0].cellSize = 1;
        part.entries[0].cellIndex = 0;
        part.atlasTexels = 1024.0f;
        LightCamera camera = {};
        LightConstantUpload up[4];
        const TextureHandle* atlas = nullptr;
        ASSERT_EQ(part.ReceiverUploads(camera, up, c.room, &atlas), c.uploads) << c.what;
        // When the depth upload was not made, up[1] is not checked.
        if (c.uploads < 2)
            continue;
        EXPECT_EQ(up[1].hash, SHADOW_FILTERED_KEY) << c.what;
        EXPECT_EQ(up[1].rowCount, 2u) << c.what;
        // Row 1 is the inverse, 0, f3 and 1.
        const std::vector<float> want = {-0.101f, 0.0f, 1.0f, 1.01f, c.inverse, 0.0f, c.f3, 1.0f};
        EXPECT_EQ(LmcRows(up[1].rows, 2), want) << c.what;
    }
}

TEST(ShadowReceiver, EachFilterKindUploadsItsOwnRowsAfterTheMatrices)
{
    struct Case
    {
        const char* what;
        uint32_t dataKind;
        uint8_t optionA, optionB;
        uint32_t room;
        uint32_t uploads;
        uint32_t ownHash;           // the second upload's constant
        std::vector<float> ownRows; // its rows, empty for kind 0's computed row
    };
    // The identity projection spans 2 x 2 at the far face: scales 750 and 750, so a softness of 0.01 gives
    // 7.5 texels, over a cell of 0.5 x 1024 texels.
    const float width = 7.5f / 512.0f;
    // Kind 2 takes words 24 and 26, giving (1.5, 2.5, 0, 0). Kind 4 takes 27, 30 and 28, giving
    // (3, 5, 4, 0). Kind 0's option A adds a third upload when room allows, and room 2 stops it at
    // two.
    const Case cases[] = {
        {"kind 2: words 24 and 26", 2, 0, 0, 4, 2, SHADOW_KERNEL_KEY, {1.5f, 2.5f, 0.0f, 0.0f}},
        {"kind 4: words 27, 30 and 28", 4, 0, 0, 4, 2, SHADOW_KERNEL_KEY, {3.0f, 5.0f, 4.0f, 0.0f}},
        {"kind 0 without its options", 0, 0, 0, 4, 2, SHADOW_KIND0_KEY, {width, width, 42.0f, 0.0f}},
        {"kind 0, option A", 0, 1, 0, 4, 3, SHADOW_KIND0_KEY, {width, width, 42.0f, 0.0f}},
        {"kind 0, options A and B", 0, 1, 1, 4, 3, SHADOW_KIND0_KEY, {width, width, 42.0f, 0.0f}},
        {"kind 0, option A without room for it",
         0,
         1,
         0,
         2,
         2,
         SHADOW_KIND0_KEY,
         {width, width, 42.0f, 0.0f}},
    };
    for (const Case& c : cases)
    {
        LightData data;
        data.shadowCameraCount = 1;
        data.shadowFilterKind = c.dataKind;
        data.kind0OptionA = c.optionA;
        data.kind0OptionB = c.optionB;
        // Option B uses this scale as it is. Otherwise it is multiplied by filterValues[0]: 3
        // times 0.5 gives the 1.5 checked below.
        data.kind0Scale = 3;
        data.filterValues[0] = 0.5f;
        data.shadowWords[24] = 1.5f;
        data.shadowWords[26] = 2.5f;
        data.shadowWords[27] = 3.0f;
        data.shadowWords[28] = 4.0f;
        data.shadowWords[30] = 5.0f;
        const uint32_t mode = 2;
        // The mode is stored as an integer's bit pattern in a float word, so the word does not
        // hold 2.0f.
        std::memcpy(&data.shadowWords[LIGHT_KIND0_MODE], &mode, sizeof mode);
        data.shadowWords[LIGHT_KIND0_SOFTNESS] = 0.01f;
        // The table is indexed by camera times four plus mode. Camera 1's 99 must not show up for
        // camera 0.
        data.shadowWords[LIGHT_KIND0_TABLE + 0 * 4 + mode] = 42.0f; // camera 0's value of mode 2
        data.shadowWords[LIGHT_KIND0_TABLE + 1 * 4 + mode] = 99.0f;
        // The filter's kind comes from the data kind through SharedKind, not copied directly.
        const LightShadowFilter filter = {LightShadowFilter::SharedKind(c.dataKind), false};
        LightShadowPart part(false, &filter, data);
        part.cameras[0].nearDepth = 0.1f;
        part.cameras[0].farDepth = 10.0f;
        part.cameras[0].projection = LmcIdentity();
        part.reference.viewProjection = LmcIdentity();
        // An extra entry so the reference-based matrix differs from filterMatrix.
        part.reference.viewProjection.m[3][1] = 7.0f;
        part.entries[0].cellSize = 1;
        part.entries[0].cellIndex = 4; // (0.5, 0), half the atlas
        part.atlasTexels = 1024.0f;
        LightCamera camera = {};
        camera.reprojection = LmcIdentity();
        camera.reprojection.m[3][0] = 2.0f;
        camera.filterMatrix = LmcIdentity();
        // Its own translation, so option B's choice of matrix can be told apart.
        camera.filterMatrix.m[3][2] = 9.0f;
        LightConstantUpload up[4];
        const TextureHandle* atlas = nullptr;
        ASSERT_EQ(part.ReceiverUploads(camera, up, c.room, &atlas), c.uploads) << c.what;
        EXPECT_EQ(up[0].hash, SHADOW_MATRICES_KEY) << c.what;
        EXPECT_EQ(up[1].hash, c.ownHash) << c.what;
        ASSERT_EQ(up[1].rowCount, 1u) << c.what;
        const std::vector<float> own = LmcRows(up[1].rows, 1);
        for (int k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ(own[k], c.ownRows[k]) << c.what << " value " << k;
        // Kind 0 keeps its taps inside the cell as the filtering kind does, by its filter width.
        const float border = c.dataKind == 0 ? width : 0.0f;
        // The cell starts at x 0.5 and has scale 0.5.
        EXPECT_FLOAT_EQ(part.receiver[0][4][0], 0.5f + border * 0.5f) << c.what;
        EXPECT_FLOAT_EQ(part.receiver[0][4][2], 0.5f * (1.0f - 2.0f * border)) << c.what;
        // The filter texture is white only with option A, and null otherwise.
        EXPECT_EQ(part.FilterTexture(), c.optionA ? qdGetWhiteTexture() : nullptr) << c.what;
        if (c.uploads < 3)
            continue;
        // Screen to shadow space (as shaders take it, transposed), then (s, s, 0, 0): the scale byte, times
        // filter value 1 unless the viewer's stored matrix is used.
        EXPECT_EQ(up[2].hash, SHADOW_KIND0_EXTRA_KEY) << c.what;
        ASSERT_EQ(up[2].rowCount, 5u) << c.what;
        // Option B takes the viewer's stored filter matrix. Otherwise it is the reprojection
        // followed by the reference view-projection.
        const Matrix44 m =
            c.optionB ? camera.filterMatrix : MatrixThen(camera.reprojection, part.reference.viewProjection);
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k)
                EXPECT_FLOAT_EQ(up[2].rows[r * 4 + k], m.m[k][r]) << c.what << " row " << r;
        // 3.0 is the scale as it is, and 1.5 is the scale 3 times filterValues[0] of 0.5.
        const float sc = c.optionB ? 3.0f : 1.5f;
        EXPECT_EQ(LmcRows(up[2].rows + 16, 1), (std::vector<float>{sc, sc, 0.0f, 0.0f})) << c.what;
    }
}

TEST(ShadowReceiver, KindZeroWidthsClampAndCubeFacesUseFixedScalesAndTheFirstColumnValue)
{
    struct Case
    {
        const char* what;
        bool cube;
        float softness;
        uint32_t camera;
        float width;  // in texels, before the cell's size divides it
        float column; // the table value
    };
    // Widths are in texels and are bounded to between 0.6 and 16. Cube faces use fixed scales and
    // read table column 0 whatever the camera.
    const Case cases[] = {
        {"cascade 1, widths clamped at 16 texels", false, 1.0f, 1, 16.0f, 20.0f},
        {"cascade 0, at least 0.6 texels", false, 0.0001f, 0, 0.6f, 10.0f},
        {"a cube face: scales 2 and 2, always the first value", true, 1.0f, 1, 2.0f, 10.0f},
        {"a cube face clamps too", true, 100.0f, 2, 16.0f, 10.0f},
    };
    for (const Case& c : cases)
    {
        LightData data;
        data.shadowCameraCount = 3;
        data.cubeFaceSet = 0x07;
        data.shadowFilterKind = 0;
        data.shadowWords[LIGHT_KIND0_SOFTNESS] = c.softness;
        data.shadowWords[LIGHT_KIND0_TABLE + 0 * 4] = 10.0f; // mode 0
        // Camera 1's mode-0 value. The cube cases expect 10 even for cameras 1 and 2.
        data.shadowWords[LIGHT_KIND0_TABLE + 1 * 4] = 20.0f;
        const LightShadowFilter filter = {0, c.cube};
        LightShadowPart part(c.cube, &filter, data);
        // Every camera gets the identity projection, so only softness and the clamps move the
        // width.
        for (ShadowCamera& cam : part.cameras)
            cam.projection = LmcIdentity();
        float row[4];
        // A cell scale of 0.25 over 2048 texels is 512 texels, which divides each expected width.
        part.Kind0Row(c.camera, 0.25f, 2048.0f, row);
        EXPECT_FLOAT_EQ(row[0], c.width / 512.0f) << c.what;
        EXPECT_FLOAT_EQ(row[1], c.width / 512.0f) << c.what;
        EXPECT_EQ(row[2], c.column) << c.what;
        EXPECT_EQ(row[3], 0.0f) << c.what;
    }
}

TEST_F(LightMaterialConstantsTest, TheConstantAddOnUploadsItsValueAndInverseDivisorWhenAsked)
{
    struct Case
    {
        const char* what;
        uint8_t on;
        float value, divisor;
        std::vector<float> row; // empty: nothing uploaded
    };
    // Worked row: value 3 with divisor 4 gives (3, 0.25, 0, 0). A zero divisor leaves the second
    // value at 0.
    const Case cases[] = {
        {"on", 1, 3.0f, 4.0f, {3.0f, 0.25f, 0.0f, 0.0f}},
        {"a zero divisor gives 0, not an infinity", 1, 2.0f, 0.0f, {2.0f, 0.0f, 0.0f, 0.0f}},
        {"off", 0, 3.0f, 4.0f, {}},
    };
    for (const Case& c : cases)
    {
        // The only declared constant is the add-on at register 2, so its block takes slot 0.
        MakeMaterial({{{LIGHT_CONSTANT_ADD_ON, 2, 1}}});
        LightData data;
        data.constantAddOn = c.on;
        data.constantValue = c.value;
        data.constantDivisor = c.divisor;
        SpotLightObject spot;
        // The add-on is set from data before the draw reads it.
        LightSetConstantAddOn(spot, data);
        spot.volumeBaseRadius = spot.volumeLength = 1.0f;
        Draw(spot);
        const BindingRelease release{spot};
        const std::vector<LmcBlock> blocks = LmcBlocks(group);
        // With the add-on off, no state record is queued at all, since the light's own block is
        // not declared.
        if (c.row.empty())
        {
            EXPECT_TRUE(blocks.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(blocks.size(), 1u) << c.what;
        EXPECT_EQ(blocks[0].slot, 0u) << c.what;
        EXPECT_EQ(blocks[0].first, 2u) << c.what;
        EXPECT_EQ(blocks[0].values, c.row) << c.what;
    }
}
