// Numeric question layouts.
#include "game/play/scenes/NumericLayouts.h"

#include "game/core/GameState.h"
#include "game/data/NumberText.h"
#include "game/data/TextMarkup.h"
#include "game/data/TextMeasure.h"

namespace
{
constexpr float kLayoutPitch = 24.0f;                    // symbol pitch
constexpr float kLayoutOverlap = 1.2f;                   // symbols overlap by this much
constexpr float kLayoutHalfRow = (kLayoutPitch - kLayoutOverlap) / 2; // 11.4
constexpr float kLayoutGlyphScale = 0.65f;
constexpr int32_t kLayoutIqTestGameId = 2;

void PenMoveX(std::u16string& text, float dx)
{
    AppendTextXOffsetCode(text, dx);
}

void PenMoveY(std::u16string& text, float dy)
{
    AppendTextYOffsetCode(text, dy);
}

void PutGlyph(std::u16string& text, char16_t c)
{
    AppendRepeatedChar(text, c, 1);
}

// Only -1 is special: it gives the question-mark glyph. Any other value is cast to uint32_t and
// formatted.
std::u16string LayoutNumberOrQuestion(int32_t n)
{
    if (n == -1)
        return std::u16string(1, kQuestionMarkGlyph);
    std::u16string t;
    AppendFormattedNumber(t, uint32_t(n), 1);
    return t;
}

// Returns the " = n" text as a string, so its width can be measured before the pen is moved back.
std::u16string LayoutValueText(int32_t n)
{
    std::u16string v;
    AppendValueText(v, n);
    return v;
}

// A row written, the pen goes back to its start one row up.
void LayoutBackOverRow(std::u16string& text, int32_t symbols, const std::u16string& value)
{
    // Only x moves; the caller handles the row's y. Three symbols plus a total go back 3 × 22.8 =
    // 68.4 plus the measured width of the total text.
    PenMoveX(text, -float(symbols) * (kLayoutPitch - kLayoutOverlap));
    PenMoveX(text, -MeasureTextWidth(value));
}
} // namespace

// The pen moves to x − w/2, writes the text, which advances it by the full width w, then moves −x
// − w/2, for a net x move of 0. For example, with x = 0 and width 20: −10, +20, −10. The y offset
// is undone the same way.
void AppendCentredNumber(std::u16string& text, int32_t n, float x, float y)
{
    const std::u16string t = n == -1 ? std::u16string(1, kQuestionMarkGlyph) : WStringFromNumber(uint32_t(n));
    const float w = MeasureTextWidth(t) / 2;
    PenMoveX(text, x - w);
    PenMoveY(text, y);
    text += t;
    PenMoveX(text, -x - w);
    PenMoveY(text, -y);
}

void AppendNumberInSymbol(std::u16string& text, int32_t n, float numberScale, char16_t symbol, float advance,
                          float symbolScale)
{
    // The symbol is drawn at symbolScale with param 0. The number is drawn at numberScale with
    // param 1. Scale is then set back to symbolScale, so text written after this call uses the
    // symbol's scale.
    AppendTextScaleCode(text, symbolScale);
    PenMoveX(text, advance / 2);
    AppendTextParamCode(text, 0);
    PutGlyph(text, symbol);
    AppendTextParamCode(text, 1);
    AppendTextScaleCode(text, numberScale);
    // The zero offsets centre the number on the pen as it stands after the symbol glyph, and the
    // pen returns there.
    AppendCentredNumber(text, n, 0, 0);
    AppendTextScaleCode(text, symbolScale);
    PenMoveX(text, advance / 2);
}

void AppendGlyphOnSymbol(std::u16string& text, char16_t glyph, float glyphScale, int32_t glyphParam,
                         float symbolScale)
{
    AppendTextScaleCode(text, symbolScale);
    // A fixed half step of 12, half the 24 pitch, is taken on each side of the circle.
    PenMoveX(text, 12);
    AppendTextParamCode(text, 0);
    PutGlyph(text, kSymbolGlyphCircle);
    AppendTextParamCode(text, 1);
    // The glyph is drawn in style 1 with the caller's param. Style goes back to 0 and param to 1
    // before the closing half step.
    AppendTextStyleCode(text, 1);
    AppendTextScaleCode(text, glyphScale);
    PenMoveX(text, 0);
    AppendTextParamCode(text, glyphParam);
    PutGlyph(text, glyph);
    AppendTextParamCode(text, 1);
    AppendTextStyleCode(text, 0);
    AppendTextScaleCode(text, symbolScale);
    PenMoveX(text, 12);
}

