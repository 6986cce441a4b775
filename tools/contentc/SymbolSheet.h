// The symbols' texture of a glyph set: its picture's cells as drawn (the fills) over the same cells again as
// rings (the outlines): each cell's shape grown and shrunk by the outline width, the ring what lies between.
#pragma once

#include <cstdint>
#include <vector>

#include "GlyphSource.h"

struct SymbolSheet
{
    uint32_t width = 0, height = 0; // twice the picture's height
    std::vector<uint8_t> bgra;      // rows top first
    uint32_t columns = 0, rows = 0; // cells of the picture
};

// Renders the source's picture (SvgRender.h); false with "file:line: reason" when it cannot, when its size
// is not whole cells, or a symbol names a cell past its last.
bool RenderSymbolSheet(const GlyphSource& source, SymbolSheet* sheet, SourceError* error);
