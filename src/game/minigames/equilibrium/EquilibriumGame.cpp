// The equilibrium game.
#include "game/minigames/equilibrium/EquilibriumGame.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <new>

#include "game/core/GameState.h"
#include "game/minigames/shared/NearAnswerValue.h"
#include "game/play/AnswerChoices.h"
#include "game/core/GameRandom.h"
#include "game/data/NumberText.h"
#include "game/play/QuestionText.h"
#include "game/data/TextMarkup.h"
#include "game/play/scenes/NumericLayouts.h"

namespace
{
// The same value is passed to the base for both text ids, and the four positions match the four
// answer options.
constexpr int32_t kEquilibriumNoTextId = -1;
constexpr int32_t kEquilibriumPositions = 4;
constexpr float kEquilibriumQuestionScale = 0.075f;
constexpr float kEquilibriumQuestionLayout = 0.0f;
constexpr float kEquilibriumAnswerScale = 0.1f;
constexpr float kEquilibriumPictureOffset = 48.0f;
constexpr int32_t kEquilibriumClashLimit = 10;

// Row d of these two tables bounds the puzzle types drawn at difficulty row d; for example, row 2
// draws types 2 to 4.
const int32_t kEquilibriumLowType[5] = {0, 1, 2, 5, 7};
const int32_t kEquilibriumHighType[5] = {1, 2, 4, 6, 8};

// The clamp keeps the index inside the five rows of the type tables, whatever the game state
// reports.
int32_t EquilibriumDifficultyRow()
{
    return std::clamp(GameState::Instance()->GetDifficultyIndex(), 0, 4);
}

int32_t EquilibriumR(int32_t low, int32_t high)
{
    return RandomInRange(low, high);
}

// The cell's share of a side's weight: nothing for empty and missing cells.
int32_t EquilibriumWeight(int32_t cell)
{
    // Empty (-1) and missing (-2) cells both fall below 1, so neither adds to a side's moment.
    return cell >= 1 ? cell : 0;
}
} // namespace

EquilibriumGame::EquilibriumGame(MusicChooser* owner, ScreenViewInterface* sceneContext)
    : OldGalleryScene(kGameId, -1, owner, sceneContext, kEquilibriumNoTextId, kEquilibriumNoTextId,
                      kEquilibriumPositions)
{
}

// Each side's moment is the sum of both rows' weights times their distance. The divisor is the
// missing cell's distance, searched from the outermost pair inward and left at 1 for distance 1 or
// when nothing is missing. For example, left 12 at distance 3 (36) against right 10 at distance 3
// (30), with the missing cell at index 4, gives |36 - 30| / 1 = 6. The division truncates, so the
// builders arrange an exact quotient.
void EquilibriumGame::ComputeMoments(const int32_t firstRow[kBalancePositions],
                                     const int32_t secondRow[kBalancePositions], int32_t* left,
                                     int32_t* right, int32_t* answer)
{
    int32_t l = 0;
    int32_t r = 0;
    for (int32_t distance = 1; distance <= 4; ++distance)
    {
        const int32_t li = 4 - distance;
        const int32_t ri = 3 + distance;
        l += (EquilibriumWeight(firstRow[li]) + EquilibriumWeight(secondRow[li])) * distance;
        r += (EquilibriumWeight(firstRow[ri]) + EquilibriumWeight(secondRow[ri])) * distance;
    }
    auto missingAt = [&](int32_t i)
    { return firstRow[i] == kBalanceMissing || secondRow[i] == kBalanceMissing; };
    int32_t d = 1;
    if (missingAt(0) || missingAt(7))
        d = 4;
    else if (missingAt(1) || missingAt(6))
        d = 3;
    else if (missingAt(2) || missingAt(5))
        d = 2;
    if (left)
        *left = l;
    if (right)
        *right = r;
    if (answer)
        *answer = std::abs(l - r) / d;
}

// A missing cell is counted at m_answer, so this is only meaningful after ComputeMoments has
// filled m_answer. One unequal distance is enough to return false.
bool EquilibriumGame::IsMirrorPuzzle() const
{
    auto total = [&](int32_t i)
    {
        int32_t sum = 0;
        for (int32_t cell : {m_firstRow[i], m_secondRow[i]})
            sum += cell == kBalanceMissing ? m_answer : EquilibriumWeight(cell);
        return sum;
    };
    for (int32_t distance = 1; distance <= 4; ++distance)
        if (total(LeftCell(distance)) != total(RightCell(distance)))
            return false;
    return true;
}

