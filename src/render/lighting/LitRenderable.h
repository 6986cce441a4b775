// The bounds registration of a lit renderable: up to two registrations (slot A, slot B) in the bounds tree
// of the room its node stands in, kept equal to the node's bounds, moved with the node's room and removed
// while the node is hidden. Main thread only.
#pragma once

#include <cstdint>

class CFWorldNode;
class RoomBoundsTree;

namespace tarsktech::lighting
{
// Node flags-word bits asking for the two registrations.
constexpr uint32_t LIT_NODE_SLOT_A = 0x10;
constexpr uint32_t LIT_NODE_SLOT_B = 0x08;
constexpr uint8_t LIT_LAYER_A = 9;
constexpr uint8_t LIT_LAYER_B = 8;

// What the registration reads of its node at the moment it registers.
struct LitNodeState
{
    uint32_t flags = 0;   // the node's flags word
    bool visible = false; // the node's visible flag
    bool hasWorldTransform = false;
    uint16_t id = 0xFFFF; // the draw-layer id, 0xFFFF without a draw record
    float bounds[6] = {}; // world bounds; zeros without a world transform
};

// The state of a real node; its room's tree goes to *tree when asked (null without a room or tree).
LitNodeState ReadLitNodeState(CFWorldNode* node, RoomBoundsTree** tree);

class LitRenderable
{
  public:
    // Nothing without a tree. Neither bit: the tree is forgotten until the next room change.
    void Register(void* user, const LitNodeState& node, uint8_t layerA, uint8_t layerB);
    // Removes both slots (the tree stays).
    void Unregister();
    // With a tree and the node visible, the slots' bounds follow the node's.
    void UpdateBounds(const LitNodeState& node);
    // newTree: the new room's tree (null without a room or tree).
    void OnRegionChanged(void* user, const LitNodeState& node, RoomBoundsTree* newTree, uint8_t layerA,
                         uint8_t layerB);
    // Answers the node's visibility when it already equals the request; else re-registers for it.
    bool OnVisibilityChanged(void* user, const LitNodeState& node, bool shown, uint8_t layerA,
                             uint8_t layerB);
    // Destruction: unregister and forget the tree.
    void Leave();

    RoomBoundsTree* tree = nullptr;
    int32_t slotA = -1;
    int32_t slotB = -1;
};
} // namespace tarsktech::lighting
