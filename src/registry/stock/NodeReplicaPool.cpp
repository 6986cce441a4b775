// The node replica pool: building the copies and switching entries in and out of use.
#include "registry/stock/NodeReplicaPool.h"

#include <cstdio>

#include "registry/stock/StockWorld.h"

int NodeReplicaPool::Build()
{
    const StockWorld& s = GetStockWorld();
    // Without node services or an owner, the pool stays unbuilt and answers 0, so Build can be
    // tried again later. Once built, it only answers the count.
    if ((m_flags & kBuilt) || !s.nodes || !m_owner)
        return (m_flags & kBuilt) ? m_count : 0;
    // Every entry starts in state 0 (free), with since 0, held by the owner. All copies go into
    // the owner's sector, which is fetched once here.
    m_entries.assign(m_count, Slot{nullptr, 0, 0, m_owner});
    void* sector = s.nodes->Sector(m_owner);
    for (uint32_t i = 0; i < m_count; ++i)
    {
        CFWorldNode* node = m_owner;
        if (i > 0)
        {
            // Twelve bytes fit any 32-bit decimal index and its terminator.
            char name[12];
            snprintf(name, sizeof(name), "%u", i);
            node = s.nodes->Replicate(m_owner, nullptr, sector, true, name, 1, 0, 1, 0, 0);
        }
        m_entries[i].node = node;
        m_entries[i].since = ++m_clock; // the owner is the entry free longest, then 1, 2...
        // The entry's node stays null and it gets no pool record. It can still be activated;
        // SetActive then skips the node calls.
        if (!node)
            continue; // a copy that could not be made stays an empty entry
        if (s.pools)
            s.pools->SetPoolRecord(node, static_cast<int32_t>(i), this, m_owner);
        s.nodes->SetEnabledAndVisible(node, false, false, true, false);
        s.nodes->SetSimulationExcluded(node, true, false, true);
    }
    m_flags |= kBuilt;
    return m_count;
}

CFWorldNode* NodeReplicaPool::Entry(int32_t index) const
{
    return index >= 0 && static_cast<size_t>(index) < m_entries.size() ? m_entries[index].node : nullptr;
}

uint8_t NodeReplicaPool::State(int32_t index) const
{
    return index >= 0 && static_cast<size_t>(index) < m_entries.size() ? m_entries[index].state : 0;
}

int NodeReplicaPool::SetActive(int32_t index, bool active)
{
    if (!(m_flags & kBuilt) || index < 0 || static_cast<size_t>(index) >= m_entries.size())
        return 0;
    StockNodeServices* nodes = GetStockWorld().nodes;
    Slot& slot = m_entries[index];
    // Bit 1 of the state means in use and bit 2 is the mark, so 2 is in use and marked and 3 is
    // free and marked. The mark survives both switches.
    const bool marked = slot.state == 2 || slot.state == 3;
    const bool inUse = slot.state == 1 || slot.state == 2;
    if (active)
    {
        if (inUse)
            return 0;
        // Runs while this entry is still free, so it is not counted and may push another entry out
        // first.
        KeepReserve();
        slot.state = marked ? 2 : 1;
        slot.since = ++m_clock;
        // Activation switches the node on only with kSwitchNodes. Deactivation always renews the
        // serial and resets the behaviours; only the hiding depends on the flag.
        if ((m_flags & kSwitchNodes) && nodes && slot.node)
            nodes->SetEnabledAndVisible(slot.node, true, true, true, true);
        return 1;
    }
    if (!inUse)
        return 0;
    slot.state = marked ? 3 : 0;
    slot.since = ++m_clock;
    if (nodes && slot.node)
    {
        nodes->RenewSerial(slot.node, true); // old handles to it fail
        nodes->ResetBehaviours(slot.node, true);
        if (m_flags & kSwitchNodes)
            nodes->SetEnabledAndVisible(slot.node, false, false, true, true);
    }
    return 1;
}

void NodeReplicaPool::KeepReserve()
{
    // A pool with no reserve never evicts.
    if (m_reserve == 0 || !(m_flags & kBuilt))
        return;
    int32_t inUse = 0;
    int32_t oldest = -1;
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].state == 1)
        {
            ++inUse;
            if (oldest < 0 || m_entries[i].since < m_entries[size_t(oldest)].since)
                oldest = int32_t(i);
        }
    // Only state 1 counts, so marked entries are never evicted. Example: with count 8 and reserve
    // 2, once six entries are in state 1 the oldest is freed, and the activation that follows
    // brings the number back to six. With reserve 4 and count 4 the threshold is 0, so any entry
    // in use is evicted.
    if (inUse == 0 || inUse < int32_t(m_count) - int32_t(m_reserve))
        return;
    Slot& slot = m_entries[size_t(oldest)];
    // Unlike SetActive(false), this does not renew the serial or reset the behaviours.
    slot.state = 0;
    slot.since = ++m_clock;
    // Only its effects stop: the node itself is neither hidden nor reset here.
    if (StockNodeServices* nodes = GetStockWorld().nodes; nodes && slot.node)
        nodes->SwitchOffEffects(slot.node, true);
}

void NodeReplicaPool::SetLocked(int32_t index, bool locked)
{
    // Also works before Build, but then the table is empty and nothing changes.
    if (index < 0 || static_cast<size_t>(index) >= m_entries.size())
        return;
    uint8_t& state = m_entries[size_t(index)].state;
    // Both tables are indexed by the current state. Locking maps 0 and 3 to 3, and 1 and 2 to 2;
    // unlocking drops the mark bit.
    static const uint8_t kLocked[4] = {3, 2, 2, 3};
    static const uint8_t kUnlocked[4] = {0, 1, 1, 0};
    state = locked ? kLocked[state & 3] : kUnlocked[state & 3];
}

CFWorldNode* NodeReplicaPool::Holder(int32_t index) const
{
    return index >= 0 && static_cast<size_t>(index) < m_entries.size() ? m_entries[size_t(index)].holder : nullptr;
}

void NodeReplicaPool::SetHolder(int32_t index, CFWorldNode* holder)
{
    if (index >= 0 && static_cast<size_t>(index) < m_entries.size())
        m_entries[size_t(index)].holder = holder;
}

uint32_t NodeReplicaPool::Since(int32_t index) const
{
    return index >= 0 && static_cast<size_t>(index) < m_entries.size() ? m_entries[size_t(index)].since : 0;
}
