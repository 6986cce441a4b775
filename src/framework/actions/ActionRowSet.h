// Action and condition classes made from generated rows. A row set names its rows, the parameter
// store their blocks are laid out in and what differs between the sets' owners; every class of every
// set is a RowAction or RowCondition pointing at its class as built. The framework has one set of its
// own; a game passes its rows as another.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>

#include "framework/actions/FrameworkActionRows.h"
#include "registry/ActionTableRecord.h"
#include "registry/CFActionListEntry.h"
#include "registry/ReflectedParam.h"

class ActionRowSet;

// The menu actions' special node reference: search mode 6, meaning the menu node running the list.
constexpr uint32_t kMenuNodeReference = 0x8C17DB9Du;
// "$self": the node the list runs for.
constexpr uint32_t kSelfNodeReference = 0xDC26D74Au;
// The search mode a default node reference carries: none (0); the menu node and "$self" are the running
// node itself (6); any other name is looked up by name (1).
constexpr uint32_t DefaultNodeSearchMode(uint32_t nameHash)
{
    return nameHash == 0 ? 0 : (nameHash == kMenuNodeReference || nameHash == kSelfNodeReference) ? 6 : 1;
}

enum class RowKind : uint8_t
{
    Action,
    Condition,
};

// The rows of one kind of a set.
struct ActionRowKind
{
    const FrameworkClassRow* rows;
    uint32_t count;
    const FrameworkClassParamRow* params;
    uint32_t paramCount;
    const ActionCreateFn* creates; // one per row (RowSetCreates)
    const char* tableName;         // the registry's log lines
};

// Editing ranges a set adds to the common ones.
constexpr uint32_t kRowRangesUint32 = 0x1;     // unsigned 32-bit numbers (0..max without limits)
constexpr uint32_t kRowRangesUnitTenths = 0x2; // floats ranging over exactly 1 step in tenths

struct ActionRowSetRows
{
    ActionRowKind actions;
    ActionRowKind conditions;
    uint32_t actionIndexSize;    // hash-index slots of the actions' parameter store
    uint32_t conditionIndexSize; // of the conditions' own store; 0: they share the actions' store
    uint32_t rangeRules;
    // The handler a record starts with.
    ActionHandlerFn (*handler)(const FrameworkClassRow& row, RowKind kind);
    // Run when an action of the set binds; null: nothing.
    void (*onBind)(CFActionListEntry* action);
};

// One class of a set, as built.
struct RowClass
{
    const ActionRowSet* set;
    const FrameworkClassRow* row;
    const FrameworkClassParamRow* params; // the kind's parameter rows
    const ReflectedParamEntry* entries;   // the store's entries, indexed as params
    ReflectedParamView view;
    uint32_t blockSize;
    uint32_t index; // row in its kind
};

// An action of a set: the action base, then the parameter block of its class.
class RowAction final : public CFAction
{
  public:
    explicit RowAction(const RowClass& rowClass);
    int FindParam(uint32_t key, ReflectedParam* out) override;
    int GetParamByIndexRef(uint32_t& index, ReflectedParam* out) override;
    void InitParams() override;
    void OnBind(CFMode_World* world, CFWorldNode* node) override;
    const char* GetName() const override;
    uint32_t GetSize() const override;
    int HasParamsToUpdate() const override;
    int HasParamsToDetach() const override;
    int HasParamsToBind() const override;

    uint8_t* Block() { return reinterpret_cast<uint8_t*>(this) + kBlockStart; }
    uint32_t Row() const { return m_class->index; }
    const ActionRowSet* Set() const { return m_class->set; }
    static constexpr uint32_t kBlockStart = (sizeof(CFAction) + sizeof(void*) + 7) / 8 * 8;

  private:
    const RowClass* m_class;
};

// A condition of a set: the condition base, then the parameter block of its class.
class RowCondition final : public CFActionListEntry
{
  public:
    explicit RowCondition(const RowClass& rowClass);
    int FindParam(uint32_t key, ReflectedParam* out) override;
    int GetParamByIndexRef(uint32_t& index, ReflectedParam* out) override;
    void InitParams() override;
    const char* GetName() const override;
    uint32_t GetSize() const override;
    int HasParamsToBind() const override;

