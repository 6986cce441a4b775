// The exam page.
#include "game/minigames/iqtest/ExamPage.h"

#include <algorithm>
#include <string>

#include "game/minigames/iqtest/ExamAnswerButtons.h"
#include "game/core/GameEventIds.h"
#include "game/minigames/iqtest/ExamCalculator.h"
#include "game/minigames/iqtest/ExamQuestion.h"
#include "game/minigames/iqtest/ExamWorld.h"
#include "game/play/GameEventQueue.h"
#include "game/data/NumberText.h"

namespace
{
constexpr int32_t kExamAnswerPressSound = 85;
constexpr float kExamTypedNumberScale = 0.004f;
const char* const kExamHighlightSets[] = {
    "Exam_Highlights_Alchemy",
    "Exam_Highlights_Style_01",
    "Exam_Highlights_Style_02",
    "Exam_Highlights_Style_03",
};
constexpr float kExamOffScreen = 10000.0f;

// Negation goes through int64_t, so even the lowest int32_t value prints correctly; for example,
// -42 gives "-" followed by "42".
std::u16string ExamDecimal(int32_t value)
{
    if (value >= 0)
        return WStringFromNumber(uint32_t(value), true);
    std::u16string text = u"-";
    text += WStringFromNumber(uint32_t(-int64_t(value)), true);
    return text;
}

bool ExamListHas(const std::vector<int32_t>& list, int32_t value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}
} // namespace

// Styles 2 and 3 share the S01 sheet.
const char* ExamSheetModel(int32_t style)
{
    switch (style)
    {
    case 1:
        return "S03";
    case 2:
    case 3:
        return "S01";
    case 4:
        return "S02";
    case 5:
        return "ALCHEMY";
    default:
        return "Numeric";
    }
}

// The style numbers do not match the set suffixes: style 1 uses Style_03 and styles 2 and 3 use
// Style_01.
const char* ExamHighlightSet(int32_t style)
{
    switch (style)
    {
    case 1:
        return "Exam_Highlights_Style_03";
    case 2:
    case 3:
        return "Exam_Highlights_Style_01";
    case 4:
        return "Exam_Highlights_Style_02";
    case 5:
        return "Exam_Highlights_Alchemy";
    default:
        return nullptr;
    }
}

const char* ExamMarkNode(int32_t index)
{
    static const char* const marks[] = {"Mark_A", "Mark_B", "Mark_C", "Mark_D", "Mark_E", "Mark_F", "Mark_G"};
    return index >= 0 && index < 7 ? marks[index] : nullptr;
}

ExamPage::ExamPage(int32_t index, ExamQuestion* question, const SequenceId& answerChanged,
                   GameEventQueue* queue, ExamWorld* world, bool review, ExamCalculator* calculator)
    : m_index(index), m_question(question), m_answerChanged(answerChanged), m_queue(queue), m_world(world),
      m_review(review), m_calculator(review ? nullptr : calculator)
{
}

ExamPage::~ExamPage()
{
    Close();
}

bool ExamPage::TakesNumber() const
{
    return !m_review && m_question && m_question->GetStyle() == kExamStyleNumber;
}

// Nothing is drawn without a question and a world. m_shown is set before the texts because
// ShowTypedNumber writes only on a shown page.
void ExamPage::Show()
{
    if (!m_question || !m_world)
        return;
    const int32_t style = m_question->GetStyle();
    m_world->ShowSheet(ExamSheetModel(style));
    m_shown = true;
    // Pages count from one for the title: index 0 reads "Question 1".
    m_world->SetSheetText("Title", u"Question " + ExamDecimal(m_index + 1), 0.0044f, 0, 35.0f, 100.0f);
    const bool wraps = style == 1 || style == 2;
    const float scale = m_question->GetTextScale();
    // Only a text scale of 0.006 or more, which ExamQuestionTextScale gives for game 12 alone,
    // passes 1 as the fourth argument. Styles 1 and 2 pass the wrap values 25 and 100.
    m_world->SetSheetText("Question", m_question->GetText(), scale, scale >= 0.006f ? 1 : 0,
                          wraps ? 25.0f : 0.0f, wraps ? 100.0f : 0.0f);
    const std::vector<int32_t>& answers = m_question->GetPlayerAnswers();
    if (style != kExamStyleNumber)
    {
        ShowAnswerButtons();
        if (m_calculator)
            m_calculator->Deactivate();
    }
    else if (m_calculator)
    {
        m_calculator->Activate();
        // The calculator starts from the stored answer, or empty when there is none.
        m_calculator->SetValue(answers.empty() ? kNumberEntryEmpty : answers.front());
    }
    ShowHighlights();
    if (style == kExamStyleNumber)
        ShowNumberAnswer();
    // Review shows choice pages' red marks always and green marks only when the answer was wrong.
    // A wrong number page gets the expected number.
    if (m_review)
    {
        ShowTickOrCross();
        if (style != kExamStyleNumber)
        {
            ShowWrongChoices();
            if (!m_question->IsCorrect())
                ShowRightChoices();
        }
        else if (!m_question->IsCorrect())
            ShowRightNumber();
    }
}

