/*
 * Keeps one process-wide table of statistic records, filled by RegisterStatistic only while
 * multiplayer is enabled and read back by index through FindStatisticIndex, StatisticCount and
 * StatisticAt. The table takes its pool and capacity on its first registration, and
 * ClearStatistics releases its storage, so the next registration sets the table up again.
 */
#include "framework/mode/FrameworkStatistics.h"

#include "framework/events/PoolVector.h"
#include "framework/actions/FrameworkPools.h"
#include "online/qOnlineClient.h"
#include "online/qOnlineStatistics.h"

namespace
{
// Its destructor empties the table again at process exit, whatever the core manager did.
PoolVector<StatisticRecord> g_table;

PoolVector<StatisticRecord>& Table()
{
    return g_table;
}
} // namespace

void RegisterStatistic(uint32_t capacity, int32_t statisticId, int32_t count, const int32_t* values)
{
    if (!qOnlineIsMultiplayerEnabled())
        return;
    PoolVector<StatisticRecord>& table = Table();
    // Zero capacity marks a fresh or freed table: the capacity passed with the first registration
    // is used, and later capacity arguments are ignored.
    if (table.Capacity() == 0)
    {
        table.SetDescriptor(GetFrameworkPoolDescriptor(kPoolEnrolment));
        table.Reserve(capacity);
    }
    StatisticRecord record = {};
    record.statisticId = statisticId;
    // Clamped to 0..4, so a count of 6 keeps four values and -1 keeps none; values[4] stays zero,
    // and a null values array stores a count of 0.
    const int32_t kept = count < 0 ? 0 : (count > 4 ? 4 : count);
    for (int32_t i = 0; i < kept && values; ++i)
        record.values[i] = values[i];
    record.count = values ? kept : 0;
    table.PushBack(record);
}

int32_t FindStatisticIndex(int32_t statisticId)
{
    const PoolVector<StatisticRecord>& table = Table();
    for (uint32_t i = 0; i < table.Count(); ++i)
        if (table[i].statisticId == statisticId)
            return int32_t(i);
    return -1;
}

uint32_t StatisticCount()
{
    return Table().Count();
}

const StatisticRecord* StatisticAt(uint32_t index)
{
    return index < Table().Count() ? &Table()[index] : nullptr;
}

void ClearStatistics()
{
    PoolVector<StatisticRecord>& table = Table();
    for (uint32_t i = 0; i < table.Count(); ++i)
        table[i].count = 0;
    table.Free();
}

void FlushStatistics()
{
    if (qOnlineIsMultiplayerEnabled())
        qOnlineFlushStatistics();
}
