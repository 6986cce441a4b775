// The frame limiter.
#include "app/FrameLimiter.h"

#include "kernel/services/qkLog.h"

#include <cmath>

void BuildFrameRateTable(float fps, FrameRateTable* table)
{
    // The negated test also sends NaN to the fallback, since every comparison with NaN is false.
    if (!(fps > 0.0f && fps <= 1000.0f))
    {
        qkLog("BuildFrameRateTable: fps %g out of range, 60 used\n", (double)fps);
        fps = 60.0f;
    }
    table->rates[0] = fps;
    // Example: fps 30 gives base 2 and rates 30, 20, 15, 12, 10, about 8.57, 7.5 and about 6.67.
    // The later rates always lie below fps, so the table descends.
    float base = std::floor(60.0f / fps);
    for (int i = 1; i < FRAME_RATE_TABLE_SIZE; ++i)
        table->rates[i] = 60.0f / (base + (float)i);
    table->count = FRAME_RATE_TABLE_SIZE;
}

float ChooseFrameRateTarget(const FrameRateTable& table, float measured)
{
    if (table.bypass)
        return measured;
    if (table.count <= 0)
        return 0.0f;
    int count = table.count < FRAME_RATE_TABLE_SIZE ? table.count : FRAME_RATE_TABLE_SIZE;
    for (int i = 0; i < count; ++i)
    {
        // Because the table descends, this is the highest rate not above measured. With the table
        // for 60 and 25 measured, 20 is chosen.
        if (table.rates[i] <= measured)
            return table.rates[i];
    }
    return table.rates[count - 1];
}

double FrameRateWaitMs(float target, double lastPresentMs)
{
    if (target > 59.0f)
        return -1.0;
    if (target <= 0.0f)
        return 0.0; // nothing to hold to
    // Example: target 30 after a 10 ms present waits about 23.3 ms.
    double wait = 1000.0 / (double)target - lastPresentMs;
    return wait > 0.0 ? wait : 0.0;
}

void LimitFrameRate(uint64_t t0, uint64_t lastPresentTicks, double lastPresentMs, const FrameRateTable& table,
                    const FrameClock& clock)
{
    double sinceMs = clock.ticksToMilliseconds(t0 - lastPresentTicks);
    // A zero interval counts as a huge rate, which picks the first table rate.
    float measured = sinceMs > 0.0 ? (float)(1000.0 / sinceMs) : 1.0e9f;
    double wait = FrameRateWaitMs(ChooseFrameRateTarget(table, measured), lastPresentMs);
    if (wait < 0.0)
        return;
    while (true)
    {
        double elapsed = clock.ticksToMilliseconds(clock.getTicks() - lastPresentTicks);
        if (elapsed >= wait)
            break;
        // More than 2 ms left sleeps 1 ms, 0.5 to 2 ms yields, and less spins.
        if (wait - elapsed > 2.0)
            clock.sleepMs(1);
        else if (wait - elapsed > 0.5)
            clock.sleepMs(0);
    }
}
