// The cell array (kind 6): a grid of cells over the node's x-z plane, each with flag bits and an entity
// class of its own.
#pragma once

#include <cstdint>

#include "world/CFBehaviour.h"

struct ClassFactoryEntry;

constexpr int64_t kCellArrayLimit = 1 << 20;

struct CellArrayCell
{
    uint32_t flags; // 0x2, 0x8, 0x20, 0x80, 0x200 from the record's five ints
    CFEntityClass* cls;
};

class CFBehaviourCellArray : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "CFBehaviourCellArray")

  public:
    explicit CFBehaviourCellArray(CFWorldNode* node) : CFBehaviour(node, BK_CELL_ARRAY) {}
    ~CFBehaviourCellArray() override;
    // A damaged record stops the world with load state 2 and one log line.
    void Load(TokenStream* stream) override;
    // Class hash, phases and own class by the base; the cells (one more reference on each instance),
    // the count and the grid bounds.
    void CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode, const AllocDesc* desc) override;
    // The grid of the parameters: (lastRow - firstRow + 1) x (lastColumn - firstColumn + 1) empty cells.
    // A grid upside down or beyond kCellArrayLimit cells is refused with one log line, leaving none.
    bool SetGrid(int32_t columnFirst, int32_t columnLast, int32_t rowFirst, int32_t rowLast);

    float cellSize[2] = {};
    int32_t firstColumn = 0, lastColumn = -1, firstRow = 0, lastRow = -1;
    CellArrayCell* cells = nullptr;
    int32_t cellCount = 0;
    uint32_t words[2] = {};

  private:
    void FreeCells();
};

ClassFactoryEntry* RegisterCellArrayBehaviourClass();
