// The behaviour type names world data uses: type name to class and kind, and kind to the first class.
#pragma once

#include <cstdint>

// Kind of no behaviour: a free block entry, and the end of the table.
constexpr uint8_t kBehaviourKindNone = 50;

struct BehaviourTypeRow
{
    const char* typeName;
    uint32_t typeHash; // filled at world-system start-up
    const char* className;
    uint32_t classHash; // filled at world-system start-up
    uint8_t kind;
};

constexpr uint32_t kBehaviourTypeCount = 40;
// 40 rows, then a terminator of kind 50.
extern BehaviourTypeRow BehaviourTypeTable[kBehaviourTypeCount + 1];

// Fills both hash columns with the names' hashes (main thread, start-up).
void FillBehaviourTypeHashes();
// The first row of that type-name hash, or null; "dummy" is never looked up.
const BehaviourTypeRow* FindBehaviourType(uint32_t typeHash);
// The kind of a type-name hash: 50 for "dummy" and for names no row has.
uint8_t BehaviourKindOfType(uint32_t typeHash);
// The first row of that kind, or null.
const BehaviourTypeRow* FindBehaviourTypeByKind(uint8_t kind);

// Installs the hash fill into the world-system hooks.
void BehavioursInstallWorldSystemHooks();
