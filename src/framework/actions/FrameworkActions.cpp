// The framework's action and condition classes, their parameter databases built from the generated
// rows, and the registration of their tables.
#include "framework/actions/FrameworkActions.h"

#include <array>
#include <cstring>
#include <mutex>
#include <utility>

#include "framework/actions/FrameworkActionHandlers.h"
#include "framework/actions/FrameworkActionRows.h"
#include "framework/actions/FrameworkConditions.h"
#include "registry/ActionRegistry.h"
#include "registry/ParamKinds.h"
#include "registry/ParamValues.h"
#include "registry/ReflectedParam.h"

namespace
{

// A parameter's editing limits: {minimum, maximum, default, 50} for floats and {minimum, maximum,
// default, 100} in the parameter's width for 8- and 16-bit integers; the default colour for colours.
struct ActionParamLimits
{
    alignas(4) uint8_t bytes[16];
};

template <uint32_t ParamCount, uint32_t IndexSize> struct ActionDatabase
{
    ReflectedParamEntry entries[ParamCount];
    ReflectedParamDescriptor descriptors[ParamCount + 1]; // 0: no limits
    ActionParamLimits limits[ParamCount];
    int16_t index[IndexSize];
    ReflectedParamTable table;
    ReflectedParamView views[kFrameworkActionCount];
    uint32_t blockSize[kFrameworkActionCount];
};

ActionDatabase<kFrameworkActionParamCount, 512> sActions;
ActionDatabase<kFrameworkConditionParamCount, 16> sConditions;
ActionTableRecord sActionRecords[kFrameworkActionCount + 1];
ActionTableRecord sConditionRecords[kFrameworkConditionCount + 1];
std::once_flag sActionTablesBuilt;

uint32_t ActionRoundUp(uint32_t v, uint32_t a)
{
    return a > 1 ? (v + a - 1) / a * a : v;
}

template <class T> void PutActionLimits(ActionParamLimits& l, T lo, T hi, T def, T fourth)
{
    const T values[4] = {lo, hi, def, fourth};
    std::memcpy(l.bytes, values, sizeof values);
}

// Limits record of a parameter, or false when its type has none.
bool MakeActionLimits(const FrameworkClassParamRow& p, ActionParamLimits& l)
{
    switch (p.type)
    {
    case PK_FLOAT:
        PutActionLimits<float>(l, p.lo, p.hi, p.f, 50.0f);
        return true;
    case PK_INT8:
        PutActionLimits<int8_t>(l, p.hasLimits ? int8_t(p.lo) : INT8_MIN,
                                p.hasLimits ? int8_t(p.hi) : INT8_MAX, int8_t(p.a), 100);
        return true;
    case PK_UINT8:
        PutActionLimits<uint8_t>(l, p.hasLimits ? uint8_t(p.lo) : 0, p.hasLimits ? uint8_t(p.hi) : UINT8_MAX,
                                 uint8_t(p.a), 100);
        return true;
    case PK_UINT16:
        PutActionLimits<uint16_t>(l, p.hasLimits ? uint16_t(p.lo) : 0,
                                  p.hasLimits ? uint16_t(p.hi) : UINT16_MAX, uint16_t(p.a), 100);
        return true;
    case PK_COLOUR:
        std::memcpy(l.bytes, &p.a, 4);
        return true;
    default:
        return false;
    }
}

template <class D>
void BuildActionDatabase(D& db, const FrameworkClassRow* rows, uint32_t rowCount,
                         const FrameworkClassParamRow* params, uint32_t paramCount, uint32_t indexSize)
{
    db.descriptors[0] = {0xFFFFFFFFu, 1, 2, nullptr};
    const ReflectedParamKind* kinds = GetParamKindTable();
    for (uint32_t r = 0; r < rowCount; ++r)
    {
        uint32_t end = 0;
        for (uint32_t i = rows[r].firstParam; i < rows[r].endParam; ++i)
        {
            const FrameworkClassParamRow& p = params[i];
            const ReflectedParamKind& k = kinds[p.type];
            const uint32_t offset = ActionRoundUp(end, k.alignment);
            end = offset + k.size;
            uint16_t descriptor = 0;
            if (MakeActionLimits(p, db.limits[i]))
            {
                db.descriptors[i + 1] = {0xFFFFFFFFu, 1, 2, db.limits[i].bytes};
                descriptor = uint16_t(i + 1);
            }
            db.entries[i] = ReflectedParamEntry{p.key, uint16_t(offset), uint16_t(k.size), p.type,
                                                0,     descriptor,       nullptr};
        }
        db.blockSize[r] = ActionRoundUp(end, 8);
        db.views[r] = ReflectedParamView{&db.table, rows[r].firstParam, rows[r].endParam};
    }
    db.table =
        ReflectedParamTable{db.index, indexSize - 1, db.entries, paramCount, db.descriptors, paramCount + 1};
    BuildReflectedParamTable(&db.table); // the entries have no names: the keys stay as copied
}

void WriteActionDefaults(const FrameworkClassRow& row, const FrameworkClassParamRow* params,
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
        case PK_UINT16:
        {
            const uint16_t v = uint16_t(p.a);
            std::memcpy(at, &v, 2);
            break;
        }
        case PK_UINT32:
        case PK_COLOUR:
            std::memcpy(at, &p.a, 4);
            break;
        case PK_NODE:
        {
            NodeReference node{};
            node.nameHash = p.a;
            node.searchMode = DefaultNodeSearchMode(p.a);
            std::memcpy(at, &node, sizeof node);
            break;
        }
        default: // class and text references, action lists and expressions start empty
            break;
        }
    }
}

