// Dates as certificate text, and today's date from the system clock.
#include <gtest/gtest.h>

#include <ctime>

#include "game/play/CalendarDate.h"
#include "game/play/SystemClock.h"

// Teen days take "th" (13th) while 2, 21 and 23 take "nd", "st" and "rd"; each getter returns the
// value and also writes it through its pointer.
TEST(CalendarDate, FormatsOrdinalDayMonthNameAndYear)
{
    struct Case
    {
        uint8_t day, month;
        int32_t year;
        const char16_t* text;
    };
    const Case cases[] = {{2, 12, 2011, u"2nd December 2011"},
                          {13, 12, 2011, u"13th December 2011"},
                          {21, 3, 2012, u"21st March 2012"},
                          {23, 1, 2010, u"23rd January 2010"}};
    for (const Case& c : cases)
        EXPECT_EQ(CalendarDate(c.day, c.month, c.year).Format(), c.text);
    const CalendarDate date(2, 12, 2011);
    uint8_t day = 0, month = 0;
    int32_t year = 0;
    EXPECT_EQ(date.GetDay(&day), 2);
    EXPECT_EQ(date.GetMonth(&month), 12);
    EXPECT_EQ(date.GetYear(&year), 2011);
    EXPECT_EQ(day, 2);
    EXPECT_EQ(month, 12);
    EXPECT_EQ(year, 2011);
}

// Today is the local calendar day; retried should midnight fall between the two readings.
TEST(CalendarDate, TodayIsTheLocalDateOfTheSystemClock)
{
    // Up to three attempts; an attempt whose day differs from the local clock's is dropped, as
    // midnight may have passed between the readings.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        const time_t now = std::time(nullptr);
        struct tm local = {};
        ASSERT_NE(localtime_r(&now, &local), nullptr);
        CalendarDate copied;
        const CalendarDate today = GetToday(&copied);
        CalendarDate set;
        set.SetToday();
        if (today.day != local.tm_mday)
            continue;
        // tm_mon counts months from 0 and tm_year counts years from 1900, hence the +1 and +1900.
        EXPECT_EQ(today.month, local.tm_mon + 1);
        EXPECT_EQ(today.year, local.tm_year + 1900);
        EXPECT_EQ(copied.day, today.day);
        EXPECT_EQ(set.year, today.year);
        TimeOfDay time;
        SystemClock::Instance().GetLocalDateTime(nullptr, &time, 0);
        EXPECT_LT(time.hour, 24);
        EXPECT_LT(time.minute, 60);
        // A second of 60 is allowed, for a leap second.
        EXPECT_LT(time.second, 61);
        return;
    }
    ADD_FAILURE() << "the day kept changing";
}

TEST(CalendarDate, TheOffsetShiftsTheClock)
{
    CalendarDate now, later;
    SystemClock::Instance().GetLocalDateTime(&now, nullptr, 0);
    // 400 x 86400 seconds is 400 days ahead, so the year is at least one more; Instance hands back
    // the same object on each call.
    SystemClock::Instance().GetLocalDateTime(&later, nullptr, 400 * 86400);
    EXPECT_GE(later.year, now.year + 1);
    EXPECT_EQ(&SystemClock::Instance(), &SystemClock::Instance());
}
