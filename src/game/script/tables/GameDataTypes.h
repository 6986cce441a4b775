// The game's four data types: the key lists of the spline and flash actions, the list index and the
// certificate history's populator node.
#pragma once

#include <cstdint>

class CFEntityClass;
struct CompiledParam;
struct TypeTableRecord;

constexpr uint32_t kFollowSplineDataType = 0xC79547C3u;    // "follow_spline_data"
constexpr uint32_t kListIndexType = 0x7BABA26Du;           // "list_index"
constexpr uint32_t kFlashDataType = 0xA660B6C4u;           // "korvo_flash_data"
constexpr uint32_t kHistoryPopulatorType = 0xB36479CEu;    // "KORVO_HISTORY_POPULATOR"
constexpr uint32_t kHistoryPopulatorBehaviour = 0x0E315965u;

// The type records (sorted by name) and their parameter records; built on first use, kept.
TypeTableRecord* GameDataTypeTable(uint32_t* count = nullptr);
const CompiledParam* GameDataTypeParams(uint32_t* count = nullptr);

// The value of a parameter a game type declares (by its name hash) in an instance of that type, or null.
void* GameDataParam(CFEntityClass* data, uint32_t paramHash);

// Registers the type table as one RegisterTypeTable call.
void RegisterGameDataTypes();
