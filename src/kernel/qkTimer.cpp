// Ticks from the monotonic clock and their conversions in extended precision.
#include "kernel/qkTimer.h"

#include <time.h>
#include <x86intrin.h>

namespace
{

// Written at start-up before other threads run; read-only afterwards.
int sSource = QK_TIMER_PERFORMANCE_COUNTER;
uint64_t sFrequency = 1000000000ull;
uint64_t sPerformanceFrequency = 0;
uint64_t sTimeStampFrequency = 0;

uint64_t monotonicNanoseconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000000000ull + uint64_t(now.tv_nsec);
}

long double unsignedValue(uint64_t value)
{
    // The low 63 bits plus 2^63 when the top bit is set: never negative.
    long double result = (long double)(value & 0x7FFFFFFFFFFFFFFFull);
    if (value >> 63)
        result += 9223372036854775808.0L;
    return result;
}

} // namespace

uint64_t qkGetTicks()
{
    switch (sSource)
    {
    case QK_TIMER_TIME_STAMP:
        return __rdtsc();
    case QK_TIMER_TICK_COUNT:
        return uint32_t(monotonicNanoseconds() / 1000000ull);
    default:
        return monotonicNanoseconds();
    }
}

uint64_t qkTicksDiff(uint64_t start, uint64_t end)
{
    return end - start;
}

int qkTicksCompare(uint64_t a, uint64_t b)
{
    uint64_t d = qkTicksDiff(a, b);
    if (d >= 0x8000000000000000ull)
        return 1;
    return d == 0 ? 0 : -1;
}

float qkTicksToMilliseconds(uint64_t ticks)
{
    return float(unsignedValue(ticks) / (unsignedValue(sFrequency) * 0.001L));
}

float qkTicksToNanoseconds(uint64_t ticks)
{
    return float(unsignedValue(ticks) / (unsignedValue(sFrequency) * 1e-9L));
}

uint64_t qkMillisecondsToTicks(float milliseconds)
{
    // Divide by 1000 rather than multiply by 0.001: 0.001 has no exact binary form, and whole
    // milliseconds must give whole ticks (1 ms at 1000 Hz is 1 tick, not 0).
    long double ticks = unsignedValue(sFrequency) * (long double)milliseconds / 1000.0L;
    if (!(ticks > 0))
        return 0; // negative or NaN
    if (ticks >= 18446744073709551615.0L)
        return ~0ull;
    return uint64_t(ticks);
}

float qkTicksToRate(uint64_t ticks)
{
    if (ticks == 0)
        return 0.0f;
    unsigned __int128 scaled = (unsigned __int128)sFrequency * 10000u;
    uint64_t quotient = uint64_t(scaled / ticks);
    return float(unsignedValue(quotient) * 0.0001L);
}

void qkMeasureTimerSources()
{
    timespec resolution;
    sPerformanceFrequency = clock_getres(CLOCK_MONOTONIC, &resolution) == 0 ? 1000000000ull : 0;
    sTimeStampFrequency = 0;
    if (sPerformanceFrequency)
    {
        // A twentieth of a second against the monotonic clock gives the time-stamp frequency.
        uint64_t startTicks = monotonicNanoseconds();
        uint64_t startStamp = __rdtsc();
        uint64_t elapsed;
        do
            elapsed = monotonicNanoseconds() - startTicks;
        while (elapsed < sPerformanceFrequency / 20);
        uint64_t stamps = (__rdtsc() - startStamp) & 0x7FFFFFFFFFFFFFFFull;
        sTimeStampFrequency = uint64_t((long double)stamps / ((long double)elapsed / sPerformanceFrequency));
    }
    if (sPerformanceFrequency)
        qkSetTimerSource(QK_TIMER_PERFORMANCE_COUNTER, sPerformanceFrequency);
    else if (sTimeStampFrequency)
        qkSetTimerSource(QK_TIMER_TIME_STAMP, sTimeStampFrequency);
    else
        qkSetTimerSource(QK_TIMER_TICK_COUNT, 1000);
}

int qkGetTimerSource()
{
    return sSource;
}

uint64_t qkGetTickFrequency()
{
    return sFrequency;
}

void qkSetTimerSource(int source, uint64_t frequency)
{
    sSource = source;
    sFrequency = frequency ? frequency : 1;
}
