// The fixed glyph metrics of the 3D text: line height, extra spacing, and per character how far the pen
// moves (advance) and where the mesh origin sits from the pen (bearing), both in layout units.
#pragma once

#include <cstdint>

class GlyphMetrics
{
  public:
    float GetLineHeight() const { return 18.0f; }
    float GetSpacing() const { return 0.0f; }
    // Symbols advance 0 (their writers move the pen); markup codes 0 too, except the two horizontal pen
    // moves, which advance by their dx.
    float GetAdvance(char16_t c) const;
    float GetBearing(char16_t c) const;
};