void EquilibriumGame::ClearRows()
{
    for (int32_t i = 0; i < kBalancePositions; ++i)
        m_firstRow[i] = m_secondRow[i] = kBalanceEmpty;
}

// k ends as the outermost distance used, which becomes m_span and limits how many cells the
// picture draws.
bool EquilibriumGame::TryPlaceWeights(int32_t type)
{
    ClearRows();
    int32_t* first = m_firstRow;
    int32_t* second = m_secondRow;
    auto L = [](int32_t distance) { return LeftCell(distance); };
    auto R = [](int32_t distance) { return RightCell(distance); };
    int32_t k = 4;
    switch (type)
    {
    // Types 0 and 1 put w on one side and w minus x on the other, both at k, with the missing cell
    // beside the lighter weight at k. The answer is then exactly x: with w = 20 and x = 5 at k =
    // 3, (60 - 45) / 3 = 5.
    case 0:
    {
        k = EquilibriumR(1, 4);
        const int32_t w = EquilibriumR(10, 30);
        first[L(k)] = w;
        first[R(k)] = w - EquilibriumR(2, 10);
        second[R(k)] = kBalanceMissing;
        break;
    }
    case 1:
    {
        k = EquilibriumR(1, 4);
        const int32_t w = EquilibriumR(20, 50);
        first[R(k)] = w;
        first[L(k)] = w - EquilibriumR(5, 19);
        second[L(k)] = kBalanceMissing;
        break;
    }
    case 2:
    {
        k = EquilibriumR(2, 4);
        const int32_t w = EquilibriumR(10, 20);
        first[L(k)] = w;
        first[R(k)] = w - EquilibriumR(2, 10);
        first[R(1)] = kBalanceMissing;
        break;
    }
    case 3:
        k = EquilibriumR(2, 4);
        first[R(k)] = EquilibriumR(2, 10);
        first[R(k - 1)] = EquilibriumR(2, 10);
        first[L(1)] = kBalanceMissing;
        break;
    case 4:
    {
        k = EquilibriumR(2, 4);
        const int32_t a = EquilibriumR(6, 12);
        const int32_t b = EquilibriumR(6, 12);
        first[L(k)] = a;
        second[L(k)] = b;
        first[R(k)] = a + b - EquilibriumR(2, 10);
        first[R(1)] = kBalanceMissing;
        break;
    }
    case 5:
        k = EquilibriumR(2, 4);
        first[R(k)] = EquilibriumR(6, 14);
        first[R(k - 1)] = EquilibriumR(6, 14);
        first[L(1)] = kBalanceMissing;
        second[L(1)] = EquilibriumR(2, 10);
        break;
    // Writing the missing mark into a first-row cell replaces any weight already there, which
    // takes that weight's moment off its side. Divisibility still holds, because the removed
    // moment is a multiple of the same distance.
    default:
    {
        // Types 6 to 8: two weights a side (more in 7 and 8), the missing one where its distance divides
        // the difference.
        const bool wide = type >= 7;
        // j is kept different from k, so the right side's first row always holds two weights.
        k = wide ? 4 : EquilibriumR(2, 4);
        int32_t j = EquilibriumR(1, k);
        while (j == k)
            j = EquilibriumR(1, k);
        first[R(k)] = EquilibriumR(6, 14);
        first[R(j)] = EquilibriumR(6, 14);
        // When the extra distance p lands on an occupied first-row cell (4 is k here), its weight
        // goes into the second row instead, so nothing is overwritten.
        if (type == 8)
        {
            const int32_t p = EquilibriumR(1, 4);
            if (p == 4 || p == j)
                second[R(p)] = EquilibriumR(6, 14);
            else
                first[R(p)] = EquilibriumR(6, 14);
        }
        const int32_t m = EquilibriumR(1, k);
        int32_t n = EquilibriumR(1, k);
        while (n == m)
            n = EquilibriumR(1, k);
        first[L(m)] = EquilibriumR(6, 14);
        first[L(n)] = EquilibriumR(6, 14);
        if (wide)
        {
            const int32_t q = EquilibriumR(1, 4);
            if (q == m || q == n)
                second[L(q)] = EquilibriumR(6, 14);
            else
                first[L(q)] = EquilibriumR(6, 14);
        }
        int32_t left = 0;
        int32_t right = 0;
        ComputeMoments(first, second, &left, &right, nullptr);
        const int32_t difference = std::abs(left - right);
        // The first distance of the list that divides the difference; 0 when none does.
        auto firstDividing = [difference](std::initializer_list<int32_t> distances)
        {
            for (int32_t distance : distances)
                if (difference % distance == 0)
                    return distance;
            return 0;
        };
        // The missing cell goes on the lighter side. Lists ending in 1 always find a divisor; the
        // {n, m} and {j, k} lists can fail, and the caller then redraws.
        if (left < right)
        {
            const int32_t at = wide ? firstDividing({4, 3, 2, 1}) : firstDividing({n, m});
            if (at == 0)
                return false;
            first[L(at)] = kBalanceMissing;
        }
        else if (right < left)
        {
            const int32_t at = type == 8 ? firstDividing({4, 3, 2, 1}) : firstDividing({j, k});
            if (at == 0)
                return false;
            first[R(at)] = kBalanceMissing;
        }
        else
            first[R(k)] = kBalanceMissing;
        break;
    }
    }
    m_span = k;
    return true;
}

