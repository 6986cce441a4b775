// String-table text look-ups for menus, framework texts and parameter read-outs.
#include "app/support/TextLookup.h"

#include "kernel/qkString.h"
#include "kernel/qkStringTable.h"
#include "kernel/qkWideFormat.h"

#include <cstring>

const char16_t g_emptyText[1] = {0};

namespace
{

char16_t g_enumText[TEXT_ENUM_BUFFER];

const StringTable* TableOf(const TextOwner* owner)
{
    return owner ? owner->table : nullptr;
}

// The entry's index is its pointer distance from entry 0, so the sixth entry gives 5.
int32_t EntryIndex(const StringTable* table, const StringTableEntry* entry)
{
    const StringTableEntry* first = qkStringTableEntryAt(table, 0);
    return static_cast<int32_t>(entry - first);
}

// Bit fields are read from 4-byte words. Wide floats step through 8-byte elements, but only their
// first 4 bytes are read.
size_t ElementSize(int32_t type)
{
    switch (type) {
    case TEXTPARAM_BYTE:
        return 1;
    case TEXTPARAM_FLOAT_WIDE:
        return 8;
    default:
        return 4;
    }
}

const uint8_t* ElementOf(const TextParameter* p)
{
    // The element address is the index times the element size. For example, a wide float at index
    // 3 starts 24 bytes in.
    return static_cast<const uint8_t*>(p->value) + static_cast<size_t>(p->index) * ElementSize(p->type);
}

uint32_t BitFieldOf(const TextParameter* p)
{
    uint32_t word;
    memcpy(&word, ElementOf(p), 4);
    uint32_t shift = p->shift & 31u;
    // A width of 32 or more takes the whole word, and a width of 0 gives mask 0. Example: shift 4
    // and width 3 on word 0xF0 answer (0xF0 >> 4) & 7 = 7.
    uint32_t mask = p->width >= 32 ? 0xFFFFFFFFu : ((1u << p->width) - 1u);
    return (word >> shift) & mask;
}

} // namespace

const StringTableEntry* FindTextEntry(const TextOwner* owner, uint32_t id, int32_t start)
{
    const StringTable* table = TableOf(owner);
    return table ? qkStringTableFind(table, id, start) : nullptr;
}

const char16_t* GetText(const TextOwner* owner, uint32_t id, int32_t start)
{
    const StringTableEntry* entry = FindTextEntry(owner, id, start);
    // A found entry with a null text also answers the shared empty text, so callers always get a
    // terminated string.
    return entry && entry->text ? entry->text : g_emptyText;
}

uint32_t GetTextIdAt(const TextOwner* owner, int32_t index)
{
    if (index < 0)
        return 0;
    const StringTableEntry* entry = qkStringTableEntryAt(TableOf(owner), static_cast<uint32_t>(index));
    return entry ? entry->key : 0;
}

int32_t TextDistance(const TextOwner* owner, uint32_t idA, uint32_t idB)
{
    if (idA == idB)
        return 0;
    const StringTable* table = TableOf(owner);
    const StringTableEntry* a = table ? qkStringTableFind(table, idA, 0) : nullptr;
    if (!a)
        return TEXT_DISTANCE_NONE;
    if (idB == 0)
        return EntryIndex(table, a);
    const StringTableEntry* b = qkStringTableFind(table, idB, 0);
    if (!b)
        return TEXT_DISTANCE_NONE;
    // This is the pointer difference of the two entries, so A two entries after B gives 2.
    return static_cast<int32_t>(a - b);
}

int32_t CopyVisibleText(const char16_t* source, char16_t* destination, int32_t count)
{
    if (!destination || count <= 0)
        return 0;
    int32_t copied = 0;
    if (source) {
        // count - 1 leaves room for the terminator. For example, "A", U+200B, "B" into count 3
        // gives "AB" and returns 2; into count 2 it gives "A" and returns 1.
        for (; *source && copied < count - 1; ++source) {
            char16_t c = *source;
            if (c == 0x200B || (c >= 0xE000 && c <= 0xE0FF))
                continue; // zero-width space and the private-use control range
            destination[copied++] = c;
        }
    }
    // A null source still writes an empty string.
    destination[copied] = 0;
    return copied;
}

int32_t CopyText(const TextOwner* owner, char16_t* buffer, int32_t count, uint32_t id, int32_t start)
{
    return CopyVisibleText(GetText(owner, id, start), buffer, count);
}

int32_t TextParameterValue(const TextParameter* p)
{
    if (!p || !p->value)
        return 0;
    const uint8_t* at = ElementOf(p);
    switch (p->type) {
    case TEXTPARAM_BYTE:
        return *at;
    case TEXTPARAM_BITFIELD:
        return static_cast<int32_t>(BitFieldOf(p));
    case TEXTPARAM_FLOAT:
    case TEXTPARAM_FLOAT_WIDE: {
        float f;
        memcpy(&f, at, 4);
        // NaN and values outside the int32 range fail both comparisons and answer 0 instead of
        // being converted.
        return f > -2147483648.0f && f < 2147483648.0f ? static_cast<int32_t>(f) : 0;
    }
    default: {
        int32_t v;
        memcpy(&v, at, 4);
        return v;
    }
    }
}

const char16_t* GetEnumText(const TextParameter* p)
{
    if (!p || !p->owner || !p->pairs || p->pairCount <= 0)
        return nullptr;
    int32_t value = TextParameterValue(p);
    // The first pair with a matching value wins. Bit-field parameters compare the extracted field,
    // not the whole word.
    for (int32_t i = 0; i < p->pairCount; ++i) {
        if (p->pairs[i].value != value)
            continue;
        // Texts longer than 511 visible characters are cut to fit the shared buffer.
        CopyVisibleText(GetText(p->owner, p->pairs[i].textId, 0), g_enumText, static_cast<int32_t>(TEXT_ENUM_BUFFER));
        return g_enumText;
    }
    return nullptr;
}

void FormatParameterValue(char16_t* out, const TextParameter* p, int32_t count, const char16_t* format)
{
    if (!out || count <= 0)
        return;
    // The output is cleared first, so every early return below leaves an empty string.
    out[0] = 0;
    // The count is capped at 512 even when the caller's buffer is larger.
    if (count > 512)
        count = 512;
    if (!p || !p->value || !format)
        return;
    // A matching enumerated text takes precedence over the format for every type.
    if (const char16_t* text = GetEnumText(p)) {
        qkWStrCopyN(out, text, static_cast<size_t>(count));
        return;
    }
    const uint8_t* at = ElementOf(p);
    size_t size = static_cast<size_t>(count);
    switch (p->type) {
    case TEXTPARAM_BYTE:
        // Bytes are widened to uint32_t and floats to double before formatting, so the format's
        // conversion has to match these widened types.
        qkWSnprintfW(out, size, format, static_cast<uint32_t>(*at));
        break;
    case TEXTPARAM_INT_1:
    case TEXTPARAM_INT_2:
    case TEXTPARAM_INT_3:
    case TEXTPARAM_INT_6: {
        int32_t v;
        memcpy(&v, at, 4);
        qkWSnprintfW(out, size, format, v);
        break;
    }
    case TEXTPARAM_BITFIELD:
        qkWSnprintfW(out, size, format, BitFieldOf(p));
        break;
    case TEXTPARAM_FLOAT:
    case TEXTPARAM_FLOAT_WIDE: {
        float f;
        memcpy(&f, at, 4);
        qkWSnprintfW(out, size, format, static_cast<double>(f));
        break;
    }
    default:
        break; // unknown types leave the text empty
    }
}
