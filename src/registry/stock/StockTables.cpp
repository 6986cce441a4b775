// The stock tables: only the null records until the stock conditions and actions are written.
#include "registry/stock/StockTables.h"

#include "registry/ActionTableRecord.h"

namespace
{
ActionTableRecord sStockConditions[] = {
    {nullptr, 0, nullptr, ""},
};
ActionTableRecord sStockActions[] = {
    {nullptr, 0, nullptr, ""},
};
} // namespace

ActionTableRecord* StockConditionTable(uint32_t* count)
{
    *count = sizeof(sStockConditions) / sizeof(sStockConditions[0]);
    return sStockConditions;
}

ActionTableRecord* StockActionTable(uint32_t* count)
{
    *count = sizeof(sStockActions) / sizeof(sStockActions[0]);
    return sStockActions;
}