void ExamPage::ShowAnswerButtons()
{
    const int32_t style = m_question->GetStyle();
    const ExamAnswerButtonTable& table = ExamAnswerButtonsForKind(style);
    // Style 5 shows at most three buttons; every style is also capped at its table's count. A
    // button with no matching answer text gets an empty string.
    const int32_t count = std::min(style == 5 ? 3 : 4, table.count);
    const std::vector<std::u16string>& texts = m_question->GetAnswerTexts();
    for (int32_t i = 0; i < count; ++i)
        m_world->AddAnswerButton(table.entries[i],
                                 size_t(i) < texts.size() ? texts[size_t(i)] : std::u16string(),
                                 m_question->GetAnswerTextScale(), kExamAnswerPressSound);
}

void ExamPage::HideHighlights()
{
    for (const char* set : kExamHighlightSets)
    {
        m_world->SetUiNodeVisible(set, false, true);
        m_world->MoveUiOverlay(set, kExamOffScreen, kExamOffScreen);
    }
}

void ExamPage::ShowHighlights()
{
    // Every set is hidden first, so a previous page's set does not stay on screen.
    HideHighlights();
    const char* set = ExamHighlightSet(m_question->GetStyle());
    if (!set)
        return;
    m_world->SetUiNodeVisible(set, true, false);
    // Only the children _01 to _04 that exist in the UI are shown.
    for (int32_t k = 1; k <= 4; ++k)
    {
        const std::string child = std::string(set) + "_0" + std::to_string(k);
        if (m_world->HasUiNode(child.c_str()))
            m_world->SetUiNodeVisible(child.c_str(), true, false);
    }
    ShowChosenBox();
    // The set is moved back to the origin after HideHighlights parked it off screen.
    m_world->MoveUiOverlay(set, 0.0f, 0.0f);
    for (int32_t a : m_question->GetPlayerAnswers())
        m_world->ChooseAnswerButton(a);
}

void ExamPage::ShowChosenBox()
{
    const char* set = ExamHighlightSet(m_question->GetStyle());
    if (!set)
        return;
    const std::vector<int32_t>& answers = m_question->GetPlayerAnswers();
    const int32_t chosen = answers.empty() ? -1 : answers.front();
    // For example, with set Exam_Highlights_Style_01 and k = 0 the box is
    // Exam_Highlights_Style_01_t01b. It is visible only if the first stored answer is 0; with no
    // answer (chosen -1), every box is hidden.
    for (int32_t k = 0; k <= 3; ++k)
    {
        const std::string box = std::string(set) + "_t0" + std::to_string(k + 1) + "b";
        if (m_world->HasUiNode(box.c_str()))
            m_world->SetUiNodeVisible(box.c_str(), k == chosen, false);
    }
}

void ExamPage::HandleInput()
{
    if (m_shown && !m_review && m_world && m_question && m_question->GetStyle() != kExamStyleNumber)
        m_world->HandleAnswerInput();
}

void ExamPage::ShowNumberAnswer()
{
    // A number page still adds one answer button, from exam_a01 with empty text and scale 0.
    m_world->AddAnswerButton(NamedStringRecord(-1, "exam_a01", "Answer_A"), std::u16string(), 0.0f,
                             kExamAnswerPressSound);
    m_world->SetSheetText("Answer_String", u"Answer =", 0.0036f, 0, 1000.0f, 1000.0f);
    const std::vector<int32_t>& answers = m_question->GetPlayerAnswers();
    if (!answers.empty())
        ShowTypedNumber(answers.front());
}

