// The wide formatter: integers, truncated single-precision floats, narrow and wide strings.
#include "kernel/qkWideFormat.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <type_traits>

namespace
{

struct Output
{
    char16_t* dst;
    size_t room;   // units that may hold text (size - 1)
    size_t length; // units produced, written or dropped

    // Units past room are counted but not stored, so format can tell afterwards whether the text
    // fitted.
    void put(char16_t unit)
    {
        if (length < room)
            dst[length] = unit;
        ++length;
    }
    void putAscii(const char* text, size_t count)
    {
        // Each byte is widened through uint8_t, so bytes 0x80..0xFF become U+0080..U+00FF rather
        // than negative values.
        for (size_t i = 0; i < count; ++i)
            put(char16_t(uint8_t(text[i])));
    }
};

void putInteger(Output& out, uint64_t magnitude, bool negative, int width, int precision, char16_t pad,
                int base, bool upper)
{
    const char* digitsOf = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char digits[24];
    int count = 0;
    // Digits are collected least significant first and written in reverse below; a magnitude of 0
    // yields no digits, so "0" appears only through precision, which defaults to 1.
    for (; magnitude; magnitude /= uint64_t(base))
        digits[count++] = digitsOf[magnitude % uint64_t(base)];
    if (negative)
        out.put(u'-');
    // Width pads to the larger of precision and digit count, after the sign: "%5d" of 42 gives
    // three pads then "42", and "%.3d" of 7 gives "007".
    int body = precision > count ? precision : count;
    for (int i = body; i < width; ++i)
        out.put(pad);
    for (int i = count; i < precision; ++i)
        out.put(u'0');
    while (count)
        out.put(char16_t(digits[--count]));
}

// Decimal digits of a non-negative integral value.
void putIntegral(Output& out, long double value)
{
    char text[64];
    // The value is already integral, so %.0Lf only prints digits; the largest float, about 3.4e38,
    // needs 39 characters.
    int n = snprintf(text, sizeof(text), "%.0Lf", value);
    out.putAscii(text, n > 0 ? size_t(n) : 0);
}

// Truncated decimals of a fraction in [0, 1).
void fractionDigits(long double fraction, int precision, char* digits)
{
    // Truncates instead of rounding: 0.375 with precision 2 yields 3 then 7, giving "37"; the
    // clamp keeps a digit from exceeding 9.
    for (int i = 0; i < precision; ++i)
    {
        fraction *= 10;
        long double digit = floorl(fraction);
        if (digit > 9)
            digit = 9;
        digits[i] = char('0' + int(digit));
        fraction -= digit;
    }
}

int trimmedLength(const char* digits, int count)
{
    while (count > 0 && digits[count - 1] == '0')
        --count;
    return count;
}

void putFixed(Output& out, long double value, int precision, bool trim)
{
    long double integral = floorl(value);
    char digits[128];
    fractionDigits(value - integral, precision, digits);
    putIntegral(out, integral);
    // Trim mode (for %g) drops trailing zeros and the point when none remain: 2.5 gives "2.5" and
    // 3.0 gives "3"; plain %f keeps all precision digits.
    int count = trim ? trimmedLength(digits, precision) : precision;
    if (count > 0 || !trim)
        out.put(u'.');
    out.putAscii(digits, size_t(count));
}

void putExponent(Output& out, long double value, int precision, char letter, bool general)
{
    int exponent = 0;
    long double mantissa = value;
    if (value != 0)
    {
        // log10l gives the exponent estimate and one correction step brings the mantissa into [1,
        // 10): 12345 gives exponent 4 and mantissa 1.2345.
        exponent = int(floorl(log10l(value)));
        mantissa = value / powl(10.0L, exponent);
        if (mantissa >= 10)
            mantissa /= 10, ++exponent;
        else if (mantissa < 1)
            mantissa *= 10, --exponent;
    }
    long double lead = floorl(mantissa);
    out.put(char16_t(u'0' + int(lead)));
    char digits[128];
    fractionDigits(mantissa - lead, precision, digits);
    int count = general ? trimmedLength(digits, precision) : precision;
    if (count > 0 || !general)
        out.put(u'.');
    out.putAscii(digits, size_t(count));
    // With general formatting an exponent of 0 writes no suffix: "%.0g" of 5 prints "5".
    if (general && exponent == 0)
        return;
    out.put(char16_t(letter));
    out.put(exponent < 0 ? u'-' : u'+');
    char text[16];
    // The exponent takes at least three digits, so 12345 with "%.2e" gives "1.23e+004".
    int n = snprintf(text, sizeof(text), "%03d", exponent < 0 ? -exponent : exponent);
    out.putAscii(text, size_t(n));
}

void putFloat(Output& out, double argument, int precision, char16_t letter)
{
    // Narrowing to float first means a double argument prints the float's digits; NaN and
    // infinities are written without a sign.
    float single = float(argument);
    if (std::isnan(single))
        return out.putAscii("nan", 3);
    if (std::isinf(single))
        return out.putAscii("inf", 3);
    if (precision < 0)
        precision = 6;
    // The cap of 100 keeps the digit arrays of 128 units from overflowing.
    if (precision > 100)
        precision = 100;
    long double value = single;
    if (value < 0)
    {
        out.put(u'-');
        value = -value;
    }
    switch (letter)
    {
    case u'f':
        putFixed(out, value, precision, false);
        break;
    case u'e':
    case u'E':
        putExponent(out, value, precision, char(letter), false);
        break;
    default: // g, G
    {
        // %g uses fixed form for 0 and for values from 1 to 10^precision; 10000000 with precision
        // 6 goes to exponent form and prints "1e+007".
        bool fixed = value == 0 || (value >= 1 && value <= powl(10.0L, precision));
        if (fixed)
            putFixed(out, value, precision, true);
        else
            putExponent(out, value, precision, letter == u'G' ? 'E' : 'e', true);
        break;
    }
    }
}

template <typename Unit> int format(char16_t* dst, size_t size, const Unit* format, va_list arguments)
{
    if (size == 0)
        return -1;
    Output out{dst, size - 1, 0};
    const Unit* p = format;
    while (*p)
    {
        if (*p != Unit('%'))
        {
            out.put(char16_t(std::make_unsigned_t<Unit>(*p++)));
            continue;
        }
        ++p;
        char16_t pad = u' ';
        // The '0' flag is only peeked: the width loop consumes it as a leading digit, so "%05d"
        // gives pad '0' and width 5.
        if (*p == Unit('0'))
            pad = u'0';
        int width = 0;
        while (*p >= Unit('0') && *p <= Unit('9'))
            width = width < 100000 ? width * 10 + int(*p++ - Unit('0')) : (++p, width);
        int precision = -1;
        if (*p == Unit('.'))
        {
            ++p;
            precision = 0;
            while (*p >= Unit('0') && *p <= Unit('9'))
                precision = precision < 100000 ? precision * 10 + int(*p++ - Unit('0')) : (++p, precision);
        }
        int longs = 0;
        while (*p == Unit('l') && longs < 2)
            ++longs, ++p;
        // A format ending inside a conversion stops output there.
        if (!*p)
            break;
        char16_t letter = char16_t(std::make_unsigned_t<Unit>(*p++));
        // Integers default to precision 1 so a zero prints as "0".
        int integerPrecision = precision < 0 ? 1 : precision;
        if (longs == 2)
        {
            if (letter == u'd' || letter == u'i')
            {
                long long v = va_arg(arguments, long long);
                // Negating in uint64_t gives the magnitude even for the most negative long long.
                uint64_t magnitude = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
                putInteger(out, magnitude, v < 0, width, integerPrecision, pad, 10, false);
            }
            else if (letter == u'u')
            {
                putInteger(out, va_arg(arguments, unsigned long long), false, width, integerPrecision, pad,
                           10, false);
            }
            continue; // "ll" with any other letter writes nothing
        }
        switch (letter)
        {
        case u'%':
            if (longs == 0)
                out.put(u'%');
            break;
        case u'd':
        case u'i':
        {
            int v = va_arg(arguments, int);
            // Widening to int64_t before negating lets INT_MIN produce 2147483648.
            uint64_t magnitude = v < 0 ? uint64_t(-int64_t(v)) : uint64_t(v);
            putInteger(out, magnitude, v < 0, width, integerPrecision, pad, 10, false);
            break;
        }
        case u'u':
            putInteger(out, va_arg(arguments, unsigned int), false, width, integerPrecision, pad, 10, false);
            break;
        case u'x':
        case u'X':
            if (longs == 0)
                putInteger(out, va_arg(arguments, unsigned int), false, width, integerPrecision, pad, 16,
                           letter == u'X');
            break;
        case u'f':
            putFloat(out, va_arg(arguments, double), precision, u'f');
            break;
        case u'e':
        case u'E':
        case u'g':
        case u'G':
            putFloat(out, va_arg(arguments, double), precision, letter);
            break;
        case u's':
            if (longs == 0)
            {
                const char* text = va_arg(arguments, const char*);
                if (!text)
                    text = "(null)"; // a missing string is shown, never read
                // A precision limits how many units are copied, so "%.3s" of "abcdef" writes
                // "abc".
                for (int i = 0; text[i] && (precision < 0 || i < precision); ++i)
                    out.put(char16_t(uint8_t(text[i])));
                break;
            }
            // With an l modifier, %s reads a char16_t string like %S.
            [[fallthrough]];
        case u'S':
        {
            const char16_t* text = va_arg(arguments, const char16_t*);
            if (!text)
                text = u"(null)";
            for (int i = 0; text[i] && (precision < 0 || i < precision); ++i)
                out.put(text[i]);
            break;
        }
        case u'c':
        case u'C':
            // Only the low 16 bits of the int argument are kept as one unit.
            out.put(char16_t(va_arg(arguments, int) & 0xFFFF));
            break;
        default:
            break; // unknown conversions consume nothing and write nothing
        }
    }
    // Success needs length + 2 <= size, one unit free beyond the terminator: with size 5, length 3
    // returns 3, while length 4 is fully stored yet answers -1.
    if (out.length + 2 <= size)
    {
        dst[out.length] = 0;
        return int(out.length);
    }
    // The last unit is always terminated, so dst is a valid string even when the text was cut.
    dst[size - 1] = 0;
    return -1;
}

} // namespace

