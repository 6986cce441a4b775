// The keypad's number entry.
#include "game/play/NumberEntry.h"

#include <string>

#include "game/core/GameEventIds.h"
#include "game/play/GameEventQueue.h"
#include "game/play/Widget.h"
#include "game/play/WidgetGroup.h"

bool NumberEntry::CanTakeDigit() const
{
    return m_value == kNumberEntryEmpty || std::to_string(m_value).size() < size_t(kNumberEntryMaxDigits);
}

void NumberEntry::UpdateOkKey(WidgetGroup* group)
{
    Widget* ok = group ? group->GetWidget(kNumberEntryOkWidget) : nullptr;
    if (!ok)
        return;
    if (m_value == kNumberEntryEmpty)
        ok->MakeNonInteractive();
    else
        ok->EnsureEnabled();
}

void NumberEntry::OnKey()
{
    WidgetGroup* group = GetButtonGroup();
    UpdateOkKey(group);
    if (group)
        group->ResetPointer();
    GameEventQueue* set = GetEventSet();
    if (!set)
        return;
    // Digits of one step are taken from 0 to 9; the length is checked before each, so a step with
    // several keys never makes a fourth digit.
    for (int32_t i = 0; i < 10; ++i)
    {
        if (!WidgetEventSeen(set, KeypadKeyTable[i]) || !CanTakeDigit())
            continue;
        m_value = (m_value == kNumberEntryEmpty ? 0 : m_value * 10) + i;
        OnValueChanged();
    }
    if (WidgetEventSeen(set, KeypadKeyTable[kKeypadClearRow]))
    {
        m_value = kNumberEntryEmpty;
        OnValueChanged();
        set->Raise(GameEvent_EntryCleared);
    }
    if (WidgetEventSeen(set, KeypadKeyTable[kKeypadOkRow]))
        OnEnter();
    // The OK key follows the value at once: a cleared entry cannot be handed on.
    UpdateOkKey(group);
}
