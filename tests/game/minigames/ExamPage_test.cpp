// Exam pages on a recording world: sheets, texts and answer buttons by style, the highlights of the
// player's choice, choosing and clearing, the number box fed by the calculator, and the review marks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/core/GameEventIds.h"
#include "game/minigames/iqtest/ExamCalculator.h"
#include "game/minigames/iqtest/ExamPage.h"
#include "game/minigames/iqtest/ExamQuestion.h"
#include "game/play/GameEventQueue.h"
#include "FakeExamWorld.h"

namespace
{
// The calculator, queue and answered event are shared by a test's pages; answered is the event id
// the page raises when the player's answer changes.
class ExamPageTest : public ::testing::Test
{
  protected:
    // Each question gets the same text and the four answers "one" to "four". On a style 0 page,
    // expected holds the number itself (42), not an index.
    ExamQuestion Question(int32_t gameId, int32_t style, std::vector<int32_t> expected)
    {
        ExamQuestion q({gameId, style});
        q.SetGenerated(u"what comes next?", {u"one", u"two", u"three", u"four"}, expected);
        return q;
    }
    void Press(int32_t key)
    {
        queue.Raise(KeypadKeyTable[key]);
        queue.Swap();
        calculator.Update();
    }

    GameEventQueue queue;
    FakeExamWorld world;
    ExamCalculator calculator{&queue, &world};
    SequenceId answered{GameEvent_ExamPageAnswered};
};
} // namespace

TEST_F(ExamPageTest, AChoicePageShowsItsSheetTextsButtonsAndHighlights)
{
    // Only these highlight nodes exist. Style 2 uses set Style_01, whose children 01, 02 and 04
    // exist but 03 does not. The t02b and t03b nodes are the boxes for answers B and C.
    world.nodes = {"Exam_Highlights_Style_01",      "Exam_Highlights_Style_01_01",
                   "Exam_Highlights_Style_01_02",   "Exam_Highlights_Style_01_04",
                   "Exam_Highlights_Style_01_t02b", "Exam_Highlights_Style_01_t03b"};
    ExamQuestion q = Question(5, 2, {3});
    q.SetPlayerAnswers({1});
    calculator.SetState(kCalculatorActive);
    // Page index 6 is titled "Question 7", since the title counts from one. The calculator starts
    // active so that the choice page's deactivation can be seen.
    ExamPage page(6, &q, answered, &queue, &world, false, &calculator);
    page.Show();
    EXPECT_EQ(world.sheet, "S01");
    EXPECT_EQ(world.SheetText("Title"), "Question 7");
    EXPECT_EQ(world.sheetTexts["Title"].scale, 0.0044f);
    EXPECT_EQ(world.SheetText("Question"), "what comes next?");
    EXPECT_EQ(world.sheetTexts["Question"].wrapWidth, 25.0f) << "styles 1 and 2 wrap";
    EXPECT_EQ(world.sheetTexts["Question"].glyphStyle, 0);
    EXPECT_EQ(world.buttons,
              (std::vector<std::string>{"exam_A01/Answer_A:one 85", "exam_A01/Answer_B:two 85",
                                        "exam_A01/Answer_C:three 85", "exam_A01/Answer_D:four 85"}));
    EXPECT_EQ(world.lists, std::vector<std::string>{"AL_Calc_Active_To_Inactive"})
        << "no calculator on a choice";
    // Every set hidden and moved off; the style's set and its existing children shown, with the choice.
    for (const char* set :
         {"Exam_Highlights_Alchemy", "Exam_Highlights_Style_02", "Exam_Highlights_Style_03"})
    {
        EXPECT_FALSE(world.IsUiNodeVisible(set)) << set;
        // A hidden set is moved to (10000, 10000); the shown set sits at (0, 0).
        EXPECT_EQ(world.overlayAt[set], (ExamRect{10000, 10000, 10000, 10000})) << set;
    }
    EXPECT_TRUE(world.IsUiNodeVisible("Exam_Highlights_Style_01"));
    EXPECT_EQ(world.overlayAt["Exam_Highlights_Style_01"], (ExamRect{0, 0, 0, 0}));
    EXPECT_TRUE(world.IsUiNodeVisible("Exam_Highlights_Style_01_01"));
    EXPECT_TRUE(world.IsUiNodeVisible("Exam_Highlights_Style_01_04"));
    // No entry at all in visible means the page never touched the child, because the world reports
    // that it does not exist.
    EXPECT_EQ(world.visible.count("Exam_Highlights_Style_01_03"), 0u)
        << "a child the world lacks is left alone";
    EXPECT_TRUE(world.IsUiNodeVisible("Exam_Highlights_Style_01_t02b")) << "the first choice, answer B";
    EXPECT_FALSE(world.IsUiNodeVisible("Exam_Highlights_Style_01_t03b"));
}

