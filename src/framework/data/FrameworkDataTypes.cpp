// The framework data types: records and memory layout built from the generated rows, the descriptor
// class of each record, defaults, type tests and registration.
#include "framework/data/FrameworkDataTypes.h"

#include <array>
#include <cstring>
#include <mutex>
#include <utility>

#include "framework/data/FrameworkAssetHolders.h"
#include "framework/data/FrameworkTypeRows.h"
#include "kernel/qkNameHash.h"
#include "registry/ActionRegistry.h"
#include "registry/ParamKinds.h"
#include "registry/ParamValues.h"
#include "registry/TypeRegistry.h"
#include "world/CFEntityClass.h"
#include "world/types/EngineTypes.h"

namespace
{

struct TypeRowLayout
{
    uint16_t dataSize;
    uint16_t alignment;
    uint16_t ownStart;
};

TypeRowLayout sTypeLayout[kFrameworkTypeCount];
uint16_t sTypeParamOffset[kFrameworkParamCount]; // native offset of each parameter
TypeTableRecord sTypeRecords[kFrameworkTypeCount];
CompiledParam sTypeParams[kFrameworkParamCount];
std::once_flag sTypesBuilt;

uint32_t TypeRoundUp(uint32_t v, uint32_t a)
{
    return a > 1 ? (v + a - 1) / a * a : v;
}

// Bytes and alignment of one parameter in memory: asset references and pointers take their native
// size, fixed texts their character count, the rest their stored size.
void TypeParamNativeSize(const FrameworkParamRow& p, uint32_t* size, uint32_t* alignment)
{
    const ReflectedParamKind& k = GetParamKindTable()[p.kind];
    *alignment = k.alignment;
    if (p.kind == PK_STRING)
        *size = p.count;
    else if (p.kind == PK_RESOURCE)
        *size = ParamElementSize(PK_RESOURCE, p.count ? kParamFlagResourceNamed : 0);
    else
        *size = k.size;
}

// Data size of a parent the engine defines (0 when the engine does not know it).
uint32_t ExternalParentDataSize(uint32_t parentHash)
{
    const int row = FindEngineTypeRow(parentHash);
    return row >= 0 ? EngineTypeDataSize(uint32_t(row)) : 0;
}

void LayOutType(uint32_t row, bool* done)
{
    if (done[row])
        return;
    const FrameworkTypeRow& r = kFrameworkTypeRows[row];
    uint32_t end = 0, alignment = 4;
    if (r.parentRow >= 0)
    {
        LayOutType(uint32_t(r.parentRow), done);
        end = sTypeLayout[r.parentRow].dataSize;
        alignment = sTypeLayout[r.parentRow].alignment;
    }
    else if (r.parentHash)
        end = ExternalParentDataSize(r.parentHash);
    sTypeLayout[row].ownStart = uint16_t(end);
    for (uint32_t i = r.firstParam; i < uint32_t(r.firstParam) + r.paramCount; ++i)
    {
        uint32_t size = 0, align = 1;
        TypeParamNativeSize(kFrameworkParamRows[i], &size, &align);
        const uint32_t offset = TypeRoundUp(end, align);
        sTypeParamOffset[i] = uint16_t(offset);
        end = offset + size;
        if (align > alignment)
            alignment = align;
        sTypeParams[i] =
            CompiledParam{kFrameworkParamRows[i].hash, kFrameworkParamRows[i].kind, uint16_t(offset)};
    }
    sTypeLayout[row].dataSize = uint16_t(TypeRoundUp(end, alignment));
    sTypeLayout[row].alignment = uint16_t(alignment);
    done[row] = true;
}

void WriteTypeDefault(const FrameworkParamRow& p, uint8_t* at)
{
    switch (p.kind)
    {
    case PK_FLOAT:
        std::memcpy(at, &p.f, 4);
        break;
    case PK_BYTE:
    case PK_UINT8:
        *at = uint8_t(p.a);
        break;
    case PK_UINT16:
    {
        const uint16_t v = uint16_t(p.a);
        std::memcpy(at, &v, 2);
        break;
    }
    case PK_INT32:
    case PK_UINT32:
    case PK_NAME_HASH:
    case PK_ENUM:
    case PK_COLOUR:
        std::memcpy(at, &p.a, 4);
        break;
    case PK_STRING:
        if (p.count)
            at[0] = 0; // an empty text
        break;
    case PK_NODE:
    {
        NodeReference node{};
        node.nameHash = p.a;
        node.searchMode = int32_t(p.b);
        std::memcpy(at, &node, sizeof node);
        break;
    }
    case PK_RESOURCE:
    {
        ResourceRef ref{};
        ref.nameHash = p.a;
        ref.packageWord = 4; // none
        std::memcpy(at, &ref, sizeof ref);
        if (char* name = ResourceRefName(at, p.count ? kParamFlagResourceNamed : 0))
        {
            std::memset(name, 0, kResourceRefNameSize);
            if (p.inlineName)
                std::strncpy(name, p.inlineName, kResourceRefNameSize - 1);
        }
        break;
    }
    case PK_HASH_PAIR:
        std::memcpy(at, &p.a, 4);
        std::memcpy(at + 4, &p.b, 4);
        break;
    default: // action lists, runtime pointers and condition expressions start empty
    {
        uint32_t size = 0, align = 1;
        TypeParamNativeSize(p, &size, &align);
        std::memset(at, 0, size);
        break;
    }
    }
}

template <uint32_t Row> class FrameworkDataType final : public CFEntityClass
{
  public:
    int IsA(uint32_t hash) override { return FrameworkTypeIsDerivedFrom(Row, hash); }
    void SetDefaults(void*) override { FrameworkTypeSetDefaults(Row, ParamData()); }
    uint32_t GetSize() override { return uint32_t(sizeof(CFEntityClass)) + sTypeLayout[Row].dataSize; }
};

template <uint32_t Row> CFEntityClass* CreateTypeRow(const AllocDesc* desc, uint32_t alignment, uint32_t size)
{
    void* memory = AllocateEntityClass(desc, alignment, size);
    if (!memory)
        return nullptr;
    CFEntityClass* e = new (memory) FrameworkDataType<Row>();
    const FrameworkTypeRow& r = kFrameworkTypeRows[Row];
    e->className = r.name;
    e->classHash = r.nameHash;
    e->flags = 0;
    e->layoutHash = r.layoutHash;
    e->runtimeClassHash = r.runtimeClassHash;
    e->dataSize = size > sizeof(CFEntityClass) ? size - uint32_t(sizeof(CFEntityClass)) : 0;
    e->create = CreateTypeRow<Row>;
    return e;
}

template <size_t... Rows> constexpr auto MakeTypeCreates(std::index_sequence<Rows...>)
{
    return std::array<EntityClassCreateFn, sizeof...(Rows)>{&CreateTypeRow<uint32_t(Rows)>...};
}

void BuildTypeTable()
{
    bool done[kFrameworkTypeCount] = {};
    for (uint32_t row = 0; row < kFrameworkTypeCount; ++row)
        LayOutType(row, done);
    static constexpr auto kCreates = MakeTypeCreates(std::make_index_sequence<kFrameworkTypeCount>());
    for (uint32_t row = 0; row < kFrameworkTypeCount; ++row)
    {
        const FrameworkTypeRow& r = kFrameworkTypeRows[row];
        sTypeRecords[row] =
            TypeTableRecord{kCreates[row],
                            uint32_t(sTypeLayout[row].dataSize) | uint32_t(sTypeLayout[row].alignment) << 16,
                            r.name,
                            uint32_t(r.firstParam) | uint32_t(r.paramCount) << 16,
                            r.parentHash,
                            0,
                            0,
                            nullptr};
    }
}

void EnsureTypeTable()
{
    std::call_once(sTypesBuilt, BuildTypeTable);
}

} // namespace

