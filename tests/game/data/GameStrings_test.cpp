// Game strings: widening, case, replacing, placeholders, the counting limits and the character tests.
#include <gtest/gtest.h>

#include "game/data/GameStrings.h"
#include "kernel/qkMemory.h"

TEST(GameStrings, BytesWidenAsSignedValues)
{
    // Bytes are widened as signed chars: 0xE9 is -23, which becomes 0xFFE9 as a 16-bit unit; 0x7F
    // stays 0x7F, while 0x80 becomes 0xFF80.
    EXPECT_EQ(WStringFromString("\xE9"), std::u16string(1, char16_t(0xFFE9)));
    EXPECT_EQ(WStringFromString("A\x7F\x80"), (std::u16string{u'A', 0x7F, 0xFF80}));
    const uint16_t units[] = {'h', 0xE9, 0};
    // Units are copied unchanged up to the zero terminator, so 0xE9 stays 0xE9 here.
    EXPECT_EQ(WStringFromUnits(units), (std::u16string{u'h', 0xE9}));
    // A null C string reads as the empty string, for both the wide and the narrow form.
    EXPECT_EQ(WStringFromCStr(nullptr), u"");
    EXPECT_EQ(StringFromCStr(nullptr), "");
}

TEST(GameStrings, ReplacingKeepsGoingAfterEachReplacement)
{
    // Resuming after the inserted text: "a" to "aa" does not run away.
    EXPECT_EQ(WStringReplaceAll(u"banana", u"a", u"aa"), u"baanaanaa");
    // An empty pattern leaves the text as it is instead of matching at every position.
    EXPECT_EQ(WStringReplaceAll(u"abc", u"", u"x"), u"abc");
    // Three passes: as given, lower-cased, upper-cased; mixed case in the text is left alone.
    EXPECT_EQ(WStringReplaceAllAnyCase(u"Cat cat CAT cAt", u"Cat", u"Dog"), u"Dog dog DOG cAt");

    // Both placeholders 1 take the whole substitution.
    const std::u16string question = std::u16string(u"Is ") + char16_t(1) + u" bigger than " + char16_t(2) +
                                    u" or " + char16_t(1) + u"?";
    // Every unit with value 1 takes the substitution, while the unit with value 2 is left as it
    // is.
    EXPECT_EQ(ReplacePlaceholderChar(question, 1, u"seven"),
              std::u16string(u"Is seven bigger than ") + char16_t(2) + u" or seven?");
}

TEST(GameStrings, CaseAndSymbolTests)
{
    // Only the ASCII letters change case; the é (0xE9) stays the same in both directions.
    std::u16string text = u"Abc-\u00e9z";
    WStringToUpper(text);
    EXPECT_EQ(text, u"ABC-\u00e9Z");
    WStringToLower(text);
    EXPECT_EQ(text, u"abc-\u00e9z");
    EXPECT_FALSE(WStringHasUpperCase(text));
    EXPECT_TRUE(WStringHasUpperCase(u"abC"));
    // 0x407A is the last code of the symbol range that starts at 0x4000, so 0x407B falls outside
    // it.
    EXPECT_TRUE(WStringHasSymbolCode(std::u16string(1, char16_t(0x407A))));
    EXPECT_FALSE(WStringHasSymbolCode(std::u16string(1, char16_t(0x407B))));
    // WStringSetAt writes the unit in place and returns the unit it wrote.
    EXPECT_EQ(WStringSetAt(text, 0, u'Q'), u'Q');
    EXPECT_EQ(text[0], u'Q');
    EXPECT_TRUE(StringEqualsNoCase("Korvo", "kORVO"));
    EXPECT_FALSE(StringEqualsNoCase("Korvo", "Korv"));
    // A null string compares as empty.
    EXPECT_TRUE(StringEqualsNoCase(nullptr, ""));
    EXPECT_TRUE(StringStartsWith("gamedata", "game"));
    // Two nulls count as a match, while a text shorter than the prefix does not.
    EXPECT_TRUE(StringStartsWith(nullptr, nullptr));
    EXPECT_FALSE(StringStartsWith("ga", "game"));
    // The count is clipped to the end of the text, and a start past the end of the 8-character
    // text gives an empty result.
    EXPECT_EQ(StringSubstr("gamedata", 4, 100), "data");
    EXPECT_EQ(StringSubstr("gamedata", 9, 1), "");
}

