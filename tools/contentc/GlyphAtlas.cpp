/*
 * Renders the character entries of a glyph source into one atlas of line-high cells, each fill
 * with a matching outline cell, and records per entry its rectangles and its layout width. All
 * character inks are first rendered into cells, fills in one pass and outlines in the next. Each
 * glyph's fill and outline are then given one shared width and packed left to right in rows. Last,
 * the inks are drawn in, the outline placed by the pen computed for its fill.
 */
#include "GlyphAtlas.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_STROKER_H

#include <algorithm>
#include <cmath>

namespace
{
constexpr uint32_t kPad = 2; // clear pixels between cells, so filtering never reaches a neighbour

// Frees the stroker, face and library in reverse order of creation, so every early return releases
// them.
struct FreeType
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    FT_Stroker stroker = nullptr;
    ~FreeType()
    {
        if (stroker)
            FT_Stroker_Done(stroker);
        if (face)
            FT_Done_Face(face);
        if (library)
            FT_Done_FreeType(library);
    }
};

// A copy of a rendered bitmap, needed because the next load reuses FreeType's glyph slot.
struct Ink
{
    int left = 0, top = 0; // from the pen on the baseline; top upwards
    uint32_t width = 0, rows = 0;
    std::vector<uint8_t> coverage;
};

// Copies row by row through the pitch. Without a buffer, such as for a space, the coverage stays
// zero.
void CopyBitmap(const FT_Bitmap& bitmap, int left, int top, Ink* ink)
{
    ink->left = left;
    ink->top = top;
    ink->width = bitmap.width;
    ink->rows = bitmap.rows;
    ink->coverage.assign(size_t(ink->width) * ink->rows, 0);
    for (uint32_t y = 0; y < ink->rows && bitmap.buffer; ++y)
        std::copy_n(bitmap.buffer + ptrdiff_t(y) * bitmap.pitch, ink->width,
                    &ink->coverage[size_t(y) * ink->width]);
}

// The outline path strokes a copy of the glyph's outline, then renders it. Both calls replace
// `glyph` in place, so the single FT_Done_Glyph frees whichever glyph remains, on failure too.
bool RenderInk(FreeType& ft, uint32_t code, bool outline, Ink* ink)
{
    if (!outline)
    {
        if (FT_Load_Char(ft.face, code, FT_LOAD_RENDER))
            return false;
        CopyBitmap(ft.face->glyph->bitmap, ft.face->glyph->bitmap_left, ft.face->glyph->bitmap_top, ink);
        return true;
    }
    FT_Glyph glyph = nullptr;
    if (FT_Load_Char(ft.face, code, FT_LOAD_DEFAULT) || FT_Get_Glyph(ft.face->glyph, &glyph))
        return false;
    const bool done = !FT_Glyph_Stroke(&glyph, ft.stroker, 1) &&
                      !FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1);
    if (done)
    {
        const FT_BitmapGlyph bitmap = reinterpret_cast<FT_BitmapGlyph>(glyph);
        CopyBitmap(bitmap->bitmap, bitmap->left, bitmap->top, ink);
    }
    FT_Done_Glyph(glyph);
    return done;
}
} // namespace

