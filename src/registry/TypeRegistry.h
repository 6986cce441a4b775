// The type registry: entity-class name hashes to the static type records that describe the classes.
#pragma once

#include <cstdint>

struct AllocDesc;
class CFEntityClass;

// (descriptor, alignment, total size) -> new instance with its identity fields set, or null.
using EntityClassCreateFn = CFEntityClass* (*)(const AllocDesc* desc, uint32_t alignment, uint32_t size);

// One compiled parameter of a type table's parameter array.
struct CompiledParam
{
    uint32_t nameHash;
    uint16_t kind;   // index into the parameter kind table
    uint16_t offset; // within the parameter data
};

struct TypeTableRecord
{
    EntityClassCreateFn create;
    uint32_t dataSizeAlign; // low 16 bits: parameter data size; high 16 bits: its alignment
    const char* name;
    uint32_t params;     // low 16 bits: first compiled parameter; high 16 bits: their count
    uint32_t parentHash; // 0: no parent
    // Run-time words.
    uint32_t refKey;      // key of the class's global reference data, 0 for none
    uint32_t refDataHash; // name hash of the reflection-data resource of that key
    CFEntityClass* shared;
    uint32_t layoutHash = 0; // the parameter layout stored objects of the class carry (0: not known)

    uint32_t DataSize() const { return dataSizeAlign & 0xFFFF; }
    uint32_t Alignment() const { return dataSizeAlign >> 16; }
    uint32_t FirstParam() const { return params & 0xFFFF; }
    uint32_t ParamCount() const { return params >> 16; }
};

constexpr uint32_t kMaxTypeTables = 64;
constexpr uint32_t kMinTypeHashCapacity = 1024;

// Registers a static table (records and their parameter array must outlive the registry). A name
// in an earlier table resolves to this one from now on. A 65th table, or one that cannot get a hash
// table, is refused with a log line. Main thread, start-up.
void RegisterTypeTable(uint32_t count, TypeTableRecord* records, const CompiledParam* params);

// The record of a class-name hash, or null; *params (when given) gets its table's parameter array.
TypeTableRecord* FindTypeRecord(uint32_t classHash, const CompiledParam** params = nullptr);

// Releases the shared instances of the global entity-class registry and the type records, frees
// the hash table and forgets every table.
void ClearTypeRegistry();

// Stands in for class names a registry knows but no table defines: "CFEntityClass", data size 0,
// alignment 4. Its create function comes from the entity-class layer.
TypeTableRecord* GetGenericTypeRecord();
void SetGenericEntityClassCreate(EntityClassCreateFn create);

// Inspection: hash capacity, used slots, registered tables.
uint32_t TypeHashCapacity();
uint32_t TypeHashCount();
uint32_t TypeTableCount();
// Records and parameter array of table i (null past the end).
TypeTableRecord* TypeTableRecords(uint32_t index, uint32_t* count = nullptr);

// Calls fn for each class of the record and its ancestors (the record first), following parent
// hashes through the registry until one is 0 or unknown; at most 64 steps.
template <class F> void ForEachTypeAncestor(TypeTableRecord* record, const CompiledParam* params, F&& fn)
{
    for (int steps = 0; record && steps < 64; ++steps)
    {
        fn(record, params);
        if (!record->parentHash)
            break;
        record = FindTypeRecord(record->parentHash, &params);
    }
}
