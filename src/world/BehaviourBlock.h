// The record of a node's behaviour list: four entries a block, the first block held in the node page.
// The list operations and phase dispatchers belong to the behaviour layer.
#pragma once

#include <cstdint>

class CFBehaviour;

constexpr uint8_t kBehaviourKindFree = 50; // marks a free entry

struct BehaviourBlock
{
    BehaviourBlock* next;
    CFBehaviour* behaviours[4];
    uint8_t kinds[4];
    uint16_t phase[4];
    uint16_t phaseUnion;
    uint8_t count;

    // An empty block: no next block, free entries, no phases.
    void Init()
    {
        next = nullptr;
        for (int i = 0; i < 4; ++i)
        {
            behaviours[i] = nullptr;
            kinds[i] = kBehaviourKindFree;
            phase[i] = 0;
        }
        phaseUnion = 0;
        count = 0;
    }
};
