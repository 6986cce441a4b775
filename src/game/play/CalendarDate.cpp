// Date texts in English: ordinal day, month name, year without grouping.
#include "game/play/CalendarDate.h"

#include "game/data/NumberText.h"
#include "game/play/SystemClock.h"

std::u16string CalendarDate::DaySuffix() const
{
    // Only 1, 21 and 31 take "st", 2 and 22 "nd", and 3 and 23 "rd"; every other day, 11 to 13
    // included, takes "th".
    switch (day)
    {
    case 1:
    case 21:
    case 31:
        return u"st";
    case 2:
    case 22:
        return u"nd";
    case 3:
    case 23:
        return u"rd";
    default:
        return u"th";
    }
}

std::u16string CalendarDate::DayText() const
{
    return WStringFromNumber(day, true) + DaySuffix();
}

std::u16string CalendarDate::MonthName() const
{
    static const char16_t* const kMonths[12] = {u"January", u"February", u"March",     u"April",
                                                u"May",     u"June",     u"July",      u"August",
                                                u"September", u"October", u"November", u"December"};
    // A month outside 1..12 gives an empty name, and Format then has two spaces in a row.
    return month >= 1 && month <= 12 ? std::u16string(kMonths[month - 1]) : std::u16string();
}

std::u16string CalendarDate::YearText() const
{
    return WStringFromNumber(uint32_t(year), true);
}

std::u16string CalendarDate::Format() const
{
    // Day 21 of month 3 gives "21st March " followed by the year text.
    return DayText() + u" " + MonthName() + u" " + YearText();
}

uint8_t CalendarDate::GetDay(uint8_t* out) const
{
    if (out)
        *out = day;
    return day;
}

uint8_t CalendarDate::GetMonth(uint8_t* out) const
{
    if (out)
        *out = month;
    return month;
}

int32_t CalendarDate::GetYear(int32_t* out) const
{
    if (out)
        *out = year;
    return year;
}

void CalendarDate::SetToday()
{
    *this = GetToday();
}

CalendarDate GetToday(CalendarDate* out)
{
    CalendarDate today;
    // Fills the local date into today; the out copy is optional.
    SystemClock::Instance().GetLocalDateTime(&today, nullptr, 0);
    if (out)
        *out = today;
    return today;
}
