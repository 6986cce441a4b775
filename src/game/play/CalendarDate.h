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
    // "21st March 2012".
    std::u16string Format() const;

    // Copy the field into `out` (when given) and answer it.
    uint8_t GetDay(uint8_t* out) const;
    uint8_t GetMonth(uint8_t* out) const;
    int32_t GetYear(int32_t* out) const;
    // This date becomes today's.
    void SetToday();

    uint8_t day = 0xFF;
    uint8_t month = 0xFF;
    int32_t year = -1;
};

// Today's local date (the system clock with offset 0); also copied into `out` when given.
CalendarDate GetToday(CalendarDate* out = nullptr);
