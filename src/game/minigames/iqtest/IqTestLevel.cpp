// The IQ test.
#include "game/minigames/iqtest/IqTestLevel.h"

#include <new>
#include <string>

#include "framework/events/EventChannel.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "game/core/GameEventIds.h"
#include "game/core/GameNames.h"
#include "game/engine/GameFrameworkEvents.h"
#include "game/core/GameState.h"
#include "game/core/PlayModes.h"
#include "game/progress/ProfileBlock.h"
#include "game/core/ShuffleArray.h"
#include "game/minigames/iqtest/ExamCalculator.h"
#include "game/minigames/iqtest/ExamPage.h"
#include "game/minigames/iqtest/ExamQuestion.h"
#include "game/minigames/iqtest/ExamTimer.h"
#include "game/minigames/iqtest/ExamWorld.h"
#include "game/minigames/iqtest/GameExamWorld.h"
#include "game/play/AnswerObjectTable.h"
#include "game/play/GameEventQueue.h"
#include "game/play/QuestionText.h"
#include "game/play/GameScriptHelpers.h"
#include "game/play/MiniGameLookup.h"
#include "game/play/SectorHost.h"
#include "kernel/services/qkLog.h"

// The pause and resume events that StartIqTest gives to the exam's timer; both are
// default-constructed here.
const SequenceId GameEvent_ExamTimerPause;
const SequenceId GameEvent_ExamTimerResume;

namespace
{
// Passed to ShuffleArray as its count when BuildQuestions mixes the question list.
constexpr int32_t kIqShuffleSwaps = 60;
constexpr int32_t kIqPageTurnSound = 86;
// Direction codes for TurnPage: forward moves one page on, back moves one page back, and jump goes
// to m_target, which SetCurrentQuestion sets.
constexpr int32_t kIqTurnForward = 0;
constexpr int32_t kIqTurnBack = 1;
constexpr int32_t kIqTurnJump = 2;
// HideNavigation and UpdateNavigation show these UI buttons and the level's paper corner; the
// corner shows and hides with the Next button.
const char* const kIqNextButton = "FE_030_Next_Button";
const char* const kIqPreviousButton = "FE_030_Previous_Button";
const char* const kIqPaperCorner = "M_ex_PaperNextCorner";
// The game of the page on show, for the game-name texts while the exam runs.
IqTestLevel* g_examOnShow = nullptr;

// Handed to SetIqExamPageGameSource. Returns -1 while no exam is registered in g_examOnShow.
int32_t ExamPageGame()
{
    return g_examOnShow ? g_examOnShow->GetCurrentGameId() : -1;
}
} // namespace

// Builds the level with a GameExamWorld that it owns. Because of the nothrow new, a failed
// allocation returns null, and the session is set only on a built level.
GameComponent* CreateIqTestLevel(MusicChooser* gameContext, ScreenViewInterface* screenView,
                                 GameEventQueue* subModeContext, MiniGameLookup* session)
{
    IqTestLevel* test = new (std::nothrow)
        IqTestLevel(gameContext, screenView, subModeContext, std::make_unique<GameExamWorld>(screenView, subModeContext));
    if (test)
        test->SetSession(session);
    return test;
}

// Maps correct answers linearly from 40 (none) to 180 (all), clamped to that range and truncated
// by the int cast. For example, half the questions correct gives t = 0.5, so 0.5*40 + 0.5*180 =
// 110.
int32_t IqScoreForCorrect(int32_t correct)
{
    float t = float(correct) / float(kExamQuestionCount);
    t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
    const double td = t;
    return int32_t((1.0 - td) * 40.0 + td * 180.0);
}

// Registers this level as the exam on show so that game-name texts can ask it for the current
// page's game. This overload does not own the world.
IqTestLevel::IqTestLevel(MusicChooser* cueTarget, ScreenViewInterface* sceneView, GameEventQueue* queue,
                         ExamWorld* world)
    : GameComponent(kGameIdIqTest, cueTarget, sceneView), m_queue(queue), m_world(world)
{
    g_examOnShow = this;
    SetIqExamPageGameSource(ExamPageGame);
}

