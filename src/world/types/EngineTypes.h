// The engine's type table: 264 entity classes and the descriptor classes their records create.
#pragma once

#include <cstdint>

struct CompiledParam;
struct TypeTableRecord;

// Builds the table on first use and hands it to RegisterStockActions (step 3). Clears the records'
// run-time words. Start-up, main thread.
void InstallEngineTypeTable();

// The built table and its parameter array (one compiled parameter per declared field; a class lists
// only its own). In memory, fields that hold addresses take their native size, so classes holding
// them lay out wider than their stored layout; the others keep it byte for byte.
TypeTableRecord* EngineTypeTable(uint32_t* count = nullptr);
const CompiledParam* EngineTypeParams(uint32_t* count = nullptr);

// Row of a class-name hash, or -1.
int FindEngineTypeRow(uint32_t classHash);
// Parameter data size of a row (ancestors' data included).
uint32_t EngineTypeDataSize(uint32_t row);
// 1 when hash is the name hash of an ancestor of the row's class.
int EngineTypeIsA(uint32_t row, uint32_t hash);
// Writes the row's defaults, ancestors' fields first; the bytes between fields become 0.
void EngineTypeSetDefaults(uint32_t row, uint8_t* data);
