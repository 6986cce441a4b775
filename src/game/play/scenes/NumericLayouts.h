// Question pictures of the numeracy games written as text markup: numbered symbols, symbols with a glyph
// on them, a balance, and rows of symbols with their totals. Each writer appends to the given text.
// A number -1 shows the question-mark glyph; -2 shows nothing where a writer says so.
#pragma once

#include <cstdint>
#include <string>

constexpr char16_t kQuestionMarkGlyph = 0x407B;
constexpr char16_t kSymbolGlyphCircle = 0x4008;
constexpr char16_t kSymbolGlyphTriangle = 0x4009;
constexpr char16_t kSymbolGlyphBeam = 0x400A;
constexpr char16_t kSymbolGlyphPan = 0x400B;

// ---- primitives ----
// The number (or the question mark) centred on the pen offset by (x, y); the pen ends where it was.
void AppendCentredNumber(std::u16string& text, int32_t n, float x, float y);
void AppendNumberInSymbol(std::u16string& text, int32_t n, float numberScale, char16_t symbol, float advance,
                          float symbolScale);
void AppendGlyphOnSymbol(std::u16string& text, char16_t glyph, float glyphScale, int32_t glyphParam,
                         float symbolScale);
// "=" over the answer, in a column of the sum pictures; -2 leaves the column empty.
void AppendStackedAnswer(std::u16string& text, int32_t n);
// " = " and the number, or the question mark for -1.
void AppendValueText(std::u16string& text, int32_t n);

// ---- composites ----
void AppendSymbolPair(std::u16string& text, char16_t g1, int32_t p1, char16_t g2, int32_t p2);
void AppendSymbolTriple(std::u16string& text, char16_t g1, int32_t p1, char16_t g2, int32_t p2, char16_t g3,
                        int32_t p3);
void AppendNumberPair(std::u16string& text, int32_t a, int32_t b);
void AppendNumberTriangle(std::u16string& text, int32_t a, int32_t b, int32_t c);
void AppendNumberSquare(std::u16string& text, int32_t a, int32_t b, int32_t c, int32_t d);
void AppendNumberSquareWithCentre(std::u16string& text, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e);
// a = -2 shows a question mark in the first weight, b = -1 leaves the second weight out, a = -1 both.
void AppendBalance(std::u16string& text, int32_t a, int32_t b, bool withBeam, bool withoutPan);
// Two rows: two g1, then g1 and g2, with their totals; then g3 alone with the answer.
void AppendSymbolSumRows2(std::u16string& text, char16_t g1, char16_t g2, char16_t g3, int32_t p1, int32_t p2,
                          int32_t p3, int32_t t1, int32_t t2, int32_t t3);
// Glyphs and parameters row by row. Column answers of -2 leave their column empty; a final answer of
// -2 leaves the last glyph out.
void AppendSymbolSumRows3(std::u16string& text, const char16_t glyphs[6], const int32_t params[6],
                          char16_t lastGlyph, int32_t lastParam, int32_t t1, int32_t t2, int32_t k1, int32_t k2,
                          int32_t k3, int32_t f);
// Written 12 units lower in the IQ test than in its own game.
void AppendSymbolSumGrid3(std::u16string& text, const char16_t glyphs[9], const int32_t params[9], int32_t t1,
                          int32_t t2, int32_t t3, int32_t k1, int32_t k2, int32_t k3);
