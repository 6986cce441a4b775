// Number texts: grouping, padding, the "---" of a missing value, floats, dates and digit parsing.
#include <gtest/gtest.h>

#include "game/play/CalendarDate.h"
#include "game/core/GameMaths.h"
#include "game/data/NumberText.h"
#include "game/progress/SaveTransferBlock.h"

TEST(NumberTexts, WideNumbersGroupAndPad)
{
    struct Case
    {
        uint32_t value;
        int32_t minDigits;
        bool noGrouping;
        const char16_t* text;
    };
    // 0xFFFFFFFF is the missing value and prints as "---" whatever the grouping or padding, while
    // 0xFFFFFFFE still prints in full.
    const Case cases[] = {
        {1234567, 0, false, u"1,234,567"},
        {999, 0, false, u"999"},
        {1000, 0, false, u"1,000"},
        {0, 0, false, u"0"},
        {0xFFFFFFFF, 0, false, u"---"},
        {0xFFFFFFFF, 0, true, u"---"},
        {0xFFFFFFFE, 0, false, u"4,294,967,294"},
        {1234567, 0, true, u"1234567"},
        {7, 3, false, u"007"},
        {1234, 6, false, u"001,234"}, // the leading zeros are never grouped
        {123456, 3, false, u"123,456"},
        {0xFFFFFFFF, 5, false, u"---"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        std::u16string text = u">";
        // The ">" prefix is kept, which shows the number is appended to the text rather than
        // replacing it.
        AppendFormattedNumber(text, c.value, c.minDigits, c.noGrouping);
        EXPECT_EQ(text, u">" + std::u16string(c.text));
        // WStringFromNumber takes no minimum, so it is only compared for the rows without padding.
        if (c.minDigits == 0)
            EXPECT_EQ(WStringFromNumber(c.value, c.noGrouping), c.text);
    }
    // Zero still counts as one digit.
    EXPECT_EQ(DigitCount(0), 1);
    EXPECT_EQ(DigitCount(1000000), 7);
    EXPECT_EQ(GroupSeparatorCount(999), 0);
    EXPECT_EQ(GroupSeparatorCount(1000), 1);
    // 999 needs no separator, 1000 needs one, and 1234567 needs two.
    EXPECT_EQ(GroupSeparatorCount(1234567), 2);
    // The pad count is the minimum minus the digit count, 3 - 1 = 2 for 7, and 0 when the number
    // already has more digits, as 1234 does.
    EXPECT_EQ(ZeroPadCount(7, 3), 2);
    EXPECT_EQ(ZeroPadCount(1234, 3), 0);
}

TEST(NumberTexts, NarrowNumbersAndFloats)
{
    // -1 is the missing value and prints as "---", while -2 prints normally.
    EXPECT_EQ(StringFromInt(-1), "---");
    EXPECT_EQ(StringFromInt(-2), "-2");
    EXPECT_EQ(StringFromInt(40), "40");
    // The precision counts significant digits, so 3 gives "3.14" and 2 gives "0.12"; trailing
    // zeros are dropped, so 2.5 with 6 stays "2.5".
    EXPECT_EQ(StringFromFloat(3.14159, 3), "3.14");
    // 4294967296.0 is 2^32, and it prints as the missing-value text.
    EXPECT_EQ(StringFromFloat(4294967296.0, 3), "---");
    EXPECT_EQ(StringFromFloat(2.5, 6), "2.5");
    EXPECT_EQ(WStringFromFloat(0.125, 2), u"0.12");
    std::string padded = "#";
    AppendZeroPadded(padded, 42, 5);
    EXPECT_EQ(padded, "#00042");
    // A width smaller than the number's digit count pads nothing, so all six digits are appended.
    AppendZeroPadded(padded, 123456, 2);
    EXPECT_EQ(padded, "#00042123456");
}

TEST(NumberTexts, DigitsParseWithANonDigitAsMinusOne)
{
    EXPECT_EQ(ParseDigits(u"1234"), 1234);
    // 'x' counts as the digit -1, so "1x" gives 1 × 10 + (-1) = 9.
    EXPECT_EQ(ParseDigits(u"1x"), 9); // 1 x 10 - 1
    EXPECT_EQ(ParseDigits(u""), 0);
    EXPECT_EQ(ParseDigits(nullptr), 0);
}

TEST(NumberTexts, RoundingTruncatesAfterAddingAHalf)
{
    // Adding a half and truncating toward zero gives -1.5 + 0.5 = -1, -1.7 + 0.5 = -1.2 to -1,
    // -2.6 + 0.5 = -2.1 to -2, and 2.5 + 0.5 = 3.
    EXPECT_EQ(qmRoundToInt(-1.5f), -1);
    EXPECT_EQ(qmRoundToInt(-1.7f), -1);
    EXPECT_EQ(qmRoundToInt(-2.6f), -2);
    EXPECT_EQ(qmRoundToInt(2.5f), 3);
    EXPECT_EQ(qmRoundToInt64(5000000000.4), 5000000000LL);
    // 2147483648 is 2^31, and it marks a float as unset.
    EXPECT_TRUE(IsUnsetFloat(2147483648.0f));
    EXPECT_FALSE(IsUnsetFloat(0.0f));
    // 1 << 26 is a quarter turn and 1 << 27 a half turn, so a full turn is 1 << 28.
    EXPECT_NEAR(SinOfFixedAngle(1 << 26), 1.0f, 1e-6f); // a quarter turn
    EXPECT_NEAR(CosOfFixedAngle(1 << 27), -1.0f, 1e-6f);
}

TEST(NumberTexts, DatesReadAsOrdinalsAndMonthNames)
{
    struct Case
    {
        uint8_t day;
        const char16_t* suffix;
    };
    // 11, 12 and 13 take "th", although 21, 22, 23 and 31 take "st", "nd" and "rd".
    const Case cases[] = {{1, u"st"},  {2, u"nd"},  {3, u"rd"},  {4, u"th"},  {11, u"th"}, {12, u"th"},
                          {13, u"th"}, {21, u"st"}, {22, u"nd"}, {23, u"rd"}, {30, u"th"}, {31, u"st"}};
    for (const Case& c : cases)
        EXPECT_EQ(CalendarDate(c.day, 1, 2024).DaySuffix(), c.suffix) << int(c.day);
    const CalendarDate date(21, 12, 2012);
    EXPECT_EQ(date.DayText(), u"21st");
    EXPECT_EQ(date.MonthName(), u"December");
    EXPECT_EQ(date.YearText(), u"2012");
    EXPECT_EQ(CalendarDate(1, 1, 1).MonthName(), u"January");
    // A default date is all ones: 0xFF for day and month and -1 for the year, and its month name
    // is empty.
    const CalendarDate unset;
    EXPECT_EQ(unset.day, 0xFF);
    EXPECT_EQ(unset.month, 0xFF);
    EXPECT_EQ(unset.year, -1);
    EXPECT_EQ(unset.MonthName(), u"");
}

TEST(NumberTexts, TheSaveTransferBlockCopiesFromByte32)
{
    uint8_t* block = GetSaveTransferBlock();
    ASSERT_NE(block, nullptr);
    // Byte 31 belongs to the header, and the copy must leave it alone because data starts at byte
    // 32.
    block[31] = 0xAA;
    const uint8_t data[3] = {1, 2, 3};
    EXPECT_TRUE(CopyToSaveTransferBlock(data, sizeof data));
    EXPECT_EQ(block[31], 0xAA) << "the header's bytes stay";
    EXPECT_EQ(block[32], 1);
    EXPECT_EQ(block[34], 3);
    uint8_t back[3] = {};
    EXPECT_TRUE(CopyFromSaveTransferBlock(back, sizeof back));
    EXPECT_EQ(back[2], 3);
    // A copy of the block size minus 31 bytes is refused, while one byte less fits, so the payload
    // can be at most the block size minus the 32 header bytes.
    std::vector<uint8_t> tooMuch(kSaveTransferBlockSize - 31);
    EXPECT_FALSE(CopyToSaveTransferBlock(tooMuch.data(), tooMuch.size()));
    EXPECT_TRUE(CopyToSaveTransferBlock(tooMuch.data(), tooMuch.size() - 1));
}
