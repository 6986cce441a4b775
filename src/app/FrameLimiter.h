// The frame limiter: the rate table and the wait that keeps a frame to one of its rates.
#pragma once

#include <cstdint>

constexpr int FRAME_RATE_TABLE_SIZE = 8;

struct FrameRateTable
{
    int32_t count = 0;
    float rates[FRAME_RATE_TABLE_SIZE] = {};
    bool bypass = false; // target the measured rate itself
};

// rates = fps, then 60 / (floor(60 / fps) + i) for i = 1..7. An fps outside (0, 1000] builds the table of 60.
void BuildFrameRateTable(float fps, FrameRateTable* table);
// The rate a frame measured at `measured` Hz is held to: the first table rate <= measured,
// else the last rate; 0 for an empty table; the measured rate itself with bypass.
float ChooseFrameRateTarget(const FrameRateTable& table, float measured);
// Milliseconds to wait for target after a present that took lastPresentMs, at least 0; targets
// above 59 Hz are not limited (answer -1).
double FrameRateWaitMs(float target, double lastPresentMs);

// Clock the limiter runs on.
struct FrameClock
{
    uint64_t (*getTicks)();
    double (*ticksToMilliseconds)(uint64_t ticks);
    void (*sleepMs)(uint32_t ms); // 0 yields
};

// Waits from the last present until the frame keeps to the table's rate.
void LimitFrameRate(uint64_t t0, uint64_t lastPresentTicks, double lastPresentMs, const FrameRateTable& table,
                    const FrameClock& clock);
