// The IQ test's script actions reach the session's test: pages by number and by step, answers, keypad,
// review and the result, and the review condition.
#include "../minigames/IqTestFixture.h"
#include "ScriptEntryRun.h"

#include "framework/events/EventChannel.h"
#include "framework/events/EventListener.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "game/flow/GameEventController.h"
#include "game/script/IqTestScripts.h"
#include "support/LogCapture.h"

namespace
{
// Parameter keys that the script entries receive their arguments under: the 1-based question
// number, the answer index and the keypad key number.
constexpr uint32_t kQuestionIndexKey = 0x69C5010Bu;
constexpr uint32_t kAnswerIndexKey = 0x0E406BF8u;
constexpr uint32_t kButtonPressedKey = 0x92365E97u;

// The factory below is a plain function pointer with no state of its own, so the fixture's
// recording world reaches it through this global; SetUp sets it before the session is built and
// TearDown clears it.
FakeExamWorld* g_scriptWorld = nullptr;

// Factory that the session is given for its IQ test: it builds the level over the recording world,
// with no music chooser or screen view, and binds it to the lookup that the session passes in.
GameComponent* MakeTestOnFakeWorld(MusicChooser*, ScreenViewInterface*, GameEventQueue* queue,
                                   MiniGameLookup* session)
{
    IqTestLevel* test = new IqTestLevel(nullptr, nullptr, queue, g_scriptWorld);
    test->SetSession(session);
    return test;
}

// The session's own instance holds the test, as in the running game, over the recording world.
class IqTestScriptsTest : public IqTestFixture
{
  protected:
    void SetUp() override
    {
        IqTestFixture::SetUp();
        // Must be set before Build, since the factory reads it when the test is made.
        g_scriptWorld = &world;
        MiniGameFactories factories = {};
        factories.iqTest = &MakeTestOnFakeWorld;
        GameSession::Instance()->Build(&queue, nullptr, nullptr, factories);
        // The test that the script actions reach is the one the session now holds, fetched the
        // same way the handlers fetch it.
        test = ScriptIqTest();
        ASSERT_NE(test, nullptr);
        test->SetSession(&session); // the questions come from the fixture's fake games
        RegisterIqTestScriptHandlers();
        // The game's flow events go through its controller, on the game's event queue.
        controller = std::make_unique<GameEventController>(&queue, nullptr);
        // The page-turn and keypad actions post through this global controller, so it must be set
        // before any of them run.
        SetGameEventController(controller.get());
    }
    void TearDown() override
    {
        // The global is cleared before the controller is destroyed, so it never points at a freed
        // object; then the session is emptied, so a later test starts without this test level.
        SetGameEventController(nullptr);
        controller.reset();
        GameSession::Instance()->Clear();
        g_scriptWorld = nullptr;
        IqTestFixture::TearDown();
    }
    // Swaps the queue first, so that whatever a script action just posted is current when the test
    // updates, then steps one frame at 60 Hz.
    void Frame()
    {
        queue.Swap();
        test->Update(1.0f / 60.0f);
    }

    // Held for the whole test; the static Run and Ask calls are made while it exists.
    ScriptTables tables;
    IqTestLevel* test = nullptr;
    std::unique_ptr<GameEventController> controller;
};
} // namespace

TEST_F(IqTestScriptsTest, PagesTurnByNumberAndByStepAndStopAtTheEnds)
{
    ScriptTables::Run("korvo_start_iq_test");
    EXPECT_EQ(GameState::Instance()->GetPlayMode(), 4);
    EXPECT_EQ(test->GetCurrentIndex(), 0);
    // At the first page a step back leaves the index at 0 rather than wrapping.
    ScriptTables::Run("korvo_iq_test_goto_previous_question");
    EXPECT_EQ(test->GetCurrentIndex(), 0) << "nothing before the first page";
    ScriptTables::Run("korvo_iq_test_goto_next_question");
    EXPECT_EQ(test->GetCurrentIndex(), 1);
    // Question 30 becomes index 29.
    ScriptTables::Run("korvo_iq_test_set_current_question", {{kQuestionIndexKey, 30}});
    EXPECT_EQ(test->GetCurrentIndex(), 29) << "the number is 1-based";
    // The recorded lists are emptied so that only what this last step runs is looked for.
    world.lists.clear();
    ScriptTables::Run("korvo_iq_test_goto_next_question");
    EXPECT_EQ(test->GetCurrentIndex(), 29);
    EXPECT_NE(std::find(world.lists.begin(), world.lists.end(), "AL_Show_Overview"), world.lists.end())
        << "past the last page the overview is shown";
}

