// Fonts and text on the null device: layout tables (alignment, breaks, wrapping, justification), measures,
// glyph-list fonts, font resources and the draw calls of printed text.
#include "display/qdFont.h"
#include "display/qdShader.h"
#include "display/qdTexture.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkPackage.h"
#include "qdTestDisplay.h"
#include "qdTextureImage.h"
#include "support/LoadedPackage.h"
#include "support/PackageBuilder.h"
#include "writers/FontImages.h"

#include <cstring>
#include <string>

namespace
{
// Each test gets a fresh table font, fixed up from the bytes of TableFontImage in SetUp and
// released in TearDown; tests that make other fonts release those fonts themselves.
class FontTest : public NullDisplayTest
{
  protected:
    void SetUp() override
    {
        // The base setup runs first, so the null display is up before the font is fixed up.
        NullDisplayTest::SetUp();
        const std::vector<uint8_t> image = TableFontImage();
        font = qdFixupFont(image.data(), static_cast<uint32_t>(image.size()));
        // ASSERT_NE ends the test here if the image is refused, so no test body runs with a null
        // font.
        ASSERT_NE(font, nullptr);
    }
    void TearDown() override
    {
        // Releases the font before the base tears the display down, the reverse of the order in
        // SetUp.
        qdReleaseFont(font);
        NullDisplayTest::TearDown();
    }

    // Lays text out in a box at (0, 100), 200 by 50; answers the lines and keeps the vertices.
    uint32_t Lay(const std::u16string& text, qdTextBox box)
    {
        // Six vertices for each character, matching the two triangles a glyph that the draw test
        // counts. The extra six keep the buffer from being empty when the text is.
        vertices.assign(6 * (text.size() + 1), qdTextVertex{});
        // The capacity passed is QD_TEXT_MAX_LINES, the size of the lines array. The four 127s are
        // the colour that LayoutTable expects back as 0xFFFFFFFF.
        return qPrintFontVerts(vertices.data(), lines, QD_TEXT_MAX_LINES, font, text.data(),
                               static_cast<uint32_t>(text.size()), box, 127, 127, 127, 127, nullptr, nullptr);
    }

