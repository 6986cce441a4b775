// Reflection records: checked opening and layout of loaded parameter descriptions.
#include "registry/ReflectionRecord.h"

#include <cstring>

#include "kernel/qkByteOrder.h"
#include "kernel/services/qkLog.h"

namespace
{

// Validates and lays out a reflection record in place. The record holds a header, an entry array
// and an int16 hash index with -1 for empty slots, probed linearly under a power-of-two mask.
// OpenReflectionRecord must run first: it checks every table against the record bounds, then
// stores the compiled size and alignment in the header and fills the view. SetCompiledOffset then
// pins entries to compiled fields. LayoutReflectionRecord places the rest after the compiled size
// and rewrites the header's size and alignment. The small helpers copy 16- and 32-bit words with
// memcpy, so unaligned record bytes are never dereferenced directly.
uint16_t Read16(const uint8_t* p)
{
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
}

void Write32(uint8_t* p, uint32_t v)
{
    memcpy(p, &v, 4);
}

void Write16(uint8_t* p, uint16_t v)
{
    memcpy(p, &v, 2);
}

// Bytes of metadata an entry's extra offset must leave room for.
uint32_t MetadataSize(const ReflectedParamKind& kind)
{
    // Scalar-like classes keep four values of the kind's size, so a 4-byte kind needs 16 bytes.
    if (kind.valueClass <= 6)
        return 4u * kind.size; // lower and upper bound and two more values of the type
    if (kind.kindHash == ParamKindHash::Resource)
        return 12; // resource type, second type, factory
    return 4;
}

// Alignment of an entry's metadata block: values of the parameter's own type, else words.
uint32_t MetadataAlignment(const ReflectedParamKind& kind)
{
    return kind.valueClass <= 6 && kind.alignment > 0 ? kind.alignment : 4;
}

bool Misaligned(uint64_t value, uint32_t alignment)
{
    // An alignment of 0 or 1 never makes a value misaligned.
    return alignment > 1 && value % alignment != 0;
}

bool Overlap(uint64_t a, uint64_t aBytes, uint64_t b, uint64_t bBytes)
{
    // These are half-open ranges, and an empty one overlaps nothing: [0,88) and [88,100) do not
    // overlap.
    return aBytes && bBytes && a < b + bBytes && b < a + aBytes;
}

uint32_t RoundUp(uint32_t value, uint32_t alignment)
{
    // Example: RoundUp(90, 8) = 97 / 8 * 8 = 96; an alignment of 0 or 1 returns the value
    // unchanged.
    return alignment > 1 ? (value + alignment - 1) / alignment * alignment : value;
}

bool Refuse(uint32_t classHash, const char* why, uint32_t a, uint32_t b)
{
    qkLog("OpenReflectionRecord: ERROR - class %08x refused: %s (%u, %u)\n", classHash, why, a, b);
    // Always false, so each check can write return Refuse(...).
    return false;
}

} // namespace

