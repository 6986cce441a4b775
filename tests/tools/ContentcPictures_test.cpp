// contentc's textures and fonts read back through the display's own loaders on the null device.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FontSource.h"
#include "OutputFile.h"
#include "PackageBundle.h"
#include "SvgRender.h"
#include "TextTable.h"
#include "TextureSource.h"
#include "WorldCompiler.h"
#include "WorldSource.h"
#include "display/qdFont.h"
#include "display/qdTestDisplay.h"
#include "display/qdTexture.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkPackage.h"
#include "kernel/services/qkResourceTable.h"
#include "support/LoadedPackage.h"
#include "writers/PackageBuilder.h"

namespace
{
// Both the font renderer and FreeTypeAdvance open this one face, so the widths compared in the
// font test come from the same glyphs. The tests that use it need the font installed at exactly
// this path.
const char* const kBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// Empties the resource table on both sides of each test, so that a qkFindResource in a test can
// only find what that test's own packages registered.
class ContentcPicturesTest : public NullDisplayTest
{
  protected:
    void SetUp() override
    {
        NullDisplayTest::SetUp();
        // Runs after the base SetUp, so the clearing happens with the base fixture already set up.
        qkClearResources();
    }
    void TearDown() override
    {
        // Clears before the base TearDown, reversing the order used in SetUp.
        qkClearResources();
        NullDisplayTest::TearDown();
    }
};

// A 4 x 4 RGBA picture whose every pixel differs.
std::vector<uint8_t> SmallPng(std::vector<uint8_t>* rgba)
{
    // The caller compares against these bytes, so any earlier contents must go.
    rgba->clear();
    // Channels move at different rates, so no two pixels or channels match. For example, pixel 2
    // is {32, 253, 6, 102} and pixel 15 is {240, 240, 45, 115}. A read that swaps channels or rows
    // therefore fails.
    for (uint8_t i = 0; i < 16; ++i)
        rgba->insert(rgba->end(), {uint8_t(i * 16), uint8_t(255 - i), uint8_t(i * 3), uint8_t(100 + i)});
    // libpng's simplified API needs the struct zeroed and its version set before any call.
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = 4;
    image.height = 4;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With a null buffer, libpng only reports the size it needs. A row stride of 0 means rows are
    // packed tightly from the width and format.
    png_image_write_to_memory(&image, nullptr, &size, 0, rgba->data(), 0, nullptr);
    std::vector<uint8_t> bytes(size);
    // The second call writes into the buffer and sets size to the bytes actually written. The
    // resize then trims any slack.
    EXPECT_TRUE(png_image_write_to_memory(&image, bytes.data(), &size, 0, rgba->data(), 0, nullptr));
    bytes.resize(size);
    return bytes;
}

// What FreeType itself gives as the advance of a character at the size, rounded as contentc rounds.
int FreeTypeAdvance(uint32_t pixels, char32_t c)
{
    // Stays -1 if any FreeType step fails. A missing font then shows as a mismatch instead of a
    // crash.
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    int advance = -1;
    // The && chain stops at the first call that returns nonzero. The advance is in 26.6 fixed
    // point, and adding 32 before shifting rounds to the nearest pixel. For example, 928 (14.5 px)
    // becomes 960 >> 6 = 15, and 911 becomes 14.
    if (!FT_Init_FreeType(&library) && !FT_New_Face(library, kBold, 0, &face) && !FT_Set_Pixel_Sizes(face, 0, pixels) &&
        !FT_Load_Char(face, c, FT_LOAD_RENDER))
        advance = static_cast<int>((face->glyph->advance.x + 32) >> 6);
    // The face is null when FT_New_Face failed, so it is only freed if it was opened.
    if (face)
        FT_Done_Face(face);
    FT_Done_FreeType(library);
    return advance;
}
} // namespace

