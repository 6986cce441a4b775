// The framework's row set: its rows, the handlers its records start with, and the registration of its
// tables.
#include "framework/actions/FrameworkActions.h"

#include "framework/actions/FrameworkActionHandlers.h"
#include "framework/actions/FrameworkActionRows.h"
#include "framework/actions/FrameworkConditions.h"
#include "registry/ActionRegistry.h"

namespace
{

// The tween, overlay and menu actions have handlers of their own; the rest keep the row's.
ActionHandlerFn FrameworkRecordHandler(const FrameworkClassRow& row, RowKind kind)
{
    // Only actions look up a handler by name; conditions always take the row's FrameworkHandler,
    // as do actions with no named handler.
    ActionHandlerFn own = kind == RowKind::Action ? FindFrameworkActionHandler(row.name) : nullptr;
    return own ? own : FrameworkHandlerFunction(row.handler);
}

// Declared first so that the create tables below can name the set as a template reference argument
// before it is defined.
extern ActionRowSet sFrameworkRowSet;

// One create function per row, each a CreateRowEntry bound to this set, kind and row:
// kFrameworkActionCreates[i] creates action row i.
constexpr auto kFrameworkActionCreates =
    RowSetCreates<sFrameworkRowSet, RowKind::Action>(std::make_index_sequence<kFrameworkActionCount>());
constexpr auto kFrameworkConditionCreates =
    RowSetCreates<sFrameworkRowSet, RowKind::Condition>(std::make_index_sequence<kFrameworkConditionCount>());

// Actions get 512 hash-index slots and conditions their own store of 16 (non-zero, so the
// conditions do not share the actions' store); rangeRules 0 adds no extra ranges, and the null
// onBind runs nothing.
constexpr ActionRowSetRows kFrameworkSetRows = {
    {kFrameworkActionRows, kFrameworkActionCount, kFrameworkActionParamRows, kFrameworkActionParamCount,
     kFrameworkActionCreates.data(), "FrameworkActions"},
    {kFrameworkConditionRows, kFrameworkConditionCount, kFrameworkConditionParamRows,
     kFrameworkConditionParamCount, kFrameworkConditionCreates.data(), "FrameworkConditions"},
    512,
    16,
    0,
    FrameworkRecordHandler,
    nullptr,
};

// Sized for both kinds together: 119 + 24 = 143 classes, 298 + 12 = 310 parameters and 512 + 16 =
// 528 index slots, matching the two index sizes above.
ActionRowStorage<kFrameworkActionCount + kFrameworkConditionCount,
                 kFrameworkActionParamCount + kFrameworkConditionParamCount, 512 + 16>
    sFrameworkRowStorage;
ActionRowSet sFrameworkRowSet(kFrameworkSetRows, sFrameworkRowStorage.Space());

} // namespace

ActionRowSet& FrameworkActionRowSet()
{
    return sFrameworkRowSet;
}

// Table builds the set on first use, so the first of these accessors to run triggers the build.
ActionTableRecord* FrameworkActionTable(uint32_t* count)
{
    return sFrameworkRowSet.Table(RowKind::Action, count);
}

ActionTableRecord* FrameworkConditionTable(uint32_t* count)
{
    return sFrameworkRowSet.Table(RowKind::Condition, count);
}

const ReflectedParamTable* FrameworkActionParams()
{
    return sFrameworkRowSet.Params(RowKind::Action);
}

const ReflectedParamTable* FrameworkConditionParams()
{
    return sFrameworkRowSet.Params(RowKind::Condition);
}

uint32_t FrameworkActionParamOffset(uint32_t i)
{
    return sFrameworkRowSet.ParamOffset(RowKind::Action, i);
}

uint32_t FrameworkConditionParamOffset(uint32_t i)
{
    return sFrameworkRowSet.ParamOffset(RowKind::Condition, i);
}

// Each group is registered with both a condition and an action table; the kind it does not use
// gets a one-record zeroed placeholder with count 1. The calls go: the action group's empty
// conditions, its actions, then the condition group's conditions and its empty actions.
void RegisterFrameworkActionTables()
{
    static ActionTableRecord sNoConditions[1] = {};
    static ActionTableRecord sNoActions[1] = {};
    uint32_t actions = 0, conditions = 0;
    ActionTableRecord* actionRecords = FrameworkActionTable(&actions);
    ActionTableRecord* conditionRecords = FrameworkConditionTable(&conditions);
    RegisterConditionTable(kFrameworkActionGroup, 1, sNoConditions);
    RegisterActionTable(kFrameworkActionGroup, actions, actionRecords);
    RegisterConditionTable(kFrameworkConditionGroup, conditions, conditionRecords);
    RegisterActionTable(kFrameworkConditionGroup, 1, sNoActions);
}
