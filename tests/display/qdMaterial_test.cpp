// Materials on the null device: resources resolved against packaged shaders and textures, applying a material
// (stages, sampling, states, shader values), parameters, instances, overrides, and damaged resources.
#include "display/qdMaterial.h"
#include "display/qdRenderState.h"
#include "display/qdShader.h"
#include "display/qdTexture.h"
#include "display/qdTextureStage.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkPackage.h"
#include "qdImageBytes.h"
#include "qdTestDisplay.h"
#include "qdTextureImage.h"
#include "support/LoadedPackage.h"
#include "support/PackageBuilder.h"
#include "writers/MaterialImage.h"
#include "writers/ShaderImage.h"

#include <cstring>
#include <memory>

namespace
{
// Name hashes that the fixture's package and several tests share: kVs and kPs name the two
// shaders, kSkin the texture and kCrate the material resource.
const uint32_t kVs = qkNameHash("glow vs"), kPs = qkNameHash("glow ps"), kSkin = qkNameHash("skin"),
               kCrate = qkNameHash("crate");

// One set of two materials: the first with two stages, a blend state and a value for each shader; the second
// with pushed states and no stages.
std::vector<uint8_t> CrateMaterialImage(uint32_t vertexShader = kVs, uint32_t pixelShader = 0, uint16_t passes = 1)
{
    MaterialDesc first;
    first.vertexShader = vertexShader;
    // A zero pixelShader argument falls back to kPs, so the default image uses only shaders in the
    // fixture's package; BatchLoopDrawsEveryPass passes its own pixel shader and three passes
    // instead.
    first.pixelShader = pixelShader ? pixelShader : kPs;
    first.passes = passes;
    // Stage 0 names the packaged texture with the two values that ApplyingAMaterial reads back as
    // sampler address 7 and filter 5; stage 1 names a texture that no package holds, so it
    // resolves to the white texture.
    first.stages = {{kSkin, 0, 7, 5}, {qkNameHash("missing texture"), 1, 0, 1}};
    first.states = {{QD_RS_BLEND, 1}};
    // The vertex shader reads vc[8], so this value lands at floats 32 to 35 of the vertex
    // constants (register 8, four floats each).
    first.vertexParams = {{qkNameHash("tint"), {1, 2, 3, 4}}};
    first.pixelParams = {{qkNameHash("col"), {0.5f, 0.25f, 0, 1}}};
    MaterialDesc second;
    // Pushed states are restored by qdMeshMaterialEnd, which is how ApplyingAMaterial sees cull
    // return to its old value.
    second.flags = QD_MAT_PUSH_STATES;
    second.states = {{QD_RS_CULL, 2}};
    // The set's name is QD_SHADOW_CASTER_SET + 1, so the mesh has no shadow-caster set until
    // ShadowCasterPassAndLookUps renames it.
    return MaterialImage({{QD_SHADOW_CASTER_SET + 1, {first, second}}});
}

// Each test gets an empty resource registry and one loaded package with two shaders, a texture and
// the crate material; mesh is the material resource found by kCrate.
class MaterialTest : public NullDisplayTest
{
  protected:
    void SetUp() override
    {
        // Clearing first keeps resources left by an earlier test from satisfying this test's
        // lookups.
        qkClearResources();
        qkSetLanguage(1);
        NullDisplayTest::SetUp();
        package = LoadPackageFromBytes(
            PackageBuilder(16)
                .Add(kVs, "VSHR",
                     ShaderImage("void main() { gl_Position = aPosition * vc[8].x; }", "tint", 1, 8))
                .Add(kPs, "PSHR", ShaderImage("void main() { oColour = pc[0]; }", "col", 2, 0))
                .Add(kSkin, "TEXR", TextureImage({.width = 2, .height = 2}))
                .Add(kCrate, "MTRL", CrateMaterialImage())
                .Build(),
            "crate.pc");
        ASSERT_EQ(package->status, QK_PAK_OK);
        // Four is the number of resources added above, so every one of them must be accepted.
        ASSERT_EQ(qkProcessPackage(package->package, "PAKLOADED"), 4);
        mesh = static_cast<Mesh*>(qkFindResource(kCrate, QD_RES_MATERIAL, 0));
        ASSERT_NE(mesh, nullptr);
        // Device calls made while loading are dropped, so a test counts or inspects only the calls
        // it makes itself.
        device->ClearCalls();
    }
    void TearDown() override
    {
        // Every hash is tried with every type, and only records that exist are released; type 0 is
        // the texture type used by lookups below. The material is released before the shaders and
        // texture it points at.
        for (uint32_t hash : {kCrate, kSkin, kPs, kVs})
            for (int type : {QD_RES_MATERIAL, 0, QD_RES_PIXEL_SHADER, QD_RES_VERTEX_SHADER})
                if (QkResourceRecord* r = qkFindResource(hash, type, 0))
                {
                    qkReleaseResource(r);
                    qkReleaseResourceImage(r);
                }
        // The display is torn down before the registry is cleared, the reverse of SetUp's order.
        NullDisplayTest::TearDown();
        qkClearResources();
    }

