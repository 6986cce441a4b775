// contentc's glyph set: the atlas holds FreeType's own ink and stroked outline of each character, centred
// in its cell on a baseline that centres the line; the glyph sector holds a shared prop per glyph and per
// "Outline_" twin, each showing its built actor; the actors load on the null device, letters and symbols
// sized in layout units and the symbols' material carrying "Colour"; refused sources name file and line.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_STROKER_H

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "GlyphAtlas.h"
#include "GlyphCompiler.h"
#include "GlyphSource.h"
#include "OutputFile.h"
#include "PackageBundle.h"
#include "SymbolSheet.h"
#include "GlyphActorFixture.h"
#include "WorldSource.h"
#include "actor/qActorModel.h"
#include "display/qdMaterial.h"
#include "display/qdTestDisplay.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkPackage.h"
#include "kernel/services/qkResourceTable.h"
#include "support/LoadedPackage.h"

namespace
{
const std::string kGlyphSource = std::string(CONTENT_SOURCE_DIR) + "/pictures/glyphs/font64.glyphs";

bool ReadContentGlyphs(GlyphSource* glyphs)
{
    std::string text;
    SourceError error;
    if (!ReadSourceFile(kGlyphSource, &text))
        return false;
    const bool read = ReadGlyphSource(kGlyphSource, text, glyphs, &error);
    EXPECT_TRUE(read) << error.Text();
    return read;
}

size_t EntryNamed(const GlyphSource& glyphs, const std::string& name)
{
    for (size_t i = 0; i < glyphs.glyphs.size(); ++i)
        if (glyphs.glyphs[i].name == name)
            return i;
    return glyphs.glyphs.size();
}

// The box of the atlas pixels with any coverage inside a rectangle.
struct InkBox
{
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    int Width() const { return right < 0 ? 0 : right - left + 1; }
    int Rows() const { return bottom < 0 ? 0 : bottom - top + 1; }
};

InkBox InkIn(const GlyphAtlas& atlas, const GlyphRect& r)
{
    InkBox box;
    for (uint32_t y = 0; y < r.height; ++y)
        for (uint32_t x = 0; x < r.width; ++x)
            if (atlas.bgra[4 * (size_t(r.y + y) * atlas.width + r.x + x) + 3])
            {
                box.left = std::min(box.left, int(x));
                box.right = std::max(box.right, int(x));
                box.top = std::min(box.top, int(y));
                box.bottom = std::max(box.bottom, int(y));
            }
    return box;
}

struct Bitmap
{
    int width = 0, rows = 0, top = 0;
};

// FreeType's own rendering of the character at the source's size: filled, or stroked both sides.
Bitmap FreeTypeBitmap(const GlyphSource& source, uint32_t code, bool outline, int* ascender, int* descender)
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    Bitmap b;
    if (FT_Init_FreeType(&library) || FT_New_Face(library, source.font.c_str(), 0, &face) ||
        FT_Set_Pixel_Sizes(face, 0, source.emPixels))
        return b;
    *ascender = int((face->size->metrics.ascender + 63) >> 6);
    *descender = int(-(face->size->metrics.descender >> 6));
    if (!outline)
    {
        if (!FT_Load_Char(face, code, FT_LOAD_RENDER))
            b = {int(face->glyph->bitmap.width), int(face->glyph->bitmap.rows), face->glyph->bitmap_top};
    }
    else
    {
        FT_Stroker stroker = nullptr;
        FT_Glyph glyph = nullptr;
        FT_Stroker_New(library, &stroker);
        FT_Stroker_Set(stroker, FT_Fixed(source.outlinePixels) * 64, FT_STROKER_LINECAP_ROUND,
                       FT_STROKER_LINEJOIN_ROUND, 0);
        if (!FT_Load_Char(face, code, FT_LOAD_DEFAULT) && !FT_Get_Glyph(face->glyph, &glyph) &&
            !FT_Glyph_Stroke(&glyph, stroker, 1) &&
            !FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1))
        {
            const FT_BitmapGlyph g = reinterpret_cast<FT_BitmapGlyph>(glyph);
            b = {int(g->bitmap.width), int(g->bitmap.rows), g->top};
        }
        if (glyph)
            FT_Done_Glyph(glyph);
        FT_Stroker_Done(stroker);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return b;
}