bool OpenReflectionRecord(ReflectionRecordView* view, void* recordMemory, size_t recordSize,
                          const ReflectedParamKind* kinds, uint32_t compiledSize, uint32_t compiledAlign)
{
    auto* record = static_cast<uint8_t*>(recordMemory);
    // The view keeps the size as 32 bits, so larger records are refused.
    if (!record || recordSize < kReflectionHeaderSize || recordSize > 0xFFFFFFFFu)
    {
        qkLog("OpenReflectionRecord: ERROR - record of %zu bytes refused\n", recordSize);
        return false;
    }
    const uint64_t size = recordSize;
    const uint32_t classHash = qkLoadU32(record + kReflectionClassHashAt);
    const uint32_t count = qkLoadU32(record + kReflectionEntryCountAt);
    const uint32_t entriesAt = qkLoadU32(record + kReflectionEntriesAt);
    const uint32_t indexAt = qkLoadU32(record + kReflectionHashIndexAt);
    const uint32_t slots = qkLoadU32(record + kReflectionSlotCountAt);

    if (count > 0)
    {
        // The 64-bit product keeps count times entry size from wrapping before the bound check.
        const uint64_t entryBytes = uint64_t(count) * kReflectionEntrySize;
        if (entriesAt == 0 || entriesAt + entryBytes > size)
            return Refuse(classHash, "entry array outside the record", entriesAt, count);
        // A power of two with at least one empty slot, so that every probe ends.
        if (indexAt == 0 || slots <= count || (slots & (slots - 1)) != 0 || slots > 0x8000 ||
            indexAt + uint64_t(slots) * 2 > size)
            return Refuse(classHash, "hash index does not fit the entries", indexAt, slots);
        // Offsets written later (the header's data words, the entries' offsets) must land on
        // nothing else, and the words read in place must be aligned.
        if (Misaligned(entriesAt, 4) || Misaligned(indexAt, 2))
            return Refuse(classHash, "entry array or hash index misaligned", entriesAt, indexAt);
        // Header, entries and index must be disjoint because the header size words and the
        // entries' offsets are rewritten in place.
        if (Overlap(entriesAt, entryBytes, 0, kReflectionHeaderSize) ||
            Overlap(indexAt, uint64_t(slots) * 2, 0, kReflectionHeaderSize) ||
            Overlap(entriesAt, entryBytes, indexAt, uint64_t(slots) * 2))
            return Refuse(classHash, "entry array, hash index and header overlap", entriesAt, indexAt);
        // Since count < slots <= 0x8000, every valid entry index fits an int16. Each slot must
        // hold -1 or an index below count before any probe reads it.
        for (uint32_t s = 0; s < slots; ++s)
        {
            int16_t slot = static_cast<int16_t>(Read16(record + indexAt + s * 2));
            if (slot != -1 && (slot < 0 || static_cast<uint32_t>(slot) >= count))
                return Refuse(classHash, "hash index slot names no entry", s, static_cast<uint16_t>(slot));
        }
        for (uint32_t i = 0; i < count; ++i)
        {
            // Entry layout as read here: name hash at 0, 16-bit offset at 4, kind at 6, flags word
            // at 8, element count at 12, bit index at 13, metadata offset at 16.
            const uint8_t* e = record + entriesAt + i * kReflectionEntrySize;
            const uint8_t kind = e[6];
            const uint8_t bit = e[13];
            const uint32_t extraAt = qkLoadU32(e + 16);
            // The kind indexes the kinds table, which must therefore have at least PK_COUNT
            // entries.
            if (kind >= PK_COUNT)
                return Refuse(classHash, "unknown kind", i, kind);
            // 255 means no bit.
            if (bit != 255 && bit >= 32)
                return Refuse(classHash, "bit index out of range", i, bit);
            // A metadata offset of 0 means none, so metadata can never start at byte 0.
            if (extraAt != 0 && extraAt + uint64_t(MetadataSize(kinds[kind])) > size)
                return Refuse(classHash, "metadata outside the record", i, extraAt);
            if (extraAt != 0 && Misaligned(extraAt, MetadataAlignment(kinds[kind])))
                return Refuse(classHash, "metadata misaligned for its kind", i, extraAt);
            const uint16_t offset = Read16(e + 4);
            // kUnplacedOffset marks entries that LayoutReflectionRecord will place; any other
            // offset must already suit the kind.
            if (offset != kUnplacedOffset && Misaligned(offset, kinds[kind].alignment))
                return Refuse(classHash, "offset misaligned for its kind", i, offset);
            // Every entry must be reachable through the index by its own hash.
            const uint32_t hash = qkLoadU32(e);
            // Example: with 8 slots, hash 0x1234 starts at slot 4 and walks upward, wrapping at 8,
            // until it hits the hash or an empty slot.
            uint32_t slot = hash & (slots - 1);
            bool found = false;
            for (uint32_t probes = 0; probes < slots && !found; ++probes)
            {
                int16_t index = static_cast<int16_t>(Read16(record + indexAt + slot * 2));
                if (index == -1)
                    break;
                found = qkLoadU32(record + entriesAt + index * kReflectionEntrySize) == hash;
                slot = (slot + 1) & (slots - 1);
            }
            if (!found)
                return Refuse(classHash, "entry not in the hash index", i, hash);
        }
    }

    // Written only after every check has passed, so a refused record is left untouched.
    Write32(record + kReflectionDataSizeAt, compiledSize);
    Write32(record + kReflectionDataAlignAt, compiledAlign);
    view->entryCount = count;
    view->record = record;
    view->recordSize = static_cast<uint32_t>(recordSize);
    view->kinds = kinds;
    // An empty record gives null tables and zero slots, which SetCompiledOffset tests through
    // count.
    view->list.entries = count ? record + entriesAt : nullptr;
    view->list.count = count;
    view->list.hashIndex = count ? record + indexAt : nullptr;
    view->list.slotCount = count ? slots : 0;
    view->list.kinds = kinds;
    view->list.record = record;
    return true;
}

int SetCompiledOffset(ReflectionRecordView* view, uint32_t nameHash, uint32_t kindAndOffset)
{
    const ReflectedParamList& list = view->list;
    // With no entries slotCount is 0, and the mask below would wrap.
    if (list.count == 0)
        return 0;
    const uint32_t mask = list.slotCount - 1;
    uint32_t slot = nameHash & mask;
    for (uint32_t probes = 0; probes < list.slotCount; ++probes)
    {
        int16_t index = static_cast<int16_t>(Read16(list.hashIndex + slot * 2));
        if (index == -1)
            return 0;
        uint8_t* e = list.entries + index * kReflectionEntrySize;
        if (qkLoadU32(e) == nameHash)
        {
            // A matching hash with another kind is left unplaced.
            if (e[6] != (kindAndOffset & 0xFFFF))
                return 0;
            // The record's count may be larger than the compiled field: such an entry is not
            // placed over it but after the compiled fields.
            const uint32_t offset = kindAndOffset >> 16;
            const ReflectedParamKind& k = view->kinds[e[6]];
            // A compiled field holds the kind's plain layout: an entry whose flags widen it gets its
            // own room after the compiled fields instead.
            const uint32_t elementSize = ParamElementSize(e[6], qkLoadU32(e + 8));
            // Flags that change the element size make it differ from the compiled field, so the
            // entry stays for layout.
            if (elementSize != k.size)
                return 0;
            // A count of 0 counts as one element.
            const uint64_t bytes = uint64_t(elementSize) * (e[12] ? e[12] : 1);
            const uint32_t compiledSize = qkLoadU32(view->record + kReflectionDataSizeAt);
            // Example: offset 8, 4-byte elements, count 3 span 12 bytes and fit only when the
            // compiled size is at least 20.
            if (Misaligned(offset, k.alignment) || offset + bytes > compiledSize)
            {
                qkLog("SetCompiledOffset: ERROR - entry %08x at %u (%llu bytes) outside or misaligned in %u "
                      "bytes\n",
                      nameHash, offset, static_cast<unsigned long long>(bytes), compiledSize);
                return 0;
            }
            // Overwrites any earlier offset, so the last matching call for a hash wins.
            Write16(e + 4, static_cast<uint16_t>(offset));
            return 1;
        }
        slot = (slot + 1) & mask;
    }
    return 0;
}

