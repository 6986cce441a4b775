// Number formatting: integers grouped by hand, floats through a classic-locale string stream.
#include "game/data/NumberText.h"

#include <locale>
#include <sstream>

#include "game/data/GameStrings.h"

namespace
{
void AppendDigits(std::u16string& text, uint32_t u, bool noGrouping)
{
    const std::string digits = std::to_string(u);
    const size_t count = digits.size();
    for (size_t i = 0; i < count; ++i)
    {
        // A comma goes before digit i when count - i is a multiple of three. For 1234567 (count
        // 7), commas precede i = 1 and i = 4, giving 1,234,567.
        if (!noGrouping && i > 0 && (count - i) % 3 == 0)
            text.push_back(u',');
        // The digits are ASCII, so widening each byte gives the same code unit.
        text.push_back(char16_t(digits[i]));
    }
}
} // namespace

std::string StringFromInt(int32_t value)
{
    // -1 is kNoNumber read as a signed value.
    return value == -1 ? std::string("---") : std::to_string(value);
}

std::string StringFromFloat(double value, int32_t precision)
{
    if (value == kNoFloatNumber)
        return "---";
    std::ostringstream out;
    // The classic locale keeps '.' as the decimal point and adds no grouping, whatever the global
    // locale is.
    out.imbue(std::locale::classic());
    out.precision(precision);
    out << value;
    return out.str();
}

std::u16string WStringFromFloat(double value, int32_t precision)
{
    return WStringFromString(StringFromFloat(value, precision));
}

void AppendZeroPadded(std::string& text, int32_t n, int32_t width)
{
    const std::string digits = StringFromInt(n);
    // 7 with width 3: the text "7" has length 1, so two zeros are added, giving "007". A width at
    // or below the text's length adds none.
    for (int32_t length = int32_t(digits.size()); length < width; ++length)
        text.push_back('0');
    text += digits;
}

std::u16string WStringFromNumber(uint32_t u, bool noGrouping)
{
    std::u16string text;
    AppendFormattedNumber(text, u, 0, noGrouping);
    return text;
}

void AppendFormattedNumber(std::u16string& text, uint32_t u, int32_t minDigits, bool noGrouping)
{
    if (u == kNoNumber)
    {
        text += u"---";
        return;
    }
    // The padding zeros come before the grouped digits and take no commas.
    text.append(size_t(ZeroPadCount(u, minDigits)), u'0');
    AppendDigits(text, u, noGrouping);
}

int32_t DigitCount(uint32_t u)
{
    int32_t count = 1;
    for (; u >= 10; u /= 10)
        ++count;
    return count;
}

int32_t GroupSeparatorCount(uint32_t u)
{
    // Groups of three are rounded up, minus one. Seven digits give (7 + 2) / 3 - 1 = 2 separators.
    return (DigitCount(u) + 2) / 3 - 1;
}

int32_t ZeroPadCount(uint32_t u, int32_t minDigits)
{
    const int32_t missing = minDigits - DigitCount(u);
    return missing > 0 ? missing : 0;
}

int32_t ParseDigits(const char16_t* text)
{
    int32_t value = 0;
    for (; text && *text; ++text)
        value = int32_t(uint32_t(value) * 10u + uint32_t(CharToDigit(*text)));
    return value;
}
