// The alphabet-action game.
#include "game/minigames/oddoneout/AlphabetActionGame.h"

#include <new>

#include "game/core/GameState.h"
#include "game/core/GameRandom.h"
#include "game/data/WordPicker.h"

namespace
{
constexpr int32_t kAlphabetThemeId = 0;
constexpr int32_t kAlphabetValue7 = -1;
constexpr int32_t kAlphabetWords = 4;
} // namespace

// The words are drawn through a WordHistoryPicker over a CappedWordSource capped at kMaxGrade.
// m_shuffleItems lets the scene show the words shuffled, while m_rightItems keeps the drawn order.
AlphabetActionGame::AlphabetActionGame(MusicChooser* owner, ScreenViewInterface* sceneContext)
    : FarmScene(kGameId, -1, owner, sceneContext, kAlphabetThemeId, kAlphabetValue7),
      m_source(new CappedWordSource(kAlphabetWordList, kMaxGrade))
{
    m_questionTextId = kTextId;
    m_shuffleItems = true;
}

WStringList AlphabetActionGame::DrawWords(int32_t difficulty)
{
    // Asks the picker for four words at the given difficulty.
    return m_source.PickWords(difficulty, kAlphabetWords);
}

void AlphabetActionGame::PrepareQuestion()
{
    // The game's difficulty is mapped through DifficultyForLevel before the draw. DrawWords is
    // virtual, so a subclass can supply other words.
    m_words = DrawWords(DifficultyForLevel(GameState::Instance()->GetDifficulty()));
    m_rightItems.clear();
    // The right items are 0..n-1 in list order, so the player must pick the words in the order
    // drawn. A shorter draw gives fewer items.
    for (uint32_t i = 0; i < m_words.Size(); ++i)
        m_rightItems.push_back(int32_t(i));
}

GameComponent* CreateAlphabetActionGame(MusicChooser* owner, ScreenViewInterface* sceneContext)
{
    // The nothrow new makes a failed allocation return null instead of throwing.
    return new (std::nothrow) AlphabetActionGame(owner, sceneContext);
}