IqTestLevel::IqTestLevel(MusicChooser* cueTarget, ScreenViewInterface* sceneView, GameEventQueue* queue,
                         std::unique_ptr<ExamWorld> world)
    : IqTestLevel(cueTarget, sceneView, queue, world.get())
{
    // The delegating constructor has already stored world.get() in m_world; m_ownWorld keeps that
    // object alive for the level's lifetime.
    m_ownWorld = std::move(world);
}

IqTestLevel::~IqTestLevel()
{
    // Clears the global only if this level is still the registered one, so a later exam's
    // registration survives.
    if (g_examOnShow == this)
    {
        g_examOnShow = nullptr;
        SetIqExamPageGameSource(nullptr);
    }
    Shutdown();
}

// Resets the mode flags and puts the exam on no question, then rebuilds the questions and a fresh
// calculator; StartIqTest calls this before any page is shown.
void IqTestLevel::SetUpScene()
{
    m_review = false;
    m_locked = false;
    m_current = kExamNoQuestion;
    BuildQuestions();
    m_calculator = std::make_unique<ExamCalculator>(m_queue, m_world);
}

// Question kinds cycle through kExamQuestionKinds by i % kExamKindCount, so the kinds come in
// equal turns before the shuffle. m_questions takes ownership afterwards.
void IqTestLevel::BuildQuestions()
{
    m_questions.clear();
    std::vector<ExamQuestion*> list;
    for (int32_t i = 0; i < kExamQuestionCount; ++i)
        list.push_back(new ExamQuestion(kExamQuestionKinds[i % kExamKindCount]));
    ShuffleArray(list.data(), int32_t(list.size()), kIqShuffleSwaps);
    for (ExamQuestion* q : list)
        m_questions.emplace_back(q);
    OrderQuestions();
}

void IqTestLevel::OrderQuestions()
{
    // Number questions stay off the first and the last page.
    const int32_t n = int32_t(m_questions.size());
    // i is the first question that is not a number question. j is the last such question other
    // than i. Both are found before any swap.
    int32_t i = 0;
    while (i < n && m_questions[size_t(i)]->GetStyle() == kExamStyleNumber)
        ++i;
    int32_t j = n - 1;
    while (j >= 0 && (j == i || m_questions[size_t(j)]->GetStyle() == kExamStyleNumber))
        --j;
    // Example: styles [N, A, N, B] give i = 1 and j = 3. The swap makes [A, N, N, B], and since j
    // is already last, no second swap. If every question is a number question, i = n and j = -1,
    // so nothing moves.
    if (i > 0 && i < n)
        std::swap(m_questions[0], m_questions[size_t(i)]);
    if (j >= 0 && j != n - 1)
        std::swap(m_questions[size_t(j)], m_questions[size_t(n - 1)]);
}

ExamQuestion* IqTestLevel::GetQuestion(int32_t i) const
{
    // Null for any index outside the list, kExamNoQuestion included.
    return i >= 0 && i < int32_t(m_questions.size()) ? m_questions[size_t(i)].get() : nullptr;
}

void IqTestLevel::StartIqTest()
{
    GameState::Instance()->SetPlayMode(kPlayModeIqTest);
    if (m_queue)
        m_queue->Raise(GameEvent_LevelReady);
    // The scene must be set up before the first page is shown. The clock is created last, so time
    // starts only once page one and its menu are up.
    SetUpScene();
    m_world->ShowPaper();
    if (AnswerObjectTable* table = AnswerObjectTable::Instance())
        table->Clear();
    ShowQuestion(0);
    m_current = 0;
    HideNavigation();
    UpdateNavigation();
    UpdateKeyNumbers();
    // The level's exam menu comes up, and the game may be paused during the exam.
    if (SectorHost* host = GetSectorHost())
        host->SetIQTestMenuOpen(true);
    PostIfChannel(GameChannel, MakeGamePauseBlocked(0));
    m_timer =
        std::make_unique<ExamTimer>(m_queue, m_world, GameEvent_ExamTimerPause, GameEvent_ExamTimerResume);
    m_timer->Start(kExamSeconds, kExamWarningSeconds, GameEvent_ExamTimeUp);
}

