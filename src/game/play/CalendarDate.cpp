// Date texts in English: ordinal day, month name, year without grouping.
#include "game/play/CalendarDate.h"

#include "game/play/NumberText.h"

std::u16string CalendarDate::DaySuffix() const
{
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
    return month >= 1 && month <= 12 ? std::u16string(kMonths[month - 1]) : std::u16string();
}

std::u16string CalendarDate::YearText() const
{
    return WStringFromNumber(uint32_t(year), true);
}