int qkWVsnprintfW(char16_t* dst, size_t size, const char16_t* fmt, va_list arguments)
{
    return format(dst, size, fmt, arguments);
}

int qkWVsnprintf(char16_t* dst, size_t size, const char* fmt, va_list arguments)
{
    return format(dst, size, fmt, arguments);
}

int qkWSnprintfW(char16_t* dst, size_t size, const char16_t* fmt, ...)
{
    va_list arguments;
    va_start(arguments, fmt);
    int result = format(dst, size, fmt, arguments);
    va_end(arguments);
    return result;
}

int qkWSnprintf(char16_t* dst, size_t size, const char* fmt, ...)
{
    va_list arguments;
    va_start(arguments, fmt);
    int result = format(dst, size, fmt, arguments);
    va_end(arguments);
    return result;
}

int qkWSprintfW(char16_t* dst, const char16_t* fmt, ...)
{
    va_list arguments;
    va_start(arguments, fmt);
    // The bound is 0x7FFFFFFF units, so only the caller's buffer size limits the writes.
    int result = format(dst, 0x7FFFFFFF, fmt, arguments);
    va_end(arguments);
    return result;
}

int qkWSprintf(char16_t* dst, const char* fmt, ...)
{
    va_list arguments;
    va_start(arguments, fmt);
    int result = format(dst, 0x7FFFFFFF, fmt, arguments);
    va_end(arguments);
    return result;
}