GameComponent* IqTestLevel::FindQuestionGame(int32_t gameId)
{
    if (!m_session)
        return nullptr;
    GameComponent* game = m_session->FindMiniGame(gameId);
    // Falls back to kExamFallbackGame when the lookup fails or returns a game with a different id.
    if (game && game->GetGameId() == gameId)
        return game;
    return m_session->FindMiniGame(kExamFallbackGame);
}

void IqTestLevel::ShowQuestion(int32_t i)
{
    ExamQuestion* question = GetQuestion(i);
    if (!question)
        return;
    // A question is generated only once. The global difficulty is switched to the exam's grade and
    // the shared question text is cleared around Generate, then the player's difficulty is
    // restored.
    if (!question->IsGenerated())
    {
        // The exam asks at the hardest grade; the player's own choice is kept for the games.
        GameState* state = GameState::Instance();
        const int32_t difficulty = state->GetDifficulty();
        state->SetDifficulty(kExamDifficulty);
        if (QuestionText* text = QuestionText::Instance())
        {
            text->Reset();
            text->ClearText();
        }
        question->Generate(FindQuestionGame(question->GetGameId()));
        state->SetDifficulty(difficulty);
    }
    // The old page is closed before its replacement is built. Review pages get no calculator.
    if (m_page)
        m_page->Close();
    m_currentGameId = question->GetGameId();
    m_page = std::make_unique<ExamPage>(i, question, GameEvent_ExamPageAnswered, m_queue, m_world, m_review,
                                        m_review ? nullptr : m_calculator.get());
    m_page->Show();
}

void IqTestLevel::TurnPage(int32_t direction)
{
    // The shown page commits its answer even if the turn is then refused.
    if (m_page)
        m_page->Commit();
    bool back = false;
    int32_t next = m_target;
    if (direction == kIqTurnForward)
        next = m_current == kExamNoQuestion ? 0 : m_current + 1;
    else if (direction == kIqTurnBack)
    {
        next = m_current == kExamNoQuestion ? -1 : m_current - 1;
        back = true;
    }
    else
        back = m_current >= m_target;
    if (next < 0 || next >= kExamQuestionCount)
    {
        qkLog("IQ test: no page %d to turn to (direction %d); the page stays\n", int(next), int(direction));
        return;
    }
    m_current = next;
    // Navigation stays hidden until Update sees GameEvent_PageTurnFinished.
    HideNavigation();
    m_world->RunLevelList(back ? "AL_Exam_Previous" : "AL_Exam_Next");
    m_world->PlaySound(kIqPageTurnSound);
    ShowQuestion(m_current);
}

void IqTestLevel::StepPage(int32_t direction)
{
    UpdateNavigation();
    UpdateKeyNumbers();
    // Forward from the last page opens the overview instead of turning; back from the first page
    // does nothing.
    if (direction == kIqTurnForward && m_current == kExamQuestionCount - 1)
    {
        m_world->RunUiList("AL_Show_Overview");
        return;
    }
    if (direction == kIqTurnBack && m_current == 0)
        return;
    TurnPage(direction);
}

void IqTestLevel::SetCurrentQuestion(int32_t n)
{
    // n is one-based, so n = 1 jumps to index 0.
    if (n < 1 || n > kExamQuestionCount)
        return;
    m_target = n - 1;
    TurnPage(kIqTurnJump);
}

void IqTestLevel::HideNavigation()
{
    for (const char* button : {kIqNextButton, kIqPreviousButton})
    {
        m_world->SetUiNodeGreyed(button, true);
        m_world->SetUiNodeVisible(button, false, false);
    }
    m_world->SetLevelNodeVisible(kIqPaperCorner, false);
}

