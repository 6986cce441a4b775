// String table resource: the engine's wide texts by id, decoded from the stored image.
#pragma once

#include <cstddef>
#include <cstdint>

struct StringTableEntry
{
    const char* name;     // may be null
    const char16_t* text; // the text look-ups show; may be null
    uint32_t value;
    const uint8_t* third;           // may be null
    uint32_t key;                   // text id
    const uint8_t* const* pointers; // the table's pointer count of elements (null ones stay null)
};

struct StringTable;

// Decodes a stored image of size bytes (kept alive by the caller while the table lives). Every
// offset and count is checked; a bad image is refused with a log line and gives null.
StringTable* qkFixUpStringTable(const void* image, uint32_t size);
// Kernel start-up flag: a table fixed up again after its slot table was released rebuilds it.
constexpr uint32_t QK_KERNEL_REBUILD_STRING_SLOTS = 0x2000;
// Fix-up of a table already fixed up: only a missing slot table is rebuilt, and only when the
// kernel flags carry QK_KERNEL_REBUILD_STRING_SLOTS. Answers 1 when the table can answer look-ups.
int qkFixUpStringTableAgain(StringTable* table, uint32_t kernelFlags);
// Frees the slot table (look-ups then find nothing until it is rebuilt); answers 1.
int qkReleaseStringTableSlots(StringTable* table);
// Frees the slot table and the table.
void qkReleaseStringTable(StringTable* table);

// The entry with the key (nth = 0), or the entry nth places after it in table order; null when the
// key is absent or the index falls outside the entries (a negative nth counts back).
const StringTableEntry* qkStringTableFind(const StringTable* table, uint32_t key, int nth = 0);
// The entry's text, or an empty wide string for a null entry or text.
const char16_t* qkStringTableText(const StringTableEntry* entry);
uint32_t qkStringTableCount(const StringTable* table);
// The entry at an index of the table's order, or null outside the entries.
const StringTableEntry* qkStringTableEntryAt(const StringTable* table, uint32_t index);
// StringTable::IndexOfKey: where the key stands in table order, counted from the entry of `from` when
// from is not 0 (negative before it); kStringTableNoIndex when either key is missing.
constexpr int32_t kStringTableNoIndex = 99999;
int32_t qkStringTableIndexOfKey(const StringTable* table, uint32_t key, uint32_t from = 0);
// StringTable::AttributeName: the narrow name stored with entry n, null outside the entries.
const char* qkStringTableAttributeName(const StringTable* table, uint32_t n);
// The texture resolved for a reference record (null when the index is out of range).
void* qkStringTableReference(const StringTable* table, uint32_t index);
// The stored 12-byte reference record (kind byte first, arguments from the fifth byte), or null outside
// the records. Points into the caller's image.
const uint8_t* qkStringTableReferenceRecord(const StringTable* table, uint32_t index);

// Texture look-up for references: by name hash (current language first); the stock white texture
// is the fallback. Installed by the display layer; without them references stay null.
void qkSetStringTableTextureHooks(void* (*findTexture)(uint32_t nameHash), void* (*whiteTexture)());
