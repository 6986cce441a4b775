// Shaders on the null device: the built-in constant tables, handles and dirty ranges, binding and upload, the
// light fill, overrides, and packaged shaders (good and damaged).
#include "display/qdDeviceStateBlock.h"
#include "display/qdRenderState.h"
#include "display/qdShader.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkPackage.h"
#include "qdTestDisplay.h"
#include "support/LoadedPackage.h"
#include "support/PackageBuilder.h"

#include <cstring>
#include <string>

namespace
{
using ShaderTest = NullDisplayTest;

// One expected constant from a built-in table: its name, its first register, and how many
// registers it spans.
struct Expect
{
    const char* name;
    uint16_t reg, registers;
};

// Each case rebuilds the tables for one built-in shader index. Vertex constants are checked only
// for presence, so extra entries pass. The pixel list must match in count as well. Case 20 shows
// how the register ranges fit together: cBoneMatrix spans 180 registers from register 8 and ends
// at 188, which is exactly where cProj begins.
TEST(ShaderTables, BuiltinConstantsAndRegisters)
{
    // The vertex list names constants that must appear. The pixel list is also the exact pixel
    // count. vertexCategories holds the five category values expected from the builder.
    struct Case
    {
        uint32_t index;
        std::vector<Expect> vertex, pixel;
        std::vector<uint16_t> vertexCategories;
    };
    const Case cases[] = {
        {0, {{"cWVP", 0, 4}, {"cObjectMatrix", 4, 4}}, {}, {2, 0, 0, 0, 0}},
        {10, {{"cWVP", 0, 4}, {"cObjectMatrix", 4, 4}}, {{"col", 0, 1}}, {2, 0, 0, 0, 0}},
        {12, {{"cWVP", 0, 4}, {"cObjectMatrix", 4, 4}, {"cBoneMatrix", 8, 180}}, {}, {3, 0, 0, 0, 0}},
        {15, {{"cProject", 8, 4}, {"cObjectToView", 12, 4}, {"cPointSize", 16, 1}}, {}, {2, 1, 0, 0, 2}},
        {16,
         {{"cProject", 8, 4}, {"cObjectToView", 12, 4}, {"cStartColour", 16, 1}, {"cFadeVelocity", 27, 1}},
         {{"cGroundFadeParams", 0, 1}},
         {2, 1, 0, 0, 13}},
        {20,
         {{"cBoneMatrix", 8, 180}, {"cProj", 188, 4}, {"cLightData", 192, 1}, {"cExtrude", 193, 1}},
         {},
         {3, 1, 0, 0, 2}},
        {23,
         {{"cAmbientLight", 8, 1}, {"cLightCounts", 9, 1}, {"cSpotLightShadows", 17, 1}},
         {},
         {2, 0, 0, 0, 10}},
        {25, {{"cAmbientLight", 188, 1}, {"cSpotLightShadows", 197, 1}}, {}, {3, 0, 0, 0, 10}},
        {26, {{"cInstancingInfo", 18, 7}}, {}, {2, 0, 0, 0, 11}},
        {27,
         {},
         {{"cNear", 0, 1}, {"cFar", 1, 1}, {"cZNumerator", 2, 1}, {"cZDenominator", 3, 1}},
         {2, 0, 0, 0, 0}},
        {30, {{"cObjectViewProject", 8, 4}, {"cStartColour", 12, 1}, {"cUVs", 23, 16}}, {}, {2, 1, 0, 0, 12}},
        {33, {{"cBias", 188, 1}}, {}, {3, 0, 0, 0, 1}},
        {38, {{"cBlackColour", 8, 1}, {"cWhiteColour", 9, 1}}, {}, {2, 2, 0, 0, 0}},
        {40, {}, {{"cSlice", 0, 1}}, {2, 0, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        // The arrays are sized to the maximum so the builder can fill them without a length check
        // here. nv and np return how many entries it wrote.
        ShaderConstant v[QD_SHADER_MAX_CONSTANTS], p[QD_SHADER_MAX_CONSTANTS];
        uint32_t nv = 0, np = 0;
        uint16_t vcat[5], pcat[5];
        qdBuildBuiltinShaderConstants(c.index, v, &nv, p, &np, vcat, pcat);
        // Looks up each expected name by string compare; a later duplicate name would win. The
        // span is compared as elementCount times registersPerElement. For example, cBoneMatrix
        // with 180 registers passes with 60 elements of 3 registers or 180 of 1. The stored hash
        // must equal qkNameHash of the name, so hash lookups agree with name lookups.
        auto check = [&](const std::vector<Expect>& want, const ShaderConstant* list, uint32_t n)
        {
            for (const Expect& e : want)
            {
                const ShaderConstant* found = nullptr;
                for (uint32_t i = 0; i < n; ++i)
                    if (std::strcmp(list[i].name, e.name) == 0)
                        found = &list[i];
                ASSERT_NE(found, nullptr) << c.index << " " << e.name;
                EXPECT_EQ(found->firstRegister, e.reg) << c.index << " " << e.name;
                EXPECT_EQ(found->elementCount * found->registersPerElement, e.registers)
                    << c.index << " " << e.name;
                EXPECT_EQ(found->nameHash, qkNameHash(e.name));
            }
        };
        check(c.vertex, v, nv);
        check(c.pixel, p, np);
        // Pixel lists are compared exactly. Case 0 expects no pixel constants at all, which is why
        // its pixel vector is empty.
        EXPECT_EQ(np, c.pixel.size()) << c.index;
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(vcat[i], c.vertexCategories[i]) << c.index << " category " << i;
    }
    // Spot checks of the stock-format mapping for two indices. The expected values are taken as
    // given.
    EXPECT_EQ(qdBuiltinStockFormat(9), 26);
    EXPECT_EQ(qdBuiltinStockFormat(16), 127);
}

// Opening the display in the fixture has already created every built-in vertex and pixel shader.
// The test also checks the device-side count and that a reopened device recreates them.
TEST_F(ShaderTest, StockShadersAreMadeWithTheDevice)
{
    for (uint32_t i = 0; i < QD_BUILTIN_SHADERS; ++i)
    {
        ShaderRecord* vs = qdGetBuiltinVertexShader(i);
        ShaderRecord* ps = qdGetBuiltinPixelShader(i);
        ASSERT_NE(vs, nullptr) << i;
        ASSERT_NE(ps, nullptr) << i;
        // Both flag masks are checked as given. Each built-in record must carry all bits of its
        // mask.
        EXPECT_EQ(vs->flags & 0x21, 0x21) << i;
        EXPECT_EQ(ps->flags & 0x41, 0x41) << i;
    }
    // After the device opens, the current shaders are built-in pair 0.
    EXPECT_EQ(qdGetVertexShader(), qdGetBuiltinVertexShader(0));
    EXPECT_EQ(qdGetPixelShader(), qdGetBuiltinPixelShader(0));
    EXPECT_EQ(device->LiveShaderCount(), 2 * QD_BUILTIN_SHADERS);

    // Vertex shader 11 is a palette shader with 60 bones. Its material registers begin at 188,
    // just after the 180 bone registers that start at 8 in the tables above.
    ShaderRecord* skinned = qdGetBuiltinVertexShader(11);
    EXPECT_EQ(skinned->flags & QD_SHF_PALETTE, QD_SHF_PALETTE);
    EXPECT_EQ(skinned->boneCount, 60);
    EXPECT_EQ(skinned->firstMaterialRegister, 188);
    // Vertex shader 23 takes lights and engine values. Its block size of 10 matches the fifth
    // category value of table case 23.
    ShaderRecord* lit = qdGetBuiltinVertexShader(23);
    EXPECT_EQ(lit->flags & (QD_SHF_LIGHTS | QD_SHF_ENGINE_VALUES), QD_SHF_LIGHTS | QD_SHF_ENGINE_VALUES);
    EXPECT_EQ(lit->maxDirectional, 1);
    EXPECT_EQ(lit->blockSize, 10);
    // A shader without constants: no handles, no block, nothing uploaded.
    ShaderRecord* plain = qdGetBuiltinPixelShader(0);
    EXPECT_TRUE(plain->handles.empty());
    EXPECT_EQ(plain->blockSize, 0);
    // Calls are cleared first so that only calls made by this set-and-bind are seen. With no
    // constants, the bind issues no SetPixelConstants call.
    device->ClearCalls();
    qdSetPixelShader(plain, 0);
    qdBindPixelShader(plain);
    EXPECT_TRUE(DeviceCalls(plGfxCallKind::SetPixelConstants).empty());

    // Closing the device drops them; the next device makes them again.
    qdCloseDisplay(0);
    // The display is reopened with the fixture's size. The device pointer is fetched again because
    // the old one belonged to the closed display.
    ASSERT_EQ(qdOpenDisplay(width, height, 32, 24, QD_DISPLAY_WINDOWED), 1);
    device = static_cast<plGfxNullDevice*>(qdGetDevice());
    EXPECT_EQ(device->LiveShaderCount(), 2 * QD_BUILTIN_SHADERS);
}

// Only constants marked dirty reach the device, and a bind clears the marks afterwards.
TEST_F(ShaderTest, DirtyRangesDecideWhatIsUploaded)
{
    ShaderRecord* ps = qdGetBuiltinPixelShader(27);
    qdSetPixelShader(ps, 0);
    qdBindPixelShader(ps);
    device->ClearCalls();
    ShaderConstantHandle h;
    // cZNumerator sits in register 2 of pixel shader 27. blockKind 1 is required before the vector
    // is written through the handle.
    qdShaderFindConstant(&h, ps, "cZNumerator", 0);
    ASSERT_EQ(h.blockKind, 1u);
    EXPECT_EQ(h.reg, 2);
    const float v[4] = {3, 4, 5, 6};
    // Writing one vector sets bit 2 of the mask. The next bind then uploads register 2, count 1.
    // On the device that is float index 2 * 4 = 8, which holds v[0] = 3. The mask is back to 0
    // after the bind.
    qdSetShaderConstantVector(ps, h, v);
    EXPECT_EQ(ps->dirtyMask, 1u << 2);
    qdBindPixelShader(ps);
    auto sets = DeviceCalls(plGfxCallKind::SetPixelConstants);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].a, 2u); // register
    EXPECT_EQ(sets[0].b, 1u); // count
    EXPECT_EQ(device->PixelConstants()[8], 3.0f);
    EXPECT_EQ(ps->dirtyMask, 0u);

    // Setting the current shader again marks nothing; a pinned one is set on the device again.
    qdSetPixelShader(ps, 0);
    EXPECT_EQ(ps->dirtyMask, 0u);
    device->ClearCalls();
    qdBindPixelShader(ps);
    EXPECT_TRUE(DeviceCalls(plGfxCallKind::SetPixelShader).empty());
    // Setting with the pin argument 1 forces one more SetPixelShader on the next bind. The bind
    // then clears QD_SHF_PINNED, so the forced set happens only once.
    qdSetPixelShader(ps, 1);
    qdBindPixelShader(ps);
    EXPECT_EQ(DeviceCalls(plGfxCallKind::SetPixelShader).size(), 1u);
    EXPECT_EQ(ps->flags & QD_SHF_PINNED, 0);

    // More than 32 constants: constant n uses mask bit n mod 32.
    std::vector<ShaderConstant> many(40);
    for (uint16_t i = 0; i < 40; ++i)
    {
        std::snprintf(many[i].name, sizeof(many[i].name), "k%u", i);
        many[i].nameHash = qkNameHash(many[i].name);
        many[i].flags = QD_SCF_PIXEL;
        many[i].firstRegister = i;
        many[i].elementCount = many[i].registersPerElement = 1;
    }
    // The 14 passed is the length of "void main() {}". The record is created with all 40
    // constants.
    ShaderRecord* big = qdCreatePixelShaderRecord("void main() {}", 14, "many", many.data(), 40);
    ASSERT_NE(big, nullptr);
    // Clearing first means that the change below is the only mark.
    qdShaderClearDirty(big);
    qdShaderGetConstantHandle(&h, big, 35);
    // Constant 35 maps to mask bit 35 mod 32 = 3. The range is half-open, [35, 36), covering only
    // its register.
    qdShaderConstantChanged(big, h);
    EXPECT_EQ(big->dirtyMask, 1u << 3);
    EXPECT_EQ(big->dirtyStart, 35);
    EXPECT_EQ(big->dirtyEnd, 36);
    // Marking everything sets all 32 mask bits, whatever the constant count.
    qdShaderMarkAllDirty(big);
    EXPECT_EQ(big->dirtyMask, 0xFFFFFFFFu);
    // The release returns 1 for this record, which was never bound.
    EXPECT_EQ(qdReleasePixelShader(big), 1);
}

// Binding vertex shader 1 uploads the transposed draw matrix into the shared registers starting at
// register 0. Those 64 bytes are 16 floats, which is registers 0..3, the span of cWVP in the
// tables.
TEST_F(ShaderTest, MatrixConstantsGoToTheSharedRegisters)
{
    ShaderRecord* vs = qdGetBuiltinVertexShader(1);
    device->ClearCalls();
    qdSetVertexShader(vs, 0);
    qdBindVertexShader(vs, nullptr, nullptr);
    Matrix44 m;
    qdCurrentDrawMatrixT(m);
    EXPECT_EQ(std::memcmp(qdImplicitRegisters(), &m.m[0][0], 64), 0);
    EXPECT_EQ(std::memcmp(device->VertexConstants(), &m.m[0][0], 64), 0);
    auto sets = DeviceCalls(plGfxCallKind::SetVertexConstants);
    ASSERT_FALSE(sets.empty());
    EXPECT_EQ(sets[0].a, 0u);
}

// Three kind-1 lights come first, then one kind-3 light with a second vector and two scalars. The
// colours use 127 as full intensity.
TEST_F(ShaderTest, LightFillTakesAtMostOneLightOfEachKind)
{
    const qdShaderLight lights[] = {
        {1, {0, 0, 1, 0}, {}, {127, 0, 0}, 0, 0, 0},
        {1, {0, 1, 0, 0}, {}, {0, 127, 0}, 0, 0, 0},
        {1, {1, 0, 0, 0}, {}, {0, 0, 127}, 0, 0, 0},
        {3, {0, 0, -1, 0}, {1, 2, 3, 4}, {127, 127, 127}, 0.5f, 0.25f, 0},
    };
    // Lights, ambient and the lighting state must all be set before the bind, because the light
    // fill runs when vertex shader 23 is bound.
    qdSetShaderLights(lights, 4);
    qdSetAmbientColour(127, 0, 0);
    qdSetRenderState(QD_RS_LIGHTING, 1, 0);
    ShaderRecord* vs = qdGetBuiltinVertexShader(23);
    qdSetVertexShader(vs, 0);
    qdBindVertexShader(vs, nullptr, nullptr);
    const float* r = device->VertexConstants();
    // Reads register n of the device's vertex constants as four floats.
    auto reg = [&](int n) { return std::vector<float>(r + 4 * n, r + 4 * n + 4); };
    // The ambient 127 is scaled by 0.007874016, roughly 1/127, giving about 1. The w component is
    // 1.
    EXPECT_EQ(reg(8), (std::vector<float>{127 * 0.007874016f, 0, 0, 1})); // ambient
    EXPECT_EQ(reg(9), (std::vector<float>{1, 0, 1, 2}));                  // counts
    // Of the three kind-1 lights, only the first one's direction (0, 0, 1) is written; the other
    // two are ignored.
    EXPECT_EQ(reg(10), (std::vector<float>{0, 0, 1, 0}));                 // the first directional light
    EXPECT_EQ(reg(12), (std::vector<float>{0, 0, 0, 1}));                 // no point light
    // The spot light's second vector goes into register 14 unchanged. Register 15 holds its
    // direction with the first scalar, 0.5, in w.
    EXPECT_EQ(reg(14), (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(reg(15), (std::vector<float>{0, 0, -1, 0.5f}));
    EXPECT_EQ(reg(16)[3], 1000.0f); // inner cone above outer: the largest falloff

    // With lighting off, the next bind writes zero counts, so the shader sees no lights. The light
    // list is cleared at the end so later tests start without lights.
    qdSetRenderState(QD_RS_LIGHTING, 0, 0);
    qdBindVertexShader(vs, nullptr, nullptr);
    EXPECT_EQ(reg(9), (std::vector<float>{0, 0, 0, 0}));
    qdSetShaderLights(nullptr, 0);
}

// Overrides nest as a count. Only the first one replaces the current vertex shader, and each
// release lowers the count until it reaches zero.
TEST_F(ShaderTest, OverridesBalance)
{
    ShaderRecord* a = qdGetBuiltinVertexShader(39);
    ShaderRecord* b = qdGetBuiltinVertexShader(41);
    EXPECT_EQ(qdOverrideVertexShader(a, 1, 1), 1);
    EXPECT_EQ(qdGetVertexShader(), a);
    EXPECT_EQ(qdOverrideVertexShader(b, 1, 1), 0); // nested: held, not taken
    EXPECT_EQ(qdVertexShaderOverrides(), 2u);
    EXPECT_EQ(qdGetVertexShader(), a);
    // Stock-format draws keep the override.
    qdSelectShadersForFormat(1, false);
    EXPECT_EQ(qdGetVertexShader(), a);
    EXPECT_EQ(qdGetPixelShader(), qdGetBuiltinPixelShader(1));
    // Two releases undo both holds, and each returns 1. A third release finds nothing held, still
    // returns 1, and the count does not go below 0.
    EXPECT_EQ(qdOverrideVertexShader(nullptr, 0, 0), 1);
    EXPECT_EQ(qdOverrideVertexShader(nullptr, 0, 0), 1);
    EXPECT_EQ(qdVertexShaderOverrides(), 0u);
    EXPECT_EQ(qdOverrideVertexShader(nullptr, 0, 0), 1); // nothing held: stays 0
    EXPECT_EQ(qdVertexShaderOverrides(), 0u);
    // Without an override, format 3 selects built-in vertex shader 2. The indexed draw of format 2
    // that follows leaves that selection as it is.
    qdSelectShadersForFormat(3, false);
    EXPECT_EQ(qdGetVertexShader(), qdGetBuiltinVertexShader(2));
    qdSelectShadersForFormat(2, true); // indexed draws of format 2 keep the selection
    EXPECT_EQ(qdGetVertexShader(), qdGetBuiltinVertexShader(2));
}

// A packaged shader: header, constants, then the program text and its zero.
std::vector<uint8_t> ShaderImage(const std::string& source, const std::vector<ShaderConstant>& constants,
                                 const char* name = "glow")
{
    std::vector<uint8_t> image(128, 0);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&image[at], &v, 4); };
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&image[at], &v, 2); };
    // With no constants the offset stays 0, and the text then begins right at byte 128.
    put32(52, constants.empty() ? 0 : 128);
    put16(60, static_cast<uint16_t>(constants.size()));
    for (const ShaderConstant& c : constants)
    {
        const auto* b = reinterpret_cast<const uint8_t*>(&c);
        image.insert(image.end(), b, b + 48);
    }
    // Byte 86 is set to 2. The damaged case that raises it to 4 is expected to be refused.
    image[86] = 2;
    // The text offset is taken before the text is appended, so it points at the first character.
    put32(88, static_cast<uint32_t>(image.size()));
    put32(92, static_cast<uint32_t>(source.size()));
    image.insert(image.end(), source.begin(), source.end());
    image.push_back(0);
    // The name offset is taken after the text's zero byte, so the name follows it directly.
    put32(28, static_cast<uint32_t>(image.size()));
    image.insert(image.end(), name, name + std::strlen(name) + 1);
    return image;
}

