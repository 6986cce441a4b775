// The stock tables: the null record, then every stock condition or action, filled on first use.
#include "registry/stock/StockTables.h"

#include "registry/ActionTableRecord.h"
#include "registry/stock/StockEntry.h"

namespace
{
// Each capacity counts the null record at index 0 plus room for 22 conditions or 200 actions.
constexpr uint32_t kConditionCapacity = 1 + 22;
constexpr uint32_t kActionCapacity = 1 + 200;
ActionTableRecord sStockConditions[kConditionCapacity];
ActionTableRecord sStockActions[kActionCapacity];
// A count of 0 means not yet filled. After filling it is at least 1, because of the null record,
// so filling happens once.
uint32_t sConditionCount = 0;
uint32_t sActionCount = 0;
} // namespace

ActionTableRecord* StockConditionTable(uint32_t* count)
{
    // Filled once: the registry sorts the table in place.
    if (sConditionCount == 0)
    {
        // Index 0 holds the null record, with no handler and an empty name.
        sStockConditions[0] = {nullptr, 0, nullptr, ""};
        sConditionCount = 1 + AppendStockConditions(sStockConditions + 1);
    }
    *count = sConditionCount;
    return sStockConditions;
}

ActionTableRecord* StockActionTable(uint32_t* count)
{
    if (sActionCount == 0)
    {
        // Each Append call writes at out and returns how many it wrote, so the call order sets
        // each group's place in the table.
        ActionTableRecord* out = sStockActions;
        *out++ = {nullptr, 0, nullptr, ""};
        out += AppendStockAlterActions(out);
        out += AppendStockNodeActions(out);
        out += AppendStockTransformActions(out);
        out += AppendStockCounterActions(out);
        out += AppendStockListActions(out);
        out += AppendStockWorldActions(out);
        out += AppendStockLightActions(out);
        out += AppendStockPropActions(out);
        out += AppendStockEffectActions(out);
        out += AppendStockRenderActions(out);
        out += AppendStockSoundActions(out);
        out += AppendStockAnimationActions(out);
        out += AppendStockEngineActions(out);
        out += AppendStockPoolActions(out);
        // The count includes the null record, since it is taken from the pointer distance from the
        // table's start.
        sActionCount = static_cast<uint32_t>(out - sStockActions);
    }
    *count = sActionCount;
    return sStockActions;
}