void AppendStackedAnswer(std::u16string& text, int32_t n)
{
    PenMoveX(text, 12);
    // Whether or not the answer is shown, the column always takes 12 + 12 = 24 in x.
    if (n != -2)
    {
        const float w = MeasureTextWidth(u"=");
        // The "=" goes 1.75 half rows (19.95) along y, and the number one more half row (11.4).
        // The final move of −2.75 × 11.4 = −31.35 returns y to where it started. Each text is
        // centred with a −w/2 move before and after, so x is unchanged.
        PenMoveY(text, 1.75f * kLayoutHalfRow);
        PenMoveX(text, -w / 2);
        text += u"=";
        PenMoveX(text, -w / 2);
        PenMoveY(text, kLayoutHalfRow);
        const std::u16string t = LayoutNumberOrQuestion(n);
        const float d = MeasureTextWidth(t);
        PenMoveX(text, -d / 2);
        text += t;
        PenMoveX(text, -d / 2);
        PenMoveY(text, -2.75f * kLayoutHalfRow);
    }
    PenMoveX(text, 12);
}

void AppendValueText(std::u16string& text, int32_t n)
{
    // No special case for -2 here: any value other than -1 is printed as a number.
    text += u" = ";
    text += LayoutNumberOrQuestion(n);
}

void AppendSymbolPair(std::u16string& text, char16_t g1, int32_t p1, char16_t g2, int32_t p2)
{
    AppendGlyphOnSymbol(text, g1, kLayoutGlyphScale, p1, 1);
    // Each symbol advances 24 and then moves back 1.2, so symbols sit 22.8 apart.
    // LayoutBackOverRow assumes this spacing.
    PenMoveX(text, -kLayoutOverlap);
    AppendGlyphOnSymbol(text, g2, kLayoutGlyphScale, p2, 1);
    PenMoveX(text, -kLayoutOverlap);
}

void AppendSymbolTriple(std::u16string& text, char16_t g1, int32_t p1, char16_t g2, int32_t p2, char16_t g3,
                        int32_t p3)
{
    AppendSymbolPair(text, g1, p1, g2, p2);
    AppendGlyphOnSymbol(text, g3, kLayoutGlyphScale, p3, 1);
    PenMoveX(text, -kLayoutOverlap);
}

void AppendNumberPair(std::u16string& text, int32_t a, int32_t b)
{
    for (int32_t n : {a, b})
    {
        // Numbers in circles at scale 1.75. Each pair is spaced like AppendSymbolPair, and a final
        // half step of 12 ends the pair.
        AppendNumberInSymbol(text, n, 1.3125f, kSymbolGlyphCircle, 24, 1.75f);
        PenMoveX(text, -kLayoutOverlap);
    }
    PenMoveX(text, 12);
}

void AppendNumberTriangle(std::u16string& text, int32_t a, int32_t b, int32_t c)
{
    AppendTextScaleCode(text, 1.75f);
    // y moves +10, −20, +20, −10, so the middle number sits 20 units from the outer two and the
    // pen ends at its starting y.
    PenMoveY(text, 10);
    AppendNumberInSymbol(text, a, 1.3125f, kSymbolGlyphTriangle, 24, 1.75f);
    PenMoveX(text, -12);
    PenMoveY(text, -20);
    AppendNumberInSymbol(text, b, 1.3125f, kSymbolGlyphTriangle, 24, 1.75f);
    PenMoveX(text, -12);
    PenMoveY(text, 20);
    AppendNumberInSymbol(text, c, 1.3125f, kSymbolGlyphTriangle, 24, 1.75f);
    PenMoveX(text, 12);
    PenMoveY(text, -10);
}