    // This font is owned by the fixture. Tests may change its fields but must set them back before
    // TearDown.
    Font* font = nullptr;
    // Each call to Lay resizes and zeroes this buffer, so index 0 is always the first glyph of the
    // latest layout.
    std::vector<qdTextVertex> vertices;
    // Filled by the latest layout, one entry per line.
    qdTextLine lines[QD_TEXT_MAX_LINES];
};

TEST_F(FontTest, LayoutTable)
{
    struct Case
    {
        const char* what;
        std::u16string text;
        qdTextBox box;
        uint32_t lines;
        float firstX, firstBottom; // the first glyph's bottom-left corner
        // One width per expected line. Its size must equal lines, because the loop indexes it by
        // line.
        std::vector<float> widths;
    };
    // The default box is the "left top" case: a 200 by 50 box whose top edge is at y 100. Glyphs
    // are 8 wide and 10 high, so top-aligned text puts the first glyph's bottom at 100 - 10 = 90.
    const qdTextBox box = {0, 100, 200, 50, 0, 1, 0, 0};
    // Copies the default box and changes only the alignment, wrap, width and line spacing, so each
    // case differs from "left top" in just those fields.
    auto with = [&](uint32_t h, uint32_t v, uint32_t wrap = 0, float width = 200, float spacing = 0)
    {
        qdTextBox b = box;
        b.hAlign = h, b.vAlign = v, b.wrap = wrap, b.width = width, b.lineSpacing = spacing;
        return b;
    };
    const Case cases[] = {
        {"left top", u"AB", box, 1, 0, 90, {16}},
        {"centred", u"AB", with(2, 1), 1, 92, 90, {16}},
        {"right", u"AB", with(3, 1), 1, 184, 90, {16}},
        {"middle", u"AB", with(0, 2), 1, 0, 70, {16}},
        {"bottom", u"AB", with(0, 4), 1, 0, 50, {16}},
        {"unknown alignments", u"AB", with(7, 9), 1, 0, 90, {16}},
        {"line feed", u"A\nBC", box, 2, 0, 90, {8, 16}},
        {"percent breaks a table font", u"A%BC", box, 2, 0, 90, {8, 16}},
        {"two lines centred vertically", u"A\nB", with(0, 2, 0, 200, 4), 2, 0, 77, {8, 8}},
        {"wrap at the last space", u"AAA AAA", with(0, 1, 1, 40), 2, 0, 90, {24, 24}},
        {"a long word overflows", u"AAAAAAAAAA BB", with(0, 1, 1, 40), 2, 0, 90, {80, 16}},
        {"zero-width and private characters", u"A\u200B\uE000\uE100B", box, 1, 0, 90, {16}},
        {"empty", u"", box, 0, 0, 0, {}},
    };
    for (const Case& c : cases)
    {
        uint32_t n = Lay(c.text, c.box);
        // ASSERT rather than EXPECT, so a wrong line count stops the loop before widths is indexed
        // past its end.
        ASSERT_EQ(n, c.lines) << c.what;
        for (uint32_t l = 0; l < n; ++l)
            EXPECT_FLOAT_EQ(lines[l].width, c.widths[l]) << c.what << " line " << l;
        // An empty layout writes no vertices, so only laid-out text has a first glyph to check.
        if (n)
        {
            EXPECT_FLOAT_EQ(vertices[0].x, c.firstX) << c.what;
            EXPECT_FLOAT_EQ(vertices[0].y, c.firstBottom) << c.what;
            // The second vertex is 10 above the first, the glyph height.
            EXPECT_FLOAT_EQ(vertices[1].y, c.firstBottom + 10) << c.what;
        }
    }
    // The second line of "A\nBC" starts a line height lower; texture coordinates of 'B' (entry 39).
    Lay(u"A\nBC", box);
    // With no line spacing, the second line's first glyph sits one 10-pixel line height below 90.
    EXPECT_FLOAT_EQ(vertices[6].y, 80.0f);
    // Worked value: 8 * 39 = 312, and 312 mod 64 = 56, so u is 56 / 64 in the 64-wide texture plus
    // half a texel.
    EXPECT_FLOAT_EQ(vertices[6].u, (8 * 39 % 64) / 64.0f + 0.5f / 64);
    EXPECT_EQ(vertices[0].colour, 0xFFFFFFFFu);
}

TEST_F(FontTest, JustificationNeedsTwoSpaces)
{
    // A 60-wide box with alignment value 5. The text is one line narrower than the box, so the
    // slack goes into the spaces.
    qdTextBox box = {0, 100, 60, 50, 5, 1, 0, 0};
    ASSERT_EQ(Lay(u"A A B", box), 1u); // 40 wide: each space grows by 10
    // Five 8-wide characters measure 40, leaving 20 spread over two spaces. Each space becomes 18,
    // so the 'B' at index 4 starts at 8 + 18 + 8 + 18 = 52.
    EXPECT_FLOAT_EQ(vertices[4 * 6].x, 8 + 18 + 8 + 18);
    ASSERT_EQ(Lay(u"A B", box), 1u);
    EXPECT_FLOAT_EQ(vertices[0].x, 0.0f);
    EXPECT_FLOAT_EQ(vertices[2 * 6].x, 16.0f); // one space: left aligned, nothing added
}

TEST_F(FontTest, MeasuresAndFailures)
{
    float w = -1, h = -1;
    // Three 8-wide glyphs give 24. The height is one line, 10.
    qdGetStringSize(font, u"ABC", 3, &w, &h, nullptr, nullptr);
    EXPECT_FLOAT_EQ(w, 24.0f);
    EXPECT_FLOAT_EQ(h, 10.0f);
    // Empty text measures zero both ways; the earlier -1s are overwritten, not left alone.
    qdGetStringSize(font, u"", 0, &w, &h, nullptr, nullptr);
    EXPECT_EQ(w, 0.0f);
    EXPECT_EQ(h, 0.0f);
    float r[4];
    qdTextBox box = {10, 50, 100, 100, 0, 1, 0, 0};
    EXPECT_TRUE(qdMeasureText(r, font, u"A\nA", 3, box, nullptr, nullptr));
    // The box top is at y 50 and its left is at x 10. One glyph across gives x 10 to 18, and two
    // 10-high lines downward give y 30 to 50.
    EXPECT_EQ(std::vector<float>(r, r + 4), (std::vector<float>{10, 30, 18, 50}));

    std::u16string longText(5000, u'A');
    testing::internal::CaptureStderr();
    // A zero-width box without wrap keeps everything on one line. The 5000 characters fit the
    // buffer Lay sized, but layout stops at 4096 and logs it.
    EXPECT_EQ(Lay(longText, {0, 0, 0, 0, 0, 1, 0, 0}), 1u);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("String length truncated to 4096 chars"),
              std::string::npos);
    // Only the 4096 kept characters count toward the width: 4096 * 8.
    EXPECT_FLOAT_EQ(lines[0].width, 4096 * 8.0f);

    testing::internal::CaptureStderr();
    EXPECT_EQ(
        qPrintFontVerts(vertices.data(), lines, 64, nullptr, u"A", 1, box, 0, 0, 0, 0, nullptr, nullptr), 0u);
    // An unknown font type also answers 0 lines.
    font->fontType = 3;
    EXPECT_EQ(Lay(u"A", box), 0u);
    font->fontType = 0;
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Invalid font pointer"), std::string::npos);
    EXPECT_NE(log.find("Unknown font type"), std::string::npos);
}

