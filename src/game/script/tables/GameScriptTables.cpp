// The game's script classes, the shared parameter store built from the generated rows, and the
// registration of the tables.
#include "game/script/tables/GameScriptTables.h"

#include <array>
#include <climits>
#include <cstring>
#include <mutex>
#include <utility>

#include "framework/actions/FrameworkActions.h"
#include "game/script/tables/GameDataTypes.h"
#include "game/script/tables/GameScriptRows.h"
#include "registry/ActionRegistry.h"
#include "registry/ParamKinds.h"
#include "registry/ParamValues.h"
#include "registry/ReflectedParam.h"

namespace
{

constexpr uint32_t kScriptParamCount = kGameScriptActionParamCount + kGameScriptConditionParamCount;
constexpr uint32_t kScriptIndexSize = 128;
constexpr uint32_t kEndValueKey = 0xD6CB4A29u; // "m_end_value"

// The edit range of a parameter: {minimum, maximum, default, steps} in the parameter's type.
struct ScriptParamLimits
{
    alignas(4) uint8_t bytes[16];
};

struct ScriptDatabase
{
    ReflectedParamEntry entries[kScriptParamCount];
    ReflectedParamDescriptor descriptors[kScriptParamCount + 1]; // 0: one element, no range
    ScriptParamLimits limits[kScriptParamCount];
    int16_t index[kScriptIndexSize];
    ReflectedParamTable table;
    ReflectedParamView actionViews[kGameScriptActionCount];
    ReflectedParamView conditionViews[kGameScriptConditionCount];
    uint32_t actionBlock[kGameScriptActionCount];
    uint32_t conditionBlock[kGameScriptConditionCount];
};

ScriptDatabase sScript;
ActionTableRecord sScriptActionRecords[kGameScriptActionCount + 1];
ActionTableRecord sScriptConditionRecords[kGameScriptConditionCount + 1];
std::once_flag sScriptTablesBuilt;

uint32_t ScriptRoundUp(uint32_t v, uint32_t a)
{
    return a > 1 ? (v + a - 1) / a * a : v;
}

template <class T> void PutScriptLimits(ScriptParamLimits& l, T lo, T hi, T def, T steps)
{
    const T values[4] = {lo, hi, def, steps};
    std::memcpy(l.bytes, values, sizeof values);
}

// The edit range of a numeric parameter, or false for the types that have none (enumerations,
// texts, references).
bool MakeScriptLimits(const FrameworkClassParamRow& p, ScriptParamLimits& l)
{
    switch (p.type)
    {
    case PK_FLOAT:
        // The texture-layout fractions step in tenths.
        PutScriptLimits<float>(l, p.lo, p.hi, p.f, p.hi - p.lo == 1.0f ? 10.0f : 50.0f);
        return true;
    case PK_INT8:
        PutScriptLimits<int8_t>(l, int8_t(p.lo), int8_t(p.hi), int8_t(p.a), 100);
        return true;
    case PK_UINT8:
        PutScriptLimits<uint8_t>(l, uint8_t(p.lo), uint8_t(p.hi), uint8_t(p.a), 100);
        return true;
    case PK_INT32:
        PutScriptLimits<int32_t>(l, int32_t(p.lo), int32_t(p.hi), int32_t(p.a), 100);
        return true;
    case PK_UINT32:
        PutScriptLimits<uint32_t>(l, p.hasLimits ? uint32_t(p.lo) : 0, p.hasLimits ? uint32_t(p.hi) : UINT32_MAX,
                                  p.a, 100);
        return true;
    default:
        return false;
    }
}

// Lays out the classes of one kind; first is where the kind's rows sit in the shared store.
void LayOutScriptClasses(const FrameworkClassRow* rows, uint32_t rowCount, const FrameworkClassParamRow* params,
                         uint32_t first, ReflectedParamView* views, uint32_t* blockSize)
{
    const ReflectedParamKind* kinds = GetParamKindTable();
    for (uint32_t r = 0; r < rowCount; ++r)
    {
        uint32_t end = 0;
        for (uint32_t i = rows[r].firstParam; i < rows[r].endParam; ++i)
        {
            const FrameworkClassParamRow& p = params[i];
            const ReflectedParamKind& k = kinds[p.type];
            const uint32_t size = p.type == PK_STRING ? p.storedSize : k.size;
            const uint32_t offset = ScriptRoundUp(end, k.alignment);
            end = offset + size;
            const uint32_t at = first + i;
            uint16_t descriptor = 0;
            if (p.type == PK_STRING)
            {
                sScript.descriptors[at + 1] = {0xFFFFFFFFu, size, 2, nullptr};
                descriptor = uint16_t(at + 1);
            }
            else if (MakeScriptLimits(p, sScript.limits[at]))
            {
                sScript.descriptors[at + 1] = {0xFFFFFFFFu, 1, 2, sScript.limits[at].bytes};
                descriptor = uint16_t(at + 1);
            }
            sScript.entries[at] =
                ReflectedParamEntry{p.key, uint16_t(offset), uint16_t(size), p.type, 0, descriptor, nullptr};
        }
        blockSize[r] = ScriptRoundUp(end, 8);
        views[r] = ReflectedParamView{&sScript.table, first + rows[r].firstParam, first + rows[r].endParam};
    }
}

void WriteScriptDefaults(const FrameworkClassRow& row, const FrameworkClassParamRow* params,
                         const ReflectedParamEntry* entries, uint8_t* block)
{
    for (uint32_t i = row.firstParam; i < row.endParam; ++i)
    {
        const FrameworkClassParamRow& p = params[i];
        uint8_t* at = block + entries[i].offset;
        std::memset(at, 0, entries[i].size);
        switch (p.type)
        {
        case PK_FLOAT:
            std::memcpy(at, &p.f, 4);
            break;
        case PK_BYTE:
        case PK_INT8:
        case PK_UINT8:
            *at = uint8_t(p.a);
            break;
        case PK_INT32:
        case PK_UINT32:
        case PK_ENUM:
            std::memcpy(at, &p.a, 4);
            break;
        case PK_NODE:
        {
            // "$self" is the running node (search mode 6), as every landed default node reference.
            NodeReference node{};
            node.nameHash = p.a;
            node.searchMode = DefaultNodeSearchMode(p.a);
            std::memcpy(at, &node, sizeof node);
            break;
        }
        default: // texts, sounds and data lists start empty
            break;
        }
    }
}

template <uint32_t Row> CFActionListEntry* CreateScriptAction(const AllocDesc* desc)
{
    void* memory = AllocateActionEntry(GameScriptAction::kBlockStart + sScript.actionBlock[Row], desc);
    if (!memory)
        return nullptr;
    auto* e = new (memory) GameScriptAction(Row);
    e->InitParams();
    return e;
}

template <uint32_t Row> CFActionListEntry* CreateScriptCondition(const AllocDesc* desc)
{
    void* memory = AllocateActionEntry(GameScriptCondition::kBlockStart + sScript.conditionBlock[Row], desc);
    if (!memory)
        return nullptr;
    auto* e = new (memory) GameScriptCondition(Row);
    e->InitParams();
    return e;
}

template <size_t... Rows> constexpr auto MakeScriptActionCreates(std::index_sequence<Rows...>)
{
    return std::array<ActionCreateFn, sizeof...(Rows)>{&CreateScriptAction<uint32_t(Rows)>...};
}
template <size_t... Rows> constexpr auto MakeScriptConditionCreates(std::index_sequence<Rows...>)
{
    return std::array<ActionCreateFn, sizeof...(Rows)>{&CreateScriptCondition<uint32_t(Rows)>...};
}

void BuildScriptTables()
{
    sScript.descriptors[0] = {0xFFFFFFFFu, 1, 2, nullptr};
    LayOutScriptClasses(kGameScriptActionRows, kGameScriptActionCount, kGameScriptActionParamRows, 0,
                        sScript.actionViews, sScript.actionBlock);
    LayOutScriptClasses(kGameScriptConditionRows, kGameScriptConditionCount, kGameScriptConditionParamRows,
                        kGameScriptActionParamCount, sScript.conditionViews, sScript.conditionBlock);
    sScript.table = ReflectedParamTable{sScript.index,   kScriptIndexSize - 1,     sScript.entries,
                                        kScriptParamCount, sScript.descriptors, kScriptParamCount + 1};
    BuildReflectedParamTable(&sScript.table); // the entries have no names: the keys stay as copied

    static constexpr auto kActionCreates =
        MakeScriptActionCreates(std::make_index_sequence<kGameScriptActionCount>());
    static constexpr auto kConditionCreates =
        MakeScriptConditionCreates(std::make_index_sequence<kGameScriptConditionCount>());
    sScriptActionRecords[0] = {nullptr, 0, nullptr, nullptr};
    for (uint32_t r = 0; r < kGameScriptActionCount; ++r)
        sScriptActionRecords[r + 1] = {GameScriptEmptyHandler, 0, kActionCreates[r], kGameScriptActionRows[r].name};
    sScriptConditionRecords[0] = {nullptr, 0, nullptr, nullptr};
    for (uint32_t r = 0; r < kGameScriptConditionCount; ++r)
        sScriptConditionRecords[r + 1] = {GameScriptEmptyHandler, 0, kConditionCreates[r],
                                          kGameScriptConditionRows[r].name};
    // Sorted once here, so that the tables are in registry order before anyone registers them.
    PrepareActionTable(sScriptActionRecords, kGameScriptActionCount + 1, "GameScriptActions");
    PrepareActionTable(sScriptConditionRecords, kGameScriptConditionCount + 1, "GameScriptConditions");
}

void EnsureScriptTables()
{
    std::call_once(sScriptTablesBuilt, BuildScriptTables);
}

const ReflectedParamEntry* ConditionEntries()
{
    return sScript.entries + kGameScriptActionParamCount;
}

} // namespace