// A one-register constant at reg. strncpy copies at most 31 characters into the zeroed struct, so
// the name stays terminated. The tests here pass flags 1 for vertex images and 2 for pixel images.
ShaderConstant Constant(const char* name, uint16_t flags, uint16_t reg)
{
    ShaderConstant c = {};
    std::strncpy(c.name, name, 31);
    c.nameHash = qkNameHash(name);
    c.flags = flags;
    c.firstRegister = reg;
    c.elementCount = c.registersPerElement = 1;
    return c;
}

TEST_F(ShaderTest, PackagedShadersAreCheckedAndMapped)
{
    // Resources are cleared so that the lookups below see only this package.
    qkClearResources();
    const uint32_t kGood = qkNameHash("good"), kPixel = qkNameHash("tint");
    // One vertex resource and one pixel resource are packaged under hashed names with tags VSHR
    // and PSHR. Processing the package should register both, giving the count of 2.
    auto l = LoadPackageFromBytes(
        PackageBuilder(16)
            .Add(kGood, "VSHR",
                 ShaderImage("void main() { gl_Position = aPosition; }", {Constant("bLightCounts", 1, 8)}))
            .Add(kPixel, "PSHR", ShaderImage("void main() { oColour = pc[0]; }", {Constant("tint", 2, 0)}))
            .Build(),
        "shaders.pc");
    ASSERT_EQ(l->status, QK_PAK_OK);
    EXPECT_EQ(qkProcessPackage(l->package, "PAKLOADED"), 2);
    auto* vs = static_cast<ShaderRecord*>(qkFindResource(kGood, QD_RES_VERTEX_SHADER, 0));
    ASSERT_NE(vs, nullptr);
    // bLightCounts carries no id in the image. The expected id 13 comes from matching its name
    // during load, and that match also sets QD_SHF_LIGHTS.
    EXPECT_EQ(vs->constants[0].id, 13); // mapped by name
    EXPECT_EQ(vs->flags & (QD_SHF_VERTEX | QD_SHF_LIGHTS), QD_SHF_VERTEX | QD_SHF_LIGHTS);
    EXPECT_EQ(std::string(vs->source.begin(), vs->source.end()), "void main() { gl_Position = aPosition; }");
    auto* ps = static_cast<ShaderRecord*>(qkFindResource(kPixel, QD_RES_PIXEL_SHADER, 0));
    ASSERT_NE(ps, nullptr);
    EXPECT_EQ(ps->flags & QD_SHF_PIXEL, QD_SHF_PIXEL);
    // Each record is released as a resource and then as an image, and the image release returns 1
    // for each.
    for (QkResourceRecord* r : {static_cast<QkResourceRecord*>(vs), static_cast<QkResourceRecord*>(ps)})
    {
        qkReleaseResource(r);
        EXPECT_EQ(qkReleaseResourceImage(r), 1);
    }

    // Each damaged image is loaded alone under the hash of its description. It must be absent
    // afterwards, and stderr must contain "refused".
    struct Case
    {
        const char* what;
        const char* tag;
        std::vector<uint8_t> image;
    };
    std::vector<Case> cases;
    cases.push_back({"cut inside the header", "VSHR", ShaderImage("void main() {}", {})});
    // 100 bytes ends inside the 128-byte header.
    cases.back().image.resize(100);
    cases.push_back({"text without its zero", "VSHR", ShaderImage("void main() {}", {})});
    // With no constants the text starts at 128 and is 14 bytes long, so byte 142 is its
    // terminating zero, here overwritten.
    cases.back().image[128 + 14] = 'x';
    cases.push_back({"text past the end", "PSHR", ShaderImage("void main() {}", {})});
    // The declared text length of 5000 runs past the image.
    PackageBuilder::PatchU32(cases.back().image, 92, 5000);
    cases.push_back({"zero inside the text", "PSHR", ShaderImage("void main() {}", {})});
    // Byte 130 is the third character of the text, so the text stops early.
    cases.back().image[130] = 0;
    cases.push_back({"constants past the end", "VSHR", ShaderImage("void main() {}", {Constant("a", 1, 8)})});
    // A count of 9 claims 9 * 48 bytes of constants where only one constant is present.
    cases.back().image[60] = 9;
    cases.push_back({"pixel register 224", "PSHR", ShaderImage("void main() {}", {Constant("a", 2, 224)})});
    // Register 4 lies inside registers 0..7, which the built-in tables give to cWVP and
    // cObjectMatrix.
    cases.push_back({"material constant in the shared registers", "VSHR",
                     ShaderImage("void main() {}", {Constant("a", 1, 4)})});
    cases.push_back({"not a program", "PSHR", ShaderImage("garbage", {})});
    cases.push_back({"a newer shader model", "PSHR", ShaderImage("void main() {}", {})});
    // Same layout as a good image, except for byte 86.
    cases.back().image[86] = 4;
    for (const Case& c : cases)
    {
        const uint32_t hash = qkNameHash(c.what);
        const int type = c.tag[0] == 'V' ? QD_RES_VERTEX_SHADER : QD_RES_PIXEL_SHADER;
        auto bad = LoadPackageFromBytes(PackageBuilder(16).Add(hash, c.tag, c.image).Build(), "bad.pc");
        ASSERT_EQ(bad->status, QK_PAK_OK) << c.what;
        // The refusal message goes to stderr, so stderr is captured to check for it.
        testing::internal::CaptureStderr();
        qkProcessPackage(bad->package, "PAKLOADED");
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(qkFindResource(hash, type, 0), nullptr) << c.what;
        EXPECT_NE(log.find("refused"), std::string::npos) << c.what << ": " << log;
    }
    qkClearResources();
}
} // namespace

