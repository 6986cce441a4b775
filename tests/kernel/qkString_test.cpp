// String functions, localised hashes and the wide formatter.
#include "kernel/qkNameHash.h"
#include "kernel/qkString.h"
#include "kernel/qkWideFormat.h"
#include "kernel/services/qkResourceTable.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>

namespace
{

// Widens byte by byte through uint8_t, so a byte such as 0xC4 becomes U+00C4 and not the
// sign-extended unit 0xFFC4 a plain char conversion would give; the expected wide strings below
// are built this way.
std::u16string widen(const char* text)
{
    std::u16string out;
    for (; *text; ++text)
        out += char16_t(uint8_t(*text));
    return out;
}

TEST(LocalisedHash, SuffixesAndOutOfRangeLanguages)
{
    uint32_t abc = qkNameHash("abc");
    struct Case
    {
        int language;
        const char* expectedName;
    };
    // Languages 1, 2, 11 and 23 each add their own suffix, while 0, 24 and -1 lie outside the
    // table and all fall back to the bare "_" suffix.
    const Case cases[] = {{1, "abc_uk"}, {2, "abc_f"}, {11, "abc_us"}, {23, "abc_usf"},
                          {0, "abc_"},   {24, "abc_"}, {-1, "abc_"}};
    for (const Case& c : cases)
        EXPECT_EQ(qkLocalisedHashFor(abc, c.language), qkNameHash(c.expectedName)) << c.language;
    // Pins the exact hash so that a change in the hash function itself fails here, not only a
    // change in the suffix table.
    EXPECT_EQ(qkLocalisedHashFor(abc, 1), 0x6EDFD8D5u);
    // qkLocalisedHash reads the global language, so it is set for the check and then restored so
    // that later tests see the old setting.
    int saved = qkGetLanguage();
    qkSetLanguage(1);
    EXPECT_EQ(qkLocalisedHash(abc), qkNameHash("abc_uk"));
    qkSetLanguage(saved);
}

TEST(NameHash, EmptyWithSeedAndHighBytesUnfolded)
{
    // An empty name mixes in nothing, so the seed comes back unchanged.
    EXPECT_EQ(qkNameHash("", 0x1234), 0x1234u);
    // The third argument bounds the length: "abc" limited to 2 bytes hashes like "ab".
    EXPECT_EQ(qkNameHash("abc", 0, 2), qkNameHash("ab"));
    // Bytes above 0x7F are not folded together, even though these two differ by 0x20 just as ASCII
    // case pairs do.
    EXPECT_NE(qkNameHash("\xC4name"), qkNameHash("\xE4name"));
}

TEST(StringFunctions, BoundedCopies)
{
    char buffer[8];
    memset(buffer, 'x', sizeof(buffer));
    // A size of 1 leaves room only for the terminator: byte 0 becomes NUL and byte 1 keeps its
    // 'x'.
    qkStrCopyN(buffer, "hello", 1);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[1], 'x');
    // "hello world" is cut to 7 characters plus the NUL, which fills all 8 bytes.
    qkStrCopyN(buffer, "hello world", sizeof(buffer));
    EXPECT_STREQ(buffer, "hello w");
    buffer[0] = 'q';
    // A size of 0 writes nothing at all, not even a terminator.
    qkStrCopyN(buffer, "abc", 0);
    EXPECT_EQ(buffer[0], 'q');

    char cat[8] = "abc";
    // The bytes after the terminator are filled with 'x' so that the append has to supply its own
    // NUL at index 7: "abc" plus "defg" fills 7 bytes.
    memset(cat + 4, 'x', 4);
    qkStrCatN(cat, "defghijk", sizeof(cat));
    EXPECT_STREQ(cat, "abcdefg");
    char full[4] = {'a', 'b', 'c', 'd'}; // unterminated: only the last byte changes
    qkStrCatN(full, "x", sizeof(full));
    EXPECT_EQ(std::string(full, 3), "abc");
    EXPECT_EQ(full[3], 0);

    char16_t wide[4];
    // The count includes the terminator, so only "wxy" fits in 4 units.
    qkWStrCopyN(wide, u"wxyz", 4);
    EXPECT_EQ(std::u16string(wide), u"wxy");
    char16_t narrowToWide[4];
    // Byte 0xE9 is widened as unsigned to U+00E9, and the count of 4 cuts off the 'e'.
    qkNarrowToWideN(narrowToWide, "\xE9tre", 4);
    EXPECT_EQ(std::u16string(narrowToWide), u"\u00E9tr");
    char wideToNarrow[8];
    // Narrowing keeps the low byte, so U+0141 becomes 0x41.
    qkWideToNarrowN(wideToNarrow, u"\u0141ab", 8);
    EXPECT_EQ(uint8_t(wideToNarrow[0]), 0x41);
    EXPECT_STREQ(wideToNarrow + 1, "ab");
}

