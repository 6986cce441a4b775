/*
 * Reads the wall clock once per call, adds the offset in seconds and converts the result with
 * localtime_r into the caller's date and time of day. A failed conversion returns before either
 * output is written, so both keep their earlier values.
 */
#include "game/play/SystemClock.h"

#include <ctime>

SystemClock& SystemClock::Instance()
{
    static SystemClock clock;
    return clock;
}

void SystemClock::GetLocalDateTime(CalendarDate* date, TimeOfDay* time, int64_t offset) const
{
    const time_t now = std::time(nullptr) + time_t(offset);
    struct tm local = {};
    if (!localtime_r(&now, &local))
        return;
    if (date)
        *date =
            CalendarDate(uint8_t(local.tm_mday), uint8_t(local.tm_mon + 1), int32_t(local.tm_year + 1900));
    if (time)
    {
        time->hour = uint8_t(local.tm_hour);
        time->minute = uint8_t(local.tm_min);
        time->second = uint8_t(local.tm_sec);
    }
}