void AppendNumberSquare(std::u16string& text, int32_t a, int32_t b, int32_t c, int32_t d)
{
    AppendTextScaleCode(text, 1.5f);
    // x for the first row: a and b span 22.8 + 24 = 46.8. Moving back 22.8 and then 24 returns to
    // a's x, so c sits under a and d under b. The y moves of −11.4, +22.8 and −11.4 net to zero.
    PenMoveY(text, -kLayoutHalfRow);
    AppendNumberInSymbol(text, a, 1.125f, kSymbolGlyphCircle, 24, 1.5f);
    PenMoveX(text, -kLayoutOverlap);
    AppendNumberInSymbol(text, b, 1.125f, kSymbolGlyphCircle, 24, 1.5f);
    PenMoveY(text, 2 * kLayoutHalfRow);
    PenMoveX(text, -(kLayoutPitch - kLayoutOverlap));
    PenMoveX(text, -24);
    AppendNumberInSymbol(text, c, 1.125f, kSymbolGlyphCircle, 24, 1.5f);
    PenMoveX(text, -kLayoutOverlap);
    AppendNumberInSymbol(text, d, 1.125f, kSymbolGlyphCircle, 24, 1.5f);
    PenMoveY(text, -kLayoutHalfRow);
    PenMoveX(text, 12);
}

void AppendNumberSquareWithCentre(std::u16string& text, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e)
{
    AppendNumberSquare(text, a, b, c, d);
    AppendTextStyleCode(text, 1);
    // After the square, the pen steps back 36 and then 11.4 to draw e in a triangle at scale 1.2
    // in style 1. Style is then set back to 0 and the pen moves on 36.
    PenMoveX(text, -36);
    AppendTextScaleCode(text, 1.2f);
    PenMoveX(text, -11.4f);
    AppendNumberInSymbol(text, e, 0.9f, kSymbolGlyphTriangle, 24, 1.2f);
    AppendTextStyleCode(text, 0);
    PenMoveX(text, 36);
}

void AppendBalance(std::u16string& text, int32_t a, int32_t b, bool withBeam, bool withoutPan)
{
    // Param 1 and scale 1 are set first, so the glyphs below do not inherit a state left by
    // earlier text.
    AppendTextParamCode(text, 1);
    AppendTextScaleCode(text, 1);
    if (withBeam)
    {
        // The beam is drawn at half scale along with its own pan. The pen then goes back down 24,
        // so the main pan below starts at the same y whether or not there is a beam.
        PenMoveY(text, 24);
        PenMoveX(text, -12);
        AppendTextScaleCode(text, 0.5f);
        PutGlyph(text, kSymbolGlyphBeam);
        AppendTextScaleCode(text, 1);
        PenMoveX(text, 12);
        PutGlyph(text, kSymbolGlyphPan);
        PenMoveX(text, 24);
        PenMoveY(text, -24);
    }
    PenMoveY(text, 24);
    if (!withoutPan)
        PutGlyph(text, kSymbolGlyphPan);
    // With a = -1 no weight is drawn; the pen just advances 24.
    if (a == -1)
    {
        PenMoveX(text, 24);
    }
    else
    {
        PenMoveX(text, -24);
        PenMoveY(text, -18);
        // -1 here means "leave out", so a caller asks for the question mark with -2, which is
        // turned into -1 before it reaches AppendNumberInSymbol.
        AppendNumberInSymbol(text, a == -2 ? -1 : a, 0.75f, kSymbolGlyphCircle, 24, 1);
        // The second weight is drawn another 24 back and 22.8 along y, and that y move is undone
        // after it.
        if (b != -1)
        {
            PenMoveX(text, -24);
            PenMoveY(text, -22.8f);
            AppendNumberInSymbol(text, b == -2 ? -1 : b, 0.75f, kSymbolGlyphCircle, 24, 1);
            PenMoveY(text, 22.8f);
        }
        PenMoveX(text, 24);
        PenMoveY(text, 18);
    }
    // The +24, the −18/+18 and the −22.8/+22.8 moves all cancel, so the pen ends at its starting
    // y.
    PenMoveY(text, -24);
}

