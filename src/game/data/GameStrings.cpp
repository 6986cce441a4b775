// String helpers of the game: plain loops over code units, no locale.
#include "game/data/GameStrings.h"

#include <cstring>

#include "game/data/TextMarkup.h"
#include "kernel/qkMemory.h"

std::string StringFromCStr(const char* text)
{
    return text ? std::string(text) : std::string();
}

std::string StringSubstr(const std::string& text, size_t pos, size_t count)
{
    // A position past the end gives an empty string instead of throwing; a position equal to the
    // size also gives empty.
    return pos > text.size() ? std::string() : text.substr(pos, count);
}

bool StringEqualsNoCase(const char* a, const char* b)
{
    a = a ? a : "";
    b = b ? b : "";
    // Only ASCII letters fold, byte by byte. The loop stops at the first end, so "Abc" against
    // "abcd" ends on 0 against 'd' and returns false.
    for (; *a && *b; ++a, ++b)
        if (ToLowerChar(char16_t(uint8_t(*a))) != ToLowerChar(char16_t(uint8_t(*b))))
            return false;
    return *a == *b;
}

bool StringStartsWith(const char* text, const char* prefix)
{
    text = text ? text : "";
    prefix = prefix ? prefix : "";
    // An empty or null prefix compares zero characters, so it matches any text.
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

std::u16string WStringFromCStr(const char16_t* text)
{
    return text ? std::u16string(text) : std::u16string();
}

std::u16string WStringFromUnits(const uint16_t* units)
{
    std::u16string text;
    // A null pointer gives an empty string; copying stops at the first zero unit.
    for (; units && *units; ++units)
        text.push_back(char16_t(*units));
    return text;
}

std::u16string WStringFromString(const std::string& text)
{
    std::u16string wide;
    wide.reserve(text.size());
    for (char c : text)
        wide.push_back(char16_t(int16_t(int8_t(c))));
    return wide;
}

char16_t WStringSetAt(std::u16string& text, size_t index, char16_t c)
{
    text[index] = c;
    return c;
}

void WStringToUpper(std::u16string& text)
{
    // Only ASCII letters change; every other unit stays as it is.
    for (char16_t& c : text)
        c = ToUpperChar(c);
}

void WStringToLower(std::u16string& text)
{
    for (char16_t& c : text)
        c = ToLowerChar(c);
}

bool WStringHasUpperCase(const std::u16string& text)
{
    for (char16_t c : text)
        if (IsUpperCaseLetter(c))
            return true;
    return false;
}

bool WStringHasSymbolCode(const std::u16string& text)
{
    for (char16_t c : text)
        if (IsSymbolCode(c))
            return true;
    return false;
}

char16_t* WStringToBuffer(const std::u16string& text)
{
    // The count includes the terminator, so the copy is zero-terminated; the caller owns the
    // returned block.
    const size_t bytes = (text.size() + 1) * sizeof(char16_t);
    auto* buffer = static_cast<char16_t*>(qkAllocate(bytes, nullptr, QK_KIND_RAW, 0, "WStringToBuffer", 0));
    if (!buffer)
        return nullptr;
    std::memcpy(buffer, text.c_str(), bytes);
    return buffer;
}

std::u16string WStringReplaceAll(const std::u16string& text, const std::u16string& find,
                                 const std::u16string& with)
{
    std::u16string out = text;
    if (find.empty())
        return out;
    // The search resumes after the inserted text, so a replacement containing the search text
    // cannot repeat. For example, "a" replaced by "aa" in "a" gives "aa".
    for (size_t at = out.find(find); at != std::u16string::npos; at = out.find(find, at + with.size()))
        out.replace(at, find.size(), with);
    return out;
}

std::u16string WStringReplaceAllAnyCase(const std::u16string& text, const std::u16string& find,
                                        const std::u16string& with)
{
    // There are three passes (as given, all lower, all upper), so "Cat" to "Dog" also turns "cat"
    // into "dog" and "CAT" into "DOG" but leaves "cAt".
    std::u16string out = WStringReplaceAll(text, find, with);
    std::u16string lowerFind = find, lowerWith = with;
    WStringToLower(lowerFind);
    WStringToLower(lowerWith);
    out = WStringReplaceAll(out, lowerFind, lowerWith);
    std::u16string upperFind = find, upperWith = with;
    WStringToUpper(upperFind);
    WStringToUpper(upperWith);
    return WStringReplaceAll(out, upperFind, upperWith);
}

std::u16string ReplacePlaceholderChar(const std::u16string& text, char16_t code, const std::u16string& with)
{
    std::u16string out;
    for (char16_t c : text)
    {
        // Each unit equal to code is replaced, so an empty with removes them all.
        if (c == code)
            out += with;
        else
            out.push_back(c);
    }
    return out;
}

void WStringRelease(std::u16string& text)
{
    // Swapping with an empty string also gives back the capacity, which clear would keep.
    std::u16string().swap(text);
}

void WStringShrinkToFit(std::u16string& text)
{
    text.shrink_to_fit();
}

size_t WStringLength(const char16_t* text)
{
    size_t n = 0;
    // Null gives 0, and the count stops just past kLongestCountedText, even when no terminator
    // comes.
    while (text && n <= kLongestCountedText && text[n])
        ++n;
    return n;
}

int32_t FindChar(char16_t c, const std::u16string& text, size_t from)
{
    const size_t at = text.find(c, from);
    // kNoCharFound is returned when the unit is absent or from lies past the end.
    return at == std::u16string::npos ? kNoCharFound : int32_t(at);
}

int32_t CountChar(const std::u16string& text, char16_t c)
{
    // Text longer than kLongestCountedText counts as holding none.
    if (text.size() > kLongestCountedText)
        return 0;
    int32_t count = 0;
    for (char16_t unit : text)
        count += unit == c ? 1 : 0;
    return count;
}

int32_t CountSpaces(const std::u16string& text)
{
    return CountChar(text, u' ');
}

bool IsDigitChar(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

bool IsUpperCaseLetter(char16_t c)
{
    return c >= u'A' && c <= u'Z';
}

bool IsLowerCaseLetter(char16_t c)
{
    return c >= u'a' && c <= u'z';
}

bool IsAlphanumeric(char16_t c)
{
    return IsDigitChar(c) || IsUpperCaseLetter(c) || IsLowerCaseLetter(c);
}

bool IsVowel(char16_t c)
{
    // Only the five ASCII vowels match, in either case; Y and accented letters do not.
    switch (ToUpperChar(c))
    {
    case u'A':
    case u'E':
    case u'I':
    case u'O':
    case u'U':
        return true;
    default:
        return false;
    }
}

char16_t ToUpperChar(char16_t c)
{
    return IsLowerCaseLetter(c) ? char16_t(c - u'a' + u'A') : c;
}

char16_t ToLowerChar(char16_t c)
{
    return IsUpperCaseLetter(c) ? char16_t(c - u'A' + u'a') : c;
}

bool IsSpaceOrNewline(char16_t c)
{
    // Tab is not included.
    return c == 0x20 || c == 0x0A || c == 0x0D;
}

bool IsLineEnd(char16_t c)
{
    // NUL and form feed also end a line, so a terminated buffer ends its last line.
    return c == 0x00 || c == 0x0A || c == 0x0D || c == 0x0C;
}

bool IsWordEnd(char16_t c)
{
    return IsLineEnd(c) || c == 0x20;
}

int32_t CharToDigit(char16_t c)
{
    // Any unit other than '0' to '9' gives -1.
    return IsDigitChar(c) ? int32_t(c - u'0') : -1;
}

char16_t DigitToChar(int32_t digit)
{
    return char16_t(u'0' + digit);
}
