// The registry of named program variables.
#include "app/NamedTimerRegistry.h"

#include "app/StartupOptions.h"
#include "kernel/qkNameHash.h"

#include <algorithm>
#include <cstring>

namespace
{
// The one registry behind GetNamedTimerRegistry; CreateNamedTimerRegistry allocates it with new,
// and DestroyNamedTimerRegistry deletes it and sets it back to null.
NamedTimerRegistry* g_namedRegistry = nullptr;
} // namespace

// The capacity comes from the "interfacevariables" start-up option, whose table default is 32 when
// neither the store nor the command line sets it.
NamedTimerRegistry::NamedTimerRegistry() : NamedTimerRegistry(StartupOptionInt("interfacevariables")) {}

NamedTimerRegistry::NamedTimerRegistry(int32_t capacity)
{
    // A capacity of zero or less leaves m_entries null and m_capacity 0, so every Add returns 0 at
    // its first check.
    if (capacity > 0)
    {
        m_entries = new NamedVariable[capacity];
        m_capacity = capacity;
    }
}

NamedTimerRegistry::~NamedTimerRegistry()
{
    delete[] m_entries;
}

int NamedTimerRegistry::Add(const NamedVariable& variable)
{
    if (m_count >= m_capacity)
        return 0;
    // Duplicate hashes are found by a linear scan, so each name hash appears at most once in the
    // registry.
    for (int32_t i = 0; i < m_count; ++i)
        if (m_entries[i].nameHash == variable.nameHash)
            return 0;
    NamedVariable& e = m_entries[m_count++];
    e = variable;
    // From the caller's record, only the value pointer, range, step, count, hash and kind are
    // kept; the index, the name tables and the flag always start cleared.
    e.currentIndex = 0;
    e.valueNames = nullptr;
    e.namePairs = nullptr;
    e.namePairCount = 0;
    e.flag = 0;
    // The whole array is sorted again after each insert because Find relies on ascending hash
    // order for its binary search.
    std::sort(m_entries, m_entries + m_count,
              [](const NamedVariable& a, const NamedVariable& b) { return a.nameHash < b.nameHash; });
    return 1;
}

int NamedTimerRegistry::Find(NamedVariable* variable) const
{
    // Hash 0 is refused here, so an entry added with hash 0 is never found by Find.
    if (!variable || variable->nameHash == 0 || m_count == 0)
        return 0;
    const NamedVariable* begin = m_entries;
    const NamedVariable* end = m_entries + m_count;
    // lower_bound gives the first entry whose hash is not below the key; only an exact match
    // copies the whole entry over *variable.
    const NamedVariable* it = std::lower_bound(
        begin, end, variable->nameHash, [](const NamedVariable& e, uint32_t h) { return e.nameHash < h; });
    if (it == end || it->nameHash != variable->nameHash)
        return 0;
    *variable = *it;
    return 1;
}

int NamedTimerRegistry::SetFlag(uint32_t nameHash, int32_t flag)
{
    // This is a linear scan, so it does not depend on the sort order.
    for (int32_t i = 0; i < m_count; ++i)
        if (m_entries[i].nameHash == nameHash)
        {
            m_entries[i].flag = flag;
            return 1;
        }
    return 0;
}

int NamedTimerRegistry::Remove(uint32_t nameHash)
{
    for (int32_t i = 0; i < m_count; ++i)
        if (m_entries[i].nameHash == nameHash)
        {
            // The last entry takes its place; the order by name hash is made again.
            m_entries[i] = m_entries[--m_count];
            std::sort(m_entries, m_entries + m_count,
                      [](const NamedVariable& a, const NamedVariable& b) { return a.nameHash < b.nameHash; });
            return 1;
        }
    return 0;
}

int32_t NamedVariableReadInt(const NamedVariable* variable, int32_t index)
{
    // Casting kind to unsigned makes negative kinds fail the same test as kinds above 7.
    if (!variable || !variable->value || (uint32_t)variable->kind > 7)
        return 0;
    // A negative index means the entry's currentIndex; if that is also outside 0 to count - 1, the
    // result is 0.
    if (index < 0)
        index = variable->currentIndex;
    if (index < 0 || index >= variable->count)
        return 0;
    const uint8_t* base = static_cast<const uint8_t*>(variable->value);
    switch (variable->kind)
    {
    case NAMED_VAR_U8:
        return base[index];
    case NAMED_VAR_BOOL:
    {
        int32_t v;
        memcpy(&v, base + 4 * index, 4);
        return v != 0;
    }
    case NAMED_VAR_BITS:
    {
        uint32_t word;
        memcpy(&word, base + 4 * index, 4);
        // The float range fields are converted to integers and their low bytes used, so a minimum
        // of 4.0f gives bit position 4.
        uint32_t position = (uint32_t)(int32_t)variable->minimum & 0xFF;
        uint32_t width = (uint32_t)(int32_t)variable->maximum & 0xFF;
        // Width 0 is refused because the shift below would then be by 32, which C++ leaves
        // undefined.
        if (width == 0 || width > 32 || position + width > 32)
            return 0;
        // The field's top bit to bit 31, then down by 32 - width.
        word <<= 32 - (position + width);
        // Example: position 4, width 3, word 0xF0. Shifting left by 25 puts bit 6 at bit 31 and
        // drops bit 7; shifting right by 29 leaves 0b111 = 7.
        return (int32_t)(word >> (32 - width));
    }
    case NAMED_VAR_FLOAT:
    case NAMED_VAR_FLOAT_RECORD:
    {
        float f;
        // A FLOAT_RECORD entry steps 8 bytes per index and reads the float at each record's start;
        // a plain FLOAT steps 4.
        memcpy(&f, base + (variable->kind == NAMED_VAR_FLOAT ? 4 : 8) * index, 4);
        // NaN fails both comparisons and returns 0, as do values at or beyond plus or minus 2^31,
        // so the int cast below only sees values that fit.
        if (!(f > -2147483648.0f && f < 2147483648.0f))
            return 0;
        return (int32_t)f;
    }
    default: // 2, 3, 6
    {
        int32_t v;
        memcpy(&v, base + 4 * index, 4);
        return v;
    }
    }
}

NamedTimerRegistry* GetNamedTimerRegistry()
{
    return g_namedRegistry;
}

void CreateNamedTimerRegistry(float* frameDeltaTime)
{
    // Any earlier registry is deleted first, so a second call replaces it together with all its
    // entries.
    DestroyNamedTimerRegistry();
    g_namedRegistry = new NamedTimerRegistry();
    NamedVariable v = {};
    // The registry keeps the pointer, not the float, so reads follow the caller's frame time; the
    // float must stay valid until DestroyNamedTimerRegistry.
    v.value = frameDeltaTime;
    v.minimum = 0.0f;
    v.maximum = 1.0f;
    v.step = 0.001f;
    v.count = 1;
    v.nameHash = qkNameHash("timedelta");
    v.kind = NAMED_VAR_FLOAT;
    // Add fails when the capacity is zero or less, and then no flag is set.
    if (g_namedRegistry->Add(v))
        g_namedRegistry->SetFlag(v.nameHash, 1);
}

void DestroyNamedTimerRegistry()
{
    delete g_namedRegistry;
    g_namedRegistry = nullptr;
}
