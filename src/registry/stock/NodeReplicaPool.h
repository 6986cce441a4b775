// The node replica pool: a pool owner node and its copies, each entry free or in use.
#pragma once

#include <cstdint>
#include <vector>

class CFWorldNode;

class NodeReplicaPool
{
  public:
    enum : uint32_t
    {
        kBuilt = 0x1,
        kSwitchNodes = 0x4, // switch nodes on and off with their state
    };

    NodeReplicaPool(CFWorldNode* owner, uint16_t count, uint16_t reserve)
        : m_owner(owner), m_count(count), m_reserve(reserve)
    {
    }
    virtual ~NodeReplicaPool() = default;
    NodeReplicaPool(const NodeReplicaPool&) = delete;
    NodeReplicaPool& operator=(const NodeReplicaPool&) = delete;

    // Entry 0 is the owner, entries 1.. copies of it named "1", "2"...; every entry starts free, switched
    // off and out of the simulation. Runs once; returns the entry count.
    virtual int Build();
    // 1 when the entry's state changed, else 0 (also before the pool is built or outside the table).
    virtual int SetActive(int32_t index, bool active);
    // Called before a free entry is activated; a pool with a reserve may take an entry back here.
    virtual void KeepReserve() {}

    // The entry's node, or null outside the table.
    CFWorldNode* Entry(int32_t index) const;
    // 0 free, 1 in use, 3 and 2 the same with the mark bit; 0 outside the table.
    uint8_t State(int32_t index) const;
    uint16_t Count() const { return m_count; }

    CFWorldNode* m_owner;
    uint32_t m_flags = kSwitchNodes;
    uint16_t m_count;
    uint16_t m_reserve;

  protected:
    struct Slot
    {
        CFWorldNode* node;
        uint8_t state;
    };
    std::vector<Slot> m_entries;
};