// The glyph names the 3D text asks for: capitals, "Low_" small letters, "Num_" digits, the punctuation,
// the 75 symbols and the 36 outfit pieces.
std::set<std::string> ExpectedGlyphNames()
{
    std::set<std::string> names;
    for (char c = 'A'; c <= 'Z'; ++c)
    {
        names.insert(std::string(1, c));
        names.insert(std::string("Low_") + c);
    }
    for (char c = '0'; c <= '9'; ++c)
        names.insert(std::string("Num_") + c);
    for (const char* p :
         {"Space", "ExMark", "Percent", "Apostrophe", "L_Bracket", "R_Bracket", "Multiply", "Add", "Comma",
          "Minus", "FullStop", "F_Slash", "Equals", "QuestionMark", "Divide", "QuestionMark2"})
        names.insert(p);
    char text[32];
    for (int i = 1; i <= 75; ++i)
    {
        snprintf(text, sizeof text, "M_Sym_%02d", i);
        names.insert(text);
    }
    const char* prefix[4] = {"Hat_", "Waist_", "Shoe_", "Shoe_"};
    const char* separator[4] = {"_", "_", "_L_", "_R_"};
    for (int b = 0; b < 36; ++b)
    {
        snprintf(text, sizeof text, "%s%02d%s%02d", prefix[b / 9], b % 3 + 1, separator[b / 9],
                 b / 3 % 3 + 1);
        names.insert(text);
    }
    return names;
}
} // namespace

TEST(ContentcGlyphs, TheAtlasHoldsFreeTypesInkAndOutlineCentredInEachCell)
{
    GlyphSource glyphs;
    ASSERT_TRUE(ReadContentGlyphs(&glyphs));
    GlyphAtlas atlas;
    SourceError error;
    ASSERT_TRUE(RenderGlyphAtlas(glyphs, &atlas, &error)) << error.Text();
    ASSERT_EQ(atlas.bgra.size(), size_t(4) * atlas.width * atlas.height);
    const struct
    {
        const char* name;
        uint32_t code;
    } cases[] = {{"A", 'A'}, {"Low_G", 'g'}, {"Num_7", '7'}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const size_t i = EntryNamed(glyphs, c.name);
        ASSERT_LT(i, glyphs.glyphs.size());
        int ascender = 0, descender = 0;
        const Bitmap fill = FreeTypeBitmap(glyphs, c.code, false, &ascender, &descender);
        const Bitmap outline = FreeTypeBitmap(glyphs, c.code, true, &ascender, &descender);
        ASSERT_GT(fill.width, 0);
        ASSERT_GT(outline.width, fill.width); // the stroke lies both sides of the edge

        // The baseline centres the font's ascent and descent on the line.
        const int baseline = int(atlas.baseline);
        EXPECT_LE(std::abs((baseline - ascender) - (int(glyphs.linePixels) - baseline - descender)), 1);
        // Each cell holds the glyph's whole ink, as FreeType draws it, standing on the baseline and centred
        // across; the outline's cell lines up with the fill's.
        for (const bool stroked : {false, true})
        {
            SCOPED_TRACE(stroked ? "outline" : "fill");
            const GlyphRect cell = stroked ? atlas.outline[i] : atlas.fill[i];
            const Bitmap& want = stroked ? outline : fill;
            EXPECT_EQ(cell.height, glyphs.linePixels);
            const InkBox ink = InkIn(atlas, cell);
            EXPECT_EQ(ink.Width(), want.width);
            EXPECT_EQ(ink.Rows(), want.rows);
            EXPECT_EQ(ink.top, baseline - want.top);
            EXPECT_LE(std::abs(ink.left - (int(cell.width) - 1 - ink.right)), 1);
        }
        EXPECT_EQ(atlas.fill[i].width, atlas.outline[i].width);
        // A cell is the advance wide in pixels of the line (18 units), unless the ink needs more.
        EXPECT_EQ(atlas.widths[i], glyphs.glyphs[i].advance);
        EXPECT_NEAR(float(atlas.fill[i].width), glyphs.glyphs[i].advance * float(glyphs.linePixels) / 18.0f,
                    0.5f);
    }
}