template <uint32_t Row> CFActionListEntry* CreateAction(const AllocDesc* desc)
{
    void* memory = AllocateActionEntry(FrameworkAction::kBlockStart + sActions.blockSize[Row], desc);
    if (!memory)
        return nullptr;
    auto* e = new (memory) FrameworkAction(Row);
    e->InitParams();
    return e;
}

template <uint32_t Row> CFActionListEntry* CreateCondition(const AllocDesc* desc)
{
    void* memory = AllocateActionEntry(FrameworkCondition::kBlockStart + sConditions.blockSize[Row], desc);
    if (!memory)
        return nullptr;
    auto* e = new (memory) FrameworkCondition(Row);
    e->InitParams();
    return e;
}

template <size_t... Rows> constexpr auto MakeActionCreates(std::index_sequence<Rows...>)
{
    return std::array<ActionCreateFn, sizeof...(Rows)>{&CreateAction<uint32_t(Rows)>...};
}
template <size_t... Rows> constexpr auto MakeConditionCreates(std::index_sequence<Rows...>)
{
    return std::array<ActionCreateFn, sizeof...(Rows)>{&CreateCondition<uint32_t(Rows)>...};
}

// The records in generated order; registration computes their hashes and sorts them.
void FillActionRecords()
{
    static constexpr auto kActionCreates =
        MakeActionCreates(std::make_index_sequence<kFrameworkActionCount>());
    static constexpr auto kConditionCreates =
        MakeConditionCreates(std::make_index_sequence<kFrameworkConditionCount>());
    sActionRecords[0] = {nullptr, 0, nullptr, ""};
    for (uint32_t r = 0; r < kFrameworkActionCount; ++r)
    {
        // The tween, overlay and menu actions have handlers of their own; the rest keep the row's.
        ActionHandlerFn own = FindFrameworkActionHandler(kFrameworkActionRows[r].name);
        sActionRecords[r + 1] = {own ? own : FrameworkHandlerFunction(kFrameworkActionRows[r].handler), 0,
                                 kActionCreates[r], kFrameworkActionRows[r].name};
    }
    sConditionRecords[0] = {nullptr, 0, nullptr, ""};
    for (uint32_t r = 0; r < kFrameworkConditionCount; ++r)
        sConditionRecords[r + 1] = {FrameworkHandlerFunction(kFrameworkConditionRows[r].handler), 0,
                                    kConditionCreates[r], kFrameworkConditionRows[r].name};
}

void BuildActionTables()
{
    BuildActionDatabase(sActions, kFrameworkActionRows, kFrameworkActionCount, kFrameworkActionParamRows,
                        kFrameworkActionParamCount, 512);
    BuildActionDatabase(sConditions, kFrameworkConditionRows, kFrameworkConditionCount,
                        kFrameworkConditionParamRows, kFrameworkConditionParamCount, 16);
    FillActionRecords();
}

void EnsureActionTables()
{
    std::call_once(sActionTablesBuilt, BuildActionTables);
}

} // namespace

