// The framework's statistics table: the game registers its statistics (an id and up to four values) while
// multiplayer is enabled; a statistic's index in the table is what the online layer's writer is given.
#pragma once

#include <cstdint>

struct StatisticRecord
{
    int32_t statisticId;
    int32_t values[5];
    int32_t count;
};

// Appends {id, first four values} when multiplayer is enabled; the capacity is reserved on first use.
void RegisterStatistic(uint32_t capacity, int32_t statisticId, int32_t count, const int32_t* values);
// The position of the first record with the id; -1 when there is none.
int32_t FindStatisticIndex(int32_t statisticId);
uint32_t StatisticCount();
const StatisticRecord* StatisticAt(uint32_t index);
// Every record's value count to 0, then the table emptied and its storage released.
void ClearStatistics();
// After the game has posted its statistic events: the online layer writes what it collected (only when
// multiplayer is enabled).
void FlushStatistics();
