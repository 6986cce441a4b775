// The engine's type table, built from its rows, and the descriptor classes of its records.
#include "world/types/EngineTypes.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <utility>
#include <cstdlib>
#include <memory>
#include <vector>

#include "kernel/qkNameHash.h"
#include "registry/ActionRegistry.h"
#include "registry/ParamKinds.h"
#include "registry/ParamValues.h"
#include "registry/TypeRegistry.h"
#include "world/types/EngineTypeRows.h"
#include "world/types/MassiveAdvert.h"
#include "world/CFEntityClass.h"

namespace
{

// Bytes of one element of each kind in the stored layout.
constexpr uint8_t kStoredKindSize[PK_COUNT] = {4, 1,  1, 1, 2,  2,  4,  4,  4,  4,  1,  4, 4,
                                               4, 16, 4, 4, 4,  12, 4,  16, 40, 8,  12, 8, 64,
                                               4, 4,  4, 4, 16, 4,  16, 24, 20, 24, 4,  8};

struct RowInfo
{
    uint32_t classHash;
    uint32_t runtimeHash;
    uint16_t dataSize;
    uint16_t alignment;
    uint16_t ownStart; // where the class's own data begins (its parent's size)
};

// Filled by Build and read without EnsureBuilt by EngineTypeDataSize and EngineTypeIsA; until a
// build has run its static storage holds zeros, so those answer 0.
RowInfo sInfo[kEngineTypeCount];
TypeTableRecord sRecords[kEngineTypeCount];
// One CompiledParam for each entry of kEngineTypeFields, at the same index. It is null until Build
// runs, and stays null if the calloc in Build fails.
CompiledParam* sParams = nullptr;
// Makes Build run only once, even when several threads call a public function for the first time
// together.
std::once_flag sBuilt;

// Rounds v up to a multiple of a, for example RoundUp(13, 8) = 16. An a of 0 or 1 leaves v
// unchanged.
uint32_t RoundUp(uint32_t v, uint32_t a)
{
    return a > 1 ? (v + a - 1) / a * a : v;
}

// A count of 0 is treated as one element, so scalar fields and one-element arrays measure the
// same.
uint32_t ElementCount(const EngineTypeField& f)
{
    return f.count ? f.count : 1;
}

// Lays a row out after its parent: gaps of the stored layout are kept, fields that hold addresses
// take their native size and alignment, and a field sharing its predecessor's offset (a one-bit
// parameter over its word) shares its place.
void LayOut(uint32_t row, bool* done)
{
    // Memoised: a row reached first as another row's parent is laid out then, and the outer loop
    // in Build skips it later.
    if (done[row])
        return;
    const EngineTypeRow& r = kEngineTypeRows[row];
    const ReflectedParamKind* kinds = GetParamKindTable();
    uint32_t storedEnd = 0, nativeEnd = 0, alignment = 4;
    if (r.parent >= 0)
    {
        // The parent must be finished first, because this row's own data begins at the parent's
        // native size and inherits its alignment.
        LayOut(uint32_t(r.parent), done);
        storedEnd = kEngineTypeRows[r.parent].storedSize;
        nativeEnd = sInfo[r.parent].dataSize;
        alignment = sInfo[r.parent].alignment;
    }
    RowInfo& info = sInfo[row];
    info.ownStart = uint16_t(nativeEnd);
    // Starts at -1 so that the first field can never be taken as sharing its predecessor's offset.
    int32_t lastStored = -1;
    uint32_t lastNative = 0;
    for (uint32_t i = r.firstField; i < uint32_t(r.firstField) + r.fieldCount; ++i)
    {
        const EngineTypeField& f = kEngineTypeFields[i];
        const ReflectedParamKind& k = kinds[f.kind];
        uint32_t native = lastNative;
        if (int32_t(f.storedOffset) != lastStored)
            native = RoundUp(nativeEnd + (f.storedOffset - storedEnd), k.alignment);
        lastStored = f.storedOffset;
        lastNative = native;
        // The stored end uses stored element sizes and the native end uses the kind table's sizes.
        // The difference between the two is what widens fields that hold addresses.
        const uint32_t stored = f.storedOffset + kStoredKindSize[f.kind] * ElementCount(f);
        storedEnd = stored > storedEnd ? stored : storedEnd;
        const uint32_t nativeStop = native + k.size * ElementCount(f);
        nativeEnd = nativeStop > nativeEnd ? nativeStop : nativeEnd;
        if (k.alignment > alignment)
            alignment = k.alignment;
        // i is the global field index, so sParams lines up with kEngineTypeFields rather than with
        // the row.
        sParams[i] = CompiledParam{EngineTypeFieldKey(f), f.kind, uint16_t(native)};
    }
    // Stored bytes after the last field are kept as a trailing gap before rounding. Example:
    // storedSize 24, stored end 20, native end 28 and alignment 8 give RoundUp(32, 8) = 32.
    info.dataSize = uint16_t(RoundUp(nativeEnd + (r.storedSize - storedEnd), alignment));
    info.alignment = uint16_t(alignment);
    done[row] = true;
}

// dataSize is the part of the allocation past the CFEntityClass header, and 0 when size does not
// exceed the header.
void SetIdentity(CFEntityClass* e, uint32_t row, uint32_t size)
{
    const EngineTypeRow& r = kEngineTypeRows[row];
    e->className = r.name;
    e->classHash = sInfo[row].classHash;
    e->layoutHash = r.layoutHash;
    e->runtimeClassHash = sInfo[row].runtimeHash;
    e->flags = 0;
    e->dataSize = size > sizeof(CFEntityClass) ? size - uint32_t(sizeof(CFEntityClass)) : 0;
}

// One class for each row, with the row as a template argument, so every virtual reaches the row's
// functions without storing the row.
template <uint32_t Row> class EngineDescriptor final : public CFEntityClass
{
  public:
    // EngineTypeIsA starts from the parent, so the row's own class hash answers 0 here.
    int IsA(uint32_t hash) override { return EngineTypeIsA(Row, hash); }
    // The argument is ignored, and the defaults go into the descriptor's own parameter data.
    void SetDefaults(void*) override { EngineTypeSetDefaults(Row, ParamData()); }
    void* CreateDefaultObject() override { return CreateDefaultObjectOf(Row); }
    uint32_t GetSize() override { return uint32_t(sizeof(CFEntityClass)) + sInfo[Row].dataSize; }
};

// Builds the descriptor in place in memory from AllocateEntityClass and answers null when that
// fails. Storing itself as create lets a descriptor make more of the same row.
template <uint32_t Row> CFEntityClass* CreateRow(const AllocDesc* desc, uint32_t alignment, uint32_t size)
{
    void* memory = AllocateEntityClass(desc, alignment, size);
    if (!memory)
        return nullptr;
    CFEntityClass* e = new (memory) EngineDescriptor<Row>();
    SetIdentity(e, Row, size);
    e->create = CreateRow<Row>;
    return e;
}

// Expands at compile time to 264 CreateRow instantiations, where entry i is CreateRow<i>.
template <size_t... Rows> constexpr auto MakeCreates(std::index_sequence<Rows...>)
{
    return std::array<EntityClassCreateFn, sizeof...(Rows)>{&CreateRow<uint32_t(Rows)>...};
}

void Build()
{
    // Built once and kept for the process: from the process allocator, so the engine heap closes empty.
    auto* params = static_cast<CompiledParam*>(std::calloc(kEngineTypeFieldCount, sizeof(CompiledParam)));
    // On failure Build returns normally, so call_once treats the table as built: sParams stays
    // null, the records stay zeroed, and no retry happens.
    if (!params)
        return;
    std::uninitialized_value_construct_n(params, kEngineTypeFieldCount);
    sParams = params;
    bool done[kEngineTypeCount] = {};
    // All hashes come before the record pass, because a record takes its parent's hash and the
    // parent may be a later row.
    for (uint32_t row = 0; row < kEngineTypeCount; ++row)
    {
        const EngineTypeRow& r = kEngineTypeRows[row];
        sInfo[row].classHash = qkNameHash(r.name);
        sInfo[row].runtimeHash = r.runtimeClass ? qkNameHash(r.runtimeClass) : r.runtimeHash;
    }
    // Layout must finish before the records, which pack each row's dataSize and alignment.
    for (uint32_t row = 0; row < kEngineTypeCount; ++row)
        LayOut(row, done);
    static constexpr auto kCreates = MakeCreates(std::make_index_sequence<kEngineTypeCount>());
    for (uint32_t row = 0; row < kEngineTypeCount; ++row)
    {
        const EngineTypeRow& r = kEngineTypeRows[row];
        // Sizes are packed as dataSize in the low 16 bits and alignment in the high 16. Example:
        // dataSize 48 and alignment 8 give 0x00080030. The field range is packed the same way, as
        // firstField and fieldCount.
        sRecords[row] = TypeTableRecord{kCreates[row],
                                        uint32_t(sInfo[row].dataSize) | uint32_t(sInfo[row].alignment) << 16,
                                        r.name,
                                        uint32_t(r.firstField) | uint32_t(r.fieldCount) << 16,
                                        r.parent >= 0 ? sInfo[r.parent].classHash : 0,
                                        0,
                                        0,
                                        nullptr,
                                        r.layoutHash};
    }
}

void EnsureBuilt()
{
    std::call_once(sBuilt, Build);
}

} // namespace

