// Text width and word wrapping.
#include "game/data/TextMeasure.h"

#include "game/data/GameStrings.h"
#include "game/data/GlyphMetrics.h"
#include "game/data/TextMarkup.h"

float MeasureTextWidth(const std::u16string& text, size_t from)
{
    // The default metrics add a spacing of 0 to each advance.
    const GlyphMetrics metrics;
    float scale = 1.0f, width = 0.0f;
    // The loop stops at the first line end, a zero unit included.
    for (size_t i = from; i < text.size() && !IsLineEnd(text[i]); ++i)
    {
        const char16_t c = text[i];
        // A scale code adds no width itself; it only sets the factor for the characters after it.
        if (IsTextScaleCode(c))
            scale = DecodeTextScale(c);
        else
            width += metrics.GetAdvance(c) * scale;
    }
    return width;
}

namespace
{
size_t FindLineBreak(const std::u16string& text, size_t from)
{
    for (size_t i = from; i < text.size(); ++i)
        if (text[i] == 0x0A || text[i] == 0x0C || text[i] == 0x0D)
            return i;
    return std::u16string::npos;
}
} // namespace

std::u16string WrapText(const std::u16string& text, float maxWidth)
{
    std::u16string out = text;
    // lineStart is where the current line begins and pos is where the current word begins. Each
    // pass measures from lineStart through the end of that word.
    size_t lineStart = 0, pos = 0;
    for (;;)
    {
        const size_t nl = FindLineBreak(out, pos);
        const size_t sp = out.find(u' ', pos);
        const size_t wordEnd = sp == std::u16string::npos ? out.size() : sp;
        const float width = MeasureTextWidth(out.substr(lineStart, wordEnd - lineStart));
        if (width > maxWidth)
        {
            if (pos == lineStart)
            {
                // One word wider than the line: it keeps the line and the next word starts a new one.
                if (sp != std::u16string::npos)
                    out[sp] = u'\n';
                pos = wordEnd + 1;
            }
            else
                out[pos - 1] = u'\n';
            lineStart = pos;
        }
        else if (nl != std::u16string::npos && (sp == std::u16string::npos || nl < sp))
            pos = lineStart = nl + 1;
        else
            pos = sp + 1;
        // With no space left, the last word has just been handled.
        if (sp == std::u16string::npos)
            break;
    }
    return out;
}
