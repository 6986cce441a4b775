// Odd one out (game 6): three words of one category and one that does not belong; the player picks the
// odd one. A farm game: the scene puts the words up shuffled.
#pragma once

#include <cstdint>

#include "game/play/scenes/FarmScene.h"

class GameComponent;
class MusicChooser;
class ScreenViewInterface;

class OddOneOutGame : public FarmScene
{
  public:
    static constexpr int32_t kGameId = 6;
    static constexpr int32_t kTextId = 432;

    OddOneOutGame(MusicChooser* owner, ScreenViewInterface* sceneContext);

    // The odd word first, then three of one category; the odd word is the one expected.
    void PrepareQuestion() override;
    // 15, 12, 5, 3, 3 s by difficulty.
    float GetAnswerTimeLimit() const override;

    WStringList& GetWords() { return m_words; }
    const std::vector<int32_t>& GetRightItems() const { return m_rightItems; }
};

// The session's factory for game 6; null when memory runs out.
GameComponent* CreateOddOneOutGame(MusicChooser* owner, ScreenViewInterface* sceneContext);
