// The IQ test's script actions.
#include "game/script/IqTestScripts.h"

#include "game/level/GameLevelMode.h"
#include "game/level/GameModeIQTestUI.h"
#include "game/flow/GameSession.h"
#include "game/flow/GameEventController.h"
#include "game/core/GameEventIds.h"
#include "game/minigames/iqtest/ExamCalculator.h"
#include "game/minigames/iqtest/IqTestLevel.h"
#include "game/play/GameScriptHelpers.h"
#include "game/script/SceneScriptParams.h"
#include "game/script/ScriptEntryValues.h"
#include "game/script/tables/GameScriptTables.h"

namespace
{
// Parameter keys and limits for the script entries read below.
constexpr uint32_t kQuestionIndexKey = 0x69C5010Bu; // "m_question_index"
constexpr uint32_t kAnswerIndexKey = 0x0E406BF8u;   // "m_answer_index"
constexpr uint32_t kButtonPressedKey = 0x92365E97u; // "m_button_pressed"
constexpr uint32_t kNewStateKey = 0xA1BFF9FEu;      // "m_new_state"
// Passed to StepPage to turn one page forward or back.
constexpr int32_t kTurnForward = 0;
constexpr int32_t kTurnBack = 1;
constexpr int32_t kLastAnswerIndex = 3; // four answer buttons at most

// Runs the operation on the session's test; nothing when there is none.
template <class Operation> int WithTest(Operation operation)
{
    // Every action run through this helper returns 0, whether or not a test exists.
    if (IqTestLevel* test = ScriptIqTest())
        operation(*test);
    return 0;
}

int StartIqTest(CFActionListEntry*)
{
    return WithTest([](IqTestLevel& test) { test.StartIqTest(); });
}

int SetCurrentQuestion(CFActionListEntry* entry)
{
    // The index is read as a signed byte, defaulting to 1; only 1..kExamQuestionCount reaches the
    // test.
    const int32_t n = ScriptParam<int8_t>(entry, kQuestionIndexKey, 1);
    if (!ScriptValueInRange("korvo_iq_test_set_current_question", "m_question_index", n, 1, kExamQuestionCount))
        return 0;
    return WithTest([n](IqTestLevel& test) { test.SetCurrentQuestion(n); });
}

int GotoNextQuestion(CFActionListEntry*)
{
    return WithTest([](IqTestLevel& test) { test.StepPage(kTurnForward); });
}

int GotoPreviousQuestion(CFActionListEntry*)
{
    return WithTest([](IqTestLevel& test) { test.StepPage(kTurnBack); });
}

int UpdatePageTurnButtons(CFActionListEntry*)
{
    return WithTest([](IqTestLevel& test) { test.UpdateNavigation(); });
}

// The flow's events go through the game event controller, whether or not the session holds a test.
void PostFlowEvent(const SequenceId& id)
{
    if (GameEventController* controller = GetGameEventController())
        controller->Post(id);
}

int PostPageTurnFinished(CFActionListEntry*)
{
    PostFlowEvent(GameEvent_PageTurnFinished);
    return 0;
}

int SelectAnswer(CFActionListEntry* entry)
{
    // Answers are numbered from 0, so 0..3 covers four buttons; a missing index reads as 0.
    const int32_t index = ScriptParam<int8_t>(entry, kAnswerIndexKey, 0);
    if (!ScriptValueInRange("korvo_iq_test_select_answer", "m_answer_index", index, 0, kLastAnswerIndex))
        return 0;
    return WithTest([index](IqTestLevel& test) { test.SelectAnswer(index); });
}

int DeselectAnswer(CFActionListEntry*)
{
    return WithTest([](IqTestLevel& test) { test.DeselectAnswer(); });
}

int KeypadButtonPressed(CFActionListEntry* entry)
{
    // A missing key reads as -1, which fails the range check, so nothing is posted. A valid key
    // posts the event KeypadKeyTable holds at that index.
    const int32_t key = ScriptEntryInt(entry, kButtonPressedKey, -1);
    if (ScriptValueInRange("korvo_iq_test_keypad_button_pressed", "m_button_pressed", key, 0, kKeypadKeyCount - 1))
        PostFlowEvent(KeypadKeyTable[key]);
    return 0;
}

int UpdateKeypadState(CFActionListEntry* entry)
{
    const int32_t state = ScriptEntryInt(entry, kNewStateKey, 0);
    // Only states from kCalculatorOff to kCalculatorChanging are passed to the test.
    if (!ScriptValueInRange("korvo_iq_test_update_keypad_state", "m_new_state", state, kCalculatorOff,
                            kCalculatorChanging))
        return 0;
    return WithTest([state](IqTestLevel& test) { test.OnKeypadState(state); });
}

int StartReview(CFActionListEntry*)
{
    return WithTest([](IqTestLevel& test) { test.StartReview(); });
}

int StartResultSequence(CFActionListEntry*)
{
    return WithTest([](IqTestLevel& test) { test.RecordResult(); });
}

int ExitFromPauseMenu(CFActionListEntry*)
{
    // The test's own exit runs first. The IQ test menu is then closed through the level mode even
    // when the session has no test.
    WithTest([](IqTestLevel& test) { test.ExitFromPauseMenu(); });
    if (GameLevelMode* level = GetGameLevelMode())
        if (GameModeIQTestUI* ui = level->GetIQTestUIMode())
            ui->CloseMenu();
    return 0;
}

int ShareCertificate(CFActionListEntry*)
{
    // Does nothing and returns 0.
    return 0;
}

int IsInReview(CFActionListEntry*)
{
    IqTestLevel* test = ScriptIqTest();
    // Returns 1 only when a test exists and reports being in review.
    return test && test->IsInReview() ? 1 : 0;
}
} // namespace

IqTestLevel* ScriptIqTest()
{
    GameSession* session = GameSession::Instance();
    // The session's mini-game under the IQ test id is treated as an IqTestLevel. Without a session
    // the result is null and every action above skips its test step.
    return session ? static_cast<IqTestLevel*>(session->GetMiniGame(kGameIdIqTest)) : nullptr;
}

void RegisterIqTestScriptHandlers()
{
    // Each pair binds a script name to its handler, and the handlers are set in this order.
    const struct
    {
        const char* name;
        ActionHandlerFn handler;
    } handlers[] = {
        {"korvo_start_iq_test", StartIqTest},
        {"korvo_iq_test_set_current_question", SetCurrentQuestion},
        {"korvo_iq_test_goto_next_question", GotoNextQuestion},
        {"korvo_iq_test_goto_previous_question", GotoPreviousQuestion},
        {"korvo_iq_test_update_page_turn_buttons", UpdatePageTurnButtons},
        {"korvo_iq_test_post_page_turn_finished_event", PostPageTurnFinished},
        {"korvo_iq_test_select_answer", SelectAnswer},
        {"korvo_iq_test_deselect_answer", DeselectAnswer},
        {"korvo_iq_test_keypad_button_pressed", KeypadButtonPressed},
        {"korvo_iq_test_update_keypad_state", UpdateKeypadState},
        {"korvo_iq_test_start_review", StartReview},
        {"korvo_iq_test_start_result_sequence", StartResultSequence},
        {"korvo_exit_iq_test_from_pause_menu", ExitFromPauseMenu},
        {"korvo_iq_test_share_certificate", ShareCertificate},
        {"Korvo_is_iq_test_in_review", IsInReview},
    };
    for (const auto& h : handlers)
        SetGameScriptHandler(h.name, h.handler);
}