void AppendSymbolSumRows2(std::u16string& text, char16_t g1, char16_t g2, char16_t g3, int32_t p1, int32_t p2,
                          int32_t p3, int32_t t1, int32_t t2, int32_t t3)
{
    // Row 1 sits at −11.4 and row 2 at +11.4. The move of −11.4 after row 2 brings the pen back to
    // the middle, where g3 and its answer are written between the two rows.
    PenMoveY(text, -kLayoutHalfRow);
    AppendSymbolPair(text, g1, p1, g1, p1);
    const std::u16string v1 = LayoutValueText(t1);
    text += v1;
    PenMoveY(text, 2 * kLayoutHalfRow);
    LayoutBackOverRow(text, 2, v1);
    AppendSymbolPair(text, g1, p1, g2, p2);
    AppendValueText(text, t2);
    PenMoveY(text, -kLayoutHalfRow);
    // After row 2's total, the pen skips 24 and takes a half step of 12 on each side of g3, like
    // one more symbol column.
    PenMoveX(text, 24);
    AppendTextScaleCode(text, 1);
    PenMoveX(text, 12);
    AppendTextParamCode(text, p3);
    PutGlyph(text, g3);
    AppendTextParamCode(text, 1);
    PenMoveX(text, 12);
    AppendValueText(text, t3);
}

void AppendSymbolSumRows3(std::u16string& text, const char16_t glyphs[6], const int32_t params[6],
                          char16_t lastGlyph, int32_t lastParam, int32_t t1, int32_t t2, int32_t k1, int32_t k2,
                          int32_t k3, int32_t f)
{
    // When any column answer will be shown, the rows are shifted by an extra −14 along y before
    // the first row.
    if (k1 != -2 || k2 != -2 || k3 != -2)
        PenMoveY(text, -14);
    PenMoveY(text, -kLayoutHalfRow);
    AppendSymbolTriple(text, glyphs[0], params[0], glyphs[1], params[1], glyphs[2], params[2]);
    const std::u16string v1 = LayoutValueText(t1);
    text += v1;
    PenMoveY(text, 2 * kLayoutHalfRow);
    LayoutBackOverRow(text, 3, v1);
    AppendSymbolTriple(text, glyphs[3], params[3], glyphs[4], params[4], glyphs[5], params[5]);
    const std::u16string v2 = LayoutValueText(t2);
    text += v2;
    // This time only x goes back, so the three stacked answers start at row 2's first column.
    LayoutBackOverRow(text, 3, v2);
    AppendStackedAnswer(text, k1);
    AppendStackedAnswer(text, k2);
    AppendStackedAnswer(text, k3);
    // The last glyph starts 48 further along x, after the three 24-wide answer columns, and back
    // on the middle line between the rows.
    if (f != -2)
    {
        PenMoveY(text, -kLayoutHalfRow);
        PenMoveX(text, 48);
        AppendTextScaleCode(text, 1);
        PenMoveX(text, 12);
        AppendTextParamCode(text, lastParam);
        PutGlyph(text, lastGlyph);
        AppendTextParamCode(text, 1);
        PenMoveX(text, 12);
        AppendValueText(text, f);
    }
}

void AppendSymbolSumGrid3(std::u16string& text, const char16_t glyphs[9], const int32_t params[9], int32_t t1,
                          int32_t t2, int32_t t3, int32_t k1, int32_t k2, int32_t k3)
{
    // Game id 2 (kLayoutIqTestGameId) adds 12 to y before the common −28 and −11.4 offsets.
    if (GameState::Instance()->GetCurrentGameId() == kLayoutIqTestGameId)
        PenMoveY(text, 12);
    PenMoveY(text, -28);
    PenMoveY(text, -kLayoutHalfRow);
    const int32_t totals[3] = {t1, t2, t3};
    for (int32_t row = 0; row < 3; ++row)
    {
        const int32_t i = row * 3;
        // i = row × 3 picks glyphs and params 0–2, 3–5 and 6–8 for the three rows.
        AppendSymbolTriple(text, glyphs[i], params[i], glyphs[i + 1], params[i + 1], glyphs[i + 2], params[i + 2]);
        const std::u16string v = LayoutValueText(totals[row]);
        text += v;
        // Only the first two rows step down 22.8. After the last row the pen stays on its line,
        // and the stacked answers are written starting from the first column.
        if (row < 2)
            PenMoveY(text, 2 * kLayoutHalfRow);
        LayoutBackOverRow(text, 3, v);
    }
    AppendStackedAnswer(text, k1);
    AppendStackedAnswer(text, k2);
    AppendStackedAnswer(text, k3);
}
