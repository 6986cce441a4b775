// The cell array (kind 6): a grid of cells over the node's x-z plane, each with flag bits and an entity
// class of its own.
#pragma once

#include <cstdint>

#include "world/CFBehaviour.h"

struct ClassFactoryEntry;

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

    float cellSize[2] = {};
    int32_t firstColumn = 0, lastColumn = -1, firstRow = 0, lastRow = -1;
    CellArrayCell* cells = nullptr;
    int32_t cellCount = 0;

  private:
    void FreeCells();
};

ClassFactoryEntry* RegisterCellArrayBehaviourClass();
