// The framework data types: the 129 type records the registry creates world data from, their
// parameter records, defaults and type tests, and their registration.
#pragma once

#include <cstdint>
#include <cstring>

class CFEntityClass;
struct CompiledParam;
struct TypeTableRecord;

constexpr uint32_t kFrameworkTypesGroup = 0x3B2807E4u;
// The framework's own string table ("Framework_Strings").
constexpr uint32_t kFrameworkStringsHash = 0xA3199C66u;

// The type records in ascending byte order of their names, and the parameter records they index (one
// per parameter a type adds, offsets in this build's memory layout). Built on first use, kept.
TypeTableRecord* FrameworkTypeTable(uint32_t* count = nullptr);
const CompiledParam* FrameworkTypeParams(uint32_t* count = nullptr);

// Row of a type-name hash, or -1.
int FindFrameworkTypeRow(uint32_t typeHash);
// Parameter data size of a row in memory (the parent's block included), and where its own data begins.
uint32_t FrameworkTypeDataSize(uint32_t row);
uint32_t FrameworkTypeOwnStart(uint32_t row);
// 1 when hash names an ancestor of the row's type (not the type itself).
int FrameworkTypeIsDerivedFrom(uint32_t row, uint32_t hash);
// Writes the defaults of the row's data block, the ancestors' first.
void FrameworkTypeSetDefaults(uint32_t row, uint8_t* data);

// The two-step type test every consumer makes before reading a node's data as type typeHash: the
// instance's own type, or one it derives from. False for null.
bool IsOfDataType(CFEntityClass* data, uint32_t typeHash);
bool IsOfDataType(CFEntityClass* data, const char* typeName);

// The value of a parameter a framework type declares (by its name hash), in an instance of that type
// or of one derived from it: its address, or null when the instance is not a framework type or its
// chain declares no such parameter.
void* FrameworkDataParam(CFEntityClass* data, uint32_t paramHash);
template <class T> T FrameworkDataValue(CFEntityClass* data, uint32_t paramHash, T fallback)
{
    const void* at = FrameworkDataParam(data, paramHash);
    if (!at)
        return fallback;
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// Registers group kFrameworkTypesGroup (empty condition and action tables), the type table as one
// RegisterTypeTable call and the four asset-holder factories. Framework registration step 1.
void RegisterFrameworkDataTypes();