TEST_F(FontTest, CallbacksSeeEveryGlyph)
{
    struct Seen
    {
        std::vector<uint32_t> events;
    } seen;
    // The callback gets back through c->user the &seen pointer passed to the print call, and
    // records each event it is sent.
    auto callback = [](uint32_t event, qdTextCallbackContext* c)
    { static_cast<Seen*>(c->user)->events.push_back(event); };
    qdTextBox box = {0, 0, 0, 0, 0, 1, 0, 0};
    // Two glyphs at six vertices each.
    vertices.assign(12, qdTextVertex{});
    qPrintFontVerts(vertices.data(), lines, 64, font, u"AB", 2, box, 0, 0, 0, 0, callback, &seen);
    // Two glyphs give event 0 twice, then a single event 4 after them.
    EXPECT_EQ(seen.events, (std::vector<uint32_t>{0, 0, 4}));
}

TEST_F(FontTest, GlyphListFonts)
{
    const std::vector<uint8_t> image = ListFontImage();
    Font* list = qdFixupFont(image.data(), static_cast<uint32_t>(image.size()));
    ASSERT_NE(list, nullptr);
    // The glyph list is searched by character code; 'A' has an entry whose x is 16, and 'Q' has
    // none.
    ASSERT_NE(qdFindGlyph(list, 'A'), nullptr);
    EXPECT_EQ(qdFindGlyph(list, 'A')->x, 16);
    EXPECT_EQ(qdFindGlyph(list, 'Q'), nullptr);
    float w = 0, h = 0;
    qdGetStringSize(list, u"AQ", 2, &w, &h, nullptr, nullptr); // 'Q' draws as code 27
    // 'Q' has no glyph of its own but still adds to the measure, through the code 27 named in the
    // comment above.
    EXPECT_FLOAT_EQ(w, 9.0f);
    EXPECT_FLOAT_EQ(h, 12.0f);
    qdTextBox box = {0, 0, 0, 0, 0, 1, 0, 0};
    // Room for four glyphs of six vertices, more than the three characters need.
    vertices.assign(24, qdTextVertex{});
    const char16_t text[] = {u'A', 30, u'A'};
    // Code 30 between the two A's makes the layout answer two lines.
    EXPECT_EQ(qPrintFontVerts(vertices.data(), lines, 64, list, text, 3, box, 0, 0, 0, 0, nullptr, nullptr),
              2u);
    // This font is not the fixture's, so the test releases it itself.
    qdReleaseFont(list);
}

TEST_F(FontTest, FontResourcesAndDamagedImages)
{
    // Cleared first so the lookups below can find only what this test's packages add.
    qkClearResources();
    const uint32_t kGood = qkNameHash("console font");
    auto l =
        LoadPackageFromBytes(PackageBuilder(16).Add(kGood, "FONT", TableFontImage()).Build(), "fonts.pc");
    ASSERT_EQ(l->status, QK_PAK_OK);
    // The package holds one FONT entry, and processing reports 1.
    EXPECT_EQ(qkProcessPackage(l->package, "PAKLOADED"), 1);
    auto* f = static_cast<Font*>(qkFindResource(kGood, QD_RES_FONT, 0));
    ASSERT_NE(f, nullptr);
    ASSERT_NE(f->texture, nullptr);
    EXPECT_EQ(f->texture->width, 64);
    // The fixed-up font has its texture on the device, 64 wide, and a table of 400 entries.
    EXPECT_EQ(f->table.size(), 400u);
    const size_t textures = device->LiveTextureCount();
    qkReleaseResource(f);
    // Releasing the record and then its image frees exactly one live device texture, the font's.
    EXPECT_EQ(qkReleaseResourceImage(f), 1);
    EXPECT_EQ(device->LiveTextureCount(), textures - 1);

    struct Case
    {
        const char* what;
        std::vector<uint8_t> image;
    };
    std::vector<Case> cases;
    // Each case breaks one image in the way its name says: an unknown type, a patched offset, or a
    // cut to 40 bytes.
    cases.push_back({"unknown type", TableFontImage(5)});
    cases.push_back({"texture outside", TableFontImage()});
    PackageBuilder::PatchU32(cases.back().image, 56, 100000);
    cases.push_back({"glyph list past the texture", ListFontImage()});
    PackageBuilder::PatchU32(cases.back().image, 60, 1000);
    cases.push_back({"cut short", TableFontImage()});
    cases.back().image.resize(40);
    for (const Case& c : cases)
    {
        const uint32_t hash = qkNameHash(c.what);
        auto bad = LoadPackageFromBytes(PackageBuilder(16).Add(hash, "FONT", c.image).Build(), "bad.pc");
        // The package itself still loads; the damage is found only when the FONT entry is
        // processed.
        ASSERT_EQ(bad->status, QK_PAK_OK) << c.what;
        testing::internal::CaptureStderr();
        qkProcessPackage(bad->package, "PAKLOADED");
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(qkFindResource(hash, QD_RES_FONT, 0), nullptr) << c.what;
        // A refused entry leaves no resource behind and logs a line containing "refused".
        EXPECT_NE(log.find("refused"), std::string::npos) << c.what << ": " << log;
    }
    // Cleared again so no font resource outlives this test.
    qkClearResources();
}

