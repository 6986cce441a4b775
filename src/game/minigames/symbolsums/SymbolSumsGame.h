// Symbol sums (game 15): coloured symbols stand for hidden numbers; from rows and columns of them with
// their totals the player picks the missing total or value. Played in the modern gallery on a board of
// its own.
#pragma once

#include <cstdint>

#include "game/minigames/symbolsums/SymbolSumsPuzzle.h"
#include "game/play/scenes/ModernGalleryScene.h"

class GameComponent;
class MusicChooser;
class ScreenViewInterface;

class SymbolSumsGame : public ModernGalleryScene
{
  public:
    static constexpr int32_t kGameId = 15;

    SymbolSumsGame(MusicChooser* owner, ScreenViewInterface* sceneContext);

    void GenerateQuestion() override;
    void PrepareQuestion() override;
    // Only the answers go: the old picture stays on the board until the next one replaces it.
    void ClearQuestion() override;
    AnswerBox* CreateAnswerBox(int32_t position) override;

    const symbolsums::Puzzle& GetPuzzle() const { return m_puzzle; }
    int32_t GetAnswerOption(int32_t i) const { return i >= 0 && i < 4 ? m_answerOptions[i] : 0; }
    int32_t GetCorrectIndex() const { return m_correctIndex; }
    using MiniGame::GetAnswerTimeLimit;

  protected:
    AnswerBox* CreateStick(int32_t position) override;
    AnswerBox* CreateQuestionBox() override;
    float GetMinAnswerTime() const override { return 15.0f; }

  private:
    symbolsums::Puzzle m_puzzle;
    int32_t m_answerOptions[4] = {0, 0, 0, 0};
    int32_t m_correctIndex = 0;
};

// The session's factory for game 15; null when memory runs out.
GameComponent* CreateSymbolSumsGame(MusicChooser* owner, ScreenViewInterface* sceneContext);