    uint8_t* Block() { return reinterpret_cast<uint8_t*>(this) + kBlockStart; }
    uint32_t Row() const { return m_class->index; }
    const ActionRowSet* Set() const { return m_class->set; }
    static constexpr uint32_t kBlockStart = (sizeof(CFActionListEntry) + sizeof(void*) + 7) / 8 * 8;

  private:
    const RowClass* m_class;
};

// The editing range of a parameter: {minimum, maximum, default, steps} in the parameter's type; the
// default colour for colours.
struct RowParamLimits
{
    alignas(4) uint8_t bytes[16];
};

// Where a set is built: static storage the owner gives (ActionRowStorage), so that nothing of it is
// ever freed while instances and the registry point into it.
struct ActionRowSpace
{
    RowClass* classes;                     // every action's, then every condition's
    ActionTableRecord* records;            // each kind's null record and records
    ReflectedParamEntry* entries;          // each store's entries
    ReflectedParamDescriptor* descriptors; // each store's descriptors, 0 first
    RowParamLimits* limits;                // as entries
    int16_t* index;                        // each store's hash index
    uint32_t classCount;
    uint32_t paramCount;
    uint32_t indexSlots;
};

template <uint32_t Classes, uint32_t Params, uint32_t IndexSlots> struct ActionRowStorage
{
    RowClass classes[Classes];
    ActionTableRecord records[Classes + 2];
    ReflectedParamEntry entries[Params];
    ReflectedParamDescriptor descriptors[Params + 2];
    RowParamLimits limits[Params];
    int16_t index[IndexSlots];

    constexpr ActionRowSpace Space()
    {
        return {classes, records, entries, descriptors, limits, index, Classes, Params, IndexSlots};
    }
};

// The classes, parameter stores and table records of one row set, built on first use and kept.
class ActionRowSet
{
  public:
    constexpr ActionRowSet(const ActionRowSetRows& rows, ActionRowSpace space) : m_rows(rows), m_space(space)
    {
    }

    // The null record, then the records sorted by name hash.
    ActionTableRecord* Table(RowKind kind, uint32_t* count);
    // The store a kind's parameters are in, and the in-memory offset of its parameter i.
    const ReflectedParamTable* Params(RowKind kind);
    uint32_t ParamOffset(RowKind kind, uint32_t i);
    // Puts a handler on the record of that name (action or condition) and returns the one it had; null
    // and nothing changed for an unknown name.
    ActionHandlerFn SetHandler(const char* name, ActionHandlerFn handler);
    // A fresh instance of a row with its defaults, or null when memory runs out.
    CFActionListEntry* Create(RowKind kind, uint32_t row, const AllocDesc* desc);
    const ActionRowSetRows& Rows() const { return m_rows; }

  private:
    // One parameter store: the entries of the kinds laid out in it, their descriptors (0: one element,
    // no range) and ranges, and the hash index.
    struct Store
    {
        ReflectedParamEntry* entries = nullptr;
        ReflectedParamDescriptor* descriptors = nullptr;
        RowParamLimits* limits = nullptr;
        int16_t* index = nullptr;
        uint32_t entryCount = 0;
        uint32_t indexSize = 0;
        ReflectedParamTable table{};
    };
    void Build();
    void Ensure();
    const ActionRowKind& Kind(uint32_t k) const { return k == 0 ? m_rows.actions : m_rows.conditions; }

    const ActionRowSetRows& m_rows;
    ActionRowSpace m_space;
    std::once_flag m_once;
    Store m_stores[2];
    Store* m_store[2] = {};  // of each kind
    uint32_t m_base[2] = {}; // where each kind's entries begin in its store
    RowClass* m_classes[2] = {};
    ActionTableRecord* m_records[2] = {};
};

template <ActionRowSet& Set, RowKind Kind, uint32_t Row>
CFActionListEntry* CreateRowEntry(const AllocDesc* desc)
{
    return Set.Create(Kind, Row, desc);
}

// The create functions of one kind of a set, one per row:
// RowSetCreates<set, RowKind::Action>(std::make_index_sequence<count>()).
template <ActionRowSet& Set, RowKind Kind, size_t... Rows>
constexpr auto RowSetCreates(std::index_sequence<Rows...>)
{
    return std::array<ActionCreateFn, sizeof...(Rows)>{&CreateRowEntry<Set, Kind, uint32_t(Rows)>...};
}
