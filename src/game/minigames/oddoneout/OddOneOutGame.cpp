// The odd-one-out game.
#include "game/minigames/oddoneout/OddOneOutGame.h"

#include <new>

#include "game/core/GameState.h"
#include "game/data/WordDatabases.h"

namespace
{
constexpr int32_t kOddOneOutThemeId = 0;
constexpr int32_t kOddOneOutValue7 = -1;
constexpr int32_t kOddOneOutWords = 4;
// Seconds per difficulty index. The index is clamped to 0..4 before it is read.
const float kOddOneOutSeconds[5] = {15.0f, 12.0f, 5.0f, 3.0f, 3.0f};
} // namespace

// Shuffling on display is what hides the odd word, since the list always holds it at index 0.
OddOneOutGame::OddOneOutGame(MusicChooser* owner, ScreenViewInterface* sceneContext)
    : FarmScene(kGameId, -1, owner, sceneContext, kOddOneOutThemeId, kOddOneOutValue7)
{
    m_questionTextId = kTextId;
    m_shuffleItems = true;
}

void OddOneOutGame::PrepareQuestion()
{
    // Asks the database for four words.
    m_words = BuildOddOneOutQuestion(0, kOddOneOutWords);
    m_rightItems.clear();
    // A database too small for a question gives no words: nothing can be right then.
    if (m_words.Size() == uint32_t(kOddOneOutWords))
        m_rightItems.push_back(0);
}

float OddOneOutGame::GetAnswerTimeLimit() const
{
    int32_t d = GameState::Instance()->GetDifficultyIndex();
    // Clamping keeps the index inside the table: 7 reads 3 s and -1 reads 15 s.
    d = d < 0 ? 0 : d > 4 ? 4 : d;
    return kOddOneOutSeconds[d];
}

GameComponent* CreateOddOneOutGame(MusicChooser* owner, ScreenViewInterface* sceneContext)
{
    // Null on a failed allocation, as the nothrow new gives.
    return new (std::nothrow) OddOneOutGame(owner, sceneContext);
}
