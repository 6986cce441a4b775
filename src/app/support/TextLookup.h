// Wide-text look-ups over a string table: entry texts, distances between ids, visible copies and
// the display text of a reflected parameter's value.
#pragma once

#include <cstddef>
#include <cstdint>

struct StringTable;
struct StringTableEntry;

// Whatever holds a string-table resource; a null table means the resource is not loaded.
struct TextOwner
{
    const StringTable* table = nullptr;
};

// Parameter value types of the text look-ups.
enum : int32_t
{
    TEXTPARAM_BYTE = 0,
    TEXTPARAM_INT_1 = 1,
    TEXTPARAM_INT_2 = 2,
    TEXTPARAM_INT_3 = 3,
    TEXTPARAM_BITFIELD = 4,
    TEXTPARAM_FLOAT = 5,
    TEXTPARAM_INT_6 = 6,
    TEXTPARAM_FLOAT_WIDE = 7, // a float read from 8-byte elements
};

struct TextValuePair
{
    int32_t value;
    uint32_t textId;
};

// The fields of a reflected parameter that its value texts use.
struct TextParameter
{
    void* value = nullptr; // the parameter's storage
    uint8_t shift = 0;     // bit fields
    uint8_t width = 0;
    int32_t index = 0; // element index
    const TextOwner* owner = nullptr;
    const TextValuePair* pairs = nullptr;
    int32_t pairCount = 0;
    int32_t type = TEXTPARAM_INT_1;
};

constexpr int32_t TEXT_DISTANCE_NONE = 99999;
constexpr size_t TEXT_ENUM_BUFFER = 512;

// The shared empty text.
extern const char16_t g_emptyText[1];

const StringTableEntry* FindTextEntry(const TextOwner* owner, uint32_t id, int32_t start);
// The entry's text, or the empty text when the table is not loaded or the id is missing.
const char16_t* GetText(const TextOwner* owner, uint32_t id, int32_t start);
// The id at an index of the table, 0 out of range.
uint32_t GetTextIdAt(const TextOwner* owner, int32_t index);
// Entries from B to A (A's index less B's); with idB 0 A's index. Equal ids: 0; a missing id or an
// unloaded table: TEXT_DISTANCE_NONE.
int32_t TextDistance(const TextOwner* owner, uint32_t idA, uint32_t idB);
// Copies up to count - 1 characters, skipping U+200B and U+E000..U+E0FF; always terminates when
// count > 0. Returns the number copied.
int32_t CopyVisibleText(const char16_t* source, char16_t* destination, int32_t count);
int32_t CopyText(const TextOwner* owner, char16_t* buffer, int32_t count, uint32_t id, int32_t start);
// The text of the parameter's current value among its pairs, in a shared 512-character buffer that
// the next call overwrites; null without an owner, pairs or a matching pair. Main thread only.
const char16_t* GetEnumText(const TextParameter* parameter);
// The parameter's value as text: its enumerated text, else printed by type with the wide format.
void FormatParameterValue(char16_t* out, const TextParameter* parameter, int32_t count, const char16_t* format);
// The parameter's value as an integer (floats truncated), as the pairs compare it.
int32_t TextParameterValue(const TextParameter* parameter);