TEST(ContentcGlyphs, TheGlyphSectorHoldsASharedPropPerGlyphAndTwinEachWithItsBuiltActor)
{
    std::string text;
    const std::string path = std::string(CONTENT_SOURCE_DIR) + "/worlds/Sector_64PixFont01.world";
    ASSERT_TRUE(ReadSourceFile(path, &text));
    WorldSource world;
    SourceError error;
    ASSERT_TRUE(ReadWorldSource(path, text, &world, &error)) << error.Text();
    const WorldSourceSector* sector = nullptr;
    for (const WorldSourceSector& s : world.sectors)
        if (s.name == "Sector_64PixFont01")
            sector = &s;
    ASSERT_NE(sector, nullptr);
    EXPECT_EQ(sector->packagePath, "Sector_64PixFont01");
    ASSERT_EQ(sector->nodes.size(), 378u);

    std::set<std::string> want;
    for (const std::string& name : ExpectedGlyphNames())
    {
        want.insert(name);
        want.insert("Outline_" + name);
    }
    ASSERT_EQ(want.size(), 378u);
    std::set<std::string> names;
    for (const auto& node : sector->nodes)
    {
        SCOPED_TRACE(node->name);
        EXPECT_EQ(node->type, "prop");
        EXPECT_EQ(node->model, node->name);
        // A logic card (M_Sym_49..61) holds the five places its symbols hang on; no other glyph holds any.
        const bool card = node->name >= "M_Sym_49" && node->name <= "M_Sym_61";
        ASSERT_EQ(node->children.size(), card ? 5u : 0u);
        for (size_t i = 0; i < node->children.size(); ++i)
        {
            EXPECT_EQ(node->children[i]->type, "plainnode");
            EXPECT_EQ(node->children[i]->name, node->name + "_Node_0" + std::to_string(i + 1));
        }
        names.insert(node->name);
    }
    EXPECT_EQ(names, want);

    // Every node's actor is in the built glyph package, which is the sector's.
    std::vector<BundleEntry> entries;
    ASSERT_TRUE(
        ReadPackageEntries(std::string(KORVO_CONTENT_DIR) + "/packages/Sector_64PixFont01.pc", &entries));
    std::set<uint32_t> actors;
    for (const BundleEntry& e : entries)
        if (std::memcmp(&e.tag, "ACTR", 4) == 0)
            actors.insert(e.nameHash);
    EXPECT_EQ(actors.size(), 378u);
    for (const std::string& name : want)
        EXPECT_TRUE(actors.count(qkNameHash(name.c_str()))) << name;
}

namespace
{
class ContentcGlyphActorsTest : public GlyphActorFixture
{
};

// The x and y extent of the actor's one mesh.
bool MeshExtent(const ActorModel* model, float low[2], float high[2])
{
    if (model->meshes.size() != 1)
        return false;
    const uint8_t* record = model->image.At(model->meshes[0].offset);
    const uint8_t* vertices = record ? model->image.Link(record, QA_MESH_VERTICES) : nullptr;
    if (!vertices)
        return false;
    low[0] = low[1] = 1e9f;
    high[0] = high[1] = -1e9f;
    for (uint32_t v = 0; v < qaU32(record, QA_MESH_VERTEX_COUNT); ++v)
        for (int i = 0; i < 2; ++i)
        {
            low[i] = std::min(low[i], qaF32(vertices, v * 24 + i * 4));
            high[i] = std::max(high[i], qaF32(vertices, v * 24 + i * 4));
        }
    return true;
}
} // namespace

