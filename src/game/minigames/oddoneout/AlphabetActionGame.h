// Alphabet action (game 3): four words to be picked in alphabetical order, hyphens and apostrophes
// ignored, no word the beginning of another. A farm game: the scene puts the words up shuffled.
#pragma once

#include <cstdint>

#include "game/play/scenes/FarmScene.h"
#include "game/play/scenes/WordHistoryPicker.h"

class GameComponent;
class MusicChooser;
class ScreenViewInterface;

class AlphabetActionGame : public FarmScene
{
  public:
    static constexpr int32_t kGameId = 3;
    static constexpr int32_t kTextId = 437;
    static constexpr int32_t kMaxGrade = 9;

    AlphabetActionGame(MusicChooser* owner, ScreenViewInterface* sceneContext);

    // Four words in sorted order, expected in that order.
    void PrepareQuestion() override;

    WStringList& GetWords() { return m_words; }
    const std::vector<int32_t>& GetRightItems() const { return m_rightItems; }
    using MiniGame::GetAnswerTimeLimit;

  protected:
    // 15 s at difficulty 0 down to 7.5 s at 4.
    float GetMinAnswerTime() const override { return 7.5f; }
    // The sorted words at the difficulty; the word table's by default.
    virtual WStringList DrawWords(int32_t difficulty);

  private:
    WordHistoryPicker m_source;
};

// The session's factory for game 3; null when memory runs out.
GameComponent* CreateAlphabetActionGame(MusicChooser* owner, ScreenViewInterface* sceneContext);