TypeTableRecord* FrameworkTypeTable(uint32_t* count)
{
    EnsureTypeTable();
    if (count)
        *count = kFrameworkTypeCount;
    return sTypeRecords;
}

const CompiledParam* FrameworkTypeParams(uint32_t* count)
{
    EnsureTypeTable();
    if (count)
        *count = kFrameworkParamCount;
    return sTypeParams;
}

int FindFrameworkTypeRow(uint32_t typeHash)
{
    // The rows are sorted by name, not hash: a plain scan of 129.
    for (uint32_t row = 0; row < kFrameworkTypeCount; ++row)
        if (kFrameworkTypeRows[row].nameHash == typeHash)
            return int(row);
    return -1;
}

uint32_t FrameworkTypeDataSize(uint32_t row)
{
    EnsureTypeTable();
    return row < kFrameworkTypeCount ? sTypeLayout[row].dataSize : 0;
}

uint32_t FrameworkTypeOwnStart(uint32_t row)
{
    EnsureTypeTable();
    return row < kFrameworkTypeCount ? sTypeLayout[row].ownStart : 0;
}

int FrameworkTypeIsDerivedFrom(uint32_t row, uint32_t hash)
{
    if (row >= kFrameworkTypeCount || !hash)
        return 0;
    int r = kFrameworkTypeRows[row].parentRow;
    uint32_t parent = kFrameworkTypeRows[row].parentHash;
    for (int steps = 0; parent && steps < 64; ++steps)
    {
        if (parent == hash)
            return 1;
        if (r >= 0)
        {
            parent = kFrameworkTypeRows[r].parentHash;
            r = kFrameworkTypeRows[r].parentRow;
            continue;
        }
        // A parent the engine defines: its own ancestors decide.
        const int engineRow = FindEngineTypeRow(parent);
        return engineRow >= 0 ? EngineTypeIsA(uint32_t(engineRow), hash) : 0;
    }
    return 0;
}