// The run-time words are cleared on every call, so a second install starts from the same state as
// the first.
void InstallEngineTypeTable()
{
    EnsureBuilt();
    for (TypeTableRecord& r : sRecords)
        r.refKey = r.refDataHash = 0;
    SetStockTypeTable(kEngineTypeCount, sRecords, sParams);
}

TypeTableRecord* EngineTypeTable(uint32_t* count)
{
    EnsureBuilt();
    if (count)
        *count = kEngineTypeCount;
    return sRecords;
}

const CompiledParam* EngineTypeParams(uint32_t* count)
{
    EnsureBuilt();
    if (count)
        *count = kEngineTypeFieldCount;
    return sParams;
}

// A linear search over every row; when two rows share a hash, the lower row wins.
int FindEngineTypeRow(uint32_t classHash)
{
    EnsureBuilt();
    for (uint32_t row = 0; row < kEngineTypeCount; ++row)
        if (sInfo[row].classHash == classHash)
            return int(row);
    return -1;
}

// Out-of-range rows answer 0.
uint32_t EngineTypeDataSize(uint32_t row)
{
    return row < kEngineTypeCount ? sInfo[row].dataSize : 0;
}

// The walk starts at the parent and stops at -1. An out-of-range row starts at -1 and answers 0.
int EngineTypeIsA(uint32_t row, uint32_t hash)
{
    for (int p = row < kEngineTypeCount ? kEngineTypeRows[row].parent : -1; p >= 0;
         p = kEngineTypeRows[p].parent)
        if (sInfo[p].classHash == hash)
            return 1;
    return 0;
}

