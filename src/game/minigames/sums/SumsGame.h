// Sums (game 9): an arithmetic question written as a sentence, answered from four consecutive whole
// numbers, played on Canada's sea with boats, a shark, a whale, icebergs and islands coming and going.
#pragma once

#include <cstdint>

#include "game/play/scenes/CanadaScene.h"

class GameComponent;
class MusicChooser;
class ScreenViewInterface;

class SumsGame : public CanadaScene
{
  public:
    static constexpr int32_t kGameId = 9;
    static constexpr int32_t kThemeId = 20;
    static constexpr int32_t kFirstTextId = 405;
    static constexpr int32_t kBoardProps = 16;

    SumsGame(MusicChooser* owner, ScreenViewInterface* sceneContext);

    void GenerateQuestion() override;
    void CreateSceneProps() override;
    // The operands, options and right position of a sum type, from the library generator.
    virtual void MakeSum(int32_t type);

    int32_t GetQuestionType() const { return m_questionType; }
    int32_t GetOperand(int32_t i) const { return i >= 0 && i < 4 ? m_operands[i] : 0; }
    int32_t GetAnswerOption(int32_t i) const { return i >= 0 && i < 4 ? m_answerOptions[i] : 0; }
    int32_t GetCorrectIndex() const { return m_correctIndex; }
    int32_t GetPreviousType() const { return m_previousType; }
    using MiniGame::GetAnswerTimeLimit;

  protected:
    void AnimateSceneForQuestion(float dt) override;
    // The props' entry (state 8): everything but the scene's own entries comes in, and the second
    // iceberg with them.
    void UpdateGameState(float dt) override;
    float GetMinAnswerTime() const override { return 15.0f; }

  private:
    int32_t m_questionType = 0;
    int32_t m_operands[4] = {0, 0, 0, 0};
    int32_t m_answerOptions[4] = {0, 0, 0, 0};
    int32_t m_correctIndex = 0;
    int32_t m_previousType = -1;
};

// The session's factory for game 9; null when memory runs out.
GameComponent* CreateSumsGame(MusicChooser* owner, ScreenViewInterface* sceneContext);