void ExamPage::ShowTypedNumber(int32_t value)
{
    if (!m_world || !m_shown)
        return;
    // Empty removes the text, but only if this page had written it.
    if (value == kNumberEntryEmpty)
    {
        if (m_hasTypedNumber)
            m_world->RemoveSheetText("Answer_A");
        m_hasTypedNumber = false;
        return;
    }
    m_world->SetSheetText("Answer_A", ExamDecimal(value), kExamTypedNumberScale, 3, 35.0f, 100.0f);
    m_hasTypedNumber = true;
}

void ExamPage::ShowTickOrCross()
{
    m_world->AttachSheetModel(m_question->IsCorrect() ? "Tick" : "Cross", "Mark");
}

void ExamPage::ShowRightChoices()
{
    for (int32_t e : m_question->GetExpectedAnswers())
        if (const char* node = ExamMarkNode(e))
            m_world->AttachSheetModel("Green_Mark", node);
}

void ExamPage::ShowWrongChoices()
{
    const int32_t style = m_question->GetStyle();
    // Styles 4 and 5 use the Red_Mark_02 model. A player answer is marked only when it is not
    // among the expected ones and has a mark node (index 0..6).
    const char* red = style == 4 || style == 5 ? "Red_Mark_02" : "Red_Mark";
    for (int32_t p : m_question->GetPlayerAnswers())
        if (!ExamListHas(m_question->GetExpectedAnswers(), p))
            if (const char* node = ExamMarkNode(p))
                m_world->AttachSheetModel(red, node);
}

void ExamPage::ShowRightNumber()
{
    // A number page's answer box gets the red mark, and the first expected number is printed at
    // Mark_A.
    m_world->AttachSheetModel("Red_Mark", "Answer_A");
    const std::vector<int32_t>& expected = m_question->GetExpectedAnswers();
    if (!expected.empty())
        m_world->SetSheetText("Mark_A", ExamDecimal(expected.front()), kExamTypedNumberScale, 4, 35.0f,
                              100.0f);
}

void ExamPage::Close()
{
    if (m_shown && m_world)
    {
        m_world->ClearSheet();
        // The highlights stand outside the UI's pages: a closed page takes them off, so that nothing of it
        // shows over the page after the exam (the certificate).
        HideHighlights();
    }
    // The flags reset even on a page never shown, so Close can run twice, first directly and then
    // from the destructor.
    m_shown = false;
    m_hasTypedNumber = false;
}

std::vector<int32_t> ExamPage::Commit()
{
    // Choice pages, review pages and pages without a calculator store nothing and return empty.
    if (!TakesNumber() || !m_calculator)
        return {};
    const int32_t value = m_calculator->GetValue();
    ShowTypedNumber(value);
    std::vector<int32_t> answers;
    if (value == kNumberEntryEmpty)
        m_question->ClearPlayerAnswers();
    else
    {
        answers.push_back(value);
        m_question->SetPlayerAnswers(answers);
    }
    // The calculator is deactivated after every commit, empty or not.
    m_calculator->Deactivate();
    return answers;
}

void ExamPage::SelectAnswer(int32_t index)
{
    if (m_question && !m_review)
        m_question->SetPlayerAnswers({index});
}

void ExamPage::ClearAnswer()
{
    if (m_question && !m_review)
        m_question->ClearPlayerAnswers();
}

void ExamPage::Update()
{
    if (!m_queue || !m_question || !m_world)
        return;
    const SequenceIdSet& events = m_queue->Previous();
    std::vector<int32_t> answers;
    bool deselected = false;
    // The calculator's OK comes before the buttons' events of the same frame.
    if (events.Contains(KeypadKeyTable[kKeypadOkRow]))
        answers = Commit();
    else if (!m_review &&
             (events.Contains(GameEvent_AnswerToggled) || events.Contains(GameEvent_AnswerComplete)))
    {
        answers = m_world->ChosenAnswerButtons();
        // A toggle that leaves no button chosen clears the stored answer. A completion with
        // nothing chosen changes nothing.
        deselected = events.Contains(GameEvent_AnswerToggled);
    }
    if (!answers.empty())
    {
        m_question->SetPlayerAnswers(answers);
        // Only a non-empty answer raises the change event; clearing raises none.
        m_queue->Raise(m_answerChanged);
    }
    else if (deselected)
        m_question->ClearPlayerAnswers();
    if (!answers.empty() || deselected)
        ShowChosenBox();
    // When a page turn finishes, choice pages re-enable their buttons.
    if (events.Contains(GameEvent_PageTurnFinished) && m_question->GetStyle() != kExamStyleNumber)
        m_world->EnableAnswerButtons();
}
