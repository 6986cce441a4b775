// Remap records shared by props (three tables of index pairs with a use count) and weighted index lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct ActorRemapTable
{
    uint16_t count;
    uint32_t* first;  // count entries
    uint32_t* second; // count entries, after first in the same allocation
    void* allocation;
};

struct ActorRemapRecord
{
    ActorRemapTable tables[3];
    uint32_t useCount;
};

// A zeroed record with use count 1 (allocation category "Unknown"); null when memory is exhausted.
ActorRemapRecord* ActorCreateRemapRecord();
// Table i sized to n pairs, zeroed; the old allocation goes when the count changes. 0 for a bad table or
// when memory is exhausted (the table is then empty).
int ActorSizeRemapTable(ActorRemapRecord* record, uint32_t table, uint16_t n);
// Reads, for each table, a 16-bit count and that many pairs of 32-bit values (little-endian) into first and
// second. Answers the bytes read, or 0 for data too short for its counts (the record is left empty).
size_t ActorReadRemapRecord(ActorRemapRecord* record, const uint8_t* data, size_t size);
// An owner's slot takes next (may be null): the old record's use count drops and at 0 its three
// allocations and the record are freed.
void ActorReplaceRemapRecord(ActorRemapRecord** slot, ActorRemapRecord* next);

// A weighted index list: weights above 1 are kept squared; an append marks the owner changed (0x100).
struct ActorWeightedEntry
{
    uint32_t index;
    float weight;
};
constexpr uint32_t ACTOR_OWNER_CHANGED = 0x100;
void ActorWeightedListAdd(std::vector<ActorWeightedEntry>* list, uint32_t* ownerFlags, uint32_t index,
                          float weight);