    // Holds the loaded package for the whole test.
    std::unique_ptr<LoadedPackage> package;
    Mesh* mesh = nullptr;
};

TEST_F(MaterialTest, ResourcesResolveShadersTexturesAndBindings)
{
    ASSERT_EQ(mesh->sets.size(), 1u);
    ASSERT_EQ(mesh->sets[0].materials.size(), 2u);
    const Material& m = mesh->sets[0].materials[0];
    EXPECT_EQ(m.vertexShader, qkFindResource(kVs, QD_RES_VERTEX_SHADER, 0));
    EXPECT_EQ(m.pixelShader, qkFindResource(kPs, QD_RES_PIXEL_SHADER, 0));
    // Textures are looked up with type 0.
    EXPECT_EQ(m.stages[0].texture, qkFindResource(kSkin, 0, 0));
    EXPECT_EQ(m.stages[1].texture, qdGetWhiteTexture()); // the error texture
    // Both stages count, including the one that fell back to the white texture.
    EXPECT_EQ(m.pixelStages, 2);
    EXPECT_NE(qdMeshFindMaterialParameter(mesh, 0, 0, qkNameHash("tint")), nullptr);
    EXPECT_EQ(qdMeshFindMaterialParameter(mesh, 0, 0, qkNameHash("nothing")), nullptr);
    // Material index 5 is past the set's two materials, so no binding is found.
    EXPECT_EQ(qdMeshFindMaterialParameter(mesh, 0, 5, qkNameHash("tint")), nullptr);
    // Two instance registers, one for each shader value the first material stores.
    EXPECT_EQ(mesh->instanceRegisters, 2);
    EXPECT_EQ(mesh->instanceSize, 64 + 32);
}

TEST_F(MaterialTest, ApplyingAMaterial)
{
    // qdMeshBegin returns the set it selected: 0 for this one-set mesh, 1 in
    // ShadowCasterPassAndLookUps once a shadow-caster set exists.
    ASSERT_EQ(qdMeshBegin(mesh, nullptr, 0), 0);
    ASSERT_EQ(qdApplyMeshMaterial(nullptr, mesh, 0, 0, nullptr, 0), 1);
    const Material& m = mesh->sets[0].materials[0];
    // The null device holds the texture's device object, not the handle the material stores.
    EXPECT_EQ(device->GetTexture(0), m.stages[0].texture->currentDevice);
    EXPECT_EQ(qdGetSamplerState(0, QD_SAMPLER_ADDRESS, nullptr), 7u);
    EXPECT_EQ(qdGetSamplerState(0, QD_SAMPLER_FILTER, nullptr), 5u);
    EXPECT_EQ(qdGetRenderStateValue(QD_RS_BLEND, nullptr), 1u);
    EXPECT_EQ(qdGetVertexShader(), m.vertexShader);
    EXPECT_EQ(qdGetPixelShader(), m.pixelShader);
    // The expectations on constants come after this call, because applying the material alone is
    // not what the device constants are checked against.
    qdApplyCurrentShaders();
    // Floats 32 to 35 are register 8, where the vertex shader reads tint.
    EXPECT_EQ(std::vector<float>(device->VertexConstants() + 32, device->VertexConstants() + 36),
              (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(device->PixelConstants()[0], 0.5f);

    // A value set through its binding reaches the shader at the next application.
    const float green[4] = {0, 1, 0, 1};
    const ParameterBinding* col = qdMeshFindMaterialParameter(mesh, 0, 0, qkNameHash("col"));
    qdMaterialSetVector(mesh, 0, col, green, 1);
    float back[4];
    qdMaterialGetValue(mesh, 0, col, back);
    EXPECT_EQ(back[1], 1.0f);
    // The stored value is read back at once, but it reaches the device constants only after the
    // material is applied again.
    qdApplyMeshMaterial(nullptr, mesh, 0, 0, nullptr, 0);
    qdApplyCurrentShaders();
    EXPECT_EQ(device->PixelConstants()[1], 1.0f);

    // An instance draws with its own copy.
    MeshInstance* instance = qdCreateMeshInstance(mesh);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(mesh->instanceCount, 1);
    const float red[4] = {1, 0, 0, 1};
    qdMeshInstanceSetVector(instance, 0, col, red);
    // Setting a value on an instance raises flag 0x01; applying the material with that instance
    // clears it again.
    EXPECT_EQ(instance->flags & 0x01, 0x01);
    qdApplyMeshMaterial(instance, mesh, 0, 0, nullptr, 0);
    qdApplyCurrentShaders();
    // The mesh's own value is green, whose first component is 0, so a 1 here can only come from
    // the instance's red.
    EXPECT_EQ(device->PixelConstants()[0], 1.0f);
    EXPECT_EQ(instance->flags & 0x01, 0);
    qdDestroyMeshInstance(instance);
    EXPECT_EQ(mesh->instanceCount, 0);

    // The second material pushes its states and pops them at its end; it has no stages.
    const uint32_t cull = qdGetRenderStateValue(QD_RS_CULL, nullptr);
    // Stage 0 is put into a mode the second material does not use, so the next check shows that
    // applying a material without stages resets it to modulate.
    device->SetTextureStageState(0, plGfxTss::ColorOp, PL_GFX_TOP_SELECTARG2);
    qdApplyMeshMaterial(nullptr, mesh, 1, 0, nullptr, 0);
    EXPECT_EQ(device->GetTextureStageState(0, plGfxTss::ColorOp), PL_GFX_TOP_MODULATE);
    EXPECT_EQ(qdGetRenderStateValue(QD_RS_CULL, nullptr), 2u);
    qdMeshMaterialEnd(nullptr, mesh, 1);
    // Ending the second material pops its pushed states, so cull goes back to the value read
    // before it was applied.
    EXPECT_EQ(qdGetRenderStateValue(QD_RS_CULL, nullptr), cull);
    qdMeshEnd(mesh, nullptr, 0, 0);
    // Beginning and applying raise these counts (NestedOverridesKeepTheirShaders sees 2), and
    // qdMeshEnd must bring them back to zero.
    EXPECT_EQ(qdVertexShaderOverrides(), 0u);
    EXPECT_EQ(qdPixelShaderOverrides(), 0u);
}

TEST_F(MaterialTest, AnInstanceFloatSetsOneColumnOfItsValue)
{
    ASSERT_EQ(qdMeshBegin(mesh, nullptr, 0), 0);
    const ParameterBinding* col = qdMeshFindMaterialParameter(mesh, 0, 0, qkNameHash("col"));
    MeshInstance* instance = qdCreateMeshInstance(mesh);
    ASSERT_NE(instance, nullptr);
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
    qdMeshInstanceSetVector(instance, 0, col, grey);
    // Column 2 of grey becomes 0.25, giving {0.5, 0.5, 0.25, 1}.
    qdMeshInstanceSetFloat(instance, 0, col, 0.25f, 2);
    qdMeshInstanceSetFloat(instance, 0, col, 9.0f, 4); // no fifth column
    // A null binding is ignored, as is column 4 above; the expected constants show that neither
    // call wrote anything.
    qdMeshInstanceSetFloat(instance, 0, nullptr, 9.0f, 0);
    qdApplyMeshMaterial(instance, mesh, 0, 0, nullptr, 0);
    qdApplyCurrentShaders();
    EXPECT_EQ(std::vector<float>(device->PixelConstants(), device->PixelConstants() + 4),
              (std::vector<float>{0.5f, 0.5f, 0.25f, 1}));
    qdDestroyMeshInstance(instance);
    qdMeshEnd(mesh, nullptr, 0, 0);
}

TEST_F(MaterialTest, NestedOverridesKeepTheirShaders)
{
    ShaderRecord* outer = qdGetBuiltinVertexShader(39);
    // An override made before the mesh begins counts 1 and must survive the material's own vertex
    // shader.
    ASSERT_EQ(qdOverrideVertexShader(outer, 0, 0), 1);
    qdMeshBegin(mesh, nullptr, 0);
    qdApplyMeshMaterial(nullptr, mesh, 0, 0, nullptr, 0);
    // The material applies its shader beneath the outer override, so the override's shader stays
    // current.
    EXPECT_EQ(qdGetVertexShader(), outer);
    EXPECT_EQ(qdVertexShaderOverrides(), 2u);
    qdMeshEnd(mesh, nullptr, 0, 0);
    EXPECT_EQ(qdVertexShaderOverrides(), 1u);
    qdOverrideVertexShader(nullptr, 0, 0);
    EXPECT_EQ(qdVertexShaderOverrides(), 0u);
}

// Collects, for each draw callback, the batch's material index, the pass and the first four pixel
// constants; its members are static because the callback is a plain function.
struct DrawLog
{
    static std::vector<std::vector<float>>& Passes()
    {
        static std::vector<std::vector<float>> passes;
        return passes;
    }
    // Set by the test before drawing, because Draw reads the constants from it.
    static inline plGfxNullDevice* device = nullptr;
    static void Draw(const MeshBatch& batch, uint32_t pass)
    {
        const float* pc = device->PixelConstants();
        Passes().push_back(
            {static_cast<float>(batch.material), static_cast<float>(pass), pc[0], pc[1], pc[2], pc[3]});
    }
};

TEST_F(MaterialTest, BatchLoopDrawsEveryPass)
{
    // A three-pass material whose pixel shader has a "passInfo" value, so each pass's constants
    // can be told apart.
    const uint32_t kPassPs = qkNameHash("pass ps"), kMulti = qkNameHash("multi pass");
    auto l = LoadPackageFromBytes(
        PackageBuilder(16)
            .Add(kPassPs, "PSHR", ShaderImage("void main() { oColour = pc[0]; }", "passInfo", 2, 0, 10))
            .Add(kMulti, "MTRL", CrateMaterialImage(kVs, kPassPs, 3))
            .Build(),
        "passes.pc");
    // Two resources: the pixel shader and the material, which also resolves kVs from the fixture's
    // package.
    ASSERT_EQ(qkProcessPackage(l->package, "PAKLOADED"), 2);
    auto* multi = static_cast<Mesh*>(qkFindResource(kMulti, QD_RES_MATERIAL, 0));
    ASSERT_NE(multi, nullptr);
    DrawLog::device = device;
    DrawLog::Passes().clear();
    // Two batches of the three-pass material, one of the crate mesh's second material, and one
    // naming material 7 of a mesh that has two.
    const MeshBatch batches[] = {{multi, 0, 2, 0, nullptr, nullptr},
                                 {multi, 0, 2, 0, nullptr, nullptr},
                                 {mesh, 1, 2, 0, nullptr, nullptr},
                                 {mesh, 7, 2, 0, nullptr, nullptr}}; // no such material: skipped
    qdDrawMeshBatches(batches, 4, nullptr, DrawLog::Draw);
    const auto& p = DrawLog::Passes();
    // Seven draws: three passes for each of the two multi-pass batches, one draw for the crate's
    // single-pass material, none for material 7.
    ASSERT_EQ(p.size(), 7u); // three passes twice, then one draw
    EXPECT_EQ(p[0], (std::vector<float>{0, 0, 0, 0, 3, 0.5f}));
    // Only the second value changes between passes: pass 0 gives {0, 0, 3, 0.5} and pass 2 gives
    // {0, 2, 3, 0.5} in the pixel constants.
    EXPECT_EQ(p[2], (std::vector<float>{0, 2, 0, 2, 3, 0.5f}));
    // The second batch's last pass matches the first batch's, so nothing from the first batch's
    // passes carries over.
    EXPECT_EQ(p[5], (std::vector<float>{0, 2, 0, 2, 3, 0.5f}));
    EXPECT_EQ(p[6][0], 1.0f);
    EXPECT_EQ(qdVertexShaderOverrides(), 0u);
    EXPECT_EQ(qdPixelShaderOverrides(), 0u);
    // These resources are not in the fixture's release lists, so the test releases them itself.
    qkReleaseResource(multi);
    qkReleaseResourceImage(multi);
    QkResourceRecord* ps = qkFindResource(kPassPs, QD_RES_PIXEL_SHADER, 0);
    qkReleaseResource(ps);
    qkReleaseResourceImage(ps);
}

// Raw appearance bytes: a 72-byte header holding the material hash at 48, a state list (offset 72,
// count 1) with one cull state of value 3, and a texture list (offset 84, count 2) with one
// packaged and one unloaded texture hash, 92 bytes in all.
std::vector<uint8_t> AppearanceImage(uint32_t material)
{
    std::vector<uint8_t> b(72, 0);
    Put32(b, 48, material);
    Put32(b, 52, 72);
    Put16(b, 56, 1);
    // Each resize adds zeroed room for the record written just after it.
    b.resize(84);
    Put32(b, 72, QD_RS_CULL), Put32(b, 76, 3);
    Put32(b, 64, 84);
    Put16(b, 68, 2);
    b.resize(92);
    Put32(b, 84, kSkin);
    Put32(b, 88, qkNameHash("not loaded"));
    return b;
}

TEST_F(MaterialTest, AppearancesResolveTheirMaterialAndTextures)
{
    const uint32_t kLook = qkNameHash("look"), kBad = qkNameHash("bad look"),
                   kShort = qkNameHash("short look");
    std::vector<uint8_t> cut = AppearanceImage(kCrate);
    // A texture count of 900 runs far past the 92-byte image, so this appearance must be refused
    // with "(textures)" in the log.
    Put16(cut, 68, 900);
    // Refusals are reported on stderr, so it is captured to check their messages.
    testing::internal::CaptureStderr();
    auto l = LoadPackageFromBytes(PackageBuilder(16)
                                      .Add(kLook, "MAPP", AppearanceImage(kCrate))
                                      .Add(kBad, "MAPP", AppearanceImage(qkNameHash("no material")))
                                      .Add(kShort, "MAPP", cut)
                                      .Build(),
                                  "looks.pc");
    qkProcessPackage(l->package, "PAKLOADED");
    const std::string log = testing::internal::GetCapturedStderr();
    auto* look = static_cast<MaterialAppearance*>(qkFindResource(kLook, QD_RES_MATERIAL_APPEARANCE, 0));
    ASSERT_NE(look, nullptr);
    // The appearance resolves to the fixture's crate mesh, and its one state is kept as the first
    // "before" entry.
    EXPECT_EQ(look->material, mesh);
    ASSERT_EQ(look->before.size(), 1u);
    EXPECT_EQ(look->before[0].value, 3u);
    ASSERT_EQ(look->textures.size(), 2u);
    EXPECT_EQ(look->textures[0], qkFindResource(kSkin, 0, 0));
    // The unloaded texture resolves to the white texture rather than refusing the appearance.
    EXPECT_EQ(look->textures[1], qdGetWhiteTexture());
    EXPECT_EQ(qkFindResource(kBad, QD_RES_MATERIAL_APPEARANCE, 0), nullptr);
    EXPECT_EQ(qkFindResource(kShort, QD_RES_MATERIAL_APPEARANCE, 0), nullptr);
    EXPECT_NE(log.find("its material is missing"), std::string::npos);
    EXPECT_NE(log.find("(textures)"), std::string::npos);
    qkReleaseResource(look);
    qkReleaseResourceImage(look);
}

TEST_F(MaterialTest, ShadowCasterPassAndLookUps)
{
    // This mesh has no shadow-caster set: the pass keeps the current set.
    qdSetShadowCasterPass(true);
    EXPECT_EQ(qdMeshBegin(mesh, nullptr, 0), 0);
    qdMeshEnd(mesh, nullptr, 0, 0);
    // Set 0 is renamed to the shadow-caster set, copied to index 1, and then renamed to 1, so only
    // the new set 1 is the shadow-caster set.
    mesh->sets[0].nameHash = QD_SHADOW_CASTER_SET;
    mesh->sets.push_back(mesh->sets[0]);
    mesh->sets[0].nameHash = 1;
    MeshInstance* instance = qdCreateMeshInstance(mesh);
    // During the shadow-caster pass, beginning with an instance selects set 1, stores it on the
    // instance and raises flag 0x04.
    EXPECT_EQ(qdMeshBegin(mesh, instance, 0), 1);
    EXPECT_EQ(instance->set, 1);
    EXPECT_EQ(instance->flags & 0x04, 0x04);
    qdMeshEnd(mesh, instance, 0, 0);
    EXPECT_EQ(instance->set, 0); // the saved set comes back
    qdSetShadowCasterPass(false);
    // Removes the copied set, leaving one set as in the other tests.
    mesh->sets.pop_back();

    // The null entries are skipped; the search stops at index 1 and leaves the cursor there.
    MeshInstance* list[3] = {nullptr, instance, nullptr};
    uint32_t cursor = 0;
    EXPECT_EQ(qdMeshFindInstance(mesh, list, 3, &cursor), instance);
    EXPECT_EQ(cursor, 1u);
    EXPECT_EQ(qdMeshFindInstance(nullptr, list, 3, &cursor), nullptr);
    qdDestroyMeshInstance(instance);

    // Nine distinct addresses serve as keys, and each maps to its mirror at 8 - i, so a wrong
    // match shows as a wrong remap; an address outside the table finds nothing.
    static const int batches[9] = {};
    BatchRemap table[9];
    for (int i = 0; i < 9; ++i)
        table[i] = {&batches[i], &batches[8 - i]};
    for (int i = 0; i < 9; ++i)
    {
        const BatchRemap* r = qdFindBatchRemap(table, 9, &batches[i]);
        ASSERT_NE(r, nullptr) << i;
        EXPECT_EQ(r->remap, &batches[8 - i]);
    }
    int other = 0;
    EXPECT_EQ(qdFindBatchRemap(table, 9, &other), nullptr);

    // Stages with flag 0x200 take the caller's textures in order.
    mesh->sets[0].materials[0].stages[1].flags |= QD_STAGE_CALLER_LIST;
    TextureHandle* given[2] = {qdGetWhiteTexture(), nullptr};
    TextureHandle* copied[2] = {};
    // With stage 1 flagged, the call reports 2 and the first caller texture lands in the first
    // output slot.
    EXPECT_EQ(qdCopyInstanceTextures(mesh, 0, given, 2, copied, 2), 2u);
    EXPECT_EQ(copied[0], qdGetWhiteTexture());
    // Material index 9 does not exist, so nothing is copied.
    EXPECT_EQ(qdCopyInstanceTextures(mesh, 9, given, 2, copied, 2), 0u);
}

TEST_F(MaterialTest, ListedOverridesAreRead)
{
    MaterialDesc d;
    d.vertexShader = kVs;
    // Each override holds a name hash, a pass mask, a block index and four floats, checked field
    // by field below.
    d.overrides = {{qkNameHash("tint"), 0x4, 0, {5, 6, 7, 8}}, {qkNameHash("col"), 0x10, 1, {1, 2, 3, 4}}};
    const uint32_t hash = qkNameHash("overridden");
    auto l = LoadPackageFromBytes(PackageBuilder(16).Add(hash, "MTRL", MaterialImage({{0, {d}}})).Build(),
                                  "overrides.pc");
    ASSERT_EQ(l->status, QK_PAK_OK);
    qkProcessPackage(l->package, "PAKLOADED");
    auto* m = static_cast<Mesh*>(qkFindResource(hash, QD_RES_MATERIAL, 0));
    ASSERT_NE(m, nullptr);
    const std::vector<MaterialOverride>& o = m->sets[0].materials[0].overrides;
    ASSERT_EQ(o.size(), 2u);
    EXPECT_EQ(o[0].hash, qkNameHash("tint"));
    EXPECT_EQ(o[0].passMask, 0x4);
    EXPECT_EQ(o[0].block, 0);
    EXPECT_EQ(o[0].value[3], 8.0f);
    EXPECT_EQ(o[1].hash, qkNameHash("col"));
    EXPECT_EQ(o[1].passMask, 0x10);
    EXPECT_EQ(o[1].block, 1);
    EXPECT_EQ(o[1].value[0], 1.0f);
    // This material is not in the fixture's release lists, so it is released here.
    qkReleaseResource(m);
    qkReleaseResourceImage(m);
}

TEST_F(MaterialTest, DamagedOrUnresolvedResourcesAreRefused)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> image;
    };
    std::vector<Case> cases;
    // A shader hash that no package holds makes the whole material refused.
    cases.push_back({"a missing shader", CrateMaterialImage(qkNameHash("no such shader"))});
    cases.push_back({"sets past the end", CrateMaterialImage()});
    // Each case below damages one field of an otherwise good image, at offsets in the layout
    // MaterialImage writes.
    cases.back().image[52] = 40;
    cases.push_back({"materials past the end", CrateMaterialImage()});
    Put16(cases.back().image, 72, 500);
    cases.push_back({"stages past the end", CrateMaterialImage()});
    Put16(cases.back().image, 80 + 32, 3000);
    cases.push_back({"a render state out of range", CrateMaterialImage()});
    // Follows the offset stored at 80 + 28 to the first state and overwrites its id with 99, a
    // render state out of range.
    Put32(cases.back().image, PackageBuilder::ReadU32(cases.back().image, 80 + 28), 99);
    cases.push_back({"overrides past the end", CrateMaterialImage()});
    // An override list at offset 0xFFF0 with one entry lies beyond the image's end.
    Put32(cases.back().image, 80 + 104, 0xFFF0);
    Put16(cases.back().image, 80 + 108, 1);
    cases.push_back({"too many overrides", CrateMaterialImage()});
    // The offset 64 is inside the image, but 4000 overrides cannot fit after it.
    Put32(cases.back().image, 80 + 104, 64);
    Put16(cases.back().image, 80 + 108, 4000);
    cases.push_back({"cut inside the header", CrateMaterialImage()});
    // Fifty bytes leave the header incomplete.
    cases.back().image.resize(50);
    for (const Case& c : cases)
    {
        const uint32_t hash = qkNameHash(c.what);
        auto l = LoadPackageFromBytes(PackageBuilder(16).Add(hash, "MTRL", c.image).Build(), "bad.pc");
        // The package itself always loads; a damaged material is refused only when it is
        // processed.
        ASSERT_EQ(l->status, QK_PAK_OK) << c.what;
        testing::internal::CaptureStderr();
        qkProcessPackage(l->package, "PAKLOADED");
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(qkFindResource(hash, QD_RES_MATERIAL, 0), nullptr) << c.what;
        // A refusal must both leave no resource registered and say "refused" on stderr.
        EXPECT_NE(log.find("refused"), std::string::npos) << c.what << ": " << log;
    }
}
} // namespace