// The texture is checked twice: first the pixels as read, then as the engine's loader registers
// them from the compiled package.
TEST_F(ContentcPicturesTest, PngBecomesATextureWithItsPixelsInStoredOrder)
{
    std::vector<uint8_t> rgba;
    const std::vector<uint8_t> png = SmallPng(&rgba);
    TexturePixels pixels;
    SourceError error;
    ASSERT_TRUE(ReadPngPixels("small.png", png, &pixels, &error)) << error.Text();
    ASSERT_EQ(pixels.width, 4u);
    ASSERT_EQ(pixels.height, 4u);
    for (size_t i = 0; i < 16; ++i)
    {
        SCOPED_TRACE(i);
        const uint8_t* in = &rgba[4 * i];
        const uint8_t* out = &pixels.bgra[4 * i];
        // Stored order is BGRA, so red and blue swap while green and alpha stay put. For example,
        // pixel 1 reads as {16, 254, 3, 101} and is stored as {3, 254, 16, 101}.
        EXPECT_EQ(out[0], in[2]);
        EXPECT_EQ(out[1], in[1]);
        EXPECT_EQ(out[2], in[0]);
        EXPECT_EQ(out[3], in[3]);
    }

    // The compiled file is named after the texture name plus ".pc". The resource is found below
    // through the hash of that same name.
    const CompiledFile file = CompileTexture(pixels, "panel");
    EXPECT_EQ(file.name, "panel.pc");
    auto loaded = LoadPackageFromBytes(file.bytes, "panel.pc");
    ASSERT_EQ(loaded->status, QK_PAK_OK);
    EXPECT_EQ(qkProcessPackage(loaded->package, "PAKLOADED"), 1);
    auto* texture = static_cast<TextureHandle*>(qkFindResource(qkNameHash("panel"), QK_RES_TEXTURE, 0));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->width, 4);
    EXPECT_EQ(texture->height, 4);
    EXPECT_EQ(texture->format, 1);

    // Keeps only the first half of the PNG bytes, so the header reads but the image data is cut
    // short.
    std::vector<uint8_t> damaged(png.begin(), png.begin() + png.size() / 2);
    EXPECT_FALSE(ReadPngPixels("cut.png", damaged, &pixels, &error));
    EXPECT_EQ(error.Text().rfind("cut.png:0: not a readable PNG", 0), 0u) << error.Text();
}

TEST(ContentcFills, FillsShadeTopToBottomAndBadLinesNameTheirPlace)
{
    TexturePixels pixels;
    SourceError error;
    // The '#' line is a comment. The first colour fills the top row and the 'to' colour fills the
    // bottom row.
    ASSERT_TRUE(ReadFillPixels("bar.fill", "# the menu bar\nsize 2 3\ncolour FF204060\nto 80000000\n", &pixels, &error))
        << error.Text();
    // 2 wide by 3 high at 4 bytes a pixel gives 24 bytes.
    ASSERT_EQ(pixels.bgra.size(), 2u * 3 * 4);
    struct Row
    {
        uint32_t y;
        uint8_t b, g, r, a;
    };
    // Rounded to nearest, halves away from the first colour: the middle row lies half way.
    for (const Row& row : {Row{0, 0x60, 0x40, 0x20, 0xFF}, Row{1, 0x30, 0x20, 0x10, 0xBF}, Row{2, 0, 0, 0, 0x80}})
        for (uint32_t x = 0; x < 2; ++x)
        {
            // Row-major with a width of 2: pixel (x, y) starts at byte 4 * (y * 2 + x).
            const uint8_t* p = &pixels.bgra[4 * (row.y * 2 + x)];
            EXPECT_EQ((std::vector<uint8_t>{p[0], p[1], p[2], p[3]}), (std::vector<uint8_t>{row.b, row.g, row.r, row.a}))
                << "row " << row.y;
        }

    struct Bad
    {
        const char* source;
        const char* message;
    };
    const Bad cases[] = {
        {"size 0 4\ncolour FF000000\n", "f.fill:1: expected 'size <width> <height>', 1 to 4096 each"},
        {"size 4097 1\ncolour FF000000\n", "f.fill:1: expected 'size <width> <height>', 1 to 4096 each"},
        {"size 4 4\ncolour red\n", "f.fill:2: expected 'colour <AARRGGBB>'"},
        {"size 4 4\nborder 2\n", "f.fill:2: unknown key 'border'"},
        {"size 4 4\n", "f.fill:1: a fill needs 'size' and 'colour'"},
    };
    for (const Bad& c : cases)
    {
        // The same error object is reused, so each failing case must overwrite the previous
        // message.
        EXPECT_FALSE(ReadFillPixels("f.fill", c.source, &pixels, &error)) << c.source;
        EXPECT_EQ(error.Text(), c.message);
    }
}