void IqTestLevel::UpdateNavigation()
{
    HideNavigation();
    if (m_current != 0)
    {
        m_world->SetUiNodeGreyed(kIqPreviousButton, false);
        m_world->SetUiNodeVisible(kIqPreviousButton, true, false);
    }
    if (m_current == kExamNoQuestion || m_current < kExamQuestionCount - 1)
    {
        m_world->SetUiNodeGreyed(kIqNextButton, false);
        m_world->SetUiNodeVisible(kIqNextButton, true, false);
        m_world->SetLevelNodeVisible(kIqPaperCorner, true);
    }
}

void IqTestLevel::UpdateKeyNumbers()
{
    int32_t unanswered = 0;
    for (int32_t i = 0; i < kExamQuestionCount; ++i)
    {
        // The texture column u is 0 for unanswered, 0.25 for answered during the exam, and 0.5 or
        // 0.75 in review for correct or wrong; each column is a quarter wide.
        float u = 0.0f;
        if (!IsAnswered(i))
            ++unanswered;
        else if (!m_review)
            u = 0.25f;
        else
            u = IsCorrect(i) ? 0.5f : 0.75f;
        // Zero-padded names: index 0 gives FE_030_Butt_01_Button, and index 9 gives
        // FE_030_Butt_10_Button.
        const std::string key =
            std::string("FE_030_Butt_") + (i + 1 < 10 ? "0" : "") + std::to_string(i + 1) + "_Button";
        m_world->SetUiTextureRect(key.c_str(), u, 0.0f, u + 0.25f, 0.25f);
    }
    m_world->SetUiText(
        "FE_030_Key_Number", std::u16string(u"") +
                                 [&]
                                 {
                                     // to_string yields only ASCII digits, so widening each char
                                     // gives the same text in UTF-16.
                                     const std::string digits = std::to_string(unanswered);
                                     return std::u16string(digits.begin(), digits.end());
                                 }());
}

void IqTestLevel::PostPageTurnFinished()
{
    if (m_queue)
        m_queue->Raise(GameEvent_PageTurnFinished);
}

void IqTestLevel::SelectAnswer(int32_t index)
{
    // Ignored while locked, which StartReview sets for review.
    if (m_page && !m_locked)
        m_page->SelectAnswer(index);
}

void IqTestLevel::DeselectAnswer()
{
    if (m_page && !m_locked)
        m_page->ClearAnswer();
}

void IqTestLevel::PressKeypadKey(int32_t key)
{
    if (!m_queue)
        return;
    // An out-of-range key raises the invalid sequence id instead of indexing past KeypadKeyTable.
    if (key >= 0 && key < kKeypadKeyCount)
        m_queue->Raise(KeypadKeyTable[key]);
    else
        m_queue->Raise(SequenceId(kInvalidSequenceValue));
}

void IqTestLevel::OnKeypadState(int32_t state)
{
    if (!m_calculator)
        return;
    // Records the state the UI reports, then switches the calculator on when the page takes a
    // number and it is off or inactive, or off when it is active but the page takes none.
    m_calculator->SetState(state);
    const bool takesNumber = !m_locked && m_page && m_page->TakesNumber();
    if ((state == kCalculatorOff || state == kCalculatorInactive) && takesNumber)
        m_calculator->Activate();
    else if (state == kCalculatorActive && !takesNumber)
        m_calculator->Deactivate();
}

void IqTestLevel::HandleInput()
{
    // The calculator keys come through the UI's actions; the answer buttons take the pointer here. A page in
    // review records none of them.
    if (m_page && !m_locked)
        m_page->HandleInput();
}