// A material whose alpha is its textures' draws without blending when all its textures are opaque; its
// other states, and the blending of materials that do not say so, are as stored.
TEST_F(MaterialTest, BlendingFollowsTheTexturesWhereTheMaterialTakesItsAlphaFromThem)
{
    const uint32_t opaque = qkNameHash("opaque"), clear = qkNameHash("clear"), set = qkNameHash("blend set");
    auto texture = [](uint8_t alpha)
    {
        // Every texel is grey with full alpha, and then the first texel takes the given alpha, so
        // texture(0x00) has one clear texel.
        std::vector<uint8_t> bgra(2 * 2 * 4, 0x80);
        for (size_t i = 3; i < bgra.size(); i += 4)
            bgra[i] = 0xFF;
        bgra[3] = alpha;
        return TextureImageOfPixels(2, 2, bgra);
    };
    auto material = [&](uint16_t flags, std::vector<uint32_t> textures)
    {
        MaterialDesc d;
        d.vertexShader = kVs;
        d.pixelShader = kPs;
        d.flags = flags;
        for (size_t i = 0; i < textures.size(); ++i)
            d.stages.push_back({textures[i], static_cast<uint8_t>(i), 3, 2});
        // Every case stores blending on, so a blend of 0 can only come from the texture check;
        // alpha test 5 must come through untouched in each case.
        d.states = {{QD_RS_BLEND, 1}, {QD_RS_BLEND_MODE, 0}, {QD_RS_ALPHA_TEST, 5}};
        return d;
    };
    const uint16_t kPush = QD_MAT_PUSH_STATES, kFromTexture = QD_MAT_PUSH_STATES | QD_MAT_ALPHA_FROM_TEXTURE;
    const struct
    {
        const char* name;
        MaterialDesc desc;
        // The blend value each case must show while its material is applied.
        uint32_t blend;
    } cases[] = {
        {"alpha from an opaque texture", material(kFromTexture, {opaque}), 0},
        {"alpha from a texture with a clear texel", material(kFromTexture, {clear}), 1},
        {"alpha from an opaque and a clear texture", material(kFromTexture, {opaque, clear}), 1},
        {"alpha from no texture", material(kFromTexture, {}), 1},
        {"alpha of its own over an opaque texture", material(kPush, {opaque}), 1},
    };
    PackageBuilder builder(16);
    builder.Add(opaque, "TEXR", texture(0xFF)).Add(clear, "TEXR", texture(0x00));
    std::vector<MaterialSetDesc> sets;
    for (const auto& c : cases)
        sets.push_back({static_cast<uint32_t>(sets.size() + 1), {c.desc}});
    builder.Add(set, "MTRL", MaterialImage(sets));
    auto loaded = LoadPackageFromBytes(builder.Build(), "blend.pc");
    ASSERT_EQ(loaded->status, QK_PAK_OK);
    // Three resources: the two textures and the material.
    ASSERT_EQ(qkProcessPackage(loaded->package, "PAKLOADED"), 3);
    Mesh* blendMesh = static_cast<Mesh*>(qkFindResource(set, QD_RES_MATERIAL, 0));
    ASSERT_NE(blendMesh, nullptr);
    ASSERT_EQ(blendMesh->sets.size(), std::size(cases));
    // Blending is on before the loop, so the check after each end shows that the pushed state was
    // put back.
    qdSetRenderState(QD_RS_BLEND, 1, 0);
    for (uint32_t i = 0; i < std::size(cases); ++i)
    {
        qdMeshSelectMaterialSet(blendMesh, i);
        ASSERT_EQ(qdApplyMeshMaterial(nullptr, blendMesh, 0, i, nullptr, 0), 1) << cases[i].name;
        EXPECT_EQ(qdGetRenderStateValue(QD_RS_BLEND, nullptr), cases[i].blend) << cases[i].name;
        EXPECT_EQ(qdGetRenderStateValue(QD_RS_ALPHA_TEST, nullptr), 5u) << cases[i].name;
        // Every case pushes its states (both flag values include QD_MAT_PUSH_STATES), so ending it
        // restores blend to 1.
        qdMeshMaterialEnd(nullptr, blendMesh, 0);
        EXPECT_EQ(qdGetRenderStateValue(QD_RS_BLEND, nullptr), 1u) << cases[i].name << ": put back";
    }
    for (uint32_t hash : {set, opaque, clear})
        for (int type : {QD_RES_MATERIAL, 0})
            if (QkResourceRecord* r = qkFindResource(hash, type, 0))
            {
                qkReleaseResource(r);
                qkReleaseResourceImage(r);
            }
}
