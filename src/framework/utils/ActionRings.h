// Circular action lists: unlinking, removing and splicing entries, and merging a menu's default action
// lists into an element's event slot.
#pragma once

#include <cstdint>

class CFAction;
class CFWorldNode;
struct AllocDesc;

// The head moves on when the element is the head (null when it was the only one); the element is left
// as a ring of one.
void UnlinkFromRing(CFAction** head, CFAction* element);
// The same, and the element is destroyed.
void RemoveFromRing(CFAction** head, CFAction* element);
// Every element of ring, in order, goes before the head (after the existing entries).
void SpliceRing(CFAction** head, CFAction* ring);

// Merges the default list into the slot: keep own false replaces the own list with a copy of the
// defaults; keep own true keeps the own list (mode 2), puts a copy of the defaults before it (mode 0) or
// after it (mode 1); an empty slot takes a copy of the defaults unless mode 2. Copies are bound to the
// node and made with the descriptor.
void MergeDefaultActions(bool keepOwn, int32_t mergeMode, CFAction** slot, CFAction* defaults,
                         CFWorldNode* node, const AllocDesc* desc);