// Each row gives a style with its sheet, button prop, button count and wrap width. Alchemy (style
// 5) has three buttons on the lowercase exam_a02 prop. The number style 0 has one button with an
// empty label and is the only style with the "Answer =" text.
TEST_F(ExamPageTest, ButtonsAndSheetsByStyle)
{
    const struct
    {
        int32_t game, style;
        const char* sheet;
        const char* firstButton;
        size_t buttons;
        float wrap;
    } cases[] = {{15, 1, "S03", "exam_A01/Answer_A:one 85", 4, 25.0f},
                 {20, 3, "S01", "exam_A04/Answer_A:one 85", 4, 0.0f},
                 {22, 4, "S02", "exam_A03/Answer_A:one 85", 4, 0.0f},
                 {21, 5, "ALCHEMY", "exam_a02/Answer_A:one 85", 3, 0.0f},
                 {12, 0, "Numeric", "exam_a01/Answer_A: 85", 1, 0.0f}};
    for (const auto& c : cases)
    {
        FakeExamWorld w;
        ExamQuestion q = Question(c.game, c.style, {0});
        // No calculator is passed, so even the style 0 row is shown without one.
        ExamPage page(0, &q, answered, &queue, &w, false, nullptr);
        page.Show();
        EXPECT_EQ(w.sheet, c.sheet) << c.style;
        ASSERT_EQ(w.buttons.size(), c.buttons) << c.style;
        EXPECT_EQ(w.buttons.front(), c.firstButton) << c.style;
        EXPECT_EQ(w.sheetTexts["Question"].wrapWidth, c.wrap) << c.style;
        EXPECT_EQ(w.sheetTexts["Question"].glyphStyle, c.game == 12 ? 1 : 0) << "0.006 and above: style 1";
        EXPECT_EQ(w.SheetText("Answer_String"), c.style == 0 ? "Answer =" : "<none>");
    }
}

// SelectAnswer stores the index, and index 2 against the expected {2} is correct. ClearAnswer
// empties the answers again, and Commit on a choice page returns nothing.
TEST_F(ExamPageTest, SelectingAnswerCOnAStyleTwoPageAndDeselecting)
{
    ExamQuestion q = Question(5, 2, {2});
    ExamPage page(0, &q, answered, &queue, &world, false, &calculator);
    page.Show();
    page.SelectAnswer(2);
    EXPECT_EQ(q.GetPlayerAnswers(), std::vector<int32_t>{2});
    EXPECT_TRUE(q.IsCorrect());
    page.ClearAnswer();
    EXPECT_TRUE(q.GetPlayerAnswers().empty());
    EXPECT_TRUE(page.Commit().empty()) << "a choice page commits nothing";
}

