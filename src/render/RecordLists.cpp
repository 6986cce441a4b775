// Record-list utilities.
#include "render/RecordLists.h"

#include "render/MaterialBinding.h"
#include "render/RenderCommand.h"

namespace
{
// The draw opcodes form one contiguous range.
bool IsDraw(const uint8_t* r)
{
    return r[0] >= RC_DRAW_PRIMITIVES && r[0] <= RC_DRAW_SKINNED;
}

// A call run over exactly one record stands for that record itself.
const uint8_t* Resolve(const uint8_t* r)
{
    if (r[0] == RC_CALL_RUN && rcRead<uint16_t>(r, rc::CR_COUNT) == 1)
        return rcPointer(r, rc::CR_FIRST);
    return r;
}
} // namespace

// List 0 begins right after the block head, and lists 1 and 2 at 16-bit offsets stored in the
// head. A list above 2, an empty list or a zero offset gives null.
const uint8_t* BlockList(const uint8_t* block, uint32_t list)
{
    if (!block || list > 2 || BlockListCount(block, list) == 0)
        return nullptr;
    if (list == 0)
        return block + kBlockHeadSize;
    const uint16_t offset = rcRead<uint16_t>(block, list == 1 ? kBlockList1 : kBlockList2);
    return offset ? block + offset : nullptr;
}

// Each list's count is the sum of two head bytes, list and list + 4; for list 1 these are bytes 1
// and 5.
uint32_t BlockListCount(const uint8_t* block, uint32_t list)
{
    return block && list <= 2 ? uint32_t(block[list]) + block[list + 4] : 0;
}

// Lists are searched 0 to 2, and the first match wins.
const uint8_t* FindRecord(const uint8_t* block, uint8_t opcode)
{
    for (uint32_t list = 0; list < 3; ++list)
    {
        const uint8_t* r = BlockList(block, list);
        const uint32_t count = BlockListCount(block, list);
        for (uint32_t i = 0; i < count && r; ++i)
        {
            if (r[0] == opcode)
                return r;
            const uint32_t size = RenderCommandSize(r);
            r = size ? r + size : nullptr; // a record without a walk size ends the list
        }
    }
    return nullptr;
}

// Material bindings held by material and mesh-material records are released, recursing into call
// runs.
void ReleaseRecordRun(const uint8_t* first, uint32_t count)
{
    const uint8_t* r = first;
    for (uint32_t i = 0; i < count && r; ++i)
    {
        const uint32_t size = RenderCommandSize(r); // before a release can free the record
        if (r[0] == RC_MATERIAL || r[0] == RC_MATERIAL_PASSES)
            MaterialBinding::Release(r);
        else if (rcIsMeshMaterial(r[0]) && rcPointer(r, rc::MM_MATERIAL))
            MaterialBinding::Release(rcPointer(r, rc::MM_MATERIAL));
        else if (r[0] == RC_CALL_RUN)
            ReleaseRecordRun(rcPointer(r, rc::CR_FIRST), rcRead<uint16_t>(r, rc::CR_COUNT));
        r = size ? r + size : nullptr;
    }
}

// The same six head bytes that BlockListCount adds for lists 0 to 2.
uint32_t CountBlockRecords(const uint8_t* head)
{
    return head ? uint32_t(head[0]) + head[1] + head[2] + head[4] + head[5] + head[6] : 0;
}

// A run starts at the first record and at each non-draw record that follows a draw. So state,
// state, draw, draw, state, draw makes two runs. The first pass only counts records and runs.
uint32_t SplitRecordRuns(const uint8_t* first, uint32_t count, const uint8_t** pointers, uint32_t pointerRoom,
                         RecordRun* runs, uint32_t runRoom, uint32_t* pointerCount)
{
    // Measure.
    uint32_t runCount = 0;
    bool inDraws = false;
    const uint8_t* r = first;
    uint32_t walked = 0;
    for (; walked < count && r; ++walked)
    {
        const bool draw = IsDraw(r);
        if (walked == 0 || (!draw && inDraws))
            ++runCount;
        inDraws = draw;
        const uint32_t size = RenderCommandSize(r);
        r = size ? r + size : nullptr;
    }
    if (pointerCount)
        *pointerCount = walked;
    // Room is checked before anything is written; with null arrays the call only measures.
    if (!pointers || !runs || pointerRoom < walked || runRoom < runCount)
        return runCount;
    // Write.
    RecordRun* run = nullptr;
    r = first;
    inDraws = false;
    for (uint32_t i = 0; i < walked; ++i)
    {
        const bool draw = IsDraw(r);
        if (i == 0 || (!draw && inDraws))
        {
            // Runs fill runs[0] onward, one after another.
            run = run ? run + 1 : runs;
            *run = RecordRun{pointers + i, 0, 0, 0};
        }
        const uint8_t* p = Resolve(r);
        pointers[i] = p;
        if (draw)
            ++run->draws;
        else
        {
            // The key comes from the run's last non-draw record: the resolved address shifted
            // right by 3, low 24 bits.
            ++run->others;
            run->key = uint32_t(reinterpret_cast<uintptr_t>(p) >> 3) & 0xFFFFFFu;
        }
        inDraws = draw;
        // walked already stops after the first zero-size record, so this pass needs no null check.
        r += RenderCommandSize(r);
    }
    return runCount;
}

uint32_t SplitRecordRuns(const uint8_t* block, const uint8_t** pointers, uint32_t pointerRoom, RecordRun* runs,
                         uint32_t runRoom, uint32_t* pointerCount)
{
    // Measure all three lists, so that nothing is written without room for every one.
    uint32_t runTotal = 0, pointerTotal = 0;
    for (uint32_t list = 0; list < 3; ++list)
    {
        uint32_t n = 0;
        const uint8_t* first = BlockList(block, list);
        if (first)
            runTotal += SplitRecordRuns(first, BlockListCount(block, list), nullptr, 0, nullptr, 0, &n);
        pointerTotal += n;
    }
    if (pointerCount)
        *pointerCount = pointerTotal;
    if (!pointers || !runs || pointerRoom < pointerTotal || runRoom < runTotal)
        return runTotal;
    uint32_t runAt = 0, pointerAt = 0;
    for (uint32_t list = 0; list < 3; ++list)
    {
        uint32_t n = 0;
        const uint8_t* first = BlockList(block, list);
        if (!first)
            continue;
        // Each list's runs and pointers follow the previous lists', so no run spans two lists.
        runAt += SplitRecordRuns(first, BlockListCount(block, list), pointers + pointerAt, pointerRoom - pointerAt,
                                 runs + runAt, runRoom - runAt, &n);
        pointerAt += n;
    }
    return runTotal;
}

// At most 16 settings are copied, but the source's count is kept even when it is above 16.
void CopyRenderStateList(RenderStateList& to, const RenderStateList& from)
{
    const uint32_t n = from.count < 16 ? from.count : 16;
    for (uint32_t i = 0; i < n; ++i)
        to.settings[i] = from.settings[i];
    to.count = from.count;
    for (uint32_t i = 0; i < 3; ++i)
        to.trailing[i] = from.trailing[i];
}

// The settings stay in place; a count of 0 marks them unused.
void ClearRenderStateList(RenderStateList& list)
{
    list.count = 0;
    list.trailing[0] = list.trailing[1] = list.trailing[2] = 0;
}