ReflectionRecordEntry GetRecordEntry(const ReflectionRecordView* view, uint32_t index)
{
    if (index >= view->entryCount)
        return {0, 0, nullptr};
    const uint8_t* e = view->list.entries + index * kReflectionEntrySize;
    const uint32_t extraAt = qkLoadU32(e + 16);
    // The kind's hash comes from the kinds table, and a zero metadata offset gives a null extra.
    return {qkLoadU32(e), view->kinds[e[6]].kindHash, extraAt ? view->record + extraAt : nullptr};
}

bool LayoutReflectionRecord(ReflectionRecordView* view)
{
    uint8_t* record = view->record;
    const uint32_t classHash = qkLoadU32(record + kReflectionClassHashAt);
    // Alignment starts at the compiled alignment and rises to the largest kind placed; the cursor
    // starts at the compiled size.
    int32_t alignment = static_cast<int32_t>(qkLoadU32(record + kReflectionDataAlignAt));
    uint64_t cursor = qkLoadU32(record + kReflectionDataSizeAt);
    for (uint32_t i = 0; i < view->entryCount; ++i)
    {
        uint8_t* e = view->list.entries + i * kReflectionEntrySize;
        if (Read16(e + 4) != kUnplacedOffset)
            continue;
        const ReflectedParamKind& k = view->kinds[e[6]];
        // Example: compiled size 20, alignment 4, one unplaced 8-aligned kind of 8 bytes with
        // count 2. It is placed at 24, the cursor moves to 40, and the final size is 40 with
        // alignment 8.
        if (static_cast<int32_t>(k.alignment) > alignment)
            alignment = k.alignment;
        uint64_t offset = RoundUp(static_cast<uint32_t>(cursor), k.alignment);
        // Offsets are 16 bits, and no placed offset may equal the unplaced marker.
        if (cursor > 0xFFFF || offset >= kUnplacedOffset)
        {
            qkLog("LayoutReflectionRecord: ERROR - class %08x: entry %u does not fit (offset %llu)\n",
                  classHash, i, static_cast<unsigned long long>(offset));
            return false;
        }
        Write16(e + 4, static_cast<uint16_t>(offset));
        // A count of 0 still gets room for the one element that generic code touches.
        cursor = offset + uint64_t(ParamElementSize(e[6], qkLoadU32(e + 8))) * (e[12] ? e[12] : 1);
    }
    // Rounds the total up to the record's final alignment.
    const uint32_t dataSize = RoundUp(static_cast<uint32_t>(cursor), alignment > 0 ? alignment : 1);
    // Offsets that arrived with the data are trusted only when they lie inside the final data.
    for (uint32_t i = 0; i < view->entryCount; ++i)
    {
        const uint8_t* e = view->list.entries + i * kReflectionEntrySize;
        const ReflectedParamKind& k = view->kinds[e[6]];
        const uint32_t elements = e[12] ? e[12] : 1;
        const uint32_t elementSize = ParamElementSize(e[6], qkLoadU32(e + 8));
        // This pass covers every entry: ones placed above, ones from SetCompiledOffset and ones
        // that arrived placed.
        if (Read16(e + 4) + uint64_t(elementSize) * elements > dataSize ||
            Misaligned(Read16(e + 4), k.alignment))
        {
            qkLog(
                "LayoutReflectionRecord: ERROR - class %08x: entry %u at %u misaligned or outside %u bytes\n",
                classHash, i, Read16(e + 4), dataSize);
            return false;
        }
    }
    // Only reached when every entry fits, so a failure leaves the opened size and alignment words.
    Write32(record + kReflectionDataSizeAt, dataSize);
    Write32(record + kReflectionDataAlignAt, static_cast<uint32_t>(alignment));
    return true;
}

// Reads the header word that Open and Layout write.
uint32_t ReflectionDataSize(const ReflectionRecordView* view)
{
    return qkLoadU32(view->record + kReflectionDataSizeAt);
}

uint32_t ReflectionDataAlignment(const ReflectionRecordView* view)
{
    return qkLoadU32(view->record + kReflectionDataAlignAt);
}
