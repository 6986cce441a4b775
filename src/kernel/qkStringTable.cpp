// String table: checked decoding of the stored image, the probing slot table and reference textures.
#include "kernel/qkStringTable.h"

#include "kernel/qkMemory.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkLog.h"

#include <cstring>

struct StringTable
{
    uint32_t count;
    // Set only at the end of a successful first fix-up; qkFixUpStringTableAgain refuses tables
    // without it.
    uint32_t flags; // bit 0: fixed up
    uint32_t pointerCount;
    uint32_t referenceCount;
    StringTableEntry* entries;
    // Twice the entry count keeps the slots at most half full, so the insertion in BuildSlots
    // always finds a free slot.
    StringTableEntry** slots; // 2 x count, null empty; allocated on its own so a release can drop it
    void** references;
    const uint8_t** pointerStorage;
    // Reference records are read from here at later look-ups, not copied into the table's block.
    const uint8_t* referenceRecords; // the caller's image, kept alive while the table lives
};

namespace
{

// Sizes of the stored header, of one stored entry and of one reference record, all in bytes of the
// image.
constexpr uint32_t kHeaderSize = 28;
constexpr uint32_t kEntrySize = 24;
constexpr uint32_t kReferenceSize = 12;

// Texture hooks kept at file scope. They are read only while a table is fixed up, so tables fixed
// up before the hooks are installed keep null references.
void* (*sFindTexture)(uint32_t) = nullptr;
void* (*sWhiteTexture)() = nullptr;

// Each entry in order takes slot key mod (2 x count), or the next free one.
bool BuildSlots(StringTable* table)
{
    if (table->count == 0)
        return true;
    uint32_t slotCount = table->count * 2;
    auto** slots = static_cast<StringTableEntry**>(qkAllocate(size_t(slotCount) * sizeof(StringTableEntry*),
                                                              qkAllocDesc(QK_AD_STRING_TABLE), QK_KIND_RAW, 8,
                                                              __FILE__, __LINE__, 0));
    if (!slots)
        return false;
    memset(slots, 0, size_t(slotCount) * sizeof(StringTableEntry*));
    for (uint32_t i = 0; i < table->count; ++i)
    {
        // Linear probing. For example, with 3 entries there are 6 slots, and keys 7 and 13 both
        // start at slot 1; the second one moves on to slot 2. Entries go in table order, so among
        // duplicate keys the lowest index sits first in the chain.
        uint32_t slot = table->entries[i].key % slotCount;
        while (slots[slot])
            slot = (slot + 1) % slotCount;
        slots[slot] = &table->entries[i];
    }
    table->slots = slots;
    return true;
}

uint32_t read32(const uint8_t* image, uint32_t offset)
{
    uint32_t value;
    memcpy(&value, image + offset, 4);
    return value;
}

struct Image
{
    const uint8_t* bytes;
    uint32_t size;

    bool narrowAt(uint32_t offset, const char** out) const
    {
        *out = nullptr;
        // Offset 0 stands for an absent string: the result is null and it is not an error.
        if (offset == 0)
            return true;
        // A terminator must lie inside the image, so a later read of the string cannot run past
        // the end of the image.
        if (offset >= size || !memchr(bytes + offset, 0, size - offset))
            return false;
        *out = reinterpret_cast<const char*>(bytes + offset);
        return true;
    }
    bool wideAt(uint32_t offset, const char16_t** out) const
    {
        *out = nullptr;
        if (offset == 0)
            return true;
        // char16_t reads need an even address, so both the offset and the image's base must be
        // even.
        if (offset >= size || (offset & 1) || (reinterpret_cast<uintptr_t>(bytes) & 1))
            return false;
        // The scan moves in whole units from offset and needs both bytes of a zero unit inside the
        // image.
        for (uint32_t at = offset; at + 1 < size; at += 2)
            if (bytes[at] == 0 && bytes[at + 1] == 0)
            {
                *out = reinterpret_cast<const char16_t*>(bytes + offset);
                return true;
            }
        return false;
    }
    bool blockAt(uint32_t offset, uint64_t length, const uint8_t** out) const
    {
        *out = nullptr;
        if (offset == 0)
            return true;
        // The sum is done in 64 bits, so a large offset cannot wrap past the size check.
        if (uint64_t(offset) + length > size)
            return false;
        *out = bytes + offset;
        return true;
    }
};

} // namespace

