/*
 * Renders printable ASCII and Latin-1 through FreeType at one pixel size and packs the result into
 * the font image the header describes, then into a package file. RenderFontImage loads the face,
 * measures the line, and renders each code the face holds. It packs every glyph's advance-wide,
 * line-high cell into a square power-of-two atlas, then writes the header, one glyph entry per
 * cell and the encoded texture. BuildFont only wraps that image in a package named by the font's
 * hash and writes it out.
 */
#include "FontSource.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>

#include "OutputFile.h"
#include "kernel/qkNameHash.h"
#include "writers/PackageBuilder.h"
#include "writers/TextureImage.h"

namespace
{
// The characters a font holds: printable ASCII and Latin-1; code 27 is the reader's stand-in for a
// character the font lacks, drawn as '?'.
std::vector<uint32_t> FontCodes()
{
    std::vector<uint32_t> codes = {27};
    for (uint32_t c = 32; c < 127; ++c)
        codes.push_back(c);
    for (uint32_t c = 160; c < 256; ++c)
        codes.push_back(c);
    return codes;
}

struct RenderedGlyph
{
    uint32_t code = 0;
    int left = 0, top = 0;
    uint32_t advance = 0, width = 0, rows = 0;
    std::vector<uint8_t> coverage;
};

// Frees the face before its library on every return path, including the early error returns.
struct FreeTypeFace
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~FreeTypeFace()
    {
        if (face)
            FT_Done_Face(face);
        if (library)
            FT_Done_FreeType(library);
    }
};

void Put16(std::vector<uint8_t>& image, uint16_t v)
{
    image.push_back(static_cast<uint8_t>(v));
    image.push_back(static_cast<uint8_t>(v >> 8));
}
} // namespace