// The data must hold the row's dataSize bytes. The recursion writes the ancestors first; each
// level then clears only from its ownStart up, so a child never wipes its parent's defaults.
void EngineTypeSetDefaults(uint32_t row, uint8_t* data)
{
    if (row >= kEngineTypeCount || !data)
        return;
    const EngineTypeRow& r = kEngineTypeRows[row];
    if (r.parent >= 0)
        EngineTypeSetDefaults(uint32_t(r.parent), data);
    const RowInfo& info = sInfo[row];
    memset(data + info.ownStart, 0, info.dataSize - info.ownStart);
    for (uint32_t i = r.firstField; i < uint32_t(r.firstField) + r.fieldCount; ++i)
    {
        const EngineTypeField& f = kEngineTypeFields[i];
        uint8_t* at = data + sParams[i].offset;
        const uint32_t v = f.defaultBits;
        switch (f.kind)
        {
        // Nothing is written, so the byte keeps what the memset or the word field at the same
        // offset left there.
        case PK_FLAG_BIT: // its word carries it
            break;
        case PK_BYTE:
        case PK_INT8:
        case PK_UINT8:
            *at = uint8_t(v);
            break;
        case PK_INT16:
        case PK_UINT16:
        {
            const uint16_t h = uint16_t(v);
            memcpy(at, &h, 2);
            break;
        }
        // The whole vector comes from vectorDefault when one is given; otherwise only w is written
        // over the zeroed x, y and z.
        case PK_VECTOR3:
            if (f.vectorDefault)
            {
                memcpy(at, f.vectorDefault, 16);
                break;
            }
            memcpy(at + 12, &v, 4); // (0, 0, 0, w)
            break;
        case PK_QUATERNION:
            memcpy(at + 12, &v, 4); // (0, 0, 0, w)
            break;
        // Only the package word is written; the rest of the reference stays as the memset left it.
        case PK_RESOURCE: // unnamed, unbound, with its package word
            memcpy(at + offsetof(ResourceRef, packageWord), &v, 4);
            break;
        case PK_FLOAT:
        case PK_INT32:
        case PK_UINT32:
        case PK_FLAG_WORD:
        case PK_NAME_HASH:
        case PK_COLOUR:
        case PK_ENUM:
        case PK_HASH_ARRAY:
        case PK_OPAQUE_WORD:
        case PK_NAME_HASH_SKIP:
        case PK_COUNTED_HASHES:
        case PK_FLOAT_B:
            // The raw bits are copied, so float kinds receive their float pattern unchanged.
            memcpy(at, &v, 4);
            break;
        default: // texts and references start empty
            break;
        }
    }
}