TEST_F(FontTest, PrintedTextDrawsOneRunPerTexture)
{
    // A 100 by 100 box with its top-left at (-50, 50).
    qdTextBox box = {-50, 50, 100, 100, 0, 1, 0, 0};
    device->ClearCalls();
    qdPrintText(box, 5, font, u"ABCDE", 127, 127, 127, 127, nullptr, nullptr);
    // All five glyphs of one font share one texture, so they go out in a single draw.
    ASSERT_EQ(device->CountCalls(plGfxCallKind::DrawPrimitiveUP), 1u);
    for (const plGfxCall& c : device->calls)
        if (c.kind == plGfxCallKind::DrawPrimitiveUP)
        {
            EXPECT_EQ(c.b, 10u); // two triangles a glyph
            EXPECT_EQ(c.c, 24u); // the text vertex
        }
    // Stage 0 is left holding the font texture's device object.
    EXPECT_EQ(device->GetTexture(0), font->texture->currentDevice);
    // No vertex shader override is left over once the text has drawn.
    EXPECT_EQ(qdVertexShaderOverrides(), 0u);
    // Drawing from y 100, the two lines of "A\nB" return 80: two 10-high lines lower.
    EXPECT_EQ(qdDrawTextLine(font, 0, 100, u"A\nB", 3, 127, 127, 127, 127), 80.0f);
}

// Text drawn inside an outer override (a pass forcing its own pair) draws with that pair and gives the
// outer hold back as it found it, by either draw call.
TEST_F(FontTest, TextLeavesAnOuterOverrideAsItFoundIt)
{
    // Builtin shader pair 0 stands in as the outer pass's override.
    ShaderRecord* outerVs = qdGetBuiltinVertexShader(0);
    ShaderRecord* outerPs = qdGetBuiltinPixelShader(0);
    ASSERT_NE(outerVs, nullptr);
    ASSERT_NE(outerPs, nullptr);
    const qdTextBox box = {-50, 50, 100, 100, 0, 1, 0, 0};
    const struct
    {
        const char* what;
        void (*draw)(Font*, const qdTextBox&);
    } cases[] = {
        {"printed", [](Font* f, const qdTextBox& b)
         { qdPrintText(b, 3, f, u"ABC", 127, 127, 127, 127, nullptr, nullptr); }},
        {"line", [](Font* f, const qdTextBox&) { qdDrawTextLine(f, 0, 100, u"AB", 2, 127, 127, 127, 127); }},
    };
    for (const auto& c : cases)
    {
        // Sets one outer override of each kind before every draw, so both draw calls start from
        // the same state.
        qdOverrideVertexShader(outerVs, 0, 0);
        qdOverridePixelShader(outerPs, 0, 0);
        device->ClearCalls();
        c.draw(font, box);
        EXPECT_EQ(device->CountCalls(plGfxCallKind::DrawPrimitiveUP), 1u) << c.what;
        // The text draw may push its own pair, but it must leave the hold count at 1 and the outer
        // shaders current.
        EXPECT_EQ(qdVertexShaderOverrides(), 1u) << c.what;
        EXPECT_EQ(qdPixelShaderOverrides(), 1u) << c.what;
        EXPECT_EQ(qdGetVertexShader(), outerVs) << c.what;
        EXPECT_EQ(qdGetPixelShader(), outerPs) << c.what;
        // Passing null drops the outer hold; the counts then read 0.
        qdOverrideVertexShader(nullptr, 0, 0);
        qdOverridePixelShader(nullptr, 0, 0);
        EXPECT_EQ(qdVertexShaderOverrides(), 0u) << c.what;
        EXPECT_EQ(qdPixelShaderOverrides(), 0u) << c.what;
        c.draw(font, box); // alone it takes the text pair and gives it back
        EXPECT_EQ(qdVertexShaderOverrides(), 0u) << c.what;
        EXPECT_EQ(qdPixelShaderOverrides(), 0u) << c.what;
        // With no outer override in place, builtin vertex shader 9 is left current after the text
        // draw.
        EXPECT_EQ(qdGetVertexShader(), qdGetBuiltinVertexShader(9)) << c.what;
    }
}
} // namespace