namespace
{
// Each constant carries an id that selects which engine value fills it. The registers are first
// filled with 9 so that every written register shows.
TEST_F(ShaderTest, EngineValuesForMaterials)
{
    auto make = [](const char* name, uint16_t id, uint16_t reg, uint16_t registers)
    {
        ShaderConstant c = {};
        std::strncpy(c.name, name, 31);
        c.nameHash = qkNameHash(name);
        c.flags = QD_SCF_PIXEL;
        c.id = id;
        c.firstRegister = reg;
        c.elementCount = 1;
        c.registersPerElement = registers;
        return c;
    };
    const ShaderConstant constants[] = {make("index", 10, 0, 1), make("range", 19, 1, 1),
                                        make("time", 28, 2, 1), make("vector", 41, 3, 1),
                                        make("zeros", 45, 4, 7)};
    ShaderRecord* s = qdCreatePixelShaderRecord("void main() {}", 14, "values", constants, 5);
    ASSERT_NE(s, nullptr);
    std::fill(s->registers.begin(), s->registers.end(), 9.0f);
    // A time of 2 with a zero scale gives register 2 the values {2000, 2, 2000, 1}.
    qdSetShaderTime(2.0f, 0.0f); // a zero scale counts as 1
    qdSetShaderVector(0, {1, 2, 3, 4});
    // The 3 passed shows up in the x of the index register, {3, 0, 1, 1}.
    qdFillMaterialShaderConstants(s, 3, qdDisplay.transforms.world);
    auto reg = [&](int n) { return std::vector<float>(&s->registers[n * 4], &s->registers[n * 4] + 4); };
    EXPECT_EQ(reg(0), (std::vector<float>{3, 0, 1, 1}));
    EXPECT_EQ(reg(1), (std::vector<float>{qdDisplay.transforms.nearDistance, qdDisplay.transforms.farDistance,
                                          0, 0}));
    EXPECT_EQ(reg(2), (std::vector<float>{2000, 2, 2000, 1}));
    EXPECT_EQ(reg(3), (std::vector<float>{1, 2, 3, 4}));
    // The zeros constant spans 7 registers, 4..10. Checking register 10 confirms the whole span
    // was cleared.
    EXPECT_EQ(reg(10), (std::vector<float>{0, 0, 0, 0}));
    qdReleasePixelShader(s);
}
// Category 1 covers constants 1..4, at registers 9..12, 13, 14 and 15. The block therefore spans
// 9..15, which is 7 registers.
TEST_F(ShaderTest, RangeBlockTakesTheViewValues)
{
    auto make = [](const char* name, uint16_t id, uint16_t reg, uint16_t registers)
    {
        ShaderConstant c = {};
        std::strncpy(c.name, name, 31);
        c.nameHash = qkNameHash(name);
        c.flags = QD_SCF_VERTEX;
        c.id = id;
        c.firstRegister = reg;
        c.elementCount = 1;
        c.registersPerElement = registers;
        return c;
    };
    // Category 0 holds one material constant, category 1 the per-view ones and a constant of another id.
    const ShaderConstant constants[] = {make("colour", 0, 8, 1), make("cView", 9, 9, 4), make("cEye", 12, 13, 1),
                                        make("cFog", 20, 14, 1), make("cExtra", 57, 15, 1)};
    // The serial is set to 7 before creation, and the new block records 6, one less, so it does
    // not match the current serial.
    qdSetShaderFrameSerial(7);
    ShaderRecord* s = qdCreateVertexShaderRecord("void main() {}", 14, "view", constants, 5);
    ASSERT_NE(s, nullptr);
    // Categories are patched by hand after creation. The range block must be made after this.
    s->categoryStart[1] = 1, s->categoryCount[1] = 4;
    qdCreateShaderRangeBlock(s);
    ShaderRangeBlock* b = s->rangeBlock;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->firstRegister, 9);
    EXPECT_EQ(b->registerCount, 7);
    EXPECT_EQ(b->frameSerial, 6u);
    EXPECT_EQ(b->flags, QD_SRB_VIEW_VALUES | QD_SRB_OTHER_VALUES);
    EXPECT_EQ(b->filledFirst, 0);
    EXPECT_EQ(b->filledCount, 4); // ids 9 to 57, the fog constant inside the range left alone

