// Reads a symbol-text markup back into what it draws: one run per glyph with its colour parameter, draw
// style, scale, pen position and line, so the logic games' tests check what the player sees.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/data/TextMarkup.h"
#include "game/data/TextMeasure.h"

struct SymbolRun
{
    char16_t glyph;
    int32_t colour;
    int32_t style;
    float scale;
    float x, y;
    int32_t line;
};

inline std::vector<SymbolRun> DecodeSymbolRuns(const std::u16string& text)
{
    std::vector<SymbolRun> runs;
    int32_t colour = 1, style = 0, line = 0;
    float scale = 1.0f, x = 0.0f, y = 0.0f;
    for (char16_t c : text)
    {
        if (c == u'\n')
        {
            ++line;
            x = 0.0f;
        }
        else if (IsTextParamCode(c))
            colour = TextParamOfCode(c);
        else if (IsTextStyleCode(c))
            style = TextStyleOfCode(c);
        else if (IsTextScaleCode(c))
            scale = DecodeTextScale(c);
        else if (IsTextXWholeCode(c))
            x += DecodeTextXWhole(c) * scale;
        else if (IsTextXFractionCode(c))
            x += DecodeTextXFraction(c) * scale;
        else if (IsTextYCode(c))
            y += DecodeTextY(c);
        else if (!IsTextControlCode(c))
        {
            runs.push_back({c, colour, style, scale, x, y, line});
            x += MeasureTextWidth(std::u16string(1, c)) * scale;
        }
    }
    return runs;
}

// The runs' glyphs in order.
inline std::u16string SymbolRunGlyphs(const std::vector<SymbolRun>& runs)
{
    std::u16string out;
    for (const SymbolRun& r : runs)
        out.push_back(r.glyph);
    return out;
}
