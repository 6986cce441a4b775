// Remap records and weighted index lists.
#include "runtime/resourcesystem/ActorRemap.h"

#include <cstring>

#include "kernel/qkMemory.h"
#include "kernel/services/qkLog.h"

namespace
{
// Descriptor used for the record and its table buffers alike.
const AllocDesc kUnknown{nullptr, "Unknown", QK_ALLOC_LOCK, 0, 0, nullptr};

void FreeTable(ActorRemapTable& t)
{
    if (t.allocation)
        qkFree(t.allocation);
    // Resetting to a value-initialised table leaves count 0 and null pointers, so a later size
    // call sees an empty table and allocates again.
    t = ActorRemapTable{};
}

uint32_t Load32(const uint8_t* p)
{
    // Little-endian whatever the host: bytes 01 02 00 00 give 0x0201.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
} // namespace

ActorRemapRecord* ActorCreateRemapRecord()
{
    auto* r = static_cast<ActorRemapRecord*>(qkAllocate(sizeof(ActorRemapRecord), &kUnknown));
    if (!r)
        return nullptr;
    std::memset(r, 0, sizeof(*r));
    r->useCount = 1;
    return r;
}

int ActorSizeRemapTable(ActorRemapRecord* record, uint32_t table, uint16_t n)
{
    if (!record || table >= 3)
        return 0;
    ActorRemapTable& t = record->tables[table];
    // The buffer is reused only when the count matches and, for n above 0, it exists; n of 0
    // leaves the table freed and empty.
    if (t.count != n || (n && !t.allocation))
    {
        FreeTable(t);
        if (n)
        {
            // One block of n*8 bytes: first takes the leading n words and second the next n, so n
            // 3 puts second at word 3 of 6.
            t.allocation = qkAllocate(size_t(n) * 8, &kUnknown);
            if (!t.allocation)
                return 0;
            t.count = n;
            t.first = static_cast<uint32_t*>(t.allocation);
            t.second = t.first + n;
        }
    }
    if (t.allocation)
        std::memset(t.allocation, 0, size_t(n) * 8);
    return 1;
}

size_t ActorReadRemapRecord(ActorRemapRecord* record, const uint8_t* data, size_t size)
{
    if (!record || (!data && size))
        return 0;
    size_t at = 0;
    for (uint32_t i = 0; i < 3; ++i)
    {
        // Fewer than two bytes left ends reading; tables not reached keep what they held.
        if (size - at < 2)
            break;
        const uint16_t n = uint16_t(data[at] | data[at + 1] << 8);
        at += 2;
        // Dividing the remaining bytes by 8 compares pair counts without multiplying n; any
        // failure empties all three tables, not just this one.
        if ((size - at) / 8 < n || !ActorSizeRemapTable(record, i, n))
        {
            qkLog("ActorReadRemapRecord: table %u asks for %u pairs beyond its data\n", i, n);
            for (ActorRemapTable& t : record->tables)
                FreeTable(t);
            return 0;
        }
        ActorRemapTable& t = record->tables[i];
        for (uint32_t j = 0; j < n; ++j, at += 8)
        {
            t.first[j] = Load32(data + at);
            t.second[j] = Load32(data + at + 4);
        }
    }
    return at;
}

void ActorReplaceRemapRecord(ActorRemapRecord** slot, ActorRemapRecord* next)
{
    if (!slot)
        return;
    ActorRemapRecord* old = *slot;
    *slot = next;
    if (!old || old == next)
        return;
    // The use count of next is left as it is; only old's drops, and at 0 its tables go before the
    // record itself.
    if (old->useCount > 0 && --old->useCount == 0)
    {
        for (ActorRemapTable& t : old->tables)
            FreeTable(t);
        qkFree(old);
    }
}

void ActorWeightedListAdd(std::vector<ActorWeightedEntry>* list, uint32_t* ownerFlags, uint32_t index,
                          float weight)
{
    if (!list)
        return;
    // Weight 2 is stored as 4, while 0.5 and exactly 1 are stored unchanged.
    list->push_back({index, weight > 1.0f ? weight * weight : weight});
    if (ownerFlags)
        *ownerFlags |= ACTOR_OWNER_CHANGED;
}