TEST_F(ContentcPicturesTest, FontMeasuresAsFreeTypeAdvancesAndRepeatsByteForByte)
{
    SourceError error;
    // Rendering twice and comparing the bytes checks that the font image comes out identical on
    // every build.
    const std::vector<uint8_t> image = RenderFontImage(kBold, 22, &error);
    ASSERT_FALSE(image.empty()) << error.Text();
    EXPECT_EQ(RenderFontImage(kBold, 22, &error), image);

    const uint32_t hash = qkNameHash("dejavu_bold_22");
    // The image is wrapped in a package directly, under the "FONT" tag and the font's name hash,
    // so the engine's own font loader reads it.
    auto loaded = LoadPackageFromBytes(PackageBuilder(16).Add(hash, "FONT", image).Build(), "font.pc");
    ASSERT_EQ(loaded->status, QK_PAK_OK);
    EXPECT_EQ(qkProcessPackage(loaded->package, "PAKLOADED"), 1);
    auto* font = static_cast<Font*>(qkFindResource(hash, QD_RES_FONT, 0));
    ASSERT_NE(font, nullptr);
    ASSERT_NE(font->texture, nullptr);
    EXPECT_EQ(font->fontType, 1u);

    float width = 0.0f, height = 0.0f;
    // The width must equal the sum of the two FreeType advances, so the measurement adds nothing
    // between 'A' and 'g'. The height only has to exceed 0.9 × 22 = 19.8.
    qdGetStringSize(font, u"Ag", 2, &width, &height, nullptr, nullptr);
    EXPECT_EQ(width, static_cast<float>(FreeTypeAdvance(22, 'A') + FreeTypeAdvance(22, 'g')));
    EXPECT_GT(height, 22.0f * 0.9f);
    // A character the font lacks draws as the stand-in glyph, '?'.
    qdGetStringSize(font, u"\u4E00", 1, &width, &height, nullptr, nullptr);
    EXPECT_EQ(width, static_cast<float>(FreeTypeAdvance(22, '?')));
    // The record is released first. After that, releasing its image is expected to return 1.
    qkReleaseResource(font);
    EXPECT_EQ(qkReleaseResourceImage(font), 1);

    // 3 is just below the accepted 4 to 200. Only error.reason is compared, not the full located
    // text.
    EXPECT_TRUE(RenderFontImage(kBold, 3, &error).empty());
    EXPECT_EQ(error.reason, "a font size is 4 to 200 pixels");
    EXPECT_TRUE(RenderFontImage("/nonexistent.ttf", 22, &error).empty());
    EXPECT_EQ(error.reason, "not a font FreeType can read at that size");
}

TEST_F(ContentcPicturesTest, SvgRendersAtItsOwnSizeAndABadPictureIsRefused)
{
    // mkdtemp replaces the XXXXXX in place, which is why the string's own writable buffer is
    // passed.
    std::string root = (std::filesystem::temp_directory_path() / "contentc-svg-XXXXXX").string();
    ASSERT_NE(mkdtemp(root.data()), nullptr);
    // The space in the good file's name checks that such paths reach the renderer intact.
    const std::string good = root + "/two halves.svg", bad = root + "/bad.svg";
    // An 8 × 4 picture: the left 4 columns are red and the right 4 are blue.
    std::ofstream(good) << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"4\">"
                           "<rect x=\"0\" y=\"0\" width=\"4\" height=\"4\" fill=\"#ff0000\"/>"
                           "<rect x=\"4\" y=\"0\" width=\"4\" height=\"4\" fill=\"#0000ff\"/></svg>\n";
    // Its size reads, but the picture itself is cut short.
    std::ofstream(bad) << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"4\"><rect";
    std::vector<uint8_t> png;
    TexturePixels pixels;
    SourceError error;
    ASSERT_TRUE(RenderSvg(good, &png, &error)) << error.Text();
    ASSERT_TRUE(ReadPngPixels(good, png, &pixels, &error)) << error.Text();
    ASSERT_EQ(pixels.width, 8u);
    ASSERT_EQ(pixels.height, 4u);
    // Written in BGRA order, so red is {0, 0, 255, 255}.
    const std::vector<uint8_t> red = {0, 0, 255, 255}, blue = {255, 0, 0, 255};
    EXPECT_EQ(std::vector<uint8_t>(pixels.bgra.begin(), pixels.bgra.begin() + 4), red);
    // Bytes 28 to 31 are pixel 7, the last one in the top row, which lies in the blue half.
    EXPECT_EQ(std::vector<uint8_t>(pixels.bgra.begin() + 28, pixels.bgra.begin() + 32), blue);

    // BuildTexture writes root/halves.pc itself. That file is read back whole and loaded.
    ASSERT_TRUE(BuildTexture(good, "halves", root, &error)) << error.Text();
    std::ifstream in(root + "/halves.pc", std::ios::binary);
    auto loaded = LoadPackageFromBytes(
        std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "halves.pc");
    ASSERT_EQ(loaded->status, QK_PAK_OK);
    EXPECT_EQ(qkProcessPackage(loaded->package, "PAKLOADED"), 1);
    auto* texture = static_cast<TextureHandle*>(qkFindResource(qkNameHash("halves"), QK_RES_TEXTURE, 0));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->width, 8);
    EXPECT_EQ(texture->height, 4);

    png.clear();
    EXPECT_FALSE(RenderSvg(bad, &png, &error));
    EXPECT_EQ(error.Text(), bad + ":0: rsvg-convert could not render the picture");
    std::filesystem::remove_all(root);
}

