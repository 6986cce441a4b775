// Data types made from generated rows. A type set names its rows and the types outside it that its
// rows may derive from; every type of every set is a RowDataType of its set and row. The framework's
// types are one set, with the engine's outside them; a game passes its rows as another, with the
// framework's outside them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <utility>

#include "framework/data/FrameworkTypeRows.h"
#include "registry/TypeRegistry.h"
#include "world/CFEntityClass.h"

// The types a set's rows may derive from by the parent's hash alone.
struct OuterDataTypes
{
    int (*find)(uint32_t typeHash); // row, or -1
    uint32_t (*dataSize)(uint32_t row);
    // 1 when hash names the row's type or one of its ancestors (the type itself is compared first).
    int (*isA)(uint32_t row, uint32_t hash);
    void (*setDefaults)(uint32_t row, uint8_t* data);
};

struct DataTypeSetRows
{
    const FrameworkTypeRow* rows;
    uint32_t count;
    const FrameworkParamRow* params;
    uint32_t paramCount;
    const EntityClassCreateFn* creates; // one per row (DataTypeCreates)
    OuterDataTypes outer;
};

// The memory layout of one type.
struct TypeRowLayout
{
    uint16_t dataSize;
    uint16_t alignment;
    uint16_t ownStart;
    bool done;
};

// Where a set is built: static storage the owner gives (DataTypeStorage), so that nothing of it is
// ever freed while instances and the registry point into it.
struct DataTypeSpace
{
    TypeRowLayout* layout;
    TypeTableRecord* records;
    uint16_t* paramOffset; // native offset of each parameter
    CompiledParam* params;
    uint32_t typeCount;
    uint32_t paramCount;
};

template <uint32_t Types, uint32_t Params> struct DataTypeStorage
{
    TypeRowLayout layout[Types];
    TypeTableRecord records[Types];
    uint16_t paramOffset[Params];
    CompiledParam params[Params];

    constexpr DataTypeSpace Space() { return {layout, records, paramOffset, params, Types, Params}; }
};

// The records and memory layout of one type set, built on first use and kept.
class DataTypeSet
{
  public:
    constexpr DataTypeSet(const DataTypeSetRows& rows, DataTypeSpace space) : m_rows(rows), m_space(space) {}

    // The type records in row order and the parameter records they index (offsets in this build's
    // memory layout).
    TypeTableRecord* Table(uint32_t* count);
    const CompiledParam* Params(uint32_t* count);
    // Row of a type-name hash, or -1.
    int FindRow(uint32_t typeHash) const;
    // Parameter data size of a row in memory (the parent's block included), and where its own data begins.
    uint32_t DataSize(uint32_t row);
    uint32_t OwnStart(uint32_t row);
    // 1 when hash names an ancestor of the row's type (not the type itself).
    int IsDerivedFrom(uint32_t row, uint32_t hash) const;
    // Writes the defaults of the row's data block, the ancestors' first.
    void SetDefaults(uint32_t row, uint8_t* data);
    // The value of a parameter the instance's type (of this set) or one of its ancestors in the set
    // declares, or null.
    void* Param(CFEntityClass* data, uint32_t paramHash);
    // Names a fresh instance of the row.
    void Describe(uint32_t row, CFEntityClass* e, uint32_t size) const;

  private:
    void Build();
    void Ensure();
    void LayOut(uint32_t row);

    const DataTypeSetRows& m_rows;
    DataTypeSpace m_space;
    std::once_flag m_once;
};

// The descriptor class of a row: its type tests, defaults and size come from its set.
template <DataTypeSet& Set, uint32_t Row> class RowDataType final : public CFEntityClass
{
  public:
    int IsA(uint32_t hash) override { return Set.IsDerivedFrom(Row, hash); }
    void SetDefaults(void*) override { Set.SetDefaults(Row, ParamData()); }
    uint32_t GetSize() override { return uint32_t(sizeof(CFEntityClass)) + Set.DataSize(Row); }
};

template <DataTypeSet& Set, uint32_t Row>
CFEntityClass* CreateRowDataType(const AllocDesc* desc, uint32_t alignment, uint32_t size)
{
    void* memory = AllocateEntityClass(desc, alignment, size);
    if (!memory)
        return nullptr;
    CFEntityClass* e = new (memory) RowDataType<Set, Row>();
    Set.Describe(Row, e, size);
    e->create = CreateRowDataType<Set, Row>;
    return e;
}

// The create functions of a set, one per row: DataTypeCreates<set>(std::make_index_sequence<count>()).
template <DataTypeSet& Set, size_t... Rows> constexpr auto DataTypeCreates(std::index_sequence<Rows...>)
{
    return std::array<EntityClassCreateFn, sizeof...(Rows)>{&CreateRowDataType<Set, uint32_t(Rows)>...};
}