StringTable* qkFixUpStringTable(const void* data, uint32_t size)
{
    Image image{static_cast<const uint8_t*>(data), size};
    if (!data || size < kHeaderSize)
    {
        qkLog("String table: image of %u bytes is too small\n", size);
        return nullptr;
    }
    // Header fields are read at bytes 4, 16, 20 and 24. Every later read is bounded by the checks
    // that follow, all done in 64 bits.
    uint32_t count = read32(image.bytes, 4);
    uint32_t pointerCount = read32(image.bytes, 16);
    uint32_t referenceOffset = read32(image.bytes, 20);
    uint32_t referenceCount = read32(image.bytes, 24);
    // Each stored pointer array holds 4 bytes per element, so a pointer count above size / 4
    // cannot fit in the image.
    if (uint64_t(kHeaderSize) + uint64_t(count) * kEntrySize > size || pointerCount > size / 4 ||
        (referenceCount && uint64_t(referenceOffset) + uint64_t(referenceCount) * kReferenceSize > size))
    {
        qkLog("String table: counts do not fit the image (%u entries, %u references)\n", count,
              referenceCount);
        return nullptr;
    }
    // One block holds, in order, the record, the decoded entries, the resolved references and
    // count x pointerCount element pointers, so a single qkFree releases it all.
    uint64_t bytes = sizeof(StringTable) + uint64_t(count) * sizeof(StringTableEntry) +
                     uint64_t(referenceCount) * sizeof(void*) +
                     uint64_t(count) * pointerCount * sizeof(const uint8_t*);
    if (bytes > 0x7FFFFFFF)
    {
        qkLog("String table: too large\n");
        return nullptr;
    }
    uint8_t* block = static_cast<uint8_t*>(
        qkAllocate(size_t(bytes), qkAllocDesc(QK_AD_STRING_TABLE), QK_KIND_RAW, 8, __FILE__, __LINE__, 0));
    if (!block)
        return nullptr;
    // Zeroing leaves absent strings, skipped references and null pointer elements at null without
    // further writes.
    memset(block, 0, size_t(bytes));
    StringTable* table = reinterpret_cast<StringTable*>(block);
    uint8_t* at = block + sizeof(StringTable);
    table->entries = reinterpret_cast<StringTableEntry*>(at);
    at += count * sizeof(StringTableEntry);
    table->references = reinterpret_cast<void**>(at);
    at += referenceCount * sizeof(void*);
    table->pointerStorage = reinterpret_cast<const uint8_t**>(at);
    table->count = count;
    table->pointerCount = pointerCount;
    table->referenceCount = referenceCount;
    table->referenceRecords = referenceCount ? image.bytes + referenceOffset : nullptr;

    for (uint32_t i = 0; i < count; ++i)
    {
        // Stored entry layout: name offset at +0, text offset at +4, value at +8, third at +12,
        // key at +16, pointer-array offset at +20. For example, entry 2 starts at 28 + 2 x 24 =
        // 76.
        uint32_t base = kHeaderSize + i * kEntrySize;
        StringTableEntry& entry = table->entries[i];
        entry.value = read32(image.bytes, base + 8);
        entry.key = read32(image.bytes, base + 16);
        const uint8_t* pointerArray = nullptr;
        bool ok = image.narrowAt(read32(image.bytes, base + 0), &entry.name) &&
                  image.wideAt(read32(image.bytes, base + 4), &entry.text) &&
                  image.blockAt(read32(image.bytes, base + 12), 1, &entry.third);
        if (ok && pointerCount)
        {
            ok = image.blockAt(read32(image.bytes, base + 20), uint64_t(pointerCount) * 4, &pointerArray);
            if (ok && pointerArray)
            {
                // Each entry owns pointerCount consecutive element pointers in the shared storage,
                // starting at i x pointerCount.
                const uint8_t** pointers = table->pointerStorage + uint64_t(i) * pointerCount;
                for (uint32_t k = 0; ok && k < pointerCount; ++k)
                {
                    uint32_t element = read32(pointerArray, k * 4);
                    ok = image.blockAt(element, 1, &pointers[k]);
                }
                entry.pointers = pointers;
            }
        }
        if (!ok)
        {
            qkLog("String table: entry %u points outside the image\n", i);
            // Entry arrays live inside the block, so freeing it drops any strings already decoded.
            qkFree(block);
            return nullptr;
        }
    }
    // Slots point into the entries, so they can only be built once every entry has been decoded.
    if (!BuildSlots(table))
    {
        qkLog("String table: no memory for the slot table of %u entries\n", count);
        qkFree(block);
        return nullptr;
    }
    for (uint32_t r = 0; r < referenceCount; ++r)
    {
        uint32_t base = referenceOffset + r * kReferenceSize;
        // Only records whose kind byte is 0 are resolved to a texture; the rest stay null.
        if (image.bytes[base] != 0)
            continue;
        uint32_t hash = read32(image.bytes, base + 4);
        void* texture = sFindTexture ? sFindTexture(hash) : nullptr;
        // When the plain hash finds no texture, the localised form of the same hash is tried, and
        // the white texture comes last.
        if (!texture && sFindTexture)
            texture = sFindTexture(qkLocalisedHash(hash));
        if (!texture && sWhiteTexture)
            texture = sWhiteTexture();
        table->references[r] = texture;
    }
    table->flags |= 1;
    return table;
}

