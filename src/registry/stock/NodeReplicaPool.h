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
    // Called before a free entry is activated: with a reserve, when the entries in use (unlocked) reach
    // the count less the reserve, the one in use longest goes back to the free list, its effects off.
    virtual void KeepReserve();
    // Locking moves a free entry to 3 and one in use to 2; unlocking moves them back. Nothing outside.
    void SetLocked(int32_t index, bool locked);

    // The entry's node, or null outside the table.
    CFWorldNode* Entry(int32_t index) const;
    // 0 free, 1 in use, 3 and 2 the same with the mark bit; 0 outside the table.
    uint8_t State(int32_t index) const;
    uint16_t Count() const { return m_count; }
    // The node whose look the entry has now (the owner after building); null outside the table.
    CFWorldNode* Holder(int32_t index) const;
    void SetHolder(int32_t index, CFWorldNode* holder);
    // When the entry entered its current state: a smaller value entered earlier. 0 outside the table.
    uint32_t Since(int32_t index) const;

    CFWorldNode* m_owner;
    uint32_t m_flags = kSwitchNodes;
    uint16_t m_count;
    uint16_t m_reserve;

  protected:
    struct Slot
    {
        CFWorldNode* node;
        uint8_t state;
        uint32_t since;
        CFWorldNode* holder;
    };
    uint32_t m_clock = 0;
    std::vector<Slot> m_entries;
};
