// The bounds of the lit renderables and lights standing in one room, kept in a shallow binary tree
// per root: root 0 for objects that never moved, root 1 for objects whose bounds changed. A root is
// rebuilt only when something under it changed. Main thread only.
#pragma once

#include <cstdint>

#include "kernel/TFArray.h"
#include "kernel/qkHeapAllocator.h"

// Six floats: min x, min y, min z, max x, max y, max z.
struct BoundsObject
{
    float bounds[6];
    uint32_t mask; // (1 << layer) in the low 16 bits, the id in the high 16 bits
    BoundsObject* next;
    BoundsObject* prev;
    void* user; // null: the slot is free
};

struct BoundsKey
{
    const char* name;
    uint32_t root; // 0 or 1
};

struct BoundsTreeNode
{
    float bounds[6];
    uint32_t mask;
    BoundsTreeNode* left;
    BoundsTreeNode* right;
    BoundsObject* first; // objects that belong to no child
    BoundsObject* last;
};

struct BoundsTreeRoot
{
    BoundsTreeNode node;
    TFArray<BoundsTreeNode> children;
    uint32_t count; // used slots whose key names this root
    uint32_t valid;

    BoundsTreeRoot(const AllocDesc* desc) : children(desc) { Init(); }
    void Init();
};

struct RoomBoundsTreeSettings
{
    const char* name = "";
    uint32_t initialCapacity = 50;
    uint32_t growthStep = 50;
    uint32_t childCapacity[2] = {24, 24};
    uint8_t objectsPerLeaf = 4;
};

struct BoundsRegistration
{
    const char* name;
    void* user;
    uint8_t layer; // 0 to 15
    uint16_t id;   // 0xFFFF: none
    float bounds[6];
};

class RoomBoundsTree
{
  public:
    RoomBoundsTree(const AllocDesc* desc, const RoomBoundsTreeSettings& settings);
    ~RoomBoundsTree();
    RoomBoundsTree(const RoomBoundsTree&) = delete;
    RoomBoundsTree& operator=(const RoomBoundsTree&) = delete;

    // The slot taken (lowest free), or -1 with the tree unchanged when the arrays cannot grow, the layer
    // is beyond 15 or the registration has no user (a null user would read as a free slot).
    int32_t Insert(const BoundsRegistration& registration);
    // Frees the slot; a slot out of range or already free is left alone.
    void Remove(int32_t slot);
    // Unchanged bounds (all six equal) change nothing; otherwise the object moves to root 1.
    void UpdateBounds(int32_t slot, const float bounds[6]);
    void Rebuild(uint32_t rootIndex);
    // Empties both arrays and both roots and releases the child storage.
    void Clear();

    const BoundsTreeRoot& Root(uint32_t index) const { return roots[index & 1]; }
    const BoundsObject* Objects() const { return objects; }
    const BoundsKey* Keys() const { return keys; }
    uint32_t SlotCount() const { return slotCount; }
    const char* Name() const { return name; }

    static void EmptyBounds(float out[6]);
    static uint32_t LayerOf(uint32_t mask);
    static uint32_t IdOf(uint32_t mask) { return mask >> 16; }

    // Set by the lit world mode around its rebuild of a frame.
    uint32_t inUse = 0;

  private:
    void GatherRoot(uint32_t rootIndex);
    void Split(uint32_t rootIndex, BoundsTreeNode* node);
    uint32_t ChildRoom(uint32_t rootIndex) const;

    BoundsTreeRoot roots[2];
    HeapAllocator allocator;
    BoundsObject* objects = nullptr;
    BoundsKey* keys = nullptr;
    uint32_t slotCount = 0;
    uint32_t growthStep;
    uint32_t childCapacity[2];
    uint8_t objectsPerLeaf;
    const char* name;
};