// Out-of-range types are clamped. Failed draws repeat until one succeeds, and only the final rows
// feed the answer.
void EquilibriumGame::PlaceWeights(int32_t type)
{
    m_type = std::clamp(type, 0, kTypeCount - 1);
    while (!TryPlaceWeights(m_type))
    {
    }
    ComputeMoments(m_firstRow, m_secondRow, nullptr, nullptr, &m_answer);
}

// Each pass starts from empty rows and an empty picture, so a rejected mirror draw leaves nothing
// behind.
void EquilibriumGame::PrepareQuestion()
{
    const int32_t d = EquilibriumDifficultyRow();
    for (;;)
    {
        m_answer = 0;
        m_questionPicture.clear();
        ClearRows();
        PlaceWeights(RandomInRange(kEquilibriumLowType[d], kEquilibriumHighType[d]));
        AppendTextXOffsetCode(m_questionPicture, kEquilibriumPictureOffset);
        // Only distances up to m_span are drawn, from index 4 - span to 3 + span. The flags mark
        // index 4 and the last cell drawn.
        for (int32_t i = 4 - m_span; i <= 3 + m_span; ++i)
            AppendBalance(m_questionPicture, m_firstRow[i], m_secondRow[i], i == 4, i == 3 + m_span);
        // Mirror images are too easy beyond the first grade.
        if (d == 0 || !IsMirrorPuzzle())
            return;
    }
}

// The correct value sits in slot 0 until the sort, and each wrong value is redrawn until it
// differs from every earlier slot.
void EquilibriumGame::PickAnswerOptions(int32_t answer, int32_t options[4], int32_t* correctIndex)
{
    options[0] = answer;
    int32_t mode = int32_t(RandomBelow(3));
    for (int32_t n = 1; n < 4; ++n)
    {
        int32_t clashes = 0;
        for (;;)
        {
            const int32_t value = NearAnswerValue(answer, uint32_t(mode));
            bool clash = false;
            for (int32_t i = 0; i < n; ++i)
                clash = clash || options[i] == value;
            if (!clash)
            {
                options[n] = value;
                break;
            }
            // Low answers leave a one-sided mode too few values: fall back to both sides.
            if (++clashes >= kEquilibriumClashLimit)
                mode = 0;
        }
    }
    // The wrong values never equal the answer, so find locates exactly one slot.
    std::sort(options, options + 4);
    *correctIndex = int32_t(std::find(options, options + 4, answer) - options);
}

void EquilibriumGame::GenerateQuestion()
{
    PrepareQuestion();
    if (QuestionText* text = QuestionText::Instance())
    {
        text->SetText(m_questionPicture, kEquilibriumQuestionScale, false);
        text->SetSwing(kEquilibriumQuestionLayout);
    }
    // Answer texts are added in the sorted order, so m_correctIndex matches the choice that
    // displays the answer.
    m_questionPicture.clear();
    PickAnswerOptions(m_answer, m_answerOptions, &m_correctIndex);
    AnswerChoices* choices = AnswerChoices::Instance();
    if (!choices)
        return;
    for (int32_t value : m_answerOptions)
        choices->AddTextItem(WStringFromNumber(uint32_t(value), true), kEquilibriumAnswerScale);
    choices->SetUpSingle(false, m_correctIndex);
    SetPlacementOffsets();
}

// The nothrow form makes this return null instead of throwing when allocation fails.
GameComponent* CreateEquilibriumGame(MusicChooser* owner, ScreenViewInterface* sceneContext)
{
    return new (std::nothrow) EquilibriumGame(owner, sceneContext);
}