// The size a picture declares bounds the render before rsvg-convert runs: a small file declaring a huge
// picture is refused at once with the <svg> element's line, as is one without a size in pixels.
TEST(ContentcSvg, DeclaredSizeIsReadAndBoundedBeforeRendering)
{
    struct Case
    {
        std::string source;
        const char* message; // "" when the size reads
        uint32_t width, height;
    };
    // The accepted cases show that a BOM, an XML declaration, a comment holding '>', and a DOCTYPE
    // whose internal subset holds '>' are all skipped. Single quotes, spaces around '=', a "px"
    // suffix and padding inside quotes are also accepted. 4096 is allowed, and an error names the
    // line the <svg> element starts on.
    const Case cases[] = {
        {"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"128\" viewBox=\"0 0 256 128\">", "", 256,
         128},
        {"\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- a > b -->\n<!DOCTYPE svg [\n<!ENTITY e \"x\">\n]>\n<svg\n"
         "  width = '4096px' height=\" 1 \"/>",
         "", 4096, 1},
        {"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"30000\" height=\"30000\"><rect width=\"100%\" "
         "height=\"100%\"/></svg>",
         "p.svg:1: the picture must be 1 to 4096 pixels on each side", 0, 0},
        {"<?xml version=\"1.0\"?>\n\n<svg width=\"8\" height=\"4097\">", "p.svg:3: the picture must be 1 to 4096 pixels on each side", 0,
         0},
        {"<svg width=\"1e30\" height=\"8\">", "p.svg:1: the picture must be 1 to 4096 pixels on each side", 0, 0},
        {"<svg width=\"0\" height=\"8\">", "p.svg:1: the picture must be 1 to 4096 pixels on each side", 0, 0},
        {"<svg viewBox=\"0 0 8 8\">", "p.svg:1: the <svg> element needs width and height in whole pixels", 0, 0},
        {"<svg width=\"8cm\" height=\"8\">", "p.svg:1: the <svg> element needs width and height in whole pixels", 0, 0},
        {"<svg width=\"8.5\" height=\"8\">", "p.svg:1: the <svg> element needs width and height in whole pixels", 0, 0},
        {"<svg width=\"nan\" height=\"8\">", "p.svg:1: the <svg> element needs width and height in whole pixels", 0, 0},
        {"<svg width=\"8\" height=\"8\"", "p.svg:1: the <svg> element needs width and height in whole pixels", 0, 0},
        {"\n<html width=\"8\" height=\"8\"/>", "p.svg:2: no <svg> element", 0, 0},
        {"<!-- only a comment -->", "p.svg:1: no <svg> element", 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.source);
        uint32_t width = 0, height = 0;
        SourceError error;
        // SvgDeclaredSize should succeed exactly when no message is expected. The width and height
        // are only compared on success.
        EXPECT_EQ(SvgDeclaredSize("p.svg", c.source, &width, &height, &error), c.message[0] == 0) << error.Text();
        if (c.message[0])
            EXPECT_EQ(error.Text(), c.message);
        else
            EXPECT_EQ(std::make_pair(width, height), std::make_pair(c.width, c.height));
    }
}

