// Reflected parameters: filling descriptors from the compiled table and from reflection records.
#include "registry/ReflectedParam.h"

#include <cstring>

#include "kernel/qkByteOrder.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkLog.h"

namespace
{

// Builds a view of one table entry: name hash and offset from the entry, count, extra, flags and
// bit mask from its shared descriptor; indirect is cleared because table values lie in place in
// the instance data.
void FillFromTable(ReflectedParam* out, const ReflectedParamTable& table, uint32_t index, void* dataBase)
{
    const ReflectedParamEntry& e = table.entries[index];
    const ReflectedParamDescriptor& d = table.descriptors[e.descriptor];
    out->nameHash = e.nameHash;
    out->value = static_cast<uint8_t*>(dataBase) + e.offset;
    out->count = d.count;
    out->extra = d.extra;
    out->flags = d.flags;
    out->bitMask = d.bitMask;
    out->indirect = 0;
    FillParamKind(out, e.kind);
    // Replaces only the low half with the flag-dependent element size, keeping the kind's
    // alignment in the high half.
    out->sizeAlign = (out->sizeAlign & 0xFFFF0000u) | ParamElementSize(e.kind, d.flags);
}

} // namespace

bool FillParamKind(ReflectedParam* out, uint32_t kindIndex)
{
    if (kindIndex >= PK_COUNT)
        return false;
    const ReflectedParamKind& k = GetParamKindTable()[kindIndex];
    out->kindHash = k.kindHash;
    out->valueClass = k.valueClass;
    out->sizeAlign = k.size | (static_cast<uint32_t>(k.alignment) << 16);
    return true;
}

// --- ReflectedParamTable ----------------------------------------------------------------------------

bool BuildReflectedParamTable(ReflectedParamTable* table)
{
    // The index must be a power of two: mask 63 gives 64 slots and 64 & 63 is 0, while mask 62
    // gives 63 & 62 = 62 and is rejected. At most 0x8000 slots keeps every entry index within
    // int16_t, and entryCount below slots leaves an empty slot, which ends each probe in Find.
    const uint32_t slots = table->indexMask + 1;
    if (!table->hashIndex || (slots & table->indexMask) != 0 || slots > 0x8000 || table->entryCount >= slots)
    {
        qkLog("BuildReflectedParamTable: ERROR - %u entries do not fit %u index slots\n", table->entryCount,
              slots);
        return false;
    }
    // Every entry is checked before the index is touched, so a failing table keeps its old index;
    // unnamed entries keep the hash already stored.
    for (uint32_t i = 0; i < table->entryCount; ++i)
    {
        ReflectedParamEntry& e = table->entries[i];
        if (e.kind >= PK_COUNT || e.descriptor >= table->descriptorCount)
        {
            qkLog("BuildReflectedParamTable: ERROR - entry %u has kind %u, descriptor %u\n", i, e.kind,
                  e.descriptor);
            return false;
        }
        if (e.name)
            e.nameHash = qkNameHash(e.name);
    }
    for (uint32_t s = 0; s < slots; ++s)
        table->hashIndex[s] = -1;
    // Linear probing: an entry whose home slot is taken goes to the next free slot, wrapping at
    // the mask, so equal hashes sit in consecutive slots in entry order.
    for (uint32_t i = 0; i < table->entryCount; ++i)
    {
        uint32_t slot = table->entries[i].nameHash & table->indexMask;
        while (table->hashIndex[slot] != -1)
            slot = (slot + 1) & table->indexMask;
        table->hashIndex[slot] = static_cast<int16_t>(i);
    }
    return true;
}

int ReflectedParamView::Find(ReflectedParam* out, uint32_t nameHash, void* dataBase) const
{
    const uint32_t mask = table->indexMask;
    uint32_t slot = nameHash & mask;
    for (uint32_t probes = 0; probes <= mask; ++probes)
    {
        int16_t index = table->hashIndex[slot];
        if (index == -1)
            return 0;
        // Stored indices run from 0 to entryCount - 1, so reading them as unsigned is exact.
        uint32_t i = static_cast<uint16_t>(index);
        // One index serves every class: entries of other classes are stepped over.
        if (i >= first && i < end && table->entries[i].nameHash == nameHash)
        {
            FillFromTable(out, *table, i, dataBase);
            return 1;
        }
        slot = (slot + 1) & mask;
    }
    return 0;
}

