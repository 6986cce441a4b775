// The game's narrow and wide string helpers: conversions, case, search and replace, placeholders,
// lengths and the character tests. Wide text is UTF-16 code units; all functions are pure.
#pragma once

#include <cstdint>
#include <string>

constexpr int32_t kNoCharFound = 0x7FFFFFFF;
// Longer texts count no characters (CountChar, CountSpaces); WStringLength stops one past it.
constexpr size_t kLongestCountedText = 8192;

// Narrow strings.
std::string StringFromCStr(const char* text); // null gives ""
std::string StringSubstr(const std::string& text, size_t pos, size_t count);
bool StringEqualsNoCase(const char* a, const char* b); // nulls count as ""
bool StringStartsWith(const char* text, const char* prefix);

// Wide strings.
std::u16string WStringFromCStr(const char16_t* text);
std::u16string WStringFromUnits(const uint16_t* units);
// Each byte taken as a signed 8-bit value: 0xE9 gives 0xFFE9, not U+00E9.
std::u16string WStringFromString(const std::string& text);
char16_t WStringSetAt(std::u16string& text, size_t index, char16_t c);
void WStringToUpper(std::u16string& text); // 'a'-'z' only
void WStringToLower(std::u16string& text);
bool WStringHasUpperCase(const std::u16string& text);
bool WStringHasSymbolCode(const std::u16string& text);
// A zero-terminated copy from the engine heap; the caller frees it with qkFree. Null when out of memory.
char16_t* WStringToBuffer(const std::u16string& text);
// Every occurrence, left to right, resuming after each replacement. An empty find changes nothing.
std::u16string WStringReplaceAll(const std::u16string& text, const std::u16string& find,
                                 const std::u16string& with);
// Three passes: as given, both lower-cased, both upper-cased (the text keeps its own case).
std::u16string WStringReplaceAllAnyCase(const std::u16string& text, const std::u16string& find,
                                        const std::u16string& with);
// Every unit equal to code (a placeholder 1, 2, 3 ...) becomes the whole of with.
std::u16string ReplacePlaceholderChar(const std::u16string& text, char16_t code, const std::u16string& with);
void WStringRelease(std::u16string& text);
void WStringShrinkToFit(std::u16string& text);

// Lengths and searches.
size_t WStringLength(const char16_t* text); // units before the terminator, at most 8193; null 0
int32_t FindChar(char16_t c, const std::u16string& text, size_t from); // kNoCharFound when absent
int32_t CountChar(const std::u16string& text, char16_t c);
int32_t CountSpaces(const std::u16string& text);

// Characters (one 16-bit unit each).
bool IsDigitChar(char16_t c);
bool IsUpperCaseLetter(char16_t c);
bool IsLowerCaseLetter(char16_t c);
bool IsAlphanumeric(char16_t c);
bool IsVowel(char16_t c);
char16_t ToUpperChar(char16_t c);
char16_t ToLowerChar(char16_t c);
bool IsSpaceOrNewline(char16_t c); // 0x20, 0x0A, 0x0D
bool IsLineEnd(char16_t c);        // 0x00, 0x0A, 0x0D, 0x0C
bool IsWordEnd(char16_t c);        // a line end or 0x20
int32_t CharToDigit(char16_t c);   // -1 for a non-digit
char16_t DigitToChar(int32_t digit);