// A picture within the size limit that costs too much to render is stopped at the renderer's bounds and
// refused with its file; the whole build stops the same way for a huge declared size.
TEST(ContentcSvg, CostlyPicturesStopAtTheRenderersBounds)
{
    std::string root = (std::filesystem::temp_directory_path() / "contentc-svg-XXXXXX").string();
    ASSERT_NE(mkdtemp(root.data()), nullptr);
    // A hundred-odd bytes that would ask for a 30000 x 30000 render.
    const std::string huge = root + "/huge.svg";
    std::ofstream(huge) << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"30000\" height=\"30000\">"
                           "<rect width=\"100%\" height=\"100%\"/></svg>\n";
    // Dilating every pixel over a 4001-pixel square: minutes of work at the largest size.
    const std::string slow = root + "/slow.svg";
    std::ofstream(slow) << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4096\" height=\"4096\">"
                           "<filter id=\"f\" x=\"0\" y=\"0\" width=\"1\" height=\"1\"><feMorphology radius=\"2000\"/>"
                           "</filter><rect width=\"4096\" height=\"4096\" filter=\"url(#f)\"/></svg>\n";
    // A full-size blur needs a few hundred megabytes of surfaces.
    const std::string large = root + "/large.svg";
    std::ofstream(large) << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4096\" height=\"4096\">"
                            "<filter id=\"f\"><feGaussianBlur stdDeviation=\"20\"/></filter>"
                            "<rect width=\"4096\" height=\"4096\" fill=\"#f00\" filter=\"url(#f)\"/></svg>\n";
    SourceError error;
    // Refused from the declared size alone, with the <svg> line. No .pc file is left behind.
    EXPECT_FALSE(BuildTexture(huge, "huge", root, &error));
    EXPECT_EQ(error.Text(), huge + ":1: the picture must be 1 to 4096 pixels on each side");
    EXPECT_FALSE(std::filesystem::exists(root + "/huge.pc"));

    std::vector<uint8_t> png;
    SvgRenderBounds bounds;
    // Only the time bound is lowered. The expected message still shows 2048 MB, which is the
    // default memory bound as reported.
    bounds.seconds = 1;
    EXPECT_FALSE(RenderSvg(slow, &png, &error, bounds));
    EXPECT_EQ(error.Text(), slow + ":0: rendering the picture went past rsvg-convert's bounds (1 s, 2048 MB)");

    // A picture whose image never arrives: the renderer waits without using processor time.
    const std::string waiting = root + "/waiting.svg";
    // Opening a FIFO for reading blocks until a writer appears, and none ever does. The expected
    // bounds error shows that the 1 s limit also catches time spent waiting, not only processor
    // time.
    ASSERT_EQ(mkfifo((root + "/never.png").c_str(), 0600), 0);
    std::ofstream(waiting) << "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                              "width=\"8\" height=\"8\"><image xlink:href=\"never.png\" width=\"8\" height=\"8\"/></svg>\n";
    png.clear();
    EXPECT_FALSE(RenderSvg(waiting, &png, &error, bounds));
    EXPECT_EQ(error.Text(), waiting + ":0: rendering the picture went past rsvg-convert's bounds (1 s, 2048 MB)");

    // Resets to the default bounds, then caps memory at 256 << 20 = 268435456 bytes, below what
    // the blur's surfaces need.
    bounds = SvgRenderBounds();
    bounds.memoryBytes = uint64_t(256) << 20;
    png.clear();
    EXPECT_FALSE(RenderSvg(large, &png, &error, bounds));
    // The renderer reports the surface it could not get as a picture it could not render.
    EXPECT_EQ(error.Text(), large + ":0: rsvg-convert could not render the picture");
    std::filesystem::remove_all(root);
}

