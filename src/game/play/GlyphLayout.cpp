// Text layout into glyph records.
#include "game/play/GlyphLayout.h"

#include "game/data/GlyphMetrics.h"
#include "game/data/TextMarkup.h"
#include "game/data/TextMeasure.h"

namespace
{
bool IsLayoutBreak(char16_t c)
{
    // Line feed, form feed and carriage return all end a line.
    return c == 0x0A || c == 0x0C || c == 0x0D;
}
} // namespace

void LayoutGlyphs(GlyphLayout* out, const std::u16string& text, float startX, float startY, float u,
                  const TextAlignment& alignment)
{
    *out = GlyphLayout();
    const GlyphMetrics metrics;
    float lineY = startY;
    // A scale code changes this for every later glyph, across line breaks, until the next scale
    // code.
    float glyphScale = u; // carries over from line to line
    size_t i = 0;
    for (;;)
    {
        const float width = MeasureTextWidth(text, i);
        float offset = 0.0f;
        if (alignment.horizontal == kTextAlignRight)
            offset = -width;
        else if (alignment.horizontal == kTextAlignCentre)
            offset = -width / 2.0f;
        float penX = startX + u * offset;
        // A new line starts back at lineY, so a vertical move code lasts only to the end of its
        // line.
        float penY = lineY; // a vertical move lasts to the end of its line
        // The parameter and the draw base reset to 1 and 0 at each line start.
        int32_t parameter = 1;
        int32_t drawBase = 0;
        for (; i < text.size() && text[i] != 0 && !IsLayoutBreak(text[i]); ++i)
        {
            const char16_t c = text[i];
            if (IsTextParamCode(c))
                parameter = TextParamOfCode(c);
            else if (IsTextStyleCode(c))
                drawBase = TextStyleOfCode(c);
            else if (IsTextScaleCode(c))
                glyphScale = u * DecodeTextScale(c);
            else if (IsTextXWholeCode(c))
                penX += DecodeTextXWhole(c) * glyphScale;
            else if (IsTextYCode(c))
                penY += DecodeTextY(c) * glyphScale;
            else if (IsTextXFractionCode(c))
                penX += DecodeTextXFraction(c) * glyphScale;
            else if (IsTextControlCode(c))
                continue; // the unused codes: no effect, no width
            else
            {
                // Past 200 records the glyph is dropped, but the pen still advances.
                if (out->count < GlyphLayout::kMaxGlyphs)
                {
                    GlyphRecord& r = out->records[out->count++];
                    r.code = c;
                    r.x = penX + glyphScale * metrics.GetBearing(c);
                    // Records store the negated pen y, so lines further down the text get smaller
                    // y.
                    r.y = -penY;
                    r.z = 0.0f;
                    r.scale = glyphScale;
                    r.parameter = parameter;
                    // Symbol glyphs draw at the style's base order, and all other glyphs one above
                    // it.
                    r.drawOrder = uint8_t(IsSymbolCode(c) ? drawBase : drawBase + 1);
                }
                penX += glyphScale * metrics.GetAdvance(c);
            }
        }
        // A NUL character ends the text just as its end does.
        if (i >= text.size() || text[i] == 0)
            return;
        // Each break character adds a line, so a carriage return followed by a line feed moves
        // down two lines.
        while (i < text.size() && IsLayoutBreak(text[i]))
        {
            lineY += u * metrics.GetLineHeight();
            ++i;
        }
    }
}