int GameScriptEmptyHandler(CFActionListEntry*)
{
    return 0;
}

// --- GameScriptAction ------------------------------------------------------------------------------

GameScriptAction::GameScriptAction(uint32_t row) : CFAction(kGameScriptActionRows[row].layoutSignature), m_row(row)
{
}

int GameScriptAction::FindParam(uint32_t key, ReflectedParam* out)
{
    return sScript.actionViews[m_row].Find(out, key, Block());
}

int GameScriptAction::GetParamByIndexRef(uint32_t& index, ReflectedParam* out)
{
    return sScript.actionViews[m_row].GetByIndex(out, index, Block());
}

void GameScriptAction::InitParams()
{
    WriteScriptDefaults(kGameScriptActionRows[m_row], kGameScriptActionParamRows, sScript.entries, Block());
}

void GameScriptAction::OnBind(CFMode_World*, CFWorldNode*)
{
    // The final result counts up to a value its handler sets; until then it is the lowest there is.
    ReflectedParam p{};
    if (FindParam(kEndValueKey, &p))
    {
        const int32_t lowest = INT32_MIN;
        std::memcpy(p.value, &lowest, 4);
    }
}

const char* GameScriptAction::GetName() const
{
    return kGameScriptActionRows[m_row].name;
}

uint32_t GameScriptAction::GetSize() const
{
    return kBlockStart + sScript.actionBlock[m_row];
}

