// Narrow and wide string functions.
#include "kernel/qkString.h"

#include <cstdarg>
#include <cstdio>

namespace
{

// Folds only ASCII A-Z to a-z by adding 32 (so 'Q' becomes 'q'); bytes outside that range,
// including non-ASCII ones, pass through unchanged.
inline char fold(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
}

// Shared loop for the three comparisons: each unit goes through map, then is cast to Key, so the
// Key type decides signed or unsigned ordering. A count of zero or less removes the bound, and the
// loop then ends only at a mismatch or a shared terminator.
template <typename Unit, typename Key, typename Map>
int compare(const Unit* a, const Unit* b, int count, Map map)
{
    for (int i = 0; count <= 0 || i < count; ++i)
    {
        Key x = Key(map(a[i]));
        Key y = Key(map(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
        // x equals y here, so a zero means both strings ended together at the same point.
        if (x == 0)
            return 0;
    }
    return 0;
}

} // namespace

size_t qkStrLen(const char* text)
{
    size_t length = 0;
    while (text[length])
        ++length;
    return length;
}

size_t qkWStrLen(const char16_t* text)
{
    size_t length = 0;
    while (text[length])
        ++length;
    return length;
}

char* qkStrCpy(char* dst, const char* src)
{
    size_t i = 0;
    // The terminator is copied too: the test sees it only after it has been stored.
    while ((dst[i] = src[i]) != 0)
        ++i;
    return dst;
}

char16_t* qkWStrCpy(char16_t* dst, const char16_t* src)
{
    size_t i = 0;
    while ((dst[i] = src[i]) != 0)
        ++i;
    return dst;
}

char* qkStrCopyN(char* dst, const char* src, size_t size)
{
    if (size == 0)
        return dst;
    size_t i = 0;
    // The i + 1 bound keeps the last byte for the terminator. For example, size 4 with "hello"
    // copies "hel" and writes 0 at dst[3].
    for (; i + 1 < size && src[i]; ++i)
        dst[i] = src[i];
    dst[i] = 0;
    return dst;
}

char16_t* qkWStrCopyN(char16_t* dst, const char16_t* src, size_t count)
{
    if (count == 0)
        return dst;
    for (size_t i = 0; i < count; ++i)
        if ((dst[i] = src[i]) == 0)
            break;
    // Covers a source of count units or more, where the loop stops without copying a terminator.
    dst[count - 1] = 0;
    return dst;
}

char* qkStrCatN(char* dst, const char* src, size_t size)
{
    if (size == 0)
        return dst;
    size_t end = 0;
    while (end < size && dst[end])
        ++end;
    // dst has no terminator within size bytes; it is cut at the last byte rather than scanned
    // further.
    if (end >= size)
    {
        dst[size - 1] = 0;
        return dst;
    }
    for (size_t i = 0; end + 1 < size && src[i]; ++i)
        dst[end++] = src[i];
    dst[end] = 0;
    dst[size - 1] = 0;
    return dst;
}

const char* qkStrChr(const char* text, char c)
{
    for (;; ++text)
    {
        // The terminator is tested before the end check, so searching for 0 returns a pointer to
        // the terminator.
        if (*text == c)
            return text;
        if (!*text)
            return nullptr;
    }
}

char* qkStrChr(char* text, char c)
{
    return const_cast<char*>(qkStrChr(static_cast<const char*>(text), c));
}

const char* qkStrRChr(const char* text, char c)
{
    const char* found = nullptr;
    for (;; ++text)
    {
        // As in qkStrChr, c == 0 matches the terminator, so the result is then the string's end.
        if (*text == c)
            found = text;
        if (!*text)
            return found;
    }
}

char* qkStrRChr(char* text, char c)
{
    return const_cast<char*>(qkStrRChr(static_cast<const char*>(text), c));
}

const char* qkStrFindLastOf2(const char* text, char a, char b)
{
    const char* found = nullptr;
    // Unlike qkStrRChr, the terminator is never tested, so a or b equal to 0 never matches.
    for (; *text; ++text)
        if (*text == a || *text == b)
            found = text;
    return found;
}

char* qkStrFindLastOf2(char* text, char a, char b)
{
    return const_cast<char*>(qkStrFindLastOf2(static_cast<const char*>(text), a, b));
}

const char* qkStrStr(const char* text, const char* sub)
{
    if (!*sub)
        return text;
    for (; *text; ++text)
    {
        size_t i = 0;
        // A mismatch at text's terminator stops the loop, so a match never reads past the end of
        // text.
        while (sub[i] && text[i] == sub[i])
            ++i;
        if (!sub[i])
            return text;
    }
    return nullptr;
}

char* qkStrStr(char* text, const char* sub)
{
    return const_cast<char*>(qkStrStr(static_cast<const char*>(text), sub));
}

char* qkStrLwr(char* text)
{
    for (char* p = text; *p; ++p)
        *p = fold(*p);
    return text;
}

int qkStrCopyLower(char* dst, const char* src, int max)
{
    int i = 0;
    for (; (max < 0 || i < max) && src[i]; ++i)
        dst[i] = fold(src[i]);
    // dst[max] is written when max bytes were copied, which is why dst needs max + 1 bytes.
    dst[i] = 0;
    return i;
}

int qkStrNCmp(const char* a, const char* b, int count)
{
    // With signed char keys, bytes 0x80 and above sort before ASCII: 0xE9 counts as -23.
    return compare<char, signed char>(a, b, count, [](char c) { return c; });
}

int qkStrNICmp(const char* a, const char* b, int count)
{
    return compare<char, signed char>(a, b, count, fold);
}

int qkWStrNCmp(const char16_t* a, const char16_t* b, int count)
{
    return compare<char16_t, uint16_t>(a, b, count, [](char16_t c) { return c; });
}

char16_t* qkNarrowToWide(char16_t* dst, const char* src)
{
    size_t i = 0;
    // Casting through uint8_t stops sign extension: byte 0xE9 becomes unit 0x00E9, not 0xFFE9.
    while ((dst[i] = char16_t(uint8_t(src[i]))) != 0)
        ++i;
    return dst;
}

char* qkWideToNarrow(char* dst, const char16_t* src)
{
    size_t i = 0;
    for (; src[i]; ++i)
        dst[i] = char(src[i] & 0xFF);
    dst[i] = 0;
    return dst;
}

char16_t* qkNarrowToWideN(char16_t* dst, const char* src, size_t count)
{
    if (count == 0)
        return dst;
    size_t i = 0;
    for (; i + 1 < count && src[i]; ++i)
        dst[i] = char16_t(uint8_t(src[i]));
    dst[i] = 0;
    return dst;
}

char* qkWideToNarrowN(char* dst, const char16_t* src, size_t count)
{
    if (count == 0)
        return dst;
    size_t i = 0;
    for (; i + 1 < count && src[i]; ++i)
        dst[i] = char(src[i] & 0xFF);
    dst[i] = 0;
    return dst;
}

int qkSnprintf(char* dst, size_t size, const char* format, ...)
{
    if (size == 0)
        return -1;
    va_list args;
    va_start(args, format);
    // vsnprintf returns the length the full text would need, not the count of bytes it stored.
    int length = vsnprintf(dst, size, format, args);
    va_end(args);
    // A negative result is an encoding error, and a length of size or more means the text was cut.
    // For example, size 8 and a 10-character result give 10 here.
    if (length < 0 || size_t(length) >= size)
    {
        dst[size - 1] = 0;
        return -1;
    }
    return length;
}
