// The exam calculator.
#include "game/minigames/iqtest/ExamCalculator.h"

#include <string>

#include "game/minigames/iqtest/ExamWorld.h"
#include "game/data/NumberText.h"

namespace
{
// All twelve keys are greyed or ungreyed together: clear, OK and the digits 0 to 9.
const char* const kCalculatorKeyNodes[] = {
    "FE_030_Butt_C",
    "FE_030_Butt_OK",
    "FE_030_Calculator_Butt_00",
    "FE_030_Calculator_Butt_01",
    "FE_030_Calculator_Butt_02",
    "FE_030_Calculator_Butt_03",
    "FE_030_Calculator_Butt_04",
    "FE_030_Calculator_Butt_05",
    "FE_030_Calculator_Butt_06",
    "FE_030_Calculator_Butt_07",
    "FE_030_Calculator_Butt_08",
    "FE_030_Calculator_Butt_09",
};
const char* const kCalculatorTotalNode = "FE_030_Calculator_Total";
} // namespace

ExamCalculator::ExamCalculator(GameEventQueue* queue, ExamWorld* world) : m_queue(queue), m_world(world) {}

void ExamCalculator::SetKeysGreyed(bool greyed)
{
    if (m_world)
        for (const char* key : kCalculatorKeyNodes)
            m_world->SetUiNodeGreyed(key, greyed);
}

void ExamCalculator::Activate()
{
    // From off or inactive a transition list runs. When already active (or changing), the list is
    // null, so Change only ungreys the keys and the state stays where it is.
    Change(false, m_state == kCalculatorOff        ? "AL_Calc_Off_To_Active"
                  : m_state == kCalculatorInactive ? "AL_Calc_Inactive_To_Active"
                                                   : nullptr);
}

void ExamCalculator::Deactivate()
{
    Change(true, m_state == kCalculatorOff      ? "AL_Calc_Off_To_Inactive"
                 : m_state == kCalculatorActive ? "AL_Calc_Active_To_Inactive"
                                                : nullptr);
}

// The keys greyed or not, then the move's list (none when already there); the state is changing until
// the UI reports where it ended.
void ExamCalculator::Change(bool greyed, const char* list)
{
    // While a transition is under way, requests are dropped whole, greying included. Only
    // SetState, fed by the UI's report, ends the changing state.
    if (m_state == kCalculatorChanging)
        return;
    SetKeysGreyed(greyed);
    if (!list)
        return;
    if (m_world)
        m_world->RunUiList(list);
    m_state = kCalculatorChanging;
}

void ExamCalculator::SetValue(int32_t value)
{
    m_value = value;
    RefreshTotal();
}

void ExamCalculator::RefreshTotal()
{
    // The total node is written only when the value differs from the last one written. An empty
    // entry clears the text instead of printing a number.
    if (m_shownValue == m_value)
        return;
    if (m_world)
        m_world->SetUiText(kCalculatorTotalNode, m_value == kNumberEntryEmpty
                                                     ? std::u16string()
                                                     : WStringFromNumber(uint32_t(m_value), true));
    m_shownValue = m_value;
}
