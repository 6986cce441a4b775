// Imported sectors by user count.
#include "world/ImportedSectorTable.h"

#include <cstddef>

// Appends an entry and gives its listener the entry's own index. Use counts users and loads the
// world only on the first. Unuse closes the listener when the last user goes. Ready polls each
// entry in use. A pointer from Listener holds only until the next Add, which may move the vector's
// entries.
int32_t ImportedSectorTable::Add(const char* sectorName, const char* worldPath, const Vec4* offset,
                                 const Vec4* secondOffset)
{
    m_entries.emplace_back();
    m_entries.back().listener.Initialise(sectorName, worldPath, int32_t(m_entries.size() - 1), offset,
                                         secondOffset);
    return int32_t(m_entries.size() - 1);
}

void ImportedSectorTable::Use(int32_t index, ModeStack* stack)
{
    if (index < 0 || std::size_t(index) >= m_entries.size())
        return;
    Entry& e = m_entries[std::size_t(index)];
    // The post-increment tests the old count, so only the step from 0 to 1 loads.
    if (e.users++ == 0)
        e.listener.LoadWorld(stack);
}

void ImportedSectorTable::Unuse(int32_t index)
{
    // A zero count is left alone, so the count never goes below 0 and Close is not called a second
    // time.
    if (index < 0 || std::size_t(index) >= m_entries.size() || m_entries[std::size_t(index)].users == 0)
        return;
    Entry& e = m_entries[std::size_t(index)];
    if (--e.users == 0)
        e.listener.Close();
}

bool ImportedSectorTable::Ready()
{
    bool ready = true;
    for (Entry& e : m_entries)
        if (e.users > 0 && e.listener.Attach() != 1)
            ready = false;
    return ready;
}

SectorListener* ImportedSectorTable::Listener(int32_t index)
{
    return index >= 0 && std::size_t(index) < m_entries.size() ? &m_entries[std::size_t(index)].listener : nullptr;
}

int32_t ImportedSectorTable::Users(int32_t index) const
{
    return index >= 0 && std::size_t(index) < m_entries.size() ? m_entries[std::size_t(index)].users : 0;
}

void ImportedSectorTable::ReleaseAll()
{
    for (Entry& e : m_entries)
    {
        // Every entry is closed, including those that have no users.
        e.listener.Close();
        e.users = 0;
    }
}
