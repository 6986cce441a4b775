// The symbol-sums game.
#include "game/minigames/symbolsums/SymbolSumsGame.h"

#include <algorithm>
#include <new>

#include "game/core/GameState.h"
#include "game/play/AnswerChoices.h"
#include "game/core/GameRandom.h"
#include "game/data/NumberText.h"

namespace
{
constexpr int32_t kSymbolSumsNoTextId = -1;
constexpr int32_t kSymbolSumsPositions = 4;
constexpr float kSymbolSumsQuestionLayout = 0.0f;
constexpr float kSymbolSumsAnswerScale = 0.12f;

// Gives the range of puzzle types drawn at each difficulty 0..4: level 0 draws type 0 or 1, and
// level 4 draws any of 14..18.
const int32_t kSymbolSumsLowType[5] = {0, 2, 6, 11, 14};
const int32_t kSymbolSumsHighType[5] = {1, 5, 10, 13, 18};
} // namespace

SymbolSumsGame::SymbolSumsGame(MusicChooser* owner, ScreenViewInterface* sceneContext)
    : ModernGalleryScene(kGameId, -1, owner, sceneContext, kSymbolSumsNoTextId, kSymbolSumsNoTextId,
                         kSymbolSumsPositions)
{
}

void SymbolSumsGame::PrepareQuestion()
{
    // Clamped to 0..4 so the type tables are never read out of range.
    const int32_t d = std::clamp(GameState::Instance()->GetDifficultyIndex(), 0, 4);
    m_puzzle = symbolsums::DrawPuzzle(RandomInRange(kSymbolSumsLowType[d], kSymbolSumsHighType[d]));
    // The answer is worked out from the puzzle before the picture is drawn. PickAnswerOptions then
    // places it among three near values, sorts them and stores its position in m_correctIndex.
    const int32_t answer = symbolsums::PuzzleAnswer(m_puzzle);
    std::u16string picture;
    symbolsums::AppendPuzzlePicture(picture, m_puzzle);
    SetQuestionText(picture, symbolsums::PuzzleTextScale(m_puzzle.type), kSymbolSumsQuestionLayout);

    symbolsums::PickAnswerOptions(answer, m_answerOptions, &m_correctIndex);

    AnswerChoices* choices = AnswerChoices::Instance();
    if (!choices)
        return;
    // Options are shown as plain digits in their sorted order, so the right one sits at
    // m_correctIndex.
    for (int32_t value : m_answerOptions)
        choices->AddTextItem(WStringFromNumber(uint32_t(value), true), kSymbolSumsAnswerScale);
    choices->SetUpSingle(false, m_correctIndex);
}

void SymbolSumsGame::GenerateQuestion()
{
    // The board content comes first; placing the stands and tags and starting the item animation
    // follows.
    PrepareQuestion();
    if (AnswerChoices* choices = AnswerChoices::Instance())
    {
        choices->PlaceStands(0, -0.05f);
        choices->PlaceTags(0, -0.03f);
        choices->StartItemsAnimation(0, -0.05f);
    }
}

void SymbolSumsGame::ClearQuestion()
{
    if (AnswerChoices* choices = AnswerChoices::Instance())
        choices->Clear();
}

// Every position gets the same corner box, and the position argument is ignored; the stick and
// question box below likewise take fixed models.
AnswerBox* SymbolSumsGame::CreateAnswerBox(int32_t)
{
    return MakeCornerBox(-1, "MGAnswerBox01");
}

AnswerBox* SymbolSumsGame::CreateStick(int32_t)
{
    return MakeStick(-1, "MGStick_01");
}

AnswerBox* SymbolSumsGame::CreateQuestionBox()
{
    return MakeQuestionBox(-1, "MGSymSumsQ");
}

GameComponent* CreateSymbolSumsGame(MusicChooser* owner, ScreenViewInterface* sceneContext)
{
    // nothrow new gives null instead of throwing when allocation fails.
    return new (std::nothrow) SymbolSumsGame(owner, sceneContext);
}