// A world's sector package carries its bundles' entries stored as their own packages store them: the
// texture compressed (a package a few times smaller than its pixels), the text tables plain; the
// engine loads the texture from it.
TEST_F(ContentcPicturesTest, BundledEntriesKeepTheirCompressionAndLoadFromTheSectorPackage)
{
    std::string root = (std::filesystem::temp_directory_path() / "contentc-bundle-XXXXXX").string();
    ASSERT_NE(mkdtemp(root.data()), nullptr);
    TexturePixels pixels;
    SourceError error;
    // A 512 × 512 vertical gradient compresses well, which is what the size checks below rely on.
    ASSERT_TRUE(ReadFillPixels("shade.fill", "size 512 512\ncolour FF000000\nto FF2040C0\n", &pixels, &error))
        << error.Text();
    const CompiledFile texture = CompileTexture(pixels, "shade");
    ASSERT_TRUE(WriteOutputFile(root + "/shade.pc", texture.bytes));
    std::vector<TextTableRow> rows;
    ASSERT_TRUE(ReadTextTable("t.tsv", "key\tuk\tus\nhello\tHello\tHi\n", &rows, &error)) << error.Text();
    // Only the first file CompileTextTable returns is written as strings.pc.
    const CompiledFile strings = CompileTextTable(rows, "strings")[0];
    ASSERT_TRUE(WriteOutputFile(root + "/strings.pc", strings.bytes));

    std::vector<BundleEntry> given;
    ASSERT_TRUE(ReadPackageEntries(root + "/shade.pc", &given));
    ASSERT_TRUE(ReadPackageEntries(root + "/strings.pc", &given));
    // Three entries in all: the texture's, plus the string table's entries that the language loop
    // at the end looks up.
    ASSERT_EQ(given.size(), 3u);

    WorldSource world;
    ASSERT_TRUE(ReadWorldSource("w.world", "sector World bundle=shade,strings\n  dummy d\n", &world, &error))
        << error.Text();
    // Maps each bundle name in the world to root/<name>.pc.
    const BundleReader reader = [&root](const std::string& name, std::vector<BundleEntry>* entries)
    { return ReadPackageEntries(root + "/" + name + ".pc", entries); };
    std::vector<CompiledFile> files;
    ASSERT_TRUE(CompileWorld(world, "w", false, "w.world", reader, &files, &error)) << error.Text();
    // The sector package is expected as the third compiled file, "w.pc".
    ASSERT_EQ(files.size(), 3u);
    ASSERT_EQ(files[2].name, "w.pc");
    const std::vector<uint8_t>& package = files[2].bytes;
    // Staying under the two input packages plus 1024 bytes, and under a quarter of the 1048576
    // pixel bytes (262144), shows the texture was carried still compressed.
    EXPECT_LT(package.size(), texture.bytes.size() + strings.bytes.size() + 1024);
    EXPECT_LT(package.size(), pixels.bgra.size() / 4);

    ASSERT_TRUE(WriteOutputFile(root + "/w.pc", package));
    std::vector<BundleEntry> carried;
    ASSERT_TRUE(ReadPackageEntries(root + "/w.pc", &carried));
    ASSERT_EQ(carried.size(), given.size());
    // Entries are matched by name hash and languages, not by position. Their stored bytes,
    // compression flag and tag must be unchanged.
    for (const BundleEntry& in : given)
    {
        const auto out = std::find_if(carried.begin(), carried.end(), [&in](const BundleEntry& e)
                                      { return e.nameHash == in.nameHash && e.languages == in.languages; });
        ASSERT_NE(out, carried.end());
        EXPECT_EQ(out->compressed, in.compressed);
        EXPECT_EQ(out->tag, in.tag);
        EXPECT_EQ(out->data, in.data);
    }

    auto loaded = LoadPackageFromBytes(package, "w.pc");
    ASSERT_EQ(loaded->status, QK_PAK_OK);
    // GE, because the sector package handles more than one entry.
    EXPECT_GE(qkProcessPackage(loaded->package, "PAKLOADED"), 1);
    auto* shade = static_cast<TextureHandle*>(qkFindResource(qkNameHash("shade"), QK_RES_TEXTURE, 0));
    ASSERT_NE(shade, nullptr);
    EXPECT_EQ(shade->width, 512);
    EXPECT_EQ(shade->height, 512);
    // The string tables go with their records, as a package unload hands them back.
    for (uint32_t languages : {1u << 1, 1u << 11})
        if (QkResourceRecord* record = qkFindResource(qkNameHash("strings"), QK_RES_STRINGTABLE, languages))
        {
            qkReleaseResource(record);
            EXPECT_EQ(qkReleaseResourceImage(record), 1);
        }
    loaded.reset();
    std::filesystem::remove_all(root);
}
