// The glyph advance and bearing tables.
#include "game/data/GlyphMetrics.h"

#include "game/data/TextMarkup.h"

namespace
{
// Both ends are inclusive.
bool GlyphCodeInRange(char16_t c, char16_t first, char16_t last)
{
    return c >= first && c <= last;
}

bool GlyphCodeOneOf(char16_t c, const char16_t* set)
{
    // The set is a zero-terminated unit string, so a zero unit can never match.
    for (; *set; ++set)
        if (*set == c)
            return true;
    return false;
}

// Tiers are tested in order and the first match wins. A character placed in two tiers would take
// the earlier one, so the order of these tests matters.
int32_t AdvanceOfChar(char16_t c)
{
    if (c == u'|')
        return 3;
    // 'i' matches here and advances 4. 'I' falls through to the 6 tier.
    if (c == u' ' || c == u'i' || GlyphCodeInRange(c, 0xEC, 0xEF))
        return 4;
    if (GlyphCodeOneOf(c, u"!',.:;jl\u00A1\u00B7\u221E\u2122\u203B\u20AC\u2234\u25A0\u25A1") ||
        GlyphCodeInRange(c, 0x2190, 0x2193))
        return 5;
    if (GlyphCodeOneOf(c, u"I[\\]`ft\u00B4") || GlyphCodeInRange(c, 0xCC, 0xCF))
        return 6;
    if (GlyphCodeOneOf(c, u"()*-{\u00B0\u02C6\u02DC\u2022"))
        return 7;
    if (GlyphCodeOneOf(c, u"+r}"))
        return 8;
    if (GlyphCodeOneOf(c, u"0235>FJSZabcdegkopqvxz\u007F\u00E7") || GlyphCodeInRange(c, 0xDF, 0xE5) ||
        GlyphCodeInRange(c, 0xE7, 0xEB) || GlyphCodeInRange(c, 0xF2, 0xF6))
        return 10;
    if (GlyphCodeOneOf(c, u"#/4689<=?CDETY^_~\u00A2\u00B1\u00BF\u00D7\u00F0\u00FB\u00FC") ||
        GlyphCodeInRange(c, 0xC7, 0xCB))
        return 11;
    if (GlyphCodeOneOf(c, u"ABGHKOPQRV\u00A3") || GlyphCodeInRange(c, 0xC0, 0xC5) ||
        GlyphCodeInRange(c, 0xD2, 0xD6))
        return 12;
    if (GlyphCodeOneOf(c, u"@NU\u00AE\u00D1") || GlyphCodeInRange(c, 0xD9, 0xDC))
        return 13;
    if (GlyphCodeOneOf(c, u"$&MX\u00A9\u00D0"))
        return 14;
    if (GlyphCodeOneOf(c, u"Wmw\u00D8"))
        return 15;
    if (c == 0x2026)
        return 16;
    if (GlyphCodeOneOf(c, u"%\u00E6\u0152\u0153"))
        return 17;
    if (c == 0xC6)
        return 18;
    // Symbol codes appear in none of the lists above, so they reach this test and advance 0. Any
    // other unlisted character advances 9.
    if (IsSymbolCode(c))
        return 0;
    return 9;
}

// The zero tier is tested first, so symbol codes and the listed signs sit at the pen whatever
// later lists hold. Unlisted characters get 5.
int32_t BearingOfChar(char16_t c)
{
    if (GlyphCodeOneOf(c, u" \u00B7\u221E\u2122\u203B\u20AC\u2234\u25A0\u25A1") ||
        GlyphCodeInRange(c, 0x2190, 0x2193) || IsSymbolCode(c))
        return 0;
    if (c == u'j' || c == u'|')
        return 2;
    if (GlyphCodeOneOf(c, u"!',.:;I[il\u00A1\u00B4") || GlyphCodeInRange(c, 0xCC, 0xCF) ||
        GlyphCodeInRange(c, 0xEC, 0xEF))
        return 3;
    if (GlyphCodeOneOf(c, u"()*+-/1\\]`ft{\u00B0\u2022"))
        return 4;
    if (GlyphCodeOneOf(
            c,
            u"#4<=ACDEGHJOPSTVY^_abcdegkopqvxz~\u00A2\u00A3\u00B1\u00D0\u00DD\u00F0\u00FB\u00FC\u0152\u0153"
            u"\u02C6\u02DC") ||
        GlyphCodeInRange(c, 0xC0, 0xCB) || GlyphCodeInRange(c, 0xD2, 0xD8) ||
        GlyphCodeInRange(c, 0xDF, 0xEB) || GlyphCodeInRange(c, 0xF2, 0xF6))
        return 6;
    if (GlyphCodeOneOf(c, u"$&@BKNQRUZ\u00A9\u00AE\u00D1") || GlyphCodeInRange(c, 0xD9, 0xDC))
        return 7;
    if (GlyphCodeOneOf(c, u"MX\u2026"))
        return 8;
    if (GlyphCodeOneOf(c, u"%Wmw"))
        return 9;
    return 5;
}
} // namespace

float GlyphMetrics::GetAdvance(char16_t c) const
{
    // The two horizontal pen-move codes return their decoded dx without spacing. A whole code
    // followed by a fraction code therefore moves the pen by the full offset.
    if (IsTextXWholeCode(c))
        return DecodeTextXWhole(c);
    if (IsTextXFractionCode(c))
        return DecodeTextXFraction(c);
    if (IsTextControlCode(c))
        return 0.0f;
    // 'A' gives 12 plus the spacing of 0, so 12.
    return float(AdvanceOfChar(c)) + GetSpacing();
}

float GlyphMetrics::GetBearing(char16_t c) const
{
    // Control codes have no bearing; symbol codes reach BearingOfChar, which returns 0 for them.
    if (IsTextControlCode(c))
        return 0.0f;
    return float(BearingOfChar(c));
}