TEST(GameStrings, CountsStopAtTheirLimits)
{
    // The expectation shows that kLongestCountedText is 8192 units.
    std::u16string spaces(kLongestCountedText, u' ');
    EXPECT_EQ(CountSpaces(spaces), 8192);
    spaces.push_back(u' ');
    // One unit beyond the limit makes CountSpaces return 0 rather than a partial count.
    EXPECT_EQ(CountSpaces(spaces), 0) << "longer than 8192 units counts nothing";
    EXPECT_EQ(CountChar(u"a\na\n", u'\n'), 2);

    std::u16string longText(10000, u'x');
    // For a 10000-unit text the length stops at 8193, one more than the counting limit.
    EXPECT_EQ(WStringLength(longText.c_str()), 8193u);
    EXPECT_EQ(WStringLength(u"four"), 4u);
    EXPECT_EQ(WStringLength(nullptr), 0u);

    // The search starts at index 2 of "banana" and finds 'a' at index 3; a start past the end
    // finds nothing.
    EXPECT_EQ(FindChar(u'a', u"banana", 2), 3);
    EXPECT_EQ(FindChar(u'z', u"banana", 0), kNoCharFound);
    EXPECT_EQ(FindChar(u'a', u"banana", 9), kNoCharFound);
}

TEST(GameStrings, TheBufferCopyIsTerminatedAndFromTheEngineHeap)
{
    char16_t* buffer = WStringToBuffer(u"abc");
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(std::u16string(buffer), u"abc");
    EXPECT_EQ(buffer[3], 0);
    // The copy is released with qkFree, so it comes from the engine heap.
    qkFree(buffer);
    std::u16string text = u"a text long enough to sit on the heap, not inside the string";
    // WStringRelease empties the string and gives up its heap storage, leaving a capacity under 16
    // units.
    WStringRelease(text);
    EXPECT_TRUE(text.empty());
    EXPECT_LT(text.capacity(), 16u);
}

TEST(GameStrings, CharacterTests)
{
    struct Case
    {
        char16_t c;
        // Each flag gives the expected result of one of the character tests below for c.
        bool digit, upper, lower, vowel, spaceOrNewline, lineEnd, wordEnd;
    };
    const Case cases[] = {
        {u'0', true, false, false, false, false, false, false},
        {u'9', true, false, false, false, false, false, false},
        {u'A', false, true, false, true, false, false, false},
        {u'u', false, false, true, true, false, false, false},
        {u'y', false, false, true, false, false, false, false},
        {u'Z', false, true, false, false, false, false, false},
        {0xC9, false, false, false, false, false, false, false}, // accented E is no vowel here
        {0x20, false, false, false, false, true, false, true},
        {0x0A, false, false, false, false, true, true, true},
        {0x0D, false, false, false, false, true, true, true},
        {0x0C, false, false, false, false, false, true, true},
        {0x00, false, false, false, false, false, true, true},
        {0x09, false, false, false, false, false, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.c));
        EXPECT_EQ(IsDigitChar(c.c), c.digit);
        EXPECT_EQ(IsUpperCaseLetter(c.c), c.upper);
        EXPECT_EQ(IsLowerCaseLetter(c.c), c.lower);
        // Alphanumeric is exactly digit or upper-case or lower-case, so whitespace and accented
        // letters are not alphanumeric.
        EXPECT_EQ(IsAlphanumeric(c.c), c.digit || c.upper || c.lower);
        EXPECT_EQ(IsVowel(c.c), c.vowel);
        // Space is a space and a word end but not a line end; \n and \r are all three; form feed
        // and NUL end lines and words without being spaces; tab is none of them.
        EXPECT_EQ(IsSpaceOrNewline(c.c), c.spaceOrNewline);
        EXPECT_EQ(IsLineEnd(c.c), c.lineEnd);
        EXPECT_EQ(IsWordEnd(c.c), c.wordEnd);
    }
    EXPECT_EQ(ToUpperChar(u'q'), u'Q');
    EXPECT_EQ(ToLowerChar(u'Q'), u'q');
    // Case conversion leaves 0xE9 unchanged.
    EXPECT_EQ(ToUpperChar(0xE9), 0xE9);
    EXPECT_EQ(CharToDigit(u'7'), 7);
    // A non-digit gives -1.
    EXPECT_EQ(CharToDigit(u'x'), -1);
    EXPECT_EQ(DigitToChar(3), u'3');
}