TEST(StringFunctions, SearchAndCase)
{
    const char* path = "data/sub\\file.txt";
    EXPECT_EQ(qkStrChr(path, '/'), path + 4);
    EXPECT_EQ(qkStrRChr(path, 't'), path + 16);
    EXPECT_EQ(qkStrChr(path, 'Q'), nullptr);
    // Both separators are searched and the later one wins: the '\\' at offset 8 comes after the
    // '/' at 4.
    EXPECT_EQ(qkStrFindLastOf2(path, '/', '\\'), path + 8);
    EXPECT_EQ(qkStrFindLastOf2("plain", '/', '\\'), nullptr);
    EXPECT_EQ(qkStrStr(path, "file"), path + 9);
    EXPECT_EQ(qkStrStr(path, "nope"), nullptr);
    char text[] = "MiXeD 123 \xC4";
    // Only ASCII letters are lowered, so the 0xC4 byte stays as it is.
    qkStrLwr(text);
    EXPECT_STREQ(text, "mixed 123 \xC4");
    char lower[8];
    // The return value is the number of characters copied: 3 of "ABCDEF", and the result is
    // terminated.
    EXPECT_EQ(qkStrCopyLower(lower, "ABCDEF", 3), 3);
    EXPECT_STREQ(lower, "abc");
    EXPECT_EQ(qkStrCopyLower(lower, "ABC", -1), 3);
    EXPECT_EQ(qkStrLen("four"), 4u);
    EXPECT_EQ(qkWStrLen(u"four"), 4u);
}

TEST(StringFunctions, Comparisons)
{
    struct Case
    {
        const char* a;
        const char* b;
        int count;
        int plain;
        int folded;
    };
    // A count of 0 or a negative count compares whole strings, while 2 looks only at "ab". Results
    // are cut to -1, 0 or 1, and the plain compare puts 'A' (65) below 'a' (97).
    const Case cases[] = {
        {"abc", "abc", 0, 0, 0},    {"abc", "abd", 0, -1, -1}, {"abd", "abc", 0, 1, 1},
        {"abc", "abd", 2, 0, 0},    {"ABC", "abc", 0, -1, 0},  {"abc", "ab", 0, 1, 1},
        {"\x80", "a", 0, -1, -1}, // signed bytes: 0x80 is below 'a'
        {"abc", "abd", -5, -1, -1},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(qkStrNCmp(c.a, c.b, c.count), c.plain) << c.a << " " << c.b;
        EXPECT_EQ(qkStrNICmp(c.a, c.b, c.count), c.folded) << c.a << " " << c.b;
    }
    // 0x8000 is taken as unsigned, so it sorts above 'a', unlike the signed narrow byte 0x80.
    EXPECT_EQ(qkWStrNCmp(u"\u8000", u"a", 0), 1); // wide units compare unsigned
    EXPECT_EQ(qkWStrNCmp(u"abc", u"abd", 2), 0);
}

TEST(StringFunctions, NarrowSnprintf)
{
    char buffer[6];
    // A size of 0 gives -1 and leaves no room to write anything.
    EXPECT_EQ(qkSnprintf(buffer, 0, "x"), -1);
    EXPECT_EQ(qkSnprintf(buffer, sizeof(buffer), "%d", 12345), 5);
    // On overflow the result is -1, yet the buffer still holds the first 5 characters and a
    // terminator.
    EXPECT_EQ(qkSnprintf(buffer, sizeof(buffer), "%s", "toolong"), -1);
    EXPECT_STREQ(buffer, "toolo");
}

// Builds a real va_list so that qkWVsnprintf is tested directly, with a 256-unit buffer. A
// negative result is reported as a failure, and the text is still returned.
std::u16string formatted(const char* format, ...)
{
    char16_t buffer[256];
    va_list args;
    va_start(args, format);
    int result = qkWVsnprintf(buffer, 256, format, args);
    va_end(args);
    EXPECT_GE(result, 0);
    return std::u16string(buffer);
}

TEST(WideFormat, Integers)
{
    EXPECT_EQ(formatted("%S %2d / %2d", u"Score", 3, 10), u"Score  3 / 10");
    // The width counts digits and leaves out the sign: -42 with %05d pads to "00042" and then gets
    // its '-' in front, six units in all.
    EXPECT_EQ(formatted("%2d|%05d|%.3d|%x|%X", 7, -42, 5, 255, 0xBEEF), u" 7|-00042|005|ff|BEEF");
    EXPECT_EQ(formatted("%d", INT_MIN), u"-2147483648");
    EXPECT_EQ(formatted("%lld", LLONG_MIN), u"-9223372036854775808");
    EXPECT_EQ(formatted("%llu", ULLONG_MAX), u"18446744073709551615");
    EXPECT_EQ(formatted("%u %lu %ld %i", 4000000000u, 7u, -7, 9), u"4000000000 7 -7 9");
    // A precision of 0 prints nothing for the value 0.
    EXPECT_EQ(formatted("[%d][%.0d]", 0, 0), u"[0][]");
    EXPECT_EQ(formatted("%5d", -42), u"-   42"); // the sign comes before the padding
    EXPECT_EQ(formatted("100%%"), u"100%");
}