    // Block registers are relative: index 0 is register 9 (cView), 4 is 13 (cEye), 5 is 14 (cFog)
    // and 6 is 15 (cExtra).
    qdShaderView view = {};
    view.view.m[3][0] = 5.0f; // translation row, transposed into register 0's w
    view.cameraPosition = {1, 2, 3, 1};
    view.value57[0] = 0.5f, view.value57[1] = 0.25f;
    view.serial = 40;
    std::fill(b->registers.begin(), b->registers.end(), 9.0f);
    qdFillShaderRangeBlock(b, view);
    auto reg = [&](int n) { return std::vector<float>(&b->registers[n * 4], &b->registers[n * 4] + 4); };
    EXPECT_EQ(reg(0), (std::vector<float>{0, 0, 0, 5}));
    EXPECT_EQ(reg(4), (std::vector<float>{1, 2, 3, 1}));
    // cFog keeps the 9 it was filled with, so the fill does not touch it.
    EXPECT_EQ(reg(5), (std::vector<float>{9, 9, 9, 9}));
    EXPECT_EQ(reg(6), (std::vector<float>{0.5f, 0.25f, 0, 0}));
    // The fill copies the view's serial into the block.
    EXPECT_EQ(b->frameSerial, 40u);
    qdReleaseVertexShader(s);

