// Choice groups.
#include "game/play/ChoiceGroup.h"

#include <algorithm>

#include "game/play/GameEventQueue.h"

// The event set is kept as a plain pointer and used by every Update, so it must outlive the group;
// maximum is the number of choices that completes the group.
ChoiceGroup::ChoiceGroup(int32_t maximum, GameEventQueue* eventSet, const SequenceId& toggledEvent,
                         const SequenceId& completeEvent)
    : m_maximum(maximum), m_eventSet(eventSet), m_toggledEvent(toggledEvent), m_completeEvent(completeEvent)
{
}

// A null widget is ignored, so no id is added for it; the id list grows only alongside the widget
// list, keeping m_ids[i] paired with widget i.
void ChoiceGroup::Add(Widget* widget)
{
    if (!widget)
        return;
    const SequenceId id; // a fresh number
    widget->SetEventId(id);
    m_ids.push_back(id);
    WidgetGroup::Add(widget);
}

// Ids and chosen entries are dropped before the base removal, while index i still names the same
// widget. With chosen {1, 4} and Remove(1), the list becomes {3}.
void ChoiceGroup::Remove(int32_t i)
{
    if (!GetWidget(i))
        return;
    if (size_t(i) < m_ids.size())
        m_ids.erase(m_ids.begin() + i);
    m_chosen.erase(std::remove(m_chosen.begin(), m_chosen.end(), i), m_chosen.end());
    for (int32_t& chosen : m_chosen)
        if (chosen > i)
            --chosen;
    WidgetGroup::Remove(i);
}

bool ChoiceGroup::IsChosen(int32_t i) const
{
    return std::find(m_chosen.begin(), m_chosen.end(), i) != m_chosen.end();
}

// Restarting is how a widget's chosen look is undone; the list is emptied afterwards so a later
// push starts a fresh selection.
void ChoiceGroup::RestartChosen()
{
    for (int32_t i : m_chosen)
        if (Widget* w = GetWidget(i))
            w->Restart();
    m_chosen.clear();
}

void ChoiceGroup::Update()
{
    // The toggle scan runs after every widget's own update, so ids posted during this update can
    // be seen. When several ids are seen, the toggled event is raised for each, but only the last,
    // highest index is toggled.
    UpdateAll();
    int32_t concerned = -1;
    for (size_t i = 0; i < m_ids.size() && i < m_widgets.Size(); ++i)
    {
        if (!WidgetEventSeen(m_eventSet, m_ids[i]))
            continue;
        concerned = int32_t(i);
        m_eventSet->Raise(m_toggledEvent);
    }
    if (concerned < 0)
        return;

    // A second hit on a chosen widget unchooses it: it is restarted and leaves the list, and no
    // complete event is raised.
    const auto at = std::find(m_chosen.begin(), m_chosen.end(), concerned);
    if (at != m_chosen.end())
    {
        GetWidget(concerned)->Restart();
        m_chosen.erase(at);
        return;
    }
    // A full group starts over. With maximum 2 and chosen {0, 3}, a hit on widget 5 restarts 0 and
    // 3, leaves {5}, and raises no complete event until a second choice is added.
    if (int32_t(m_chosen.size()) >= m_maximum)
        RestartChosen();
    m_chosen.push_back(concerned);
    if (int32_t(m_chosen.size()) == m_maximum)
        m_eventSet->Raise(m_completeEvent);
}

// Out-of-range indices are ignored.
void ChoiceGroup::Choose(int32_t i)
{
    Widget* w = GetWidget(i);
    if (!w)
        return;
    if (int32_t(m_chosen.size()) >= m_maximum)
        RestartChosen();
    // Chosen once: a second choice of the same widget must not fill the list.
    if (!IsChosen(i))
        m_chosen.push_back(i);
    w->OnButton(kWidgetButtonActivate);
}