TEST(WideFormat, UnknownConversionsConsumeNothing)
{
    // %q is skipped without output and without taking an argument, so 5 reaches %d.
    EXPECT_EQ(formatted("a%qb%d", 5), u"ab5");
    // %llx is unknown as well and consumes nothing, so 6 goes to %d.
    EXPECT_EQ(formatted("%llx%d", 6), u"6");
}

TEST(WideFormat, Floats)
{
    struct Case
    {
        const char* format;
        double value;
        const char* expected;
    };
    // These rows fit digits being dropped, not rounded: 3.7 at %.0f gives "3." and 1.25 at %.1f
    // gives "1.2". Exponents have a sign and three digits, and %g drops trailing zeros, showing
    // 0.5 in exponent form.
    const Case cases[] = {
        {"%.1f", 1.25, "1.2"},
        {"%.2f", 0.5, "0.50"},
        {"%.0f", 3.7, "3."},
        {"%f", 0.0, "0.000000"},
        {"%f", -2.5, "-2.500000"},
        {"%8.2f", 1.5, "1.50"}, // width ignored
        {"%e", 1500.0, "1.500000e+003"},
        {"%e", 0.0, "0.000000e+000"},
        {"%E", -0.25, "-2.500000E-001"},
        {"%.2e", 123456.0, "1.23e+005"},
        {"%g", 2.5, "2.5"},
        {"%g", 3.0, "3"},
        {"%g", 0.5, "5e-001"},
        {"%G", 0.5, "5E-001"},
        {"%g", 0.0, "0"},
        {"%g", 1e7, "1e+007"},
        {"%g", 123456.0, "123456"},
        {"%lf", 2.0, "2.000000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatted(c.format, c.value), widen(c.expected)) << c.format << " " << c.value;
    // NaN prints "nan", and negative infinity prints "inf" without its sign.
    EXPECT_EQ(formatted("%f %f", double(NAN), -double(INFINITY)), u"nan inf");
}

TEST(WideFormat, StringsAndCharacters)
{
    // Precision cuts a string to "ab", but the width of %10s adds no padding.
    EXPECT_EQ(formatted("%s|%.2s|%10s", "narrow", "abc", "w"), u"narrow|ab|w");
    EXPECT_EQ(formatted("%S|%ls|%.1S", u"wide", u"\u4E2D", u"xy"), u"wide|\u4E2D|x");
    // %lc keeps only the low 16 bits: 0x10041 becomes 'A'.
    EXPECT_EQ(formatted("%c%C%lc", 'a', 0x4E2D, 0x10041), u"a\u4E2DA");
    EXPECT_EQ(formatted("%s", static_cast<const char*>(nullptr)), u"(null)");
}

TEST(WideFormat, RoomAndResult)
{
    struct Case
    {
        size_t size;
        int result;
        const char* text;
    };
    // The size includes the terminator. "hello" needs 6 units plus the NUL, so size 6 gives -1
    // with "hello" in units 0 to 4, and size 1 leaves only an empty string.
    const Case cases[] = {{7, 5, "hello"}, {6, -1, "hello"}, {3, -1, "he"}, {1, -1, ""}};
    for (const Case& c : cases)
    {
        char16_t buffer[8];
        for (char16_t& unit : buffer)
            unit = u'#';
        EXPECT_EQ(qkWSnprintf(buffer, c.size, "%s", "hello"), c.result) << c.size;
        EXPECT_EQ(std::u16string(buffer), widen(c.text)) << c.size;
        EXPECT_EQ(buffer[c.size], u'#'); // nothing beyond the room
    }
    char16_t untouched = u'#';
    // With a size of 0, the single unit passed in must stay untouched.
    EXPECT_EQ(qkWSnprintf(&untouched, 0, "x"), -1);
    EXPECT_EQ(untouched, u'#');
    char16_t cut[5];
    // 123456 in 5 units keeps "1234" and the terminator, and returns -1.
    EXPECT_EQ(qkWSnprintf(cut, 5, "%d", 123456), -1);
    EXPECT_EQ(std::u16string(cut), u"1234"); // a cut number keeps its leading digits
    char16_t wide[16];
    // The W variants take a wide format, while %s still reads a narrow argument.
    EXPECT_EQ(qkWSnprintfW(wide, 16, u"%d%%%s", 42, "x"), 4);
    EXPECT_EQ(std::u16string(wide), u"42%x");
    EXPECT_EQ(qkWSprintf(wide, "%S!", u"ok"), 3);
    EXPECT_EQ(qkWSprintfW(wide, u"%c", 'z'), 1);
}

} // namespace