TEST_F(ExamPageTest, ANumberAnsweredFortyTwoComesBackWithIt)
{
    ExamQuestion q = Question(16, 0, {42});
    {
        // Page index 4 in its own scope, so that closing it on destruction can be checked.
        ExamPage page(4, &q, answered, &queue, &world, false, &calculator);
        page.Show();
        // The calculator starts Off with no value (-1), and showing a number page runs
        // Off_To_Active.
        EXPECT_EQ(calculator.GetValue(), -1);
        EXPECT_EQ(world.lists, std::vector<std::string>{"AL_Calc_Off_To_Active"});
        Press(4);
        Press(2);
        // OK is raised by hand so that the calculator and the page both update on the same frame;
        // Press would update only the calculator.
        queue.Raise(KeypadKeyTable[kKeypadOkRow]);
        queue.Swap();
        calculator.Update();
        // The page reads the calculator's 42 into the player's answers and shows it on Answer_A in
        // glyph style 3.
        page.Update();
        EXPECT_EQ(q.GetPlayerAnswers(), std::vector<int32_t>{42});
        EXPECT_EQ(world.SheetText("Answer_A"), "42");
        EXPECT_EQ(world.sheetTexts["Answer_A"].glyphStyle, 3);
        queue.Swap();
        EXPECT_TRUE(queue.Previous().Contains(answered)) << "the answer-changed event";
        // The calculator is wiped before the page closes, so the 42 shown by the second page can
        // only come from the question.
        calculator.SetValue(-1);
    }
    EXPECT_EQ(world.sheet, "") << "closed with the page";
    calculator.SetState(kCalculatorInactive);
    ExamPage again(4, &q, answered, &queue, &world, false, &calculator);
    again.Show();
    // Showing the page again loads the stored answer into the calculator, so its value and total
    // read 42 once more.
    EXPECT_EQ(calculator.GetValue(), 42);
    EXPECT_EQ(world.UiText("FE_030_Calculator_Total"), "42");
    EXPECT_EQ(world.SheetText("Answer_A"), "42");
}

TEST_F(ExamPageTest, ClearRemovesTheTypedNumberAtTheNextCommit)
{
    ExamQuestion q = Question(16, 0, {42});
    q.SetPlayerAnswers({12});
    ExamPage page(4, &q, answered, &queue, &world, false, &calculator);
    page.Show();
    EXPECT_EQ(world.SheetText("Answer_A"), "12");
    // The clear key empties the total at once, but the stored 12 is dropped only when Commit runs.
    Press(kKeypadClearRow);
    EXPECT_EQ(world.UiText("FE_030_Calculator_Total"), "");
    EXPECT_TRUE(page.Commit().empty());
    EXPECT_EQ(world.SheetText("Answer_A"), "<none>");
    EXPECT_FALSE(q.IsAnswered());
}

TEST_F(ExamPageTest, ReviewOfAWrongChoiceOnAStyleFourPage)
{
    ExamQuestion q = Question(22, 4, {3});
    q.SetPlayerAnswers({1});
    // The true argument is review mode. Style 4 marks the player's B with Red_Mark_02 and the
    // expected D (index 3) with Green_Mark, under a Cross.
    ExamPage page(0, &q, answered, &queue, &world, true, &calculator);
    page.Show();
    EXPECT_EQ(world.marks,
              (std::vector<std::string>{"Cross@Mark", "Red_Mark_02@Mark_B", "Green_Mark@Mark_D"}));
    EXPECT_TRUE(world.lists.empty()) << "review never touches the calculator";
    // In review a selection is ignored, so the answer stays {1}.
    page.SelectAnswer(0);
    EXPECT_EQ(q.GetPlayerAnswers(), std::vector<int32_t>{1}) << "review changes nothing";
}

// A right answer gets only a Tick. Style 2 marks a wrong choice with Red_Mark, style 5 with
// Red_Mark_02. An empty answer gets a Cross and the green mark only. A wrong number marks Answer_A
// red and has no green.
TEST_F(ExamPageTest, ReviewOfRightAndWrongPages)
{
    const struct
    {
        int32_t game, style;
        std::vector<int32_t> player, expected;
        std::vector<std::string> marks;
    } cases[] = {
        {5, 2, {2}, {2}, {"Tick@Mark"}},
        {5, 2, {0}, {2}, {"Cross@Mark", "Red_Mark@Mark_A", "Green_Mark@Mark_C"}},
        {21, 5, {1}, {0}, {"Cross@Mark", "Red_Mark_02@Mark_B", "Green_Mark@Mark_A"}},
        {5, 2, {}, {2}, {"Cross@Mark", "Green_Mark@Mark_C"}},
        {16, 0, {41}, {42}, {"Cross@Mark", "Red_Mark@Answer_A"}},
        {16, 0, {42}, {42}, {"Tick@Mark"}},
    };
    for (const auto& c : cases)
    {
        FakeExamWorld w;
        ExamQuestion q = Question(c.game, c.style, c.expected);
        q.SetPlayerAnswers(c.player);
        ExamPage page(0, &q, answered, &queue, &w, true, nullptr);
        page.Show();
        EXPECT_EQ(w.marks, c.marks) << c.style;
    }
}