TEST_F(ContentcGlyphActorsTest, GlyphActorsLoadSizedInLayoutUnitsAndTheSymbolsMaterialHasItsColour)
{
    GlyphSource glyphs;
    ASSERT_TRUE(ReadContentGlyphs(&glyphs));
    CompiledFile file;
    SourceError error;
    ASSERT_TRUE(CompileGlyphs(glyphs, "glyphtest", &file, &error)) << error.Text();
    loaded = LoadPackageFromBytes(file.bytes, file.name.c_str());
    ASSERT_EQ(loaded->status, QK_PAK_OK);
    qkProcessPackage(loaded->package, "PAKLOADED");

    const struct
    {
        const char* name;
        float width; // layout units; 0: no mesh
        float height;
        const char* material;
    } cases[] = {
        {"Num_7", 9, 18, "mat_glyphtest_letters"},
        {"Outline_A", 12, 18, "mat_glyphtest_letters"},
        // A symbol is the square the markup lays symbols out on: number boxes and beams 24 apart join.
        {"M_Sym_09", 24, 24, "mat_divezedavorez"},
        {"M_Sym_73", 24, 24, "mat_divezedavorez"},
        // Outfit pieces are sized to dress the line-up's characters.
        {"Outline_Shoe_01_L_01", 48, 48, "mat_divezedavorez"},
        {"Space", 0, 0, nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ActorModel* model = qActorModelOfRecord(qkFindResource(qkNameHash(c.name), QA_RES_ACTOR, 0));
        ASSERT_NE(model, nullptr);
        if (!c.material)
        {
            EXPECT_TRUE(model->meshes.empty());
            continue;
        }
        // Centred on the origin both ways: the line's middle and the glyph's.
        float low[2], high[2];
        ASSERT_TRUE(MeshExtent(model, low, high));
        EXPECT_FLOAT_EQ(low[0], -c.width / 2);
        EXPECT_FLOAT_EQ(high[0], c.width / 2);
        EXPECT_FLOAT_EQ(low[1], -c.height / 2);
        EXPECT_FLOAT_EQ(high[1], c.height / 2);
        // Drawn through its material, whose shaders bring the colour.
        EXPECT_TRUE(qActorFlags(model) & QA_MF_CUSTOM_DRAW);
        ASSERT_EQ(model->batches.size(), 1u);
        QkResourceRecord* material = qkFindResource(qkNameHash(c.material), QD_RES_MATERIAL, 0);
        ASSERT_NE(material, nullptr);
        EXPECT_EQ(model->batches[0].material, material);
    }
    const Mesh* symbols =
        static_cast<const Mesh*>(qkFindResource(qkNameHash("mat_divezedavorez"), QD_RES_MATERIAL, 0));
    ASSERT_NE(symbols, nullptr);
    const ParameterBinding* colour = qdMeshFindMaterialParameter(symbols, 0, 0, qkNameHash("Colour"));
    ASSERT_NE(colour, nullptr);
    float value[4] = {};
    qdMaterialGetValue(symbols, 0, colour, value);
    EXPECT_EQ(value[0], 1.0f); // white until tinted
    EXPECT_EQ(value[3], 1.0f);
    // Letters are never tinted: their ink is black, to stand on the light faces the texts hang on.
    const Mesh* letters =
        static_cast<const Mesh*>(qkFindResource(qkNameHash("mat_glyphtest_letters"), QD_RES_MATERIAL, 0));
    ASSERT_NE(letters, nullptr);
    const ParameterBinding* ink = qdMeshFindMaterialParameter(letters, 0, 0, qkNameHash("Colour"));
    ASSERT_NE(ink, nullptr);
    qdMaterialGetValue(letters, 0, ink, value);
    EXPECT_EQ(value[0], 0.0f);
    EXPECT_EQ(value[1], 0.0f);
    EXPECT_EQ(value[2], 0.0f);
    EXPECT_EQ(value[3], 1.0f);
}

// The sheet keeps the picture's colours, as the tint multiplies them: a symbol is grey only (a white face the
// tint colours, a dark edge that shows it on a white wall even untinted), an outfit piece is in its own
// colour (it is never tinted), and the patterns of one piece differ in colour.
TEST(ContentcGlyphs, TheSymbolSheetKeepsWhiteFacesDarkEdgesAndTheOutfitsColours)
{
    GlyphSource glyphs;
    ASSERT_TRUE(ReadContentGlyphs(&glyphs));
    SymbolSheet sheet;
    SourceError error;
    ASSERT_TRUE(RenderSymbolSheet(glyphs, &sheet, &error)) << error.Text();
    const uint32_t cell = glyphs.cellPixels;
    std::map<std::string, std::set<uint32_t>> hues; // piece and shape -> the colours of its patterns
    for (const GlyphEntry& g : glyphs.glyphs)
    {
        if (g.kind != GlyphKind::Symbol)
            continue;
        SCOPED_TRACE(g.name);
        int white = 0, dark = 0, coloured = 0;
        uint32_t hue = 0;
        for (uint32_t y = 0; y < cell; ++y)
            for (uint32_t x = 0; x < cell; ++x)
            {
                const size_t at = 4 * ((size_t(g.cell / sheet.columns) * cell + y) * sheet.width +
                                       g.cell % sheet.columns * cell + x);
                const uint8_t* p = &sheet.bgra[at];
                if (p[3] != 255)
                    continue;
                const int low = std::min({p[0], p[1], p[2]}), high = std::max({p[0], p[1], p[2]});
                white += low > 230;
                dark += high < 80;
                if (high - low > 60)
                {
                    ++coloured;
                    hue = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
                }
            }
        const bool outfit = g.name.rfind("M_Sym_", 0) != 0;
        EXPECT_GT(dark, 0);
        if (outfit)
        {
            EXPECT_GT(coloured, 0);
            hues[g.name.substr(0, g.name.size() - 2)].insert(hue);
        }
        else
        {
            EXPECT_EQ(coloured, 0);
            EXPECT_GT(white, 0);
        }
    }
    EXPECT_EQ(hues.size(), 12u);
    for (const auto& [piece, colours] : hues)
        EXPECT_EQ(colours.size(), 3u) << piece;
}

TEST(ContentcGlyphs, BadGlyphSourcesAreRefusedWithTheirFileAndLine)
{
    const std::string font =
        "font /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf pixels=64 line=88 outline=3\n";
    const struct
    {
        std::string source;
        const char* where;
        const char* reason;
    } cases[] = {
        {"font /etc/passwd pixels=64 line=88 outline=3\n", "g.glyphs:1: ", "/usr/share/fonts/"},
        {font + "glyph A 0x41\n", "g.glyphs:2: ", "glyph wants"},
        {font + "glyph A 0x41 12\nglyph A 0x42 12\n", "g.glyphs:3: ", "twice"},
        {font + "glyph A 0x41 -1\n", "g.glyphs:2: ", "advance"},
        {"pictures ../elsewhere.svg cell=64\nsymbol S 0\n", "g.glyphs:1: ", "beside the source"},
        {"symbol S 0\n", "g.glyphs:0: ", "pictures"},
        {"pictures symbols.svg cell=64\nsymbol S 0 big\n", "g.glyphs:2: ", "side"},
        {"pictures symbols.svg cell=64\nsymbol S 0 200\n", "g.glyphs:2: ", "side"},
        {"pictures symbols.svg cell=64\nsymbol S 0 48 card\n", "g.glyphs:2: ", "symbol wants"},
        {font + "glyph A 0x41 12\nwidget x\n", "g.glyphs:3: ", "unknown line"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.source);
        GlyphSource glyphs;
        SourceError error;
        ASSERT_FALSE(ReadGlyphSource("g.glyphs", c.source, &glyphs, &error));
        EXPECT_EQ(error.Text().rfind(c.where, 0), 0u) << error.Text();
        EXPECT_NE(error.Text().find(c.reason), std::string::npos) << error.Text();
    }
}
