// Sequences (game 12): seven numbers that follow a rule, one hidden; the player picks it from four.
// Played on the penguins' sea, where a pirate ship sinks in flames as the level goes on. The IQ test
// asks it too, as a number to type.
#pragma once

#include <cstdint>

#include "game/core/OwnedPtr.h"
#include "game/core/VectorArray.h"
#include "game/play/scenes/PenguinsScene.h"
#include "game/play/scenes/SequenceQuestion.h"

class GameComponent;
class MusicChooser;
class ScreenViewInterface;

class SequencesGame : public PenguinsScene
{
  public:
    static constexpr int32_t kGameId = 12;
    static constexpr int32_t kThemeId = 19;
    static constexpr int32_t kAnswers = 4;
    // Draws before a puzzle that keeps repeating the last or reading two ways is asked anyway.
    static constexpr int32_t kMaxDraws = 1000;
    // Scene board props: the sinking ship, its flames, then the four barrels.
    static constexpr int32_t kShipEntry = 0;
    static constexpr int32_t kFlamesEntry = 1;
    static constexpr int32_t kFirstBarrelEntry = 2;

    SequencesGame(MusicChooser* owner, ScreenViewInterface* sceneContext);
    ~SequencesGame() override;

    void GenerateQuestion() override;
    void PrepareQuestion() override;
    void CreateSceneProps() override;
    void ReleaseGameData() override;
    float GetAnswerTimeLimit() const override;

    // The rule kind range of a difficulty index (taken 0..4).
    static int32_t LowestKind(int32_t difficultyIndex);
    static int32_t HighestKind(int32_t difficultyIndex);

    SequenceQuestion* GetCurrent() const { return m_current.Get(); }
    SequenceQuestion* GetPrevious() const { return m_previous.Get(); }
    uint32_t GetAnswerCount() const { return m_answerNumbers.Size(); }
    int32_t GetAnswerNumber(uint32_t i) { return i < m_answerNumbers.Size() ? m_answerNumbers.At(i) : 0; }
    int32_t GetCorrectAnswer() const { return m_correctAnswer; }

  protected:
    void AnimateSceneForQuestion(float dt) override;
    // Player i's stick is "PENStick" followed by i + 1.
    AnswerBox* CreateStick(int32_t position) override;

  private:
    void NewSequence();
    void ShowAnswers();

    OwningPtr<SequenceQuestion> m_current;
    OwningPtr<SequenceQuestion> m_previous;
    VectorArray<int32_t> m_answerNumbers;
    int32_t m_correctAnswer = 0;
    bool m_loggedDraws = false;
};

// The session's factory for game 12; null when memory runs out.
GameComponent* CreateSequencesGame(MusicChooser* owner, ScreenViewInterface* sceneContext);
