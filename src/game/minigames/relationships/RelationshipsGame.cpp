// The relationships game.
#include "game/minigames/relationships/RelationshipsGame.h"

#include <algorithm>
#include <new>

#include "game/core/GameState.h"
#include "game/play/AnswerChoices.h"
#include "game/core/GameRandom.h"
#include "game/data/GameStrings.h"
#include "game/data/GameTextTables.h"
#include "game/play/QuestionText.h"
#include "game/data/WordDatabases.h"

namespace
{
constexpr int32_t kRelationshipsNoTextId = -1;
const float kRelationshipsAnswerSeconds[5] = {15.0f, 10.0f, 6.0f, 4.0f, 4.0f};
constexpr float kRelationshipsQuestionScale = 0.095f;
constexpr float kRelationshipsQuestionLayout = 0.05f;
constexpr float kRelationshipsAnchorX = 0.8f;
constexpr float kRelationshipsAnchorY = 1.0f;
constexpr float kRelationshipsAnswerScale = 0.08f;
} // namespace

// The scene is given kAnswers positions.
RelationshipsGame::RelationshipsGame(MusicChooser* owner, ScreenViewInterface* sceneContext)
    : ComicBookScene(kGameId, -1, owner, sceneContext, kRelationshipsNoTextId, kRelationshipsNoTextId,
                     kAnswers)
{
}

float RelationshipsGame::GetAnswerTimeLimit() const
{
    // Clamped to 0..4 so that the table read stays inside its five entries.
    const int32_t d = std::clamp(GameState::Instance()->GetDifficultyIndex(), 0, 4);
    return kRelationshipsAnswerSeconds[d];
}

// Returns where the right answer is after the exchange. With right 0, swapping 0 and 2 gives 2,
// while swapping 1 and 2 leaves 0.
int32_t RelationshipsGame::SwapAnswers(WStringList& answers, int32_t right, int32_t i, int32_t j)
{
    if (i == j)
        return right;
    std::swap(answers.At(uint32_t(i)), answers.At(uint32_t(j)));
    return right == i ? j : right == j ? i : right;
}

int32_t RelationshipsGame::MakeQuestion(int32_t kind)
{
    m_kind = kind;
    m_answers.Clear();
    // Three empty strings first, so that answers 0..2 exist even when the database gives fewer
    // words; the missing ones stay blank.
    for (int32_t i = 0; i < kAnswers; ++i)
        m_answers.PushBack(std::u16string());
    // Word 0 is the prompt, word 1 the right answer. A database without groups gives no words (logged).
    WStringList words = BuildOddOneOutQuestion(kind, kAnswers + 1);
    m_prompt = words.Size() > 0 ? words.At(0) : std::u16string();
    // Words 1..3 go to answers 0..2; any further words are ignored.
    for (uint32_t i = 1; i < words.Size() && i <= uint32_t(kAnswers); ++i)
        m_answers.At(i - 1) = words.At(i);
    // The right answer starts at 0, because word 1 lands in answer slot 0.
    int32_t right = 0;
    // Four random exchanges. When i equals j, nothing moves, so the right answer can stay at 0.
    for (int32_t k = 0; k < kSwaps; ++k)
    {
        const int32_t i = int32_t(RandomBelow(kAnswers));
        const int32_t j = int32_t(RandomBelow(kAnswers));
        right = SwapAnswers(m_answers, right, i, j);
    }
    return right;
}

void RelationshipsGame::GenerateQuestion()
{
    // A coin toss: 1 gives kind 2 (which does not belong), 0 gives kind 1.
    const int32_t a = int32_t(RandomBelow(2));
    m_right = MakeQuestion(a == 1 ? 2 : 1);
    GameTextTables* tables = GameTextTables::Instance();
    // Without text tables, the question text is empty.
    const std::u16string text = tables ? tables->GetText(uint32_t(TextIdForKind(m_kind))) : std::u16string();
    if (QuestionText* question = QuestionText::Instance())
        question->SetWrapBox(kRelationshipsAnchorX, kRelationshipsAnchorY);
    // Placeholder character 1 in the text is replaced by the prompt word.
    SetQuestionText(ReplacePlaceholderChar(text, 1, m_prompt), kRelationshipsQuestionScale,
                    kRelationshipsQuestionLayout);
    AnswerChoices* choices = AnswerChoices::Instance();
    if (!choices)
        return;
    for (uint32_t i = 0; i < m_answers.Size(); ++i)
        choices->AddTextItem(m_answers.At(i), kRelationshipsAnswerScale);
    // Exactly one right item, at the index that followed the swaps.
    choices->SetUpSingle(false, m_right);
    choices->StartItemsAnimation(0, 0.1f);
    choices->PlaceStands(-1, 0.0f);
    choices->PlaceTags(-1, 0.15f);
}

void RelationshipsGame::ReleaseGameData()
{
    // Drops the prompt and the answers; the next GenerateQuestion rebuilds them.
    m_prompt.clear();
    m_answers.Clear();
}

GameComponent* CreateRelationshipsGame(MusicChooser* owner, ScreenViewInterface* sceneContext)
{
    return new (std::nothrow) RelationshipsGame(owner, sceneContext);
}
