// Number texts of string overlays: integers, fixed places, truncation, cutting to the buffer.
#include <gtest/gtest.h>

#include <cmath>

#include "behaviours/OverlayTextFormat.h"

TEST(OverlayTextFormat, IntegerText)
{
    char text[kOverlayNumberTextSize];
    FormatOverlayIntegerText(text, -42);
    EXPECT_STREQ(text, "-42");
    FormatOverlayIntegerText(text, INT32_MIN); // 11 characters: the widest integer fits
    EXPECT_STREQ(text, "-2147483648");
}

TEST(OverlayTextFormat, FloatText)
{
    struct Case
    {
        float value;
        int32_t places;
        const char* text;
    };
    const Case cases[] = {
        {1.5f, 2, "1.50"},         {3.99f, 0, "3"},                  // truncated, not rounded
        {-3.99f, 0, "-3"},                                           // toward zero
        {2.5f, -1, "2"},                                             // places below 1 print an integer
        {0.125f, 1, "0.1"},        {123456789.0f, 2, "123456792.0"}, // cut to the 11 characters that fit
        {1e20f, 0, "-2147483648"}, // out of integer range: what the processor answers
        {NAN, 0, "-2147483648"},
    };
    for (const Case& c : cases)
    {
        char text[kOverlayNumberTextSize];
        FormatOverlayFloatText(text, c.value, c.places);
        EXPECT_STREQ(text, c.text) << c.value << " places " << c.places;
    }
}