    // Without category-1 constants there is no block.
    ShaderRecord* plain = qdCreateVertexShaderRecord("void main() {}", 14, "plain", constants, 1);
    ASSERT_NE(plain, nullptr);
    qdCreateShaderRangeBlock(plain);
    EXPECT_EQ(plain->rangeBlock, nullptr);
    qdReleaseVertexShader(plain);
}

// Pass ranges come from the constants of one category. Constant blocks are measured with a null
// buffer and then written.
TEST_F(ShaderTest, PassRangesAndConstantBlocks)
{
    auto make = [](const char* name, uint16_t reg, uint16_t elements, uint16_t registers)
    {
        ShaderConstant c = {};
        std::strncpy(c.name, name, 31);
        c.nameHash = qkNameHash(name);
        c.flags = QD_SCF_VERTEX;
        c.firstRegister = reg;
        c.elementCount = elements;
        c.registersPerElement = registers;
        return c;
    };
    // Pass type 2 holds two constants spanning registers 20..27; pass type 3 none.
    const ShaderConstant constants[] = {make("colour", 8, 1, 1), make("cTint", 20, 1, 1), make("cBones", 22, 2, 3)};
    ShaderRecord* s = qdCreateVertexShaderRecord("void main() {}", 14, "passes", constants, 3);
    ASSERT_NE(s, nullptr);
    // Category 2 is constants 1 and 2. cTint is register 20, and cBones is 2 elements of 3
    // registers, 22..27. The range is therefore 20..27, with first 20 and span 8.
    s->categoryStart[2] = 1, s->categoryCount[2] = 2;
    uint32_t first = 99, span = 99;
    EXPECT_EQ(qdGetPassConstantRange(s, 2, &first, &span), 20u);
    EXPECT_EQ(first, 20u);
    EXPECT_EQ(span, 8u);
    // An empty category returns 0 and a span of 0. A null shader also returns 0.
    EXPECT_EQ(qdGetPassConstantRange(s, 3, &first, &span), 0u);
    EXPECT_EQ(span, 0u);
    EXPECT_EQ(qdGetPassConstantRange(nullptr, 2, &first, &span), 0u);

    // Measure, then write: a short room gets nothing; the block names its table and zeroes its vectors.
    const ShaderConstant* table = &s->constants[1];
    // A null buffer only measures: the header plus 8 registers of 16 bytes each.
    const uint32_t size = qdBuildConstantBlock(nullptr, 0, table, 2, 20, 8, QD_SCB_PER_FRAME);
    EXPECT_EQ(size, QD_SCB_HEADER + 8u * 16u);
    std::vector<uint8_t> block(size + 4, 0xAB);
    // With one byte too little room, the size is still returned but nothing is written; block[0]
    // keeps its 0xAB fill.
    EXPECT_EQ(qdBuildConstantBlock(block.data(), size - 1, table, 2, 20, 8, 0), size);
    EXPECT_EQ(block[0], 0xAB);
    EXPECT_EQ(qdBuildConstantBlock(block.data(), size, table, 2, 20, 8, QD_SCB_PER_FRAME), size);
    const ShaderConstant* named = nullptr;
    uint16_t reg = 0, count = 0;
    uint32_t flags = 0;
    // The header fields are read with memcpy at their offsets, because the buffer gives no
    // alignment.
    std::memcpy(&named, &block[QD_SCB_PARAMETERS], sizeof named);
    std::memcpy(&reg, &block[QD_SCB_FIRST], 2);
    std::memcpy(&count, &block[QD_SCB_COUNT], 2);
    std::memcpy(&flags, &block[QD_SCB_FLAGS], 4);
    EXPECT_EQ(named, table);
    EXPECT_EQ(reg, 20);
    EXPECT_EQ(count, 8);
    // The flags word holds QD_SCB_PER_FRAME together with the value 2.
    EXPECT_EQ(flags, QD_SCB_PER_FRAME | 2u);
    EXPECT_EQ(qdConstantBlockSize(reinterpret_cast<const ShaderConstantBlock*>(block.data())), size);
    // Every register byte after the header is zero.
    for (uint32_t i = QD_SCB_HEADER; i < size; ++i)
        ASSERT_EQ(block[i], 0) << i;
    EXPECT_EQ(block[size], 0xAB); // nothing past the block
    qdReleaseVertexShader(s);
}