void FrameworkTypeSetDefaults(uint32_t row, uint8_t* data)
{
    if (row >= kFrameworkTypeCount || !data)
        return;
    EnsureTypeTable();
    const FrameworkTypeRow& r = kFrameworkTypeRows[row];
    if (r.parentRow >= 0)
        FrameworkTypeSetDefaults(uint32_t(r.parentRow), data);
    else if (r.parentHash)
    {
        const int engineRow = FindEngineTypeRow(r.parentHash);
        if (engineRow >= 0)
            EngineTypeSetDefaults(uint32_t(engineRow), data);
    }
    for (uint32_t i = r.firstParam; i < uint32_t(r.firstParam) + r.paramCount; ++i)
        WriteTypeDefault(kFrameworkParamRows[i], data + sTypeParamOffset[i]);
}

bool IsOfDataType(CFEntityClass* data, uint32_t typeHash)
{
    return data && typeHash && (data->classHash == typeHash || data->IsA(typeHash));
}

bool IsOfDataType(CFEntityClass* data, const char* typeName)
{
    return typeName && IsOfDataType(data, qkNameHash(typeName));
}

void* FrameworkDataParam(CFEntityClass* data, uint32_t paramHash)
{
    if (!data)
        return nullptr;
    EnsureTypeTable();
    int row = FindFrameworkTypeRow(data->classHash);
    for (int steps = 0; row >= 0 && steps < 64; ++steps)
    {
        const FrameworkTypeRow& r = kFrameworkTypeRows[row];
        for (uint32_t i = r.firstParam; i < uint32_t(r.firstParam) + r.paramCount; ++i)
            if (kFrameworkParamRows[i].hash == paramHash)
                return sTypeParamOffset[i] < data->dataSize ? data->ParamData() + sTypeParamOffset[i]
                                                            : nullptr;
        row = r.parentRow;
    }
    return nullptr;
}

void RegisterFrameworkDataTypes()
{
    static ActionTableRecord sNoConditions[1] = {};
    static ActionTableRecord sNoActions[1] = {};
    RegisterConditionTable(kFrameworkTypesGroup, 1, sNoConditions);
    RegisterActionTable(kFrameworkTypesGroup, 1, sNoActions);
    uint32_t count = 0;
    TypeTableRecord* records = FrameworkTypeTable(&count);
    for (uint32_t i = 0; i < count; ++i)
        records[i].refKey = records[i].refDataHash = 0;
    RegisterTypeTable(count, records, FrameworkTypeParams());
    RegisterFrameworkAssetHolders();
}