int qkFixUpStringTableAgain(StringTable* table, uint32_t kernelFlags)
{
    if (!table || !(table->flags & 1))
        return 0;
    if (!table->slots && table->count && (kernelFlags & QK_KERNEL_REBUILD_STRING_SLOTS))
        BuildSlots(table);
    // The result of BuildSlots is not checked directly: a failed rebuild leaves the slots null, so
    // the answer is 0.
    return table->slots || table->count == 0;
}

int qkReleaseStringTableSlots(StringTable* table)
{
    if (table)
    {
        qkFree(table->slots);
        table->slots = nullptr;
    }
    return 1;
}

void qkReleaseStringTable(StringTable* table)
{
    if (!table)
        return;
    qkReleaseStringTableSlots(table);
    qkFree(table);
}

const StringTableEntry* qkStringTableFind(const StringTable* table, uint32_t key, int nth)
{
    if (!table || table->count == 0 || !table->slots)
        return nullptr;
    uint32_t slotCount = table->count * 2;
    uint32_t slot = key % slotCount;
    for (uint32_t probes = 0; probes < slotCount; ++probes, slot = (slot + 1) % slotCount)
    {
        const StringTableEntry* entry = table->slots[slot];
        // An empty slot ends the chain. Entries are never removed, so a key that is not found by
        // this point is absent.
        if (!entry)
            return nullptr;
        if (entry->key != key)
            continue;
        // nth counts places in the entry array from the match; anything outside the array is none.
        int64_t wanted = int64_t(entry - table->entries) + int64_t(nth);
        // For example, a match at index 5 with nth -2 gives entry 3; with 8 entries, nth 3 gives
        // index 8, which is outside, so the result is null.
        return wanted >= 0 && wanted < int64_t(table->count) ? &table->entries[wanted] : nullptr;
    }
    return nullptr;
}

const char16_t* qkStringTableText(const StringTableEntry* entry)
{
    return entry && entry->text ? entry->text : u"";
}

uint32_t qkStringTableCount(const StringTable* table)
{
    return table ? table->count : 0;
}

const StringTableEntry* qkStringTableEntryAt(const StringTable* table, uint32_t index)
{
    return table && index < table->count ? &table->entries[index] : nullptr;
}

int32_t qkStringTableIndexOfKey(const StringTable* table, uint32_t key, uint32_t from)
{
    const StringTableEntry* entry = qkStringTableFind(table, key);
    if (!entry)
        return kStringTableNoIndex;
    int32_t index = int32_t(entry - table->entries);
    // A from of 0 means no base, so an entry with key 0 cannot serve as the base. For example, key
    // at index 7 and from at index 3 give 4.
    if (from)
    {
        const StringTableEntry* base = qkStringTableFind(table, from);
        if (!base)
            return kStringTableNoIndex;
        index -= int32_t(base - table->entries);
    }
    return index;
}

const char* qkStringTableAttributeName(const StringTable* table, uint32_t n)
{
    const StringTableEntry* entry = qkStringTableEntryAt(table, n);
    return entry ? entry->name : nullptr;
}

void* qkStringTableReference(const StringTable* table, uint32_t index)
{
    return table && index < table->referenceCount ? table->references[index] : nullptr;
}

const uint8_t* qkStringTableReferenceRecord(const StringTable* table, uint32_t index)
{
    // Records point into the caller's image, so the pointer stays valid only while that image is
    // kept alive.
    return table && table->referenceRecords && index < table->referenceCount
               ? table->referenceRecords + uint64_t(index) * kReferenceSize
               : nullptr;
}

void qkSetStringTableTextureHooks(void* (*findTexture)(uint32_t nameHash), void* (*whiteTexture)())
{
    sFindTexture = findTexture;
    sWhiteTexture = whiteTexture;
}