TEST_F(IqTestScriptsTest, AnswersKeypadReviewAndResultReachTheTest)
{
    ScriptTables::Run("korvo_start_iq_test");
    // The page-turn event is posted and a frame is run, so the test has taken it before any answer
    // is given.
    ScriptTables::Run("korvo_iq_test_post_page_turn_finished_event");
    Frame();
    ExamQuestion* first = test->GetQuestion(0);
    ASSERT_NE(first, nullptr);
    // Number questions are answered key by key on the pad and confirmed with the OK row; the
    // others by selecting the expected answer's index. An expected 42, for example, becomes keys 4
    // and 2, then OK.
    if (first->GetStyle() == kExamStyleNumber)
    {
        for (char digit : std::to_string(first->GetExpectedAnswers().front()))
        {
            // digit - '0' turns the character into its key number; a frame after each key lets the
            // test take it before the next one.
            ScriptTables::Run("korvo_iq_test_keypad_button_pressed", {{kButtonPressedKey, digit - '0'}});
            Frame();
        }
        ScriptTables::Run("korvo_iq_test_keypad_button_pressed", {{kButtonPressedKey, kKeypadOkRow}});
        Frame();
    }
    else
        ScriptTables::Run("korvo_iq_test_select_answer", {{kAnswerIndexKey, first->GetExpectedAnswers().front()}});
    // A key outside the pad posts nothing the pad takes.
    ScriptTables::Run("korvo_iq_test_keypad_button_pressed", {{kButtonPressedKey, 12}});
    Frame();
    ScriptTables::Run("korvo_iq_test_goto_next_question");
    EXPECT_TRUE(test->IsAnswered(0));
    EXPECT_TRUE(test->IsCorrect(0));

    // The test is not in review until start_review runs; the result sequence stores the score for
    // one right answer as the profile's last IQ.
    EXPECT_EQ(ScriptTables::Ask("Korvo_is_iq_test_in_review"), 0);
    ScriptTables::Run("korvo_iq_test_start_result_sequence");
    EXPECT_EQ(profile.GetLastIQ(), IqScoreForCorrect(1));
    ScriptTables::Run("korvo_iq_test_start_review");
    // Review returns to the first page and locks the test.
    EXPECT_EQ(ScriptTables::Ask("Korvo_is_iq_test_in_review"), 1);
    EXPECT_EQ(test->GetCurrentIndex(), 0);
    EXPECT_TRUE(test->IsLocked());
}

TEST(IqTestScriptsAlone, WithoutASessionTestTheActionsDoNothing)
{
    // No fixture here: the session is cleared before the handlers are registered, so ScriptIqTest
    // finds no test and each action returns 0.
    ScriptTables tables;
    GameSession::Instance()->Clear();
    RegisterIqTestScriptHandlers();
    EXPECT_EQ(ScriptIqTest(), nullptr);
    for (const char* name : {"korvo_start_iq_test", "korvo_iq_test_goto_next_question", "korvo_iq_test_start_review",
                             "korvo_iq_test_start_result_sequence", "korvo_exit_iq_test_from_pause_menu"})
        EXPECT_EQ(ScriptTables::Run(name), 0) << name;
    EXPECT_EQ(ScriptTables::Ask("Korvo_is_iq_test_in_review"), 0);
}

