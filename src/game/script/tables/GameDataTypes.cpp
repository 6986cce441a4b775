// The game's data types: records and memory layout built from the generated rows, the descriptor class,
// defaults, the populator's type test and registration.
#include "game/script/tables/GameDataTypes.h"

#include <array>
#include <cstring>
#include <mutex>
#include <utility>

#include "framework/data/FrameworkDataTypes.h"
#include "game/script/tables/GameScriptRows.h"
#include "registry/ParamKinds.h"
#include "registry/TypeRegistry.h"
#include "world/CFEntityClass.h"

namespace
{

TypeTableRecord sGameTypeRecords[kGameTypeCount];
CompiledParam sGameTypeParams[kGameTypeParamCount];
uint16_t sGameTypeDataSize[kGameTypeCount];
std::once_flag sGameTypesBuilt;

// Row of the framework type a game type derives from, or -1 for a root type.
int GameTypeParentRow(uint32_t row)
{
    return kGameTypeRows[row].parentHash ? FindFrameworkTypeRow(kGameTypeRows[row].parentHash) : -1;
}


template <uint32_t Row> class GameDataType final : public CFEntityClass
{
  public:
    // Only a type with a parent answers for an ancestor: the populator is a populator node.
    int IsA(uint32_t hash) override
    {
        const int parent = GameTypeParentRow(Row);
        if (parent < 0 || !hash)
            return 0;
        return hash == kGameTypeRows[Row].parentHash || FrameworkTypeIsDerivedFrom(uint32_t(parent), hash);
    }
    void SetDefaults(void*) override
    {
        const int parent = GameTypeParentRow(Row);
        if (parent >= 0)
            FrameworkTypeSetDefaults(uint32_t(parent), ParamData());
        const FrameworkTypeRow& r = kGameTypeRows[Row];
        for (uint32_t i = r.firstParam; i < uint32_t(r.firstParam) + r.paramCount; ++i)
        {
            const FrameworkParamRow& p = kGameTypeParamRows[i];
            uint8_t* at = ParamData() + sGameTypeParams[i].offset;
            if (p.kind == PK_FLOAT)
                std::memcpy(at, &p.f, 4);
            else
                std::memcpy(at, &p.a, 4);
        }
    }
    uint32_t GetSize() override { return uint32_t(sizeof(CFEntityClass)) + sGameTypeDataSize[Row]; }
};

template <uint32_t Row> CFEntityClass* CreateGameType(const AllocDesc* desc, uint32_t alignment, uint32_t size)
{
    void* memory = AllocateEntityClass(desc, alignment, size);
    if (!memory)
        return nullptr;
    CFEntityClass* e = new (memory) GameDataType<Row>();
    const FrameworkTypeRow& r = kGameTypeRows[Row];
    e->className = r.name;
    e->classHash = r.nameHash;
    e->flags = 0;
    e->layoutHash = r.layoutHash;
    e->runtimeClassHash = r.runtimeClassHash;
    e->dataSize = size > sizeof(CFEntityClass) ? size - uint32_t(sizeof(CFEntityClass)) : 0;
    e->create = CreateGameType<Row>;
    return e;
}

template <size_t... Rows> constexpr auto MakeGameTypeCreates(std::index_sequence<Rows...>)
{
    return std::array<EntityClassCreateFn, sizeof...(Rows)>{&CreateGameType<uint32_t(Rows)>...};
}

// Every game type's own parameters are 4-byte numbers, laid out one after another.
void BuildGameTypes()
{
    static constexpr auto kCreates = MakeGameTypeCreates(std::make_index_sequence<kGameTypeCount>());
    for (uint32_t row = 0; row < kGameTypeCount; ++row)
    {
        const FrameworkTypeRow& r = kGameTypeRows[row];
        const int parent = GameTypeParentRow(row);
        uint32_t end = parent >= 0 ? FrameworkTypeDataSize(uint32_t(parent)) : 0;
        for (uint32_t i = r.firstParam; i < uint32_t(r.firstParam) + r.paramCount; ++i)
        {
            sGameTypeParams[i] = CompiledParam{kGameTypeParamRows[i].hash, kGameTypeParamRows[i].kind, uint16_t(end)};
            end += 4;
        }
        sGameTypeDataSize[row] = uint16_t((end + 3) / 4 * 4);
        sGameTypeRecords[row] = TypeTableRecord{kCreates[row],
                                                uint32_t(sGameTypeDataSize[row]) | 4u << 16,
                                                r.name,
                                                uint32_t(r.firstParam) | uint32_t(r.paramCount) << 16,
                                                r.parentHash,
                                                0,
                                                0,
                                                nullptr};
    }
}

} // namespace

TypeTableRecord* GameDataTypeTable(uint32_t* count)
{
    std::call_once(sGameTypesBuilt, BuildGameTypes);
    if (count)
        *count = kGameTypeCount;
    return sGameTypeRecords;
}

const CompiledParam* GameDataTypeParams(uint32_t* count)
{
    std::call_once(sGameTypesBuilt, BuildGameTypes);
    if (count)
        *count = kGameTypeParamCount;
    return sGameTypeParams;
}

void RegisterGameDataTypes()
{
    uint32_t count = 0;
    TypeTableRecord* records = GameDataTypeTable(&count);
    RegisterTypeTable(count, records, GameDataTypeParams());
}
