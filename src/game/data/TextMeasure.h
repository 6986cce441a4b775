// Width and word wrapping of a marked-up wide text, in layout units at size 1 with the default glyph
// metrics.
#pragma once

#include <cstddef>
#include <string>

// The width of the line starting at `from`, up to its first line end; scale codes scale what follows
// (from 1) and the horizontal pen moves count.
float MeasureTextWidth(const std::u16string& text, size_t from = 0);
// A copy of the text with the spaces that end full lines turned into line breaks. A single word wider
// than maxWidth stays whole on a line of its own.
std::u16string WrapText(const std::u16string& text, float maxWidth);
