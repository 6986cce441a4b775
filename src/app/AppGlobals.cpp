// Application globals table and the use count of the shared resource warehouse.
#include "app/AppGlobals.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "kernel/services/qkLog.h"

namespace
{
std::atomic<int> g_warehouseUses{0};
}

AppGlobals::AppGlobals(const ResourceWarehouseOptions&)
{
    // The first table creates the warehouse with these options; the warehouse itself belongs to the
    // resources subsystem, so only its uses are counted here.
    g_warehouseUses++;
}

AppGlobals::~AppGlobals()
{
    g_warehouseUses--;
    std::free(m_entries);
}

int AppGlobals::WarehouseUses()
{
    return g_warehouseUses;
}

AppGlobals::Entry* AppGlobals::Find(const void* key)
{
    for (uint32_t i = 0; i < m_used; ++i)
        if (m_entries[i].key == key)
            return &m_entries[i];
    return nullptr;
}

void AppGlobals::Set(const void* key, void* value)
{
    if (Entry* e = Find(key))
    {
        e->value = value;
        return;
    }
    if (m_used >= m_capacity)
        Reserve(m_capacity ? m_capacity + (m_capacity + 1) / 2 : 1);
    if (m_used >= m_capacity)
    {
        qkLog("AppGlobals::Set: no room, entry dropped\n");
        return;
    }
    m_entries[m_used++] = Entry{key, value};
}

void AppGlobals::Reserve(uint32_t capacity)
{
    if (capacity == 0)
    {
        std::free(m_entries);
        m_entries = nullptr;
        m_used = m_capacity = 0;
        return;
    }
    auto* fresh = static_cast<Entry*>(std::calloc(capacity, sizeof(Entry)));
    if (!fresh)
        return; // the capacity stays what was granted before
    uint32_t keep = m_used < capacity ? m_used : capacity;
    if (keep)
        std::memcpy(fresh, m_entries, keep * sizeof(Entry));
    std::free(m_entries);
    m_entries = fresh;
    m_used = keep;
    m_capacity = capacity;
}
