// Utilities over lists of built records: finding a record, cutting a list into draw runs, and the
// fixed render-state lists.
#pragma once

#include <cstdint>

// A record block: a 16-byte head, then lists 0, 1 and 2 back to back. Head bytes 0-2 hold each list's
// other-record count, bytes 4-6 its draw-record count (bytes 3 and 7 are 0); +8 and +10 (u16) the byte
// offsets of lists 1 and 2 from the block start (0 when empty); +12 (u32) the block size. List 0 is at +16.
enum : uint32_t
{
    kBlockHeadSize = 16,
    kBlockList1 = 8,
    kBlockList2 = 10,
    kBlockSize = 12,
};
// The first record of list (0-2) of a block, or null when the list is empty.
const uint8_t* BlockList(const uint8_t* block, uint32_t list);
// The number of records in list (0-2) of a block.
uint32_t BlockListCount(const uint8_t* block, uint32_t list);

// The first record with the opcode among all three lists of a block, or null.
const uint8_t* FindRecord(const uint8_t* block, uint8_t opcode);
// The sum of a block head's six per-list record counts (bytes 0, 1, 2, 4, 5 and 6).
uint32_t CountBlockRecords(const uint8_t* head);

// Gives back what count consecutive records hold: a Material or MaterialPasses command its binding's
// reference, a mesh-material command the binding it names, a CallRun the records it calls (the same way).
// A record without a walk size ends the run.
void ReleaseRecordRun(const uint8_t* first, uint32_t count);

// A run: other records, then draw records (19-21).
struct RecordRun
{
    const uint8_t* const* first; // into the pointer list
    uint16_t others;
    uint16_t draws;
    uint32_t key; // (address of its last other record >> 3) & 0xFFFFFF
};

// Cuts count consecutive records into runs: fills pointers (one per record; a CallRun of one record
// gives the record it calls) and runs, and answers the number of runs. With too little room (either
// array) nothing is written and the answer is still the number of runs; *pointerCount gets the pointers.
uint32_t SplitRecordRuns(const uint8_t* first, uint32_t count, const uint8_t** pointers, uint32_t pointerRoom,
                         RecordRun* runs, uint32_t runRoom, uint32_t* pointerCount);
// The same over each of a block's three lists in turn, the runs and pointers of list 0 first.
uint32_t SplitRecordRuns(const uint8_t* block, const uint8_t** pointers, uint32_t pointerRoom, RecordRun* runs,
                         uint32_t runRoom, uint32_t* pointerCount);

// A list of up to 16 engine render-state settings and its three trailing fields.
struct RenderStateList
{
    struct Setting
    {
        uint32_t id, value, parameter;
    } settings[16];
    uint32_t count;
    uint32_t trailing[3];
};

void CopyRenderStateList(RenderStateList& to, const RenderStateList& from);
void ClearRenderStateList(RenderStateList& list);
