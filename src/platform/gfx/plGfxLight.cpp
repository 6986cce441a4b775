// The device light table shared by the backends.
#include "platform/gfx/plGfxLight.h"

bool plGfxLightTable::Set(uint32_t index, const plGfxLight& light)
{
    if (index >= PL_GFX_LIGHT_SLOTS)
        return false;
    if (index >= m_lights.size())
    {
        // Both vectors grow together so they keep one size: Set(5) on an empty table makes six
        // slots, with 0 to 4 left as default lights, disabled.
        m_lights.resize(index + 1);
        m_enabled.resize(index + 1, 0);
    }
    m_lights[index] = light;
    return true;
}

bool plGfxLightTable::Get(uint32_t index, plGfxLight* out) const
{
    if (index >= PL_GFX_LIGHT_SLOTS || !out)
        return false;
    *out = index < m_lights.size() ? m_lights[index] : plGfxLight{};
    return true;
}

bool plGfxLightTable::Enable(uint32_t index, bool on)
{
    if (index >= PL_GFX_LIGHT_SLOTS)
        return false;
    if (index >= m_lights.size())
    {
        // Enabling grows the lights as well, so every enabled slot has a light record.
        m_lights.resize(index + 1);
        m_enabled.resize(index + 1, 0);
    }
    m_enabled[index] = on ? 1 : 0;
    return true;
}

bool plGfxLightTable::IsEnabled(uint32_t index) const
{
    return index < m_enabled.size() && m_enabled[index];
}

uint32_t plGfxLightTable::Enabled(uint32_t* out, uint32_t max) const
{
    uint32_t n = 0;
    // With slots 1, 4 and 7 enabled and max 2, out gets 1 and 4 and the call returns 2.
    for (uint32_t i = 0; i < m_enabled.size() && n < max; ++i)
        if (m_enabled[i])
            out[n++] = i;
    return n;
}

void plGfxLightTable::Clear()
{
    m_lights.clear();
    m_enabled.clear();
}
