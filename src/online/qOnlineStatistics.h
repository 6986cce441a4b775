// The statistics writer: the signed-in player's statistic values, collected as the game reports them and
// written on a flush. The platform has no statistics service here, so nothing creates a writer by
// default and every write goes nowhere, as the online layer promises without one.
#pragma once

#include <cstdint>

constexpr int32_t ONLINE_STATISTICS_MAX = 64;

struct OnlineStatisticsWriter
{
    int32_t pending[ONLINE_STATISTICS_MAX] = {};
    uint8_t changed[ONLINE_STATISTICS_MAX] = {};
    int32_t written[ONLINE_STATISTICS_MAX] = {}; // the values of the last flush
    int32_t flushes = 0;
};

// Creates the writer once (true at once when it exists).
bool qOnlineCreateStatisticsWriter();
// Destroys the writer and clears its global.
void qOnlineReleaseStatisticsWriter();
OnlineStatisticsWriter* qOnlineStatisticsWriter();
// One value of the signed-in player (the first argument is always 0); ignored without a writer or
// outside the writer's indexes.
void qOnlineWriteStatistic(int32_t zero, int32_t index, int32_t value);
// Writes the collected values; answers how many were written (0 without a writer).
int32_t qOnlineFlushStatistics();
