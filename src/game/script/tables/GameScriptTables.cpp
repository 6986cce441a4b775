// The game's script row set: its rows in one shared parameter store with the script editor's ranges,
// the final result's binding, and the registration of the tables.
#include "game/script/tables/GameScriptTables.h"

#include <climits>
#include <cstring>

#include "framework/actions/ActionRowSet.h"
#include "game/script/tables/GameDataTypes.h"
#include "game/script/tables/GameScriptRows.h"
#include "registry/ActionRegistry.h"
#include "registry/ReflectedParam.h"

namespace
{

constexpr uint32_t kEndValueKey = 0xD6CB4A29u; // "m_end_value"

// Every action and condition row starts with the empty handler, whatever its row or kind; the
// handler families replace them later through SetGameScriptHandler.
ActionHandlerFn ScriptRecordHandler(const FrameworkClassRow&, RowKind)
{
    return GameScriptEmptyHandler;
}

// The final result counts up to a value its handler sets; until then it is the lowest there is.
void ScriptActionBound(CFActionListEntry* action)
{
    // Only an action that declares m_end_value is touched; the four bytes are copied because the
    // parameter value is raw storage.
    ReflectedParam p{};
    if (action->FindParam(kEndValueKey, &p))
    {
        const int32_t lowest = INT32_MIN;
        std::memcpy(p.value, &lowest, 4);
    }
}

// Declared ahead so the create tables below can refer to the row set before its definition.
extern ActionRowSet sScriptRowSet;

constexpr auto kScriptActionCreates =
    RowSetCreates<sScriptRowSet, RowKind::Action>(std::make_index_sequence<kGameScriptActionCount>());
constexpr auto kScriptConditionCreates =
    RowSetCreates<sScriptRowSet, RowKind::Condition>(std::make_index_sequence<kGameScriptConditionCount>());

constexpr ActionRowSetRows kScriptSetRows = {
    {kGameScriptActionRows, kGameScriptActionCount, kGameScriptActionParamRows, kGameScriptActionParamCount,
     kScriptActionCreates.data(), "GameScriptActions"},
    {kGameScriptConditionRows, kGameScriptConditionCount, kGameScriptConditionParamRows,
     kGameScriptConditionParamCount, kScriptConditionCreates.data(), "GameScriptConditions"},
    128,
    0, // the conditions share the actions' store
    kRowRangesUint32 | kRowRangesUnitTenths,
    ScriptRecordHandler,
    ScriptActionBound,
};

// Sized for actions and conditions together because the conditions keep no store of their own and
// put their parameters into the actions' one.
ActionRowStorage<kGameScriptActionCount + kGameScriptConditionCount,
                 kGameScriptActionParamCount + kGameScriptConditionParamCount, 128>
    sScriptRowStorage;
ActionRowSet sScriptRowSet(kScriptSetRows, sScriptRowStorage.Space());

} // namespace

int GameScriptEmptyHandler(CFActionListEntry*)
{
    return 0;
}

void ResetGameScriptHandlers()
{
    // Goes through SetGameScriptHandler by name, so each record is found the same way the handler
    // families find it.
    for (uint32_t i = 0; i < kGameScriptActionCount; ++i)
        SetGameScriptHandler(kGameScriptActionRows[i].name, GameScriptEmptyHandler);
    for (uint32_t i = 0; i < kGameScriptConditionCount; ++i)
        SetGameScriptHandler(kGameScriptConditionRows[i].name, GameScriptEmptyHandler);
}

ActionTableRecord* GameScriptActionTable(uint32_t* count)
{
    return sScriptRowSet.Table(RowKind::Action, count);
}

ActionTableRecord* GameScriptConditionTable(uint32_t* count)
{
    return sScriptRowSet.Table(RowKind::Condition, count);
}

const ReflectedParamTable* GameScriptParams()
{
    // The action store is the shared one, so it also holds the conditions' parameters after the
    // actions'.
    return sScriptRowSet.Params(RowKind::Action);
}

ActionHandlerFn SetGameScriptHandler(const char* name, ActionHandlerFn handler)
{
    return sScriptRowSet.SetHandler(name, handler);
}

void RegisterGameScriptTables()
{
    uint32_t actions = 0, conditions = 0;
    ActionTableRecord* actionRecords = GameScriptActionTable(&actions);
    ActionTableRecord* conditionRecords = GameScriptConditionTable(&conditions);
    // Conditions are registered before actions, and the game's data types only after both tables.
    RegisterConditionTable(kGameScriptGroup, conditions, conditionRecords);
    RegisterActionTable(kGameScriptGroup, actions, actionRecords);
    RegisterGameDataTypes();
}
