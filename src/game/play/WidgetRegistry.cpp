// The widget registry's passes.
#include "game/play/WidgetRegistry.h"

#include <cstddef>
#include <new>

namespace
{
// Never destroyed, and taking nothing from the heaps while empty: the engine's heaps go before the
// process ends and must find nothing of the registry's left in them.
alignas(WidgetRegistry) unsigned char g_widgetRegistryStorage[sizeof(WidgetRegistry)];
WidgetRegistry* g_widgetRegistry = nullptr;

int32_t WrFind(const std::vector<SharedHandle<WidgetRegistryClient>>& list,
               const WidgetRegistryClient* object)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].Target() == object)
            return int32_t(i);
    return -1;
}
} // namespace

WidgetRegistry* WidgetRegistry::Instance()
{
    if (!g_widgetRegistry)
        g_widgetRegistry = new (g_widgetRegistryStorage) WidgetRegistry();
    return g_widgetRegistry;
}

bool WidgetRegistry::IsRegistered(const WidgetRegistryClient* object) const
{
    return WrFind(m_registered, object) >= 0;
}

void WidgetRegistry::Register(WidgetRegistryClient* object)
{
    if (!object || IsRegistered(object))
        return;
    m_registered.emplace_back(object);
}

void WidgetRegistry::Unregister(WidgetRegistryClient* object)
{
    const int32_t at = WrFind(m_registered, object);
    if (at < 0)
        return;
    m_registered.erase(m_registered.begin() + at);
    const int32_t working = WrFind(m_working, object);
    if (working >= 0)
        m_working.erase(m_working.begin() + working);
    if (m_registered.empty())
        ReleaseStorage();
}

void WidgetRegistry::ReleaseStorage()
{
    // The pass in progress has nothing left to call either: its list is emptied with the other.
    std::vector<Handle>().swap(m_registered);
    std::vector<Handle>().swap(m_working);
}

void WidgetRegistry::RunPasses(int32_t n)
{
    for (int32_t pass = 0; pass < n; ++pass)
    {
        m_working = m_registered;
        while (!m_working.empty())
        {
            // Held for the call: the block outlives an object that goes during its own update.
            Handle taken = m_working.front();
            m_working.erase(m_working.begin());
            if (WidgetRegistryClient* object = taken.Get())
                object->Update();
        }
    }
    if (m_registered.empty())
        ReleaseStorage();
}
