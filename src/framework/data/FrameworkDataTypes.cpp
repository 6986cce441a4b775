// The framework data types: the framework's type set (its parents outside it are the engine's), the
// type tests and registration.
#include "framework/data/FrameworkDataTypes.h"

#include "framework/data/DataTypeSet.h"
#include "framework/data/FrameworkAssetHolders.h"
#include "framework/data/FrameworkTypeRows.h"
#include "kernel/qkNameHash.h"
#include "registry/ActionRegistry.h"
#include "registry/TypeRegistry.h"
#include "world/CFEntityClass.h"
#include "world/types/EngineTypes.h"

namespace
{

// The engine's types, which framework types may derive from.
constexpr OuterDataTypes kEngineTypes = {FindEngineTypeRow, EngineTypeDataSize, EngineTypeIsA,
                                         EngineTypeSetDefaults};

// Declared ahead so the create functions below can name the set as a template argument before it
// is defined.
extern DataTypeSet sFrameworkTypeSet;

// One create function per row, the index in the sequence being the row each one builds.
constexpr auto kFrameworkTypeCreates =
    DataTypeCreates<sFrameworkTypeSet>(std::make_index_sequence<kFrameworkTypeCount>());

constexpr DataTypeSetRows kFrameworkTypeSetRows = {kFrameworkTypeRows,           kFrameworkTypeCount,
                                                   kFrameworkParamRows,          kFrameworkParamCount,
                                                   kFrameworkTypeCreates.data(), kEngineTypes};

// Static storage, so the layouts, records and offsets stay in place for as long as instances and
// the registry point into them.
DataTypeStorage<kFrameworkTypeCount, kFrameworkParamCount> sFrameworkTypeStorage;
DataTypeSet sFrameworkTypeSet(kFrameworkTypeSetRows, sFrameworkTypeStorage.Space());

} // namespace

TypeTableRecord* FrameworkTypeTable(uint32_t* count)
{
    return sFrameworkTypeSet.Table(count);
}

const CompiledParam* FrameworkTypeParams(uint32_t* count)
{
    return sFrameworkTypeSet.Params(count);
}

int FindFrameworkTypeRow(uint32_t typeHash)
{
    return sFrameworkTypeSet.FindRow(typeHash);
}

uint32_t FrameworkTypeDataSize(uint32_t row)
{
    return sFrameworkTypeSet.DataSize(row);
}

uint32_t FrameworkTypeOwnStart(uint32_t row)
{
    return sFrameworkTypeSet.OwnStart(row);
}

int FrameworkTypeIsDerivedFrom(uint32_t row, uint32_t hash)
{
    return sFrameworkTypeSet.IsDerivedFrom(row, hash);
}

void FrameworkTypeSetDefaults(uint32_t row, uint8_t* data)
{
    sFrameworkTypeSet.SetDefaults(row, data);
}

bool IsOfDataType(CFEntityClass* data, uint32_t typeHash)
{
    // The exact class hash is tested first because IsA on a row type checks only its ancestors; a
    // null instance or a zero hash is false.
    return data && typeHash && (data->classHash == typeHash || data->IsA(typeHash));
}

bool IsOfDataType(CFEntityClass* data, const char* typeName)
{
    // A null name is false; otherwise the name is hashed with qkNameHash and tested as above.
    return typeName && IsOfDataType(data, qkNameHash(typeName));
}

void* FrameworkDataParam(CFEntityClass* data, uint32_t paramHash)
{
    return sFrameworkTypeSet.Param(data, paramHash);
}

void RegisterFrameworkDataTypes()
{
    // Both the condition table and the action table for the group hold a single empty record.
    static ActionTableRecord sNoConditions[1] = {};
    static ActionTableRecord sNoActions[1] = {};
    RegisterConditionTable(kFrameworkTypesGroup, 1, sNoConditions);
    RegisterActionTable(kFrameworkTypesGroup, 1, sNoActions);
    uint32_t count = 0;
    // This call builds the set if it has not been built yet, and both reference fields of every
    // record are cleared before the whole table is registered in one call.
    TypeTableRecord* records = FrameworkTypeTable(&count);
    for (uint32_t i = 0; i < count; ++i)
        records[i].refKey = records[i].refDataHash = 0;
    RegisterTypeTable(count, records, FrameworkTypeParams());
    RegisterFrameworkAssetHolders();
}
