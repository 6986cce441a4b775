// Reflection records (resource type 10): checking, opening and laying out an entity class's
// parameter description as loaded from a package.
#pragma once

#include <cstddef>
#include <cstdint>

#include "registry/ReflectedParam.h"

// Record words, as offsets from the record start.
constexpr uint32_t kReflectionClassHashAt = 52;
constexpr uint32_t kReflectionEntryCountAt = 64;
constexpr uint32_t kReflectionEntriesAt = 68;
constexpr uint32_t kReflectionHashIndexAt = 72;
constexpr uint32_t kReflectionSlotCountAt = 76;
constexpr uint32_t kReflectionDataSizeAt = 80;
constexpr uint32_t kReflectionDataAlignAt = 84;
constexpr uint32_t kReflectionHeaderSize = 88;

struct ReflectionRecordView
{
    uint32_t entryCount;
    uint8_t* record;
    uint32_t recordSize;
    const ReflectedParamKind* kinds;
    ReflectedParamList list;
};

struct ReflectionRecordEntry
{
    uint32_t nameHash;
    uint32_t kindHash;
    const void* extra;
};

// Checks the record against its image (entry array, hash index, kinds, bit indices, metadata
// offsets; the entry array, the hash index and the header words may not overlap, and offsets must
// suit their kind's alignment) and opens it: writes the compiled data size and alignment into the
// record. The record comes from outside: on any fault nothing is written, a line is logged and
// false returned.
bool OpenReflectionRecord(ReflectionRecordView* view, void* record, size_t recordSize,
                          const ReflectedParamKind* kinds, uint32_t compiledSize, uint32_t compiledAlign);

// Gives the entry of that hash the compiled offset (high 16 bits of kindAndOffset) when its kind
// equals the low 16 bits and its elements fit the compiled data at an offset aligned for the kind.
// 1 when placed.
int SetCompiledOffset(ReflectionRecordView* view, uint32_t nameHash, uint32_t kindAndOffset);

// Entry of an index below entryCount (zeros past the end).
ReflectionRecordEntry GetRecordEntry(const ReflectionRecordView* view, uint32_t index);

// Places every unplaced entry after the compiled fields and writes the final data size and
// alignment. False (with a log line, data size left alone) when a placed value would not fit the
// 16-bit offsets or lies outside the final data.
bool LayoutReflectionRecord(ReflectionRecordView* view);

// The record's data size and alignment words.
uint32_t ReflectionDataSize(const ReflectionRecordView* view);
uint32_t ReflectionDataAlignment(const ReflectionRecordView* view);
