// The in-band markup codes of the game's wide texts: their ranges, encodings and appenders.
// A value v of [lo, hi] is stored as base + k, k = trunc((v - lo) / (hi - lo) x 4096) taken modulo 65536
// and limited to 4095, so values at or above hi and below lo both give 4095.
#pragma once

#include <cstdint>
#include <string>

constexpr char16_t kTextParamCodeBase = 0x4800;  // 0x4800..0x4809: parameter 0..9
constexpr char16_t kTextStyleCodeBase = 0x480A;  // 0x480A..0x4889: draw order 0..127
constexpr char16_t kTextScaleCodeBase = 0x5000;  // 0x5000..0x5FFF: scale 0..8
constexpr char16_t kTextXWholeCodeBase = 0x6000; // 0x6000..0x6FFF: whole pen move -512..512
constexpr char16_t kTextYCodeBase = 0x7000;      // 0x7000..0x7FFF: vertical pen move -128..128
constexpr char16_t kTextXFractionCodeBase = 0x8000; // 0x8000..0x8FFF: fraction of a pen move -1..1

bool IsSymbolCode(char16_t c); // 0x4000..0x407A
bool IsTextParamCode(char16_t c);
bool IsTextStyleCode(char16_t c);
bool IsTextScaleCode(char16_t c);
bool IsTextXWholeCode(char16_t c);
bool IsTextYCode(char16_t c);
bool IsTextXFractionCode(char16_t c);
bool IsTextControlCode(char16_t c); // 0x4800..0x8FFF

char16_t MakeTextParamCode(int32_t n);
int32_t TextParamOfCode(char16_t c);
char16_t MakeTextStyleCode(int32_t n);
int32_t TextStyleOfCode(char16_t c); // the low 8 bits of c - 10

char16_t EncodeTextScale(float s);
char16_t EncodeTextXWhole(float dx); // dx a whole number
char16_t EncodeTextXFraction(float dx); // dx within (-1, 1)
char16_t EncodeTextY(float dy);
float DecodeTextScale(char16_t c);
float DecodeTextXWhole(char16_t c);
float DecodeTextXFraction(char16_t c);
float DecodeTextY(char16_t c);

void AppendTextScaleCode(std::u16string& text, float s);
void AppendTextStyleCode(std::u16string& text, int32_t n);
void AppendTextParamCode(std::u16string& text, int32_t n);
void AppendTextParamCodeAndChar(std::u16string& text, int32_t n, char16_t c);
// The pair whole part then fraction: -2.75 gives 0x67F8 (-2) and 0x8200 (-0.75).
void AppendTextXOffsetCode(std::u16string& text, float dx);
void AppendTextYOffsetCode(std::u16string& text, float dy);
void AppendRepeatedChar(std::u16string& text, char16_t c, int32_t n);
