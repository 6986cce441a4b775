/*
 * Keeps one global writer, made on demand with a non-throwing new. A write stores a value and
 * marks its index. A flush copies each marked value into written, clears its mark, counts it and
 * bumps the flush counter. Writes and flushes without a writer do nothing.
 */
#include "online/qOnlineStatistics.h"

#include <new>

namespace
{
OnlineStatisticsWriter* g_writer = nullptr;
} // namespace

bool qOnlineCreateStatisticsWriter()
{
    if (!g_writer)
        g_writer = new (std::nothrow) OnlineStatisticsWriter();
    return g_writer != nullptr;
}

void qOnlineReleaseStatisticsWriter()
{
    delete g_writer;
    g_writer = nullptr;
}

OnlineStatisticsWriter* qOnlineStatisticsWriter()
{
    return g_writer;
}

void qOnlineWriteStatistic(int32_t, int32_t index, int32_t value)
{
    if (!g_writer || index < 0 || index >= ONLINE_STATISTICS_MAX)
        return;
    g_writer->pending[index] = value;
    g_writer->changed[index] = 1;
}

int32_t qOnlineFlushStatistics()
{
    if (!g_writer)
        return 0;
    int32_t count = 0;
    for (int32_t i = 0; i < ONLINE_STATISTICS_MAX; ++i)
        if (g_writer->changed[i])
        {
            g_writer->written[i] = g_writer->pending[i];
            g_writer->changed[i] = 0;
            ++count;
        }
    ++g_writer->flushes;
    return count;
}
