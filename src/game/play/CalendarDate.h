// A calendar day for certificates and history pages, and its texts.
#pragma once

#include <cstdint>
#include <string>

struct CalendarDate
{
    // The unset date: day and month 0xFF, year -1.
    CalendarDate() = default;
    CalendarDate(uint8_t day, uint8_t month, int32_t year) : day(day), month(month), year(year) {}

    // "st" for 1, 21, 31; "nd" for 2, 22; "rd" for 3, 23; "th" otherwise.
    std::u16string DaySuffix() const;
    std::u16string DayText() const; // "21st"
    std::u16string MonthName() const; // "January" .. "December"; "" outside 1..12
    std::u16string YearText() const;

    uint8_t day = 0xFF;
    uint8_t month = 0xFF;
    int32_t year = -1;
};