// The page-turn and keypad actions post through the game event controller, with or without a test in the
// session; a key outside the pad posts nothing and says so.
TEST(IqTestScriptsAlone, TurnAndKeypadEventsGoThroughTheControllerWithoutATest)
{
    ScriptTables tables;
    GameSession::Instance()->Clear();
    RegisterIqTestScriptHandlers();
    GameEventQueue queue;
    GameEventController controller(&queue, nullptr);
    SetGameEventController(&controller);
    // The page-turn event is posted even though the session holds no test.
    ScriptTables::Run("korvo_iq_test_post_page_turn_finished_event");
    EXPECT_TRUE(queue.Current().Contains(GameEvent_PageTurnFinished));
    for (int32_t key = 0; key < kKeypadKeyCount; ++key)
    {
        // Swapping twice before each key, so that the check looks at what this key posted rather
        // than at an earlier posting.
        queue.Swap();
        queue.Swap();
        ScriptTables::Run("korvo_iq_test_keypad_button_pressed", {{kButtonPressedKey, key}});
        // KeypadKeyTable gives the event that each key number from 0 to kKeypadKeyCount - 1 posts.
        EXPECT_TRUE(queue.Current().Contains(KeypadKeyTable[key])) << key;
    }
    // Below the range, one past its end and the smallest int: none may post a pad event, and each
    // logs a line naming the parameter.
    for (int32_t key : {-1, kKeypadKeyCount, INT32_MIN})
    {
        queue.Swap();
        queue.Swap();
        std::string caught;
        {
            // The capture lasts for this block; its text is read before the block ends.
            LogCapture capture;
            ScriptTables::Run("korvo_iq_test_keypad_button_pressed", {{kButtonPressedKey, key}});
            caught = LogCapture::Text();
        }
        for (int32_t k = 0; k < kKeypadKeyCount; ++k)
            EXPECT_FALSE(queue.Current().Contains(KeypadKeyTable[k])) << key;
        EXPECT_NE(caught.find("korvo_iq_test_keypad_button_pressed: m_button_pressed"), std::string::npos)
            << caught;
    }
    SetGameEventController(nullptr);
}

// Turns never leave the thirty pages, whichever way they are asked for.
TEST_F(IqTestScriptsTest, PageTurnsStayOnThePaper)
{
    ScriptTables::Run("korvo_start_iq_test");
    ASSERT_EQ(test->GetCurrentIndex(), 0);
    // TurnPage(1) steps back and TurnPage(0) steps forward, as these checks show; neither leaves
    // the range 0 to 29.
    test->TurnPage(1);
    EXPECT_EQ(test->GetCurrentIndex(), 0) << "no page before the first";
    ScriptTables::Run("korvo_iq_test_set_current_question", {{kQuestionIndexKey, 30}});
    ASSERT_EQ(test->GetCurrentIndex(), 29);
    test->TurnPage(0);
    EXPECT_EQ(test->GetCurrentIndex(), 29) << "no page after the last";
    ASSERT_NE(test->GetQuestion(29), nullptr);
    // Numbers outside 1 to 30 leave the page where it was, at index 29.
    for (int32_t n : {0, 31, -5})
    {
        ScriptTables::Run("korvo_iq_test_set_current_question", {{kQuestionIndexKey, n}});
        EXPECT_EQ(test->GetCurrentIndex(), 29) << n;
    }
}

// Leaving the test from its pause menu shuts it down and asks the level to quit.
TEST_F(IqTestScriptsTest, ExitFromThePauseMenuAsksTheLevelToQuit)
{
    // The framework channels must exist before the listener is added to GameChannel; they are
    // destroyed last, after the listener is removed.
    CreateFrameworkEventChannels();
    // Static because the subscriber lambda captures nothing; cleared so that a repeated run starts
    // empty.
    static std::vector<int32_t> exits;
    exits.clear();
    EventListener* heard = CreateEventListener(0, 2);
    heard->Subscribe<ExitGameRequest>(
        [](const FrameworkEvent* e, void*) { exits.push_back(static_cast<const ExitGameRequest*>(e)->value); },
        nullptr);
    GameChannel->AddListener(heard, 0);
    ScriptTables::Run("korvo_start_iq_test");
    ScriptTables::Run("korvo_exit_iq_test_from_pause_menu");
    // Exactly one exit request, carrying the value 1.
    EXPECT_EQ(exits, std::vector<int32_t>{1});
    GameChannel->RemoveListener(heard);
    DestroyEventListener(heard);
    DestroyFrameworkEventChannels();
}