int ReflectedParamView::GetByIndex(ReflectedParam* out, uint32_t& index, void* dataBase) const
{
    // index is relative to this run: with first 10 and end 14, index 3 fills entry 13, while index
    // 6 gives c 16, leaves index 2 and returns 0.
    uint32_t c = index + first;
    if (c >= end)
    {
        index = c - end;
        return 0;
    }
    FillFromTable(out, *table, c, dataBase);
    return 1;
}

// --- ReflectedParamList -----------------------------------------------------------------------------

int ReflectedParamList::GetByIndex(ReflectedParam* out, uint32_t index, void* dataBase) const
{
    if (!entries || count == 0 || index >= count)
        return 0;
    // Entry fields by byte offset: 0 hash, 4 offset, 6 kind, 8 flags, 12 count, 13 bit index, 16
    // extra.
    const uint8_t* e = entries + index * kReflectionEntrySize;
    uint32_t extraOffset = qkLoadU32(e + 16);
    out->nameHash = qkLoadU32(e);
    out->value = static_cast<uint8_t*>(dataBase) + qkLoadU16(e + 4);
    out->count = e[12];
    out->extra = extraOffset ? record + extraOffset : nullptr;
    out->flags = qkLoadU32(e + 8);
    // Bit index 255 selects the whole word; otherwise one bit, so 5 gives 0x20.
    out->bitMask = e[13] == 255 ? 0xFFFFFFFFu : 1u << (e[13] & 31);
    out->indirect = 0;
    // An out-of-range kind index is read as kind 0 instead of indexing past the list's kinds.
    const uint32_t kindIndex = e[6] < PK_COUNT ? e[6] : 0;
    const ReflectedParamKind& k = kinds[kindIndex];
    out->kindHash = k.kindHash;
    out->valueClass = k.valueClass;
    // Alignment comes from the list's own kinds array, the size from the global table through
    // ParamElementSize under these flags.
    out->sizeAlign = ParamElementSize(kindIndex, out->flags) | (static_cast<uint32_t>(k.alignment) << 16);
    return 1;
}

int ReflectedParamList::FindByHash(ReflectedParam* out, uint32_t nameHash, void* dataBase) const
{
    if (!entries || count == 0 || slotCount == 0)
        return 0;
    // The probe bound ends the search even when no slot is empty.
    const uint32_t mask = slotCount - 1;
    uint32_t slot = nameHash & mask;
    for (uint32_t probes = 0; probes < slotCount; ++probes)
    {
        int16_t index = static_cast<int16_t>(qkLoadU16(hashIndex + slot * 2));
        if (index == -1)
            return 0;
        // Negative values other than -1 and indices past count are stepped over, not read.
        if (index >= 0 && static_cast<uint32_t>(index) < count &&
            qkLoadU32(entries + index * kReflectionEntrySize) == nameHash)
            return GetByIndex(out, static_cast<uint32_t>(index), dataBase);
        slot = (slot + 1) & mask;
    }
    return 0;
}

// --- CFReflectable ----------------------------------------------------------------------------------

int CFReflectable::FindParam(uint32_t nameHash, ReflectedParam* out)
{
    // On a miss, out still holds the last parameter read.
    for (uint32_t i = 0; GetParamByIndex(i, out); ++i)
        if (out->nameHash == nameHash)
            return 1;
    return 0;
}

int CFReflectable::IterateParams(ReflectedParamIterator* iterator)
{
    for (;;)
    {
        // nextIndex advances before the fetch, so the next call resumes after the parameter just
        // returned.
        uint32_t i = iterator->nextIndex++;
        if (!GetParamByIndex(i, &iterator->current))
            return 0;
        if (iterator->kindFilter == 0 || iterator->kindFilter == iterator->current.kindHash)
            return 1;
    }
}