std::vector<uint8_t> RenderFontImage(const std::string& source, uint32_t pixels, SourceError* error)
{
    if (pixels < kFontMinPixels || pixels > kFontMaxPixels)
    {
        *error = {source, 0, "a font size is 4 to 200 pixels"};
        return {};
    }
    FreeTypeFace ft;
    if (FT_Init_FreeType(&ft.library) || FT_New_Face(ft.library, source.c_str(), 0, &ft.face) ||
        FT_Set_Pixel_Sizes(ft.face, 0, pixels))
    {
        *error = {source, 0, "not a font FreeType can read at that size"};
        return {};
    }
    // Metrics are 26.6 fixed point. The ascender rounds up and the descender keeps its sign, so an
    // ascender of 15 and a descender of -4 give a line height of 19.
    const int ascender = static_cast<int>((ft.face->size->metrics.ascender + 63) >> 6);
    const int descender = static_cast<int>(ft.face->size->metrics.descender >> 6); // negative
    const uint32_t lineHeight = static_cast<uint32_t>(ascender - descender);
    // The line height is stored in one byte of each glyph entry, so anything past 255 cannot be
    // written.
    if (lineHeight == 0 || lineHeight > 255)
    {
        *error = {source, 0, "the font's line height does not fit a glyph entry"};
        return {};
    }

    std::vector<RenderedGlyph> glyphs;
    for (uint32_t code : FontCodes())
    {
        const uint32_t drawn = code == 27 ? '?' : code;
        if (FT_Get_Char_Index(ft.face, drawn) == 0 || FT_Load_Char(ft.face, drawn, FT_LOAD_RENDER))
            continue;
        const FT_GlyphSlot slot = ft.face->glyph;
        RenderedGlyph g;
        g.code = code;
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        // Rounds the advance to the nearest pixel: 600 (9.375 px) becomes 632 >> 6 = 9. An advance
        // over 255 is skipped, since it is written as a byte.
        g.advance = static_cast<uint32_t>((slot->advance.x + 32) >> 6);
        if (g.advance > 255)
            continue;
        g.width = slot->bitmap.width;
        g.rows = slot->bitmap.rows;
        // Copies row by row through the pitch, which may differ from the width. An empty bitmap,
        // such as a space, has no buffer and stays all zero.
        g.coverage.resize(static_cast<size_t>(g.width) * g.rows);
        for (uint32_t y = 0; y < g.rows; ++y)
            if (slot->bitmap.buffer)
                std::memcpy(&g.coverage[y * g.width], slot->bitmap.buffer + static_cast<ptrdiff_t>(y) * slot->bitmap.pitch,
                            g.width);
        glyphs.push_back(std::move(g));
    }

    // Cells of advance x line height in rows, one pixel apart; the atlas widens until it is no taller than wide.
    uint32_t side = 64, height = 0;
    std::vector<std::pair<uint32_t, uint32_t>> at(glyphs.size());
    // Each pass repacks from scratch at the doubled width. The cap stops the doubling at 4096,
    // since the check follows the packing.
    for (;; side *= 2)
    {
        uint32_t x = 1, y = 1;
        for (size_t i = 0; i < glyphs.size(); ++i)
        {
            // Wraps when the cell plus its one-pixel gap would pass the edge: at side 64, x 50 and
            // advance 14 give 65 > 64.
            if (x + glyphs[i].advance + 1 > side)
            {
                x = 1;
                y += lineHeight + 1;
            }
            at[i] = {x, y};
            x += glyphs[i].advance + 1;
        }
        height = y + lineHeight + 1;
        if (height <= side || side >= kFontMaxPixels * 16)
            break;
    }
    // Rounds the height up to a power of two, as the width already is: a packed height of 70 gives
    // 128.
    uint32_t texHeight = 1;
    while (texHeight < height)
        texHeight *= 2;
    std::vector<uint8_t> bgra(4u * side * texHeight, 0);
    for (size_t p = 0; p < bgra.size(); p += 4)
        bgra[p] = bgra[p + 1] = bgra[p + 2] = 255; // white; the alpha carries the glyph
    for (size_t i = 0; i < glyphs.size(); ++i)
    {
        const RenderedGlyph& g = glyphs[i];
        for (uint32_t r = 0; r < g.rows; ++r)
            for (uint32_t c = 0; c < g.width; ++c)
            {
                // Clipped to the glyph's cell, so nothing bleeds into a neighbour.
                const int cx = g.left + static_cast<int>(c), cy = ascender - g.top + static_cast<int>(r);
                if (cx < 0 || cy < 0 || cx >= static_cast<int>(g.advance) || cy >= static_cast<int>(lineHeight))
                    continue;
                const size_t px = (static_cast<size_t>(at[i].second) + cy) * side + at[i].first + cx;
                bgra[4 * px + 3] = g.coverage[r * g.width + c];
            }
    }

    // The rest of the 60-byte header stays zero.
    std::vector<uint8_t> image(60, 0);
    const uint32_t type = 1;
    const float heightValue = static_cast<float>(lineHeight);
    std::memcpy(&image[48], &type, 4);
    std::memcpy(&image[52], &heightValue, 4);
    const uint32_t count = static_cast<uint32_t>(glyphs.size());
    image.resize(64);
    std::memcpy(&image[60], &count, 4);
    for (size_t i = 0; i < glyphs.size(); ++i)
    {
        // Each entry takes 8 bytes. The atlas side is at most 4096, so positions fit their 16-bit
        // fields.
        Put16(image, static_cast<uint16_t>(glyphs[i].code));
        Put16(image, static_cast<uint16_t>(at[i].first));
        Put16(image, static_cast<uint16_t>(at[i].second));
        image.push_back(static_cast<uint8_t>(glyphs[i].advance));
        image.push_back(static_cast<uint8_t>(lineHeight));
    }
    // The atlas starts after the entries: 192 glyphs give 64 + 192 * 8 = 1600.
    const uint32_t textureAt = static_cast<uint32_t>(image.size());
    std::memcpy(&image[56], &textureAt, 4);
    const std::vector<uint8_t> texture =
        TextureImageOfPixels(static_cast<uint16_t>(side), static_cast<uint16_t>(texHeight), bgra);
    image.insert(image.end(), texture.begin(), texture.end());
    return image;
}

bool BuildFont(const std::string& source, uint32_t pixels, const std::string& name, const std::string& outFolder,
               SourceError* error)
{
    // An empty image means RenderFontImage has already set the error.
    std::vector<uint8_t> image = RenderFontImage(source, pixels, error);
    if (image.empty())
        return false;
    PackageBuilder package(16);
    package.Add(qkNameHash(name.c_str()), "FONT", std::move(image), true);
    const std::string path = outFolder + "/" + name + ".pc";
    if (!WriteOutputFile(path, package.Build()))
    {
        *error = {source, 0, "could not write " + path};
        return false;
    }
    return true;
}
