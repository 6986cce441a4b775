// The system clock: the local date and time of day, optionally shifted by some seconds.
#pragma once

#include <cstdint>

#include "game/play/CalendarDate.h"

// All 255 when unset.
struct TimeOfDay
{
    uint8_t hour = 255;
    uint8_t minute = 255;
    uint8_t second = 255;
};

class SystemClock
{
  public:
    // One for the process, made on first use.
    static SystemClock& Instance();

    // The current time plus `offset` seconds as a local date {day, month 1..12, year} and time of day;
    // either out may be null. Both stay unset when the time cannot be converted.
    void GetLocalDateTime(CalendarDate* date, TimeOfDay* time, int64_t offset) const;
};
