// The characters of a glyph set rendered through FreeType into one atlas: every character's cell (its
// advance x the line, in pixels of the line's height, or as wide as its ink needs) and after them every
// character's outline cell, the outline stroked both sides of the glyph's edge. White pixels whose alpha is
// the coverage. In a cell the ink is centred across and stands on a baseline that centres the font's ascent
// and descent on the line.
#pragma once

#include <cstdint>
#include <vector>

#include "GlyphSource.h"

struct GlyphRect
{
    uint32_t x = 0, y = 0, width = 0, height = 0;
};

struct GlyphAtlas
{
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> bgra; // rows top first
    uint32_t baseline = 0;     // pixels from a cell's top
    // Per entry of the source; empty rectangles for entries that are not characters.
    std::vector<GlyphRect> fill, outline;
    // Per entry: the cells' width in layout units, the advance unless the ink needs more.
    std::vector<float> widths;
};

constexpr uint32_t kGlyphAtlasWidth = 1024;

// False with the fault in *error (a font FreeType cannot read, a character it lacks, an atlas past 4096).
bool RenderGlyphAtlas(const GlyphSource& source, GlyphAtlas* atlas, SourceError* error);
