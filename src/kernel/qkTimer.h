// Ticks: one monotonic 64-bit count, chosen at start-up, and its conversions.
#pragma once

#include <cstdint>

// Timer sources.
enum : int
{
    QK_TIMER_PERFORMANCE_COUNTER = 0, // clock_gettime(CLOCK_MONOTONIC), nanoseconds
    QK_TIMER_TIME_STAMP = 1,          // processor time-stamp counter
    QK_TIMER_TICK_COUNT = 2,          // 32-bit milliseconds
};

uint64_t qkGetTicks();
// Exact elapsed ticks, modulo 2^64 (a wrapped counter gives end - start as an unsigned count).
uint64_t qkTicksDiff(uint64_t start, uint64_t end);
// 1 when a is later than b, 0 when equal, -1 when a is earlier.
int qkTicksCompare(uint64_t a, uint64_t b);
float qkTicksToMilliseconds(uint64_t ticks);
float qkTicksToNanoseconds(uint64_t ticks);
uint64_t qkMillisecondsToTicks(float milliseconds);
// Intervals per second, with at most four decimal places; 0 for 0 ticks.
float qkTicksToRate(uint64_t ticks);

// Start-up: measures the candidate sources and chooses one (the platform start-up calls it).
void qkMeasureTimerSources();
int qkGetTimerSource();
uint64_t qkGetTickFrequency();
// Forces a source and frequency (start-up only, before other threads run; tests use it).
void qkSetTimerSource(int source, uint64_t frequency);