int GameScriptAction::HasParamsToUpdate() const
{
    return (kGameScriptActionRows[m_row].flags & kFrameworkClassPrepared) ? 1 : 0;
}

int GameScriptAction::HasParamsToDetach() const
{
    return (kGameScriptActionRows[m_row].flags & kFrameworkClassPrepared) ? 1 : 0;
}

int GameScriptAction::HasParamsToBind() const
{
    return (kGameScriptActionRows[m_row].flags & kFrameworkClassBindable) ? 1 : 0;
}

// --- GameScriptCondition ---------------------------------------------------------------------------

GameScriptCondition::GameScriptCondition(uint32_t row)
    : CFActionListEntry(kGameScriptConditionRows[row].layoutSignature), m_row(row)
{
}

int GameScriptCondition::FindParam(uint32_t key, ReflectedParam* out)
{
    return sScript.conditionViews[m_row].Find(out, key, Block());
}

int GameScriptCondition::GetParamByIndexRef(uint32_t& index, ReflectedParam* out)
{
    return sScript.conditionViews[m_row].GetByIndex(out, index, Block());
}

void GameScriptCondition::InitParams()
{
    WriteScriptDefaults(kGameScriptConditionRows[m_row], kGameScriptConditionParamRows, ConditionEntries(),
                        Block());
}

const char* GameScriptCondition::GetName() const
{
    return kGameScriptConditionRows[m_row].name;
}

uint32_t GameScriptCondition::GetSize() const
{
    return kBlockStart + sScript.conditionBlock[m_row];
}

int GameScriptCondition::HasParamsToBind() const
{
    return (kGameScriptConditionRows[m_row].flags & kFrameworkClassBindable) ? 1 : 0;
}

// --- tables ----------------------------------------------------------------------------------------

ActionTableRecord* GameScriptActionTable(uint32_t* count)
{
    EnsureScriptTables();
    if (count)
        *count = kGameScriptActionCount + 1;
    return sScriptActionRecords;
}

ActionTableRecord* GameScriptConditionTable(uint32_t* count)
{
    EnsureScriptTables();
    if (count)
        *count = kGameScriptConditionCount + 1;
    return sScriptConditionRecords;
}

const ReflectedParamTable* GameScriptParams()
{
    EnsureScriptTables();
    return &sScript.table;
}

ActionHandlerFn SetGameScriptHandler(const char* name, ActionHandlerFn handler)
{
    EnsureScriptTables();
    for (ActionTableRecord* table : {sScriptActionRecords, sScriptConditionRecords})
    {
        const uint32_t count =
            table == sScriptActionRecords ? kGameScriptActionCount + 1 : kGameScriptConditionCount + 1;
        for (uint32_t i = 1; i < count; ++i)
            if (name && std::strcmp(table[i].name, name) == 0)
                return std::exchange(table[i].handler, handler);
    }
    return nullptr;
}

void RegisterGameScriptTables()
{
    EnsureScriptTables();
    RegisterConditionTable(kGameScriptGroup, kGameScriptConditionCount + 1, sScriptConditionRecords);
    RegisterActionTable(kGameScriptGroup, kGameScriptActionCount + 1, sScriptActionRecords);
    RegisterGameDataTypes();
}