TEST_F(ExamPageTest, ReviewOfAnUnansweredNumberQuestion)
{
    ExamQuestion q = Question(14, 0, {42});
    ExamPage page(0, &q, answered, &queue, &world, true, &calculator);
    page.Show();
    // Unanswered, the number page still marks Answer_A red and writes the expected 42 into Mark_A
    // in glyph style 4, while Answer_A itself stays empty.
    EXPECT_EQ(world.marks, (std::vector<std::string>{"Cross@Mark", "Red_Mark@Answer_A"}));
    EXPECT_EQ(world.SheetText("Mark_A"), "42");
    EXPECT_EQ(world.sheetTexts["Mark_A"].glyphStyle, 4);
    EXPECT_EQ(world.SheetText("Answer_A"), "<none>");
    // A page in review takes no number and runs no calculator list.
    EXPECT_FALSE(page.TakesNumber());
    EXPECT_TRUE(world.lists.empty());
}

TEST_F(ExamPageTest, TheButtonSetsEventsBecomeThePlayersAnswers)
{
    ExamQuestion q = Question(5, 2, {2});
    q.SetPlayerAnswers({1});
    ExamPage page(0, &q, answered, &queue, &world, false, &calculator);
    page.Show();
    // Show passes the stored answer 1 to the button set, so world.chosen holds it before any
    // event.
    EXPECT_EQ(world.chosen, std::vector<int32_t>{1}) << "the earlier choice is chosen in the set";

    const struct
    {
        const SequenceId* event;
        std::vector<int32_t> chosen;
        std::vector<int32_t> player;
        bool answeredEvent;
    } steps[] = {
        {&GameEvent_AnswerComplete, {2}, {2}, true},
        {&GameEvent_AnswerComplete, {}, {2}, false}, // an empty complete set records nothing
        {&GameEvent_AnswerToggled, {}, {}, false},   // a toggle to nothing is a deselection
        {&GameEvent_AnswerToggled, {3}, {3}, true},
    };
    for (const auto& s : steps)
    {
        // The page reads ChosenAnswerButtons when the event arrives, so the choice is set first.
        world.chosen = s.chosen;
        queue.Raise(*s.event);
        queue.Swap();
        page.Update();
        EXPECT_EQ(q.GetPlayerAnswers(), s.player);
        EXPECT_EQ(queue.IsRaised(answered), s.answeredEvent);
    }

    // Showing a page does not enable its buttons; PageTurnFinished enables them once.
    EXPECT_EQ(world.buttonsEnabled, 0);
    queue.Raise(GameEvent_PageTurnFinished);
    queue.Swap();
    page.Update();
    EXPECT_EQ(world.buttonsEnabled, 1) << "a choice page's buttons come on when the page has turned";
}

// OK, a toggle and PageTurnFinished arrive in one frame. The answer is the typed 7, not the
// toggled 3, and the number page's buttons stay off.
TEST_F(ExamPageTest, OkComesBeforeTheButtonEventsAndANumberPageKeepsItsButtonsAsTheyAre)
{
    ExamQuestion q = Question(16, 0, {42});
    ExamPage page(0, &q, answered, &queue, &world, false, &calculator);
    page.Show();
    Press(7);
    world.chosen = {3};
    queue.Raise(KeypadKeyTable[kKeypadOkRow]);
    queue.Raise(GameEvent_AnswerToggled);
    queue.Raise(GameEvent_PageTurnFinished);
    queue.Swap();
    calculator.Update();
    page.Update();
    EXPECT_EQ(q.GetPlayerAnswers(), std::vector<int32_t>{7});
    EXPECT_EQ(world.buttonsEnabled, 0);
}