int32_t IqTestLevel::Update(float dt)
{
    if (m_queue)
    {
        // Events are those of the previous frame.
        const SequenceIdSet& events = m_queue->Previous();
        if (events.Contains(GameEvent_PageTurnFinished))
        {
            UpdateNavigation();
            UpdateKeyNumbers();
            if (!m_review && !m_locked && m_page && m_page->TakesNumber() && m_calculator)
                m_calculator->Activate();
        }
        // Time-up is consumed here so the time-up menu page is requested once.
        if (m_queue->ConsumePrevious(GameEvent_ExamTimeUp))
            m_world->RequestMenuPage(kExamTimeUpPage);
        if (m_queue->Previous().Contains(GameEvent_EntryCleared))
        {
            // A cleared entry wipes the current question's player answers, then refreshes the
            // navigation and the key colours.
            if (ExamQuestion* question = GetQuestion(m_current))
                question->ClearPlayerAnswers();
            UpdateNavigation();
            UpdateKeyNumbers();
        }
    }
    // The companions read the same frame's events.
    if (m_calculator && !m_locked)
        m_calculator->Update();
    if (m_page)
        m_page->Update();
    if (m_timer)
        m_timer->Update(dt);
    return 0;
}

bool IqTestLevel::IsAnswered(int32_t i) const
{
    const ExamQuestion* q = GetQuestion(i);
    return q && q->IsAnswered();
}

bool IqTestLevel::IsCorrect(int32_t i) const
{
    const ExamQuestion* q = GetQuestion(i);
    // Correctness counts only for answered questions.
    return q && q->IsAnswered() && q->IsCorrect();
}

bool IqTestLevel::AnyAnswered() const
{
    for (int32_t i = 0; i < int32_t(m_questions.size()); ++i)
        if (IsAnswered(i))
            return true;
    return false;
}

int32_t IqTestLevel::ComputeIqResult() const
{
    int32_t correct = 0;
    for (int32_t i = 0; i < int32_t(m_questions.size()); ++i)
        if (IsCorrect(i))
            ++correct;
    return IqScoreForCorrect(correct);
}

void IqTestLevel::RecordResult()
{
    // The paper is handed in: the clock stops, so no time-up comes over the certificate.
    if (m_timer)
        m_timer->Stop();
    // A number typed but not confirmed counts: the result may come without a page turn.
    if (m_page && !m_review)
        m_page->Commit();
    ProfileSaveRecord* profile = GameState::Instance()->GetProfileSaveRecord();
    // Falls back to the game profile when the state holds none. With no profile at all, nothing is
    // saved and the page stays open.
    if (!profile)
        profile = GetGameProfile();
    if (!profile)
        return;
    const int32_t result = ComputeIqResult();
    profile->RecordTestResult(result);
    const int32_t certificates = profile->GetCertificateCount();
    qkLog("IQ test result %d (best %d, %d certificate%s)\n", int(result), int(profile->GetBestIQ()),
          int(certificates), certificates == 1 ? "" : "s");
    // The profiles are stored and a save is requested after the result is recorded.
    StoreProfilesIfChanged();
    RequestProfileSave();
    // The paper is handed in: its page, answer buttons and texts leave the desk before the certificate shows.
    if (m_page && !m_review)
        m_page->Close();
}

void IqTestLevel::StartReview()
{
    // m_review is set before ShowQuestion so page one is built in review without a calculator.
    // m_locked is set last, after the navigation refresh.
    m_review = true;
    m_world->ShowPaper();
    m_current = 0;
    ShowQuestion(0);
    UpdateNavigation();
    UpdateKeyNumbers();
    m_locked = true;
}

void IqTestLevel::ReleasePages()
{
    // Releases the calculator and timer before the page that shares the world and queue with them.
    m_calculator.reset();
    m_timer.reset();
    m_page.reset();
}

void IqTestLevel::Shutdown()
{
    ReleasePages();
    if (m_world)
        m_world->ReleasePaper();
}

void IqTestLevel::ExitFromPauseMenu()
{
    // Releases pages and paper, then posts a quit request with value 1 on the game channel.
    Shutdown();
    // The level is asked to quit, as the pause menu's own exit does.
    ExitGameRequest quit;
    quit.value = 1;
    PostIfChannel(GameChannel, quit);
}