// --- FrameworkAction -------------------------------------------------------------------------------

FrameworkAction::FrameworkAction(uint32_t row)
    : CFAction(kFrameworkActionRows[row].layoutSignature), m_row(row)
{
}

int FrameworkAction::FindParam(uint32_t key, ReflectedParam* out)
{
    return sActions.views[m_row].Find(out, key, Block());
}

int FrameworkAction::GetParamByIndexRef(uint32_t& index, ReflectedParam* out)
{
    return sActions.views[m_row].GetByIndex(out, index, Block());
}

void FrameworkAction::InitParams()
{
    WriteActionDefaults(kFrameworkActionRows[m_row], kFrameworkActionParamRows, sActions.entries, Block());
}

const char* FrameworkAction::GetName() const
{
    return kFrameworkActionRows[m_row].name;
}

uint32_t FrameworkAction::GetSize() const
{
    return kBlockStart + sActions.blockSize[m_row];
}

int FrameworkAction::HasParamsToUpdate() const
{
    return (kFrameworkActionRows[m_row].flags & kFrameworkClassPrepared) ? 1 : 0;
}

int FrameworkAction::HasParamsToDetach() const
{
    return (kFrameworkActionRows[m_row].flags & kFrameworkClassPrepared) ? 1 : 0;
}

int FrameworkAction::HasParamsToBind() const
{
    return (kFrameworkActionRows[m_row].flags & kFrameworkClassBindable) ? 1 : 0;
}

// --- FrameworkCondition ----------------------------------------------------------------------------

FrameworkCondition::FrameworkCondition(uint32_t row)
    : CFActionListEntry(kFrameworkConditionRows[row].layoutSignature), m_row(row)
{
}

int FrameworkCondition::FindParam(uint32_t key, ReflectedParam* out)
{
    return sConditions.views[m_row].Find(out, key, Block());
}

int FrameworkCondition::GetParamByIndexRef(uint32_t& index, ReflectedParam* out)
{
    return sConditions.views[m_row].GetByIndex(out, index, Block());
}

void FrameworkCondition::InitParams()
{
    WriteActionDefaults(kFrameworkConditionRows[m_row], kFrameworkConditionParamRows, sConditions.entries,
                        Block());
}

const char* FrameworkCondition::GetName() const
{
    return kFrameworkConditionRows[m_row].name;
}

uint32_t FrameworkCondition::GetSize() const
{
    return kBlockStart + sConditions.blockSize[m_row];
}

int FrameworkCondition::HasParamsToBind() const
{
    return (kFrameworkConditionRows[m_row].flags & kFrameworkClassBindable) ? 1 : 0;
}

// --- tables ----------------------------------------------------------------------------------------

ActionTableRecord* FrameworkActionTable(uint32_t* count)
{
    EnsureActionTables();
    if (count)
        *count = kFrameworkActionCount + 1;
    return sActionRecords;
}

ActionTableRecord* FrameworkConditionTable(uint32_t* count)
{
    EnsureActionTables();
    if (count)
        *count = kFrameworkConditionCount + 1;
    return sConditionRecords;
}

const ReflectedParamTable* FrameworkActionParams()
{
    EnsureActionTables();
    return &sActions.table;
}

const ReflectedParamTable* FrameworkConditionParams()
{
    EnsureActionTables();
    return &sConditions.table;
}

uint32_t FrameworkActionParamOffset(uint32_t i)
{
    EnsureActionTables();
    return i < kFrameworkActionParamCount ? sActions.entries[i].offset : 0;
}

uint32_t FrameworkConditionParamOffset(uint32_t i)
{
    EnsureActionTables();
    return i < kFrameworkConditionParamCount ? sConditions.entries[i].offset : 0;
}

void RegisterFrameworkActionTables()
{
    static ActionTableRecord sNoConditions[1] = {};
    static ActionTableRecord sNoActions[1] = {};
    EnsureActionTables();
    RegisterConditionTable(kFrameworkActionGroup, 1, sNoConditions);
    RegisterActionTable(kFrameworkActionGroup, kFrameworkActionCount + 1, sActionRecords);
    RegisterConditionTable(kFrameworkConditionGroup, kFrameworkConditionCount + 1, sConditionRecords);
    RegisterActionTable(kFrameworkConditionGroup, 1, sNoActions);
}
