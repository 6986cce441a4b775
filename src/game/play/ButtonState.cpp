// Button states with auto-repeat, and the pad buttons.
#include "game/play/ButtonState.h"

#include <new>

#include "game/play/GamePadSet.h"

namespace
{
PadButtons* g_padButtons = nullptr;
}

void ButtonState::Update()
{
    const uint32_t raw = ReadRawBits();
    // Bits set now that were clear last update: previous 0b01 and raw 0b11 give 0b10.
    const uint32_t newly = raw & ~m_previous;
    m_held = raw;
    m_previous = raw;
    m_pressed = newly;
    if (newly)
    {
        // A new press restarts the 45-update delay and the count of repeats.
        m_countdown = kButtonRepeatDelay;
        m_repeatCount = 0;
    }
    m_repeated = newly;
    // Runs only while something is held; a countdown of 0 or -1 never repeats. Repeats report
    // every held bit, with gaps of 45, 25, 25, 25 and then 5 updates.
    if (raw && m_countdown != 0 && m_countdown != -1)
    {
        if (--m_countdown == 0)
        {
            ++m_repeatCount;
            m_repeated = m_held;
            m_countdown = m_repeatCount > 3 ? kButtonRepeatFast : kButtonRepeatInterval;
        }
    }
}

uint32_t PadButtonState::ReadRawBits()
{
    GamePadSet* set = GamePadSet::Instance();
    // No pad set reads as no buttons held.
    return set ? set->GetBits() : 0;
}

PadButtons* PadButtons::Instance()
{
    if (!g_padButtons)
        g_padButtons = new (std::nothrow) PadButtons();
    return g_padButtons;
}

void DestroyPadButtons()
{
    delete g_padButtons;
    g_padButtons = nullptr;
}