bool RenderGlyphAtlas(const GlyphSource& source, GlyphAtlas* atlas, SourceError* error)
{
    *atlas = GlyphAtlas();
    atlas->fill.resize(source.glyphs.size());
    atlas->outline.resize(source.glyphs.size());
    atlas->widths.resize(source.glyphs.size(), 0.0f);
    FreeType ft;
    if (FT_Init_FreeType(&ft.library) || FT_New_Face(ft.library, source.font.c_str(), 0, &ft.face) ||
        FT_Set_Pixel_Sizes(ft.face, 0, source.emPixels) || FT_Stroker_New(ft.library, &ft.stroker))
    {
        *error = {source.font, 0, "not a font FreeType can read at that size"};
        return false;
    }
    // The stroke radius is in 26.6 units: 2 outline pixels give 128.
    FT_Stroker_Set(ft.stroker, FT_Fixed(source.outlinePixels) * 64, FT_STROKER_LINECAP_ROUND,
                   FT_STROKER_LINEJOIN_ROUND, 0);
    const int ascender = int((ft.face->size->metrics.ascender + 63) >> 6);
    // Taken as a positive depth, rounded away from the baseline.
    const int descender = int(-(ft.face->size->metrics.descender >> 6));
    const int line = int(source.linePixels);
    atlas->baseline = uint32_t(std::max(0, (line - ascender - descender) / 2 + ascender));

    // Each character's ink and its cell width, then the cells in rows: fills first, then outlines.
    struct Cell
    {
        size_t glyph;
        bool outline;
        uint32_t width;
        Ink ink;
    };
    std::vector<Cell> cells;
    // Pass 0 adds every fill, pass 1 every outline, in entry order. The drawing loop below relies
    // on fills coming first.
    for (int pass = 0; pass < 2; ++pass)
        for (size_t i = 0; i < source.glyphs.size(); ++i)
        {
            const GlyphEntry& g = source.glyphs[i];
            if (g.kind != GlyphKind::Character)
                continue;
            // Unlike a missing font character elsewhere, this one is an error, since the entry
            // would have no cell.
            if (!FT_Get_Char_Index(ft.face, g.code))
            {
                *error = {source.font, 0,
                          "the font has no character " + std::to_string(g.code) + " for " + g.name};
                return false;
            }
            // Scales the advance from layout units to pixels on this line height and rounds it.
            Cell cell{i, pass == 1, uint32_t(std::lround(g.advance * float(line) / kGlyphLineUnits)), {}};
            if (!RenderInk(ft, g.code, cell.outline, &cell.ink))
            {
                *error = {source.font, 0, "FreeType cannot render " + g.name};
                return false;
            }
            cells.push_back(std::move(cell));
        }
    // A glyph whose ink (or outline) is wider than its advance gets a cell that holds it whole, clear pixel
    // either side; its fill and outline cells stay as wide as each other so that the twins line up.
    std::vector<uint32_t> widths(source.glyphs.size(), 0);
    // The width is taken over both twins: an advance of 10 px, a fill ink of 9 and an outline ink
    // of 13 give 15 for both cells.
    for (const Cell& cell : cells)
        widths[cell.glyph] = std::max({widths[cell.glyph], cell.width, cell.ink.width + 2});
    for (Cell& cell : cells)
    {
        const GlyphEntry& g = source.glyphs[cell.glyph];
        // Keeps the exact advance unless the cell was widened. A 15-px cell converts back to units
        // through the line height.
        atlas->widths[cell.glyph] = widths[cell.glyph] > cell.width
                                        ? float(widths[cell.glyph]) * kGlyphLineUnits / float(line)
                                        : g.advance;
    }
    for (Cell& cell : cells)
        cell.width = widths[cell.glyph];
    // Rows are line-high, with kPad clear between rows and cells and at the atlas's top and left.
    uint32_t x = kPad, y = kPad;
    std::vector<GlyphRect> at;
    for (const Cell& cell : cells)
    {
        // A cell too wide for an empty row could never be placed, so it fails here instead of
        // wrapping forever.
        if (cell.width + 2 * kPad > kGlyphAtlasWidth)
        {
            *error = {source.font, 0, source.glyphs[cell.glyph].name + " is wider than the atlas"};
            return false;
        }
        if (x + cell.width + kPad > kGlyphAtlasWidth)
        {
            x = kPad;
            y += uint32_t(line) + kPad;
        }
        at.push_back({x, y, cell.width, uint32_t(line)});
        x += cell.width + kPad;
    }
    // Rounds the height up to a power of two covering the last row and its pad.
    uint32_t height = 1;
    while (height < y + uint32_t(line) + kPad)
        height *= 2;
    if (height > 4096)
    {
        *error = {source.font, 0, "the glyphs need an atlas past 4096 pixels"};
        return false;
    }
    atlas->width = kGlyphAtlasWidth;
    atlas->height = height;
    // Starts every pixel as white with zero alpha, so only the coverage written below shows.
    atlas->bgra.assign(size_t(4) * atlas->width * atlas->height, 255);
    for (size_t p = 3; p < atlas->bgra.size(); p += 4)
        atlas->bgra[p] = 0;
    // The pen that centres the fill's ink across its cell places the outline too, so the two line up.
    std::vector<int> pens(source.glyphs.size(), 0);
    for (size_t c = 0; c < cells.size(); ++c)
    {
        const Cell& cell = cells[c];
        if (!cell.outline)
            pens[cell.glyph] = (int(cell.width) - int(cell.ink.width)) / 2 - cell.ink.left;
        (cell.outline ? atlas->outline : atlas->fill)[cell.glyph] = at[c];
        // Places the ink's top relative to the shared baseline, so fills and outlines of all
        // glyphs stand on one line.
        const int left = pens[cell.glyph] + cell.ink.left, top = int(atlas->baseline) - cell.ink.top;
        for (uint32_t r = 0; r < cell.ink.rows; ++r)
            for (uint32_t k = 0; k < cell.ink.width; ++k)
            {
                // Clipped to the cell.
                const int cx = left + int(k), cy = top + int(r);
                if (cx < 0 || cy < 0 || cx >= int(cell.width) || cy >= line)
                    continue;
                // Indexes into the atlas at the cell's own rectangle, row-major with four bytes
                // per pixel.
                const size_t px = size_t(at[c].y + uint32_t(cy)) * atlas->width + at[c].x + uint32_t(cx);
                atlas->bgra[4 * px + 3] = cell.ink.coverage[size_t(r) * cell.ink.width + k];
            }
    }
    return true;
}