// failShaders makes the null device refuse to build shaders. Low spec lets a refused pixel record
// survive with device 0, but it does not help vertex records.
TEST_F(ShaderTest, LowSpecKeepsRefusedPixelShaders)
{
    device->failShaders = true;
    EXPECT_EQ(qdCreatePixelShaderRecord("bad", 3, "p", nullptr, 0), nullptr);
    qdSetAllowLowSpec(1);
    ShaderRecord* kept = qdCreatePixelShaderRecord("bad", 3, "p", nullptr, 0);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->device, 0u);
    EXPECT_EQ(qdCreateVertexShaderRecord("bad", 3, "v", nullptr, 0), nullptr); // vertex shaders still fail
    qdSetAllowLowSpec(0);
    // Setting and binding a kept record that has no device shader is exercised before the release.
    // failShaders is reset so that later tests can build shaders.
    qdSetPixelShader(kept, 0);
    qdBindPixelShader(kept);
    qdReleasePixelShader(kept);
    device->failShaders = false;
}

// Two requests produce a single log line and no other output. A release is still called
// afterwards.
TEST_F(ShaderTest, GreyscaleShaderOnlyLogs)
{
    testing::internal::CaptureStderr();
    qdCreateGreyscaleShader(0x1);
    qdCreateGreyscaleShader(0x2);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "qdCreateGreyscaleShader: greyscale output is not supported\n");
    qdReleaseGreyscaleShader();
}
} // namespace
