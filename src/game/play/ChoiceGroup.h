// A focus group whose widgets can be chosen, up to a maximum: each widget posts an id of the group's
// own, and the group toggles the widget whose id it sees, posting the page's toggled and complete events.
#pragma once

#include <cstdint>
#include <vector>

#include "game/core/SequenceId.h"
#include "game/play/FocusGroup.h"

class GameEventQueue;

class ChoiceGroup : public FocusGroup
{
  public:
    // The set is the page's (not owned): the group reads its events and posts into it.
    ChoiceGroup(int32_t maximum, GameEventQueue* eventSet, const SequenceId& toggledEvent,
                const SequenceId& completeEvent);

    // Every widget's update, then the toggle of the widget whose id was posted.
    void Update() override;
    // Chooses widget i and presses it with the activating button code (no events are posted).
    void Choose(int32_t i);
    // Takes the widget over, giving it a fresh id.
    void Add(Widget* widget);
    // The widget's id and choice go with it; later indices in the chosen list move down.
    void Remove(int32_t i) override;

    const std::vector<int32_t>& GetChosen() const { return m_chosen; }
    void CopyChosen(std::vector<int32_t>* out) const { *out = m_chosen; }
    int32_t GetMaximum() const { return m_maximum; }

  private:
    // Restarts every chosen widget and empties the list.
    void RestartChosen();
    bool IsChosen(int32_t i) const;

    std::vector<SequenceId> m_ids; // one per widget, in list order
    std::vector<int32_t> m_chosen;
    int32_t m_maximum;
    GameEventQueue* m_eventSet;
    SequenceId m_toggledEvent;
    SequenceId m_completeEvent;
};
