// The cell array's record.
#include "behaviours/CFBehaviourCellArray.h"

#include <new>

#include "behaviours/ItemClassRecords.h"
#include "kernel/services/qkLog.h"
#include "world/CFEntityClass.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/TokenStream.h"

namespace
{
// The five record ints of each cell map, in order, to these bits: the first int's low bit gives
// 0x2, and the fifth's gives 0x200.
constexpr uint32_t kCaCellBits[5] = {0x2, 0x8, 0x20, 0x80, 0x200};
// The smallest number of stream bytes a cell is assumed to take; it is used to bound the cell
// count against the data left.
constexpr int32_t kCaCellTokens = 5;

void CaStop(CFBehaviour* b, TokenStream* s, const char* reason)
{
    // Logs the node's name hash, or 0 when the node has no data. Load state 2 stops the load.
    qkLog("CFBehaviourCellArray::Load: ERROR - node %08x: %s\n", b->node && b->node->data ? b->node->NameHash() : 0u,
          reason);
    s->loadState = 2;
}
} // namespace

CFBehaviourCellArray::~CFBehaviourCellArray()
{
    FreeCells();
}

void CFBehaviourCellArray::FreeCells()
{
    // Only the first cellCount cells are visited. Load counts a cell before reading its class, so
    // a part-read array is released correctly.
    for (int32_t i = 0; i < cellCount; ++i)
        if (cells[i].cls)
            cells[i].cls->Release();
    delete[] cells;
    cells = nullptr;
    cellCount = 0;
}

void CFBehaviourCellArray::Load(TokenStream* s)
{
    // Frees any earlier cells first, so loading again replaces them rather than adding to them.
    FreeCells();
    cellSize[0] = s->ReadFloat();
    cellSize[1] = s->ReadFloat();
    firstColumn = s->ReadInt();
    lastColumn = s->ReadInt();
    firstRow = s->ReadInt();
    lastRow = s->ReadInt();
    // The six header values are checked together after all of them are read.
    if (s->Failed() || s->loadState == 2)
        return CaStop(this, s, "grid damaged");
    if (lastColumn < firstColumn || lastRow < firstRow)
        return CaStop(this, s, "last column or row below the first");
    // The sizes are worked out in 64 bits. For example, columns -2..3 and rows 0..1 give 6 × 2 =
    // 12 cells, and extreme bounds cannot overflow.
    const int64_t columns = int64_t(lastColumn) - firstColumn + 1;
    const int64_t rows = int64_t(lastRow) - firstRow + 1;
    const int64_t count = columns * rows;
    ItemClassTemplate templ;
    // When the template cannot be read, it is dropped and Load returns without setting the load
    // state here.
    if (!ReadItemTemplate(s, static_cast<CFMode_World*>(s->Owner()), &templ))
        return DropItemTemplate(&templ);
    // Each cell needs at least five tokens' worth of bytes; for example, 100 bytes left allows at
    // most 20 cells.
    if (count > int64_t(s->BytesLeft() / kCaCellTokens))
    {
        DropItemTemplate(&templ);
        return CaStop(this, s, "cell count beyond the data");
    }
    // The trailing () value-initialises each cell, so its flags start at 0 and its class starts
    // null.
    cells = new (std::nothrow) CellArrayCell[size_t(count)]();
    if (!cells)
    {
        DropItemTemplate(&templ);
        return CaStop(this, s, "no memory for the cells");
    }
    for (int64_t i = 0; i < count; ++i)
    {
        CellArrayCell& cell = cells[i];
        // Only the low bit of each int counts: 3 sets the bit, and 2 does not.
        for (uint32_t bit : kCaCellBits)
            if (s->ReadInt() & 1)
                cell.flags |= bit;
        // The cell is counted before its class is read, so FreeCells still covers it if the read
        // fails.
        ++cellCount;
        if (s->Failed() || !ReadItemClass(s, templ, &cell.cls, nullptr))
        {
            DropItemTemplate(&templ);
            return CaStop(this, s, "cell damaged");
        }
    }
    // The template is dropped on the success path as well as on every failure path.
    DropItemTemplate(&templ);
}

bool CFBehaviourCellArray::SetGrid(int32_t x0, int32_t x1, int32_t z0, int32_t z1)
{
    // The old cells are freed even when the new grid is refused, so a refusal leaves the array
    // empty.
    FreeCells();
    // The count is worked out before the order check. Columns 0..3 and rows 0..1 give 8 cells,
    // while an upside-down range gives a count that the order checks refuse.
    const int64_t count = (int64_t(z1) - z0 + 1) * (int64_t(x1) - x0 + 1);
    if (x1 < x0 || z1 < z0 || count > kCellArrayLimit)
    {
        qkLog("CFBehaviourCellArray: grid %d..%d by %d..%d refused\n", x0, x1, z0, z1);
        return false;
    }
    cells = new (std::nothrow) CellArrayCell[size_t(count)]();
    if (!cells)
        return false;
    // The count fits an int32 because it is bounded by kCellArrayLimit.
    cellCount = int32_t(count);
    firstColumn = x0;
    lastColumn = x1;
    firstRow = z0;
    lastRow = z1;
    return true;
}

void CFBehaviourCellArray::CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode,
                                  const AllocDesc* desc)
{
    CFBehaviour::CopyTo(target, context, targetNode, desc);
    // Copying onto itself is skipped, because FreeCells below would otherwise free the source's
    // own cells.
    if (!target || target == this || !target->IsA(ClassNameHash()))
        return;
    auto* t = static_cast<CFBehaviourCellArray*>(target);
    t->FreeCells();
    if (cellCount > 0)
    {
        t->cells = new (std::nothrow) CellArrayCell[size_t(cellCount)]();
        // On allocation failure the target keeps no cells, a count of 0 and its earlier bounds.
        if (!t->cells)
            return;
        for (int32_t i = 0; i < cellCount; ++i)
        {
            // Each cell is copied and then its class gets another reference, so source and copy
            // can release their classes independently.
            t->cells[i] = cells[i];
            if (t->cells[i].cls)
                t->cells[i].cls->AddRef();
        }
    }
    t->cellCount = cellCount;
    t->firstColumn = firstColumn;
    t->lastColumn = lastColumn;
    t->firstRow = firstRow;
    t->lastRow = lastRow;
    t->cellSize[0] = cellSize[0];
    t->cellSize[1] = cellSize[1];
    t->words[0] = words[0];
    t->words[1] = words[1];
}

ClassFactoryEntry* RegisterCellArrayBehaviourClass()
{
    // Registered with flag 0, unlike the group class, which uses flag 1.
    return RegisterBehaviourClass("CFBehaviourCellArray", uint32_t(sizeof(CFBehaviourCellArray)),
                                  uint32_t(alignof(CFBehaviourCellArray)), 0,
                                  CreateBehaviourOf<CFBehaviourCellArray>);
}
