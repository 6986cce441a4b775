// The engine's stock condition and action tables, registered by RegisterStockActions.
#pragma once

#include <cstdint>

struct ActionTableRecord;

// Each returns its table (null record first) and sets *count to its record count.
ActionTableRecord* StockConditionTable(uint32_t* count);
ActionTableRecord* StockActionTable(uint32_t* count);
