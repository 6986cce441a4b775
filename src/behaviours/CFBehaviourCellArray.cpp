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
constexpr uint32_t kCaCellBits[5] = {0x2, 0x8, 0x20, 0x80, 0x200};
constexpr int32_t kCaCellTokens = 5;

void CaStop(CFBehaviour* b, TokenStream* s, const char* reason)
{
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
    for (int32_t i = 0; i < cellCount; ++i)
        if (cells[i].cls)
            cells[i].cls->Release();
    delete[] cells;
    cells = nullptr;
    cellCount = 0;
}

void CFBehaviourCellArray::Load(TokenStream* s)
{
    FreeCells();
    cellSize[0] = s->ReadFloat();
    cellSize[1] = s->ReadFloat();
    firstColumn = s->ReadInt();
    lastColumn = s->ReadInt();
    firstRow = s->ReadInt();
    lastRow = s->ReadInt();
    if (s->Failed() || s->loadState == 2)
        return CaStop(this, s, "grid damaged");
    if (lastColumn < firstColumn || lastRow < firstRow)
        return CaStop(this, s, "last column or row below the first");
    const int64_t columns = int64_t(lastColumn) - firstColumn + 1;
    const int64_t rows = int64_t(lastRow) - firstRow + 1;
    const int64_t count = columns * rows;
    ItemClassTemplate templ;
    if (!ReadItemTemplate(s, static_cast<CFMode_World*>(s->Owner()), &templ))
        return DropItemTemplate(&templ);
    if (count > int64_t(s->BytesLeft() / kCaCellTokens))
    {
        DropItemTemplate(&templ);
        return CaStop(this, s, "cell count beyond the data");
    }
    cells = new (std::nothrow) CellArrayCell[size_t(count)]();
    if (!cells)
    {
        DropItemTemplate(&templ);
        return CaStop(this, s, "no memory for the cells");
    }
    for (int64_t i = 0; i < count; ++i)
    {
        CellArrayCell& cell = cells[i];
        for (uint32_t bit : kCaCellBits)
            if (s->ReadInt() & 1)
                cell.flags |= bit;
        ++cellCount;
        if (s->Failed() || !ReadItemClass(s, templ, &cell.cls, nullptr))
        {
            DropItemTemplate(&templ);
            return CaStop(this, s, "cell damaged");
        }
    }
    DropItemTemplate(&templ);
}

ClassFactoryEntry* RegisterCellArrayBehaviourClass()
{
    return RegisterBehaviourClass("CFBehaviourCellArray", uint32_t(sizeof(CFBehaviourCellArray)),
                                  uint32_t(alignof(CFBehaviourCellArray)), 0,
                                  CreateBehaviourOf<CFBehaviourCellArray>);
}
