// The game's data types: the game's type set, whose parents outside it are the framework's types, and
// its registration.
#include "game/script/tables/GameDataTypes.h"

#include "framework/data/DataTypeSet.h"
#include "framework/data/FrameworkDataTypes.h"
#include "game/script/tables/GameScriptRows.h"
#include "registry/TypeRegistry.h"

namespace
{

// The framework's types, which game types may derive from (the populator is a populator node).
constexpr OuterDataTypes kFrameworkTypes = {FindFrameworkTypeRow, FrameworkTypeDataSize,
                                            FrameworkTypeIsDerivedFrom, FrameworkTypeSetDefaults};

extern DataTypeSet sGameTypeSet;

constexpr auto kGameTypeCreates = DataTypeCreates<sGameTypeSet>(std::make_index_sequence<kGameTypeCount>());

constexpr DataTypeSetRows kGameTypeSetRows = {kGameTypeRows,           kGameTypeCount,
                                              kGameTypeParamRows,      kGameTypeParamCount,
                                              kGameTypeCreates.data(), kFrameworkTypes};

DataTypeStorage<kGameTypeCount, kGameTypeParamCount> sGameTypeStorage;
DataTypeSet sGameTypeSet(kGameTypeSetRows, sGameTypeStorage.Space());

} // namespace

TypeTableRecord* GameDataTypeTable(uint32_t* count)
{
    return sGameTypeSet.Table(count);
}

const CompiledParam* GameDataTypeParams(uint32_t* count)
{
    return sGameTypeSet.Params(count);
}

void* GameDataParam(CFEntityClass* data, uint32_t paramHash)
{
    return sGameTypeSet.Param(data, paramHash);
}

void RegisterGameDataTypes()
{
    uint32_t count = 0;
    TypeTableRecord* records = GameDataTypeTable(&count);
    RegisterTypeTable(count, records, GameDataTypeParams());
}
