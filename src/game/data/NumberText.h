// Number texts for the screen: grouped digits, zero padding, the "---" of a missing value, and the
// float texts of the standard stream's default format.
#pragma once

#include <cstdint>
#include <string>

constexpr uint32_t kNoNumber = 0xFFFFFFFFu;            // as unsigned; -1 as signed
constexpr double kNoFloatNumber = 4294967296.0;

// Decimal text; -1 gives "---".
std::string StringFromInt(int32_t value);
// "---" for 4294967296.0; else the default stream format with `precision` significant digits.
std::string StringFromFloat(double value, int32_t precision);
std::u16string WStringFromFloat(double value, int32_t precision);
// Appends '0' until the text of n would reach width, then the text of n (as StringFromInt).
void AppendZeroPadded(std::string& text, int32_t n, int32_t width);

// Digits of u with ',' between groups of three counted from the right unless noGrouping;
// 0xFFFFFFFF gives "---".
std::u16string WStringFromNumber(uint32_t u, bool noGrouping = false);
// Appends "---" for 0xFFFFFFFF; otherwise the zeros missing up to minDigits (never grouped), then the
// digits grouped as above: 1234 with 6 gives "001,234".
void AppendFormattedNumber(std::u16string& text, uint32_t u, int32_t minDigits, bool noGrouping = false);

int32_t DigitCount(uint32_t u); // 1 for 0
int32_t GroupSeparatorCount(uint32_t u);
int32_t ZeroPadCount(uint32_t u, int32_t minDigits);
// value x 10 + digit for every unit up to the terminator, a non-digit counting as -1. Null gives 0.
int32_t ParseDigits(const char16_t* text);
