// The IQ test: a timed written exam of thirty questions asked by ten of the mini-games, shown one page at
// a time on the exam paper, answered by choice or on the calculator, scored from 40 to 180 into the
// profile, then reviewed with its marks. It is the session's game 2; the UI world's script actions and
// the IQ-test UI mode drive it. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "game/core/SequenceId.h"
#include "game/play/GameComponent.h"

class ExamCalculator;
class ExamPage;
class ExamQuestion;
class ExamTimer;
class ExamWorld;
class GameEventQueue;
class MiniGameLookup;

constexpr int32_t kExamQuestionCount = 30;
constexpr int32_t kExamNoQuestion = 0x7FFFFFFF;
constexpr int32_t kExamSeconds = 900;
constexpr int32_t kExamWarningSeconds = 300;
constexpr int32_t kExamTimeUpPage = 69;
constexpr int32_t kExamFallbackGame = 7;
constexpr int32_t kExamDifficulty = 4;

// The timer's pause and resume events.
extern const SequenceId GameEvent_ExamTimerPause;
extern const SequenceId GameEvent_ExamTimerResume;

// The session's factory of game 2 (the IqTestFactory of the game's factory table).
GameComponent* CreateIqTestLevel(MusicChooser* gameContext, ScreenViewInterface* screenView,
                                 GameEventQueue* subModeContext, MiniGameLookup* session);

// The score of c right answers of 30: 40 to 180, t = c / 30 taken in single precision.
int32_t IqScoreForCorrect(int32_t correct);

class IqTestLevel : public GameComponent
{
  public:
    // Neither the queue nor the world is owned.
    IqTestLevel(MusicChooser* cueTarget, ScreenViewInterface* sceneView, GameEventQueue* queue, ExamWorld* world);
    // The game's own exam world, handed over by the factory and owned.
    IqTestLevel(MusicChooser* cueTarget, ScreenViewInterface* sceneView, GameEventQueue* queue,
                std::unique_ptr<ExamWorld> world);
    ~IqTestLevel() override;

    // ---- GameComponent ----
    void HandleInput() override;
    int32_t Update(float dt) override;
    int32_t& GetSceneCue() override { return m_themeId; }
    void SetUpScene() override;
    void Shutdown() override;

    // ---- the script actions' operations ----
    void StartIqTest();
    // 0 next, 1 previous.
    void StepPage(int32_t direction);
    // 0 next, 1 previous, 2 the target.
    void TurnPage(int32_t direction);
    // n is 1-based.
    void SetCurrentQuestion(int32_t n);
    void UpdateNavigation();
    void HideNavigation();
    void UpdateKeyNumbers();
    void PostPageTurnFinished();
    void SelectAnswer(int32_t index);
    void DeselectAnswer();
    void StartReview();
    void RecordResult();
    void ExitFromPauseMenu();
    void OnKeypadState(int32_t state);
    void PressKeypadKey(int32_t key);

    // ---- queries ----
    bool IsAnswered(int32_t i) const;
    bool IsCorrect(int32_t i) const;
    bool AnyAnswered() const;
    int32_t ComputeIqResult() const;
    bool IsLocked() const { return m_locked; }
    bool IsInReview() const { return m_review; }
    int32_t GetCurrentIndex() const { return m_current; }
    int32_t GetCurrentGameId() const { return m_currentGameId; }
    ExamQuestion* GetQuestion(int32_t i) const;
    ExamPage* GetPage() const { return m_page.get(); }
    ExamCalculator* GetCalculator() const { return m_calculator.get(); }
    ExamTimer* GetTimer() const { return m_timer.get(); }
    ExamWorld* GetWorld() const { return m_world; }

    // The session whose games generate the questions; without one there are no questions to draw.
    void SetSession(MiniGameLookup* session) { m_session = session; }
    void BuildQuestions();
    void ShowQuestion(int32_t i);

  private:
    void OrderQuestions();
    GameComponent* FindQuestionGame(int32_t gameId);
    void ReleasePages();

    GameEventQueue* m_queue;
    std::unique_ptr<ExamWorld> m_ownWorld;
    ExamWorld* m_world;
    MiniGameLookup* m_session = nullptr;
    std::unique_ptr<ExamPage> m_page;
    std::vector<std::unique_ptr<ExamQuestion>> m_questions;
    bool m_review = false;
    int32_t m_themeId = 8;
    int32_t m_current = kExamNoQuestion;
    int32_t m_target = kExamNoQuestion;
    std::unique_ptr<ExamTimer> m_timer;
    std::unique_ptr<ExamCalculator> m_calculator;
    bool m_locked = false;
    int32_t m_currentGameId = 29;
};
