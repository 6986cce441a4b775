// The node replica pool: building the copies and switching entries in and out of use.
#include "registry/stock/NodeReplicaPool.h"

#include <cstdio>

#include "registry/stock/StockWorld.h"

int NodeReplicaPool::Build()
{
    const StockWorld& s = GetStockWorld();
    if ((m_flags & kBuilt) || !s.nodes || !m_owner)
        return (m_flags & kBuilt) ? m_count : 0;
    m_entries.assign(m_count, Slot{nullptr, 0});
    void* sector = s.nodes->Sector(m_owner);
    for (uint32_t i = 0; i < m_count; ++i)
    {
        CFWorldNode* node = m_owner;
        if (i > 0)
        {
            char name[12];
            snprintf(name, sizeof(name), "%u", i);
            node = s.nodes->Replicate(m_owner, nullptr, sector, true, name, 1, 0, 1, 0, 0);
        }
        m_entries[i].node = node;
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
    const bool marked = slot.state == 2 || slot.state == 3;
    const bool inUse = slot.state == 1 || slot.state == 2;
    if (active)
    {
        if (inUse)
            return 0;
        KeepReserve();
        slot.state = marked ? 2 : 1;
        if ((m_flags & kSwitchNodes) && nodes && slot.node)
            nodes->SetEnabledAndVisible(slot.node, true, true, true, true);
        return 1;
    }
    if (!inUse)
        return 0;
    slot.state = marked ? 3 : 0;
    if (nodes && slot.node)
    {
        nodes->RenewSerial(slot.node, true); // old handles to it fail
        nodes->ResetBehaviours(slot.node, true);
        if (m_flags & kSwitchNodes)
            nodes->SetEnabledAndVisible(slot.node, false, false, true, true);
    }
    return 1;
}