TEST_F(ExamPageTest, OnlyAChoicePageOutOfReviewTakesThePointer)
{
    const struct
    {
        int32_t style;
        bool review;
        bool takes;
    } cases[] = {
        {2, false, true}, {4, false, true}, {5, false, true}, // choices
        {0, false, false},                                    // the calculator's page
        {2, true, false},  {5, true, false},                  // review records nothing
    };
    for (const auto& c : cases)
    {
        FakeExamWorld fresh;
        ExamQuestion q = Question(5, c.style, {1});
        // A review page is given no calculator, as in the other review tests.
        ExamPage page(0, &q, answered, &queue, &fresh, c.review, c.review ? nullptr : &calculator);
        // Before Show nothing is forwarded to the world, whatever the style.
        page.HandleInput();
        EXPECT_EQ(fresh.answerInputs, 0) << "style " << c.style << ": a page not shown takes nothing";
        page.Show();
        page.HandleInput();
        EXPECT_EQ(fresh.answerInputs, c.takes ? 1 : 0) << "style " << c.style << " review " << c.review;
    }
}

TEST_F(ExamPageTest, TheChosenBoxFollowsTheChoiceAsItChanges)
{
    // Style 4 uses set Style_02, with boxes t01b to t04b for answers 0 to 3.
    world.nodes = {"Exam_Highlights_Style_02", "Exam_Highlights_Style_02_t01b", "Exam_Highlights_Style_02_t02b",
                   "Exam_Highlights_Style_02_t03b", "Exam_Highlights_Style_02_t04b"};
    ExamQuestion q = Question(5, 4, {2});
    ExamPage page(0, &q, answered, &queue, &world, false, &calculator);
    page.Show();
    // The choices in turn: each shows its own box and no other; a deselection leaves none.
    const std::vector<std::vector<int32_t>> choices = {{1}, {3}, {}, {0}};
    for (const std::vector<int32_t>& chosen : choices)
    {
        // The choice is set before the toggle, because the page reads it from the world on that
        // event.
        world.chosen = chosen;
        queue.Raise(GameEvent_AnswerToggled);
        queue.Swap();
        page.Update();
        for (int32_t k = 0; k < 4; ++k)
        {
            const std::string box = "Exam_Highlights_Style_02_t0" + std::to_string(k + 1) + "b";
            EXPECT_EQ(world.IsUiNodeVisible(box.c_str()), !chosen.empty() && chosen.front() == k)
                << box << " after choosing " << (chosen.empty() ? -1 : chosen.front());
        }
    }
}

TEST_F(ExamPageTest, AClosedPageLeavesNoHighlightOnScreen)
{
    world.nodes = {"Exam_Highlights_Style_01", "Exam_Highlights_Style_01_01", "Exam_Highlights_Style_01_t01b"};
    ExamQuestion q = Question(5, 2, {0});
    q.SetPlayerAnswers({0});
    ExamPage page(0, &q, answered, &queue, &world, false, &calculator);
    page.Show();
    ASSERT_TRUE(world.IsUiNodeVisible("Exam_Highlights_Style_01"));
    // Close clears the sheet, hides all four highlight sets and moves each to (10000, 10000),
    // whichever set was in use.
    page.Close();
    EXPECT_EQ(world.sheet, "");
    for (const char* set : {"Exam_Highlights_Alchemy", "Exam_Highlights_Style_01", "Exam_Highlights_Style_02",
                            "Exam_Highlights_Style_03"})
    {
        EXPECT_FALSE(world.IsUiNodeVisible(set)) << set;
        EXPECT_EQ(world.overlayAt[set], (ExamRect{10000, 10000, 10000, 10000})) << set;
    }
}
