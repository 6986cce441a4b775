// The opposites game.
#include "game/minigames/opposites/OppositesGame.h"

#include <new>

#include "game/core/GameState.h"
#include "game/play/AnswerChoices.h"
#include "game/core/GameRandom.h"
#include "game/play/QuestionText.h"
#include "game/data/TextMeasure.h"
#include "game/core/WStringList.h"
#include "game/data/WordDatabases.h"
#include "kernel/services/qkLog.h"

namespace
{
constexpr int32_t kOppositesNoTextId = -1;
constexpr int32_t kOppositesPositions = 4;
constexpr int32_t kOppositesWordCount = 4;
// Twenty random exchanges of positions. Draws where both picks are equal are skipped, so fewer
// exchanges may take place.
constexpr int32_t kOppositesSwaps = 20;
const float kOppositesAnswerSeconds[5] = {12.0f, 8.0f, 5.0f, 4.0f, 4.0f};
constexpr float kOppositesQuestionScale = 0.095f;
constexpr float kOppositesQuestionLayout = 0.05f;
constexpr float kOppositesAnswerScale = 0.08f;

// True at the first word whose measured width passes the limit. An empty list gives false, so an
// empty draw ends the retry loop.
bool OppositesAnyWiderThan(WStringList& list, float limit)
{
    for (uint32_t i = 0; i < list.Size(); ++i)
        if (MeasureTextWidth(list.At(i)) > limit)
            return true;
    return false;
}
} // namespace

OppositesGame::OppositesGame(MusicChooser* owner, ScreenViewInterface* sceneContext)
    : ComicBookScene(kGameId, -1, owner, sceneContext, kOppositesNoTextId, kOppositesNoTextId, kOppositesPositions)
{
    // The single placeholder keeps m_expected non-empty until the first PickWords clears it.
    m_expected.PushBack(4);
}

OppositesGame::~OppositesGame()
{
    m_expected.FreeStorage();
}

float OppositesGame::GetAnswerTimeLimit() const
{
    int32_t d = GameState::Instance()->GetDifficultyIndex();
    d = d < 0 ? 0 : d > 4 ? 4 : d;
    // Clamped so that out-of-range difficulty indices read the first or last entry.
    return kOppositesAnswerSeconds[d];
}

void OppositesGame::DrawWords(WStringList& list)
{
    // The database has sections 0..3; the top difficulty shares the last.
    int32_t section = GameState::Instance()->GetDifficulty();
    // A negative difficulty also reads section 0.
    section = section < 0 ? 0 : section >= kOppositeSections ? kOppositeSections - 1 : section;
    // The drawn words are appended, so the caller must clear the list first, as PickWords does.
    WStringList drawn = BuildOppositesQuestion(section);
    for (uint32_t i = 0; i < drawn.Size(); ++i)
        list.PushBack(drawn.At(i));
}

void OppositesGame::PickWords(WStringList& list)
{
    // Several players get a narrower limit, 85 instead of 106.
    const float limit = GameState::Instance()->IsMultiplayer() ? kWidestWordSeveralPlayers : kWidestWord;
    // The words come from a data file: a file of nothing but wide words must not hold the game.
    int32_t draws = 0;
    // At most kMaxDraws draws are made. After the 64th too-wide draw, draws reaches 64 and the
    // loop stops, keeping that draw. If the 64th draw fits, draws stays at 63 and nothing is
    // logged.
    do
    {
        list.Clear();
        DrawWords(list);
    } while (OppositesAnyWiderThan(list, limit) && ++draws < kMaxDraws);
    // Logged only once for each game object.
    if (draws >= kMaxDraws && !m_loggedWide)
    {
        qkLog("OppositesGame: every draw of %d had a word wider than %g; the last is kept\n", int(kMaxDraws),
              double(limit));
        m_loggedWide = true;
    }

    m_expected.Clear();
    // The pair starts at positions 0 and 1 as drawn; the swaps below move these indices with the
    // words.
    m_expected.PushBack(0);
    m_expected.PushBack(1);
    // A short list stays unshuffled, with the expected indices 0 and 1.
    if (list.Size() < uint32_t(kOppositesWordCount))
        return; // nothing to shuffle; the draw logged why
    for (int32_t i = 0; i < kOppositesSwaps; ++i)
    {
        const int32_t c = int32_t(RandomBelow(kOppositesWordCount));
        const int32_t d = int32_t(RandomBelow(kOppositesWordCount));
        if (c == d)
            continue;
        const std::u16string word = list.At(uint32_t(c));
        list.At(uint32_t(c)) = list.At(uint32_t(d));
        list.At(uint32_t(d)) = word;
        // Each swap carries the pair's indices along. For example, {0,1} with a swap of 1 and 3
        // becomes {0,3}.
        for (uint32_t k = 0; k < m_expected.Size(); ++k)
        {
            if (m_expected.At(k) == c)
                m_expected.At(k) = d;
            else if (m_expected.At(k) == d)
                m_expected.At(k) = c;
        }
    }
}

void OppositesGame::GenerateQuestion()
{
    WStringList words;
    PickWords(words);
    // The words are picked even when there are no answer choices.
    AnswerChoices* choices = AnswerChoices::Instance();
    if (!choices)
        return;
    // Any-order mode accepts the pair picked either way round.
    choices->SetMode(kAnswerModeAnyOrder);
    choices->SetFoundStyle(kFoundStyleDepart);
    choices->SetLayout(2);
    choices->SetRowOffsets(1, 0, -1);
    SetQuestionTextById(kTextId, kOppositesQuestionScale, kOppositesQuestionLayout);
    if (QuestionText* text = QuestionText::Instance())
        text->SetWrapBox(0.8f, 1.0f);
    for (uint32_t i = 0; i < words.Size(); ++i)
        choices->AddTextItem(words.At(i), kOppositesAnswerScale);
    // Only a full list gets expected answers. A short draw is shown with nothing marked right.
    if (words.Size() >= uint32_t(kOppositesWordCount))
        choices->SetUp(false, m_expected.Data(), int32_t(m_expected.Size()));
    choices->StartItemsAnimation(0, -0.75f);
    choices->PlaceStands(0, -0.015f);
    choices->PlaceTags(-1, -0.8f);
}

GameComponent* CreateOppositesGame(MusicChooser* owner, ScreenViewInterface* sceneContext)
{
    return new (std::nothrow) OppositesGame(owner, sceneContext);
}
