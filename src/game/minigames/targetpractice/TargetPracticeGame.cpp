// The target practice game.
#include "game/minigames/targetpractice/TargetPracticeGame.h"

#include <algorithm>
#include <new>

#include "game/core/GameState.h"
#include "game/play/AnswerBox.h"
#include "game/play/AnswerChoices.h"
#include "game/core/GameRandom.h"
#include "game/data/NumberText.h"
#include "game/play/QuestionText.h"
#include "game/data/TextMarkup.h"

namespace
{
constexpr int32_t kTargetNoTextId = -1;
constexpr float kTargetQuestionScale = 0.1f;
constexpr float kTargetQuestionLayout = 0.1f;
constexpr float kTargetAnswerScale = 0.13f;

// One row per difficulty index 0..4: the range of the target count, the chance of a divisors
// question, and the lists that N, the multipliers and the divisors are drawn from. The list
// lengths match the RandomBelow bounds in MakeMultiples and MakeDivisors.
struct TargetRow
{
    int32_t targetsLow, targetsHigh;
    float divisorsChance;
    int32_t keys[11];
    int32_t multipliers[10];
    int32_t divisors[12];
};

// Row 4 has its own target count and chance; the lists are row 3's (the top row has none of its own).
const TargetRow kTargetRows[5] = {
    {3, 4, 0.0f, {10, 5, 2, 20, 15, 3, 4, 11, 6, 9, 25}, {10, 2, 5, 20, 3, 4, 6, 11, 5, 4}, {}},
    {4,
     5,
     0.2f,
     {15, 3, 4, 11, 6, 8, 9, 12, 7, 22, 20},
     {5, 20, 3, 4, 6, 11, 5, 4, 15, 9},
     {10, 5, 2, 20, 11, 3, 4, 15, 6, 5, 2, 10}},
    {5,
     6,
     0.4f,
     {6, 8, 9, 12, 16, 7, 22, 14, 13, 18, 21},
     {3, 4, 6, 11, 5, 4, 15, 9, 8, 3},
     {4, 15, 2, 11, 3, 4, 2, 20, 20, 9, 12, 7}},
    {6,
     7,
     0.6f,
     {16, 7, 22, 14, 18, 13, 8, 21, 9, 19, 12},
     {6, 11, 5, 4, 5, 9, 8, 7, 6, 3},
     {2, 11, 3, 4, 14, 6, 8, 9, 12, 16, 7, 13}},
    {7,
     7,
     0.6f,
     {16, 7, 22, 14, 18, 13, 8, 21, 9, 19, 12},
     {6, 11, 5, 4, 5, 9, 8, 7, 6, 3},
     {2, 11, 3, 4, 14, 6, 8, 9, 12, 16, 7, 13}},
};

bool TargetListed(const std::vector<int32_t>& list, int32_t value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// count swaps of two distinct positions.
void TargetSwapAround(std::vector<int32_t>& list, uint32_t swaps)
{
    // With fewer than two entries there is no second, distinct position for RandomBelowExcept, so
    // the list is left as it is.
    const uint32_t n = uint32_t(list.size());
    if (n < 2)
        return;
    for (uint32_t k = 0; k < swaps; ++k)
    {
        const uint32_t i = RandomBelow(n);
        const uint32_t j = RandomBelowExcept(n, int32_t(i));
        std::swap(list[i], list[j]);
    }
}

int32_t TargetDifficulty()
{
    // Clamped so the index always falls within the five rows of kTargetRows.
    return std::clamp(GameState::Instance()->GetDifficultyIndex(), 0, 4);
}
} // namespace

TargetPracticeGame::TargetPracticeGame(MusicChooser* owner, ScreenViewInterface* sceneContext)
    : MedievalScene(kGameId, -1, owner, sceneContext, kTargetNoTextId, kThemeId, kTargetNoTextId, kPositions)
{
}

TargetPracticeGame::~TargetPracticeGame() = default;

AnswerBox* TargetPracticeGame::CreateAnswerBox(int32_t)
{
    return MakeCornerBox(-1, "Target_AnswerBox");
}

AnswerBox* TargetPracticeGame::CreateStick(int32_t)
{
    // The cast lets the stick take style 2; a failed creation is returned as null.
    auto* stick = static_cast<StickProp*>(MakeStick(-1, "o_MME_Target01"));
    if (stick)
        stick->SetStyle(2);
    return stick;
}

void TargetPracticeGame::ReleaseGameData()
{
    // Swapping with an empty vector frees the storage as well, which clear() would keep.
    std::vector<int32_t>().swap(m_targetNumbers);
    std::vector<int32_t>().swap(m_rightTargets);
}

void TargetPracticeGame::MakeMultiples(int32_t d, int32_t rightCount)
{
    const TargetRow& row = kTargetRows[d];
    // N is drawn from the row's eleven keys.
    m_keyNumber = row.keys[RandomBelow(11)];
    const int32_t n = m_keyNumber;
    std::vector<int32_t> multipliers;
    // Draws rightCount distinct multipliers whose product with N stays below kMultipleLimit; for N
    // = 25 that leaves only 2, 3, 4 and 5, since 6 × 25 = 150 is out.
    while (int32_t(multipliers.size()) < rightCount)
    {
        const int32_t m = row.multipliers[RandomBelow(10)];
        if (m * n < kMultipleLimit && !TargetListed(multipliers, m))
            multipliers.push_back(m);
    }
    TargetSwapAround(multipliers, 2 * uint32_t(rightCount));
    for (int32_t m : multipliers)
        m_targetNumbers.push_back(m * n);

    // Wrong numbers are N times a factor in [low, 11). At difficulty 0 the factor may fall below
    // 1, so a wrong number can be smaller than N: N = 10 with factor 0.7 gives 7.
    const float low = d == 0 ? 0.5f : 2.0f;
    while (int32_t(m_targetNumbers.size()) < m_targetCount)
    {
        int32_t x = 0;
        for (;;)
        {
            x = int32_t(float(n) * RandomFloatInRange(low, 11.0f));
            // Stepping up until x is no multiple of N keeps every added number a wrong target.
            while (x % n == 0)
                ++x;
            // From difficulty 2 on, an even N only gets even wrong numbers, so parity alone does
            // not give them away: with N = 12, x = 36 steps to 37, which is odd and is drawn
            // again.
            if (n % 2 == 1 || d <= 1 || x % 2 == 0)
                break;
        }
        if (!TargetListed(m_targetNumbers, x))
            m_targetNumbers.push_back(x);
    }
    // The right indices are found after the mix so they match the order the targets are shown in;
    // they are exactly the products pushed above.
    MixTargets();
    for (size_t i = 0; i < m_targetNumbers.size(); ++i)
        if (m_targetNumbers[i] % n == 0)
            m_rightTargets.push_back(int32_t(i));
}

void TargetPracticeGame::MakeDivisors(int32_t d, int32_t rightCount)
{
    const TargetRow& row = kTargetRows[d];
    // Each pass draws rightCount distinct divisors. It then builds N from a small random start by
    // multiplying in each divisor N is not yet a multiple of, so every chosen divisor divides N.
    // For example, start 2 with divisors 4 and 6 gives 8, then 48. Passes repeat until N is at
    // most kDivisorKeyLimit.
    do
    {
        m_targetNumbers.clear();
        while (int32_t(m_targetNumbers.size()) < rightCount)
        {
            const int32_t divisor = row.divisors[RandomBelow(12)];
            if (!TargetListed(m_targetNumbers, divisor))
                m_targetNumbers.push_back(divisor);
        }
        m_keyNumber = RandomInRange(1, 3);
        for (int32_t divisor : m_targetNumbers)
            if (m_keyNumber % divisor != 0)
                m_keyNumber *= divisor;
    } while (m_keyNumber > kDivisorKeyLimit);

    const int32_t n = m_keyNumber;
    while (int32_t(m_targetNumbers.size()) < m_targetCount)
    {
        int32_t x = RandomInRange(d + 2, RandomGradeForLevel(d) + 5);
        // Stepping up until x no longer divides N makes every added number a wrong target.
        while (n % x == 0)
            ++x;
        if (!TargetListed(m_targetNumbers, x))
            m_targetNumbers.push_back(x);
    }
    MixTargets();
    for (size_t i = 0; i < m_targetNumbers.size(); ++i)
        if (n % m_targetNumbers[i] == 0)
            m_rightTargets.push_back(int32_t(i));
}

void TargetPracticeGame::MixTargets()
{
    // Twice as many random swaps as there are targets.
    TargetSwapAround(m_targetNumbers, 2 * uint32_t(m_targetNumbers.size()));
}

void TargetPracticeGame::PrepareQuestion()
{
    const int32_t d = TargetDifficulty();
    const TargetRow& row = kTargetRows[d];
    // Count and mode are drawn once; the retry loop below redraws only N and the targets.
    m_targetCount = RandomInRange(row.targetsLow, row.targetsHigh);
    m_mode = RandomChance(row.divisorsChance) ? kTargetModeDivisors : kTargetModeMultiples;
    do
    {
        m_targetNumbers.clear();
        m_rightTargets.clear();
        m_keyNumber = 0;
        // About half the targets are right, never more than three: 7 targets give 3 or 4, capped
        // at 3; 3 targets give 1 or 2.
        const int32_t rightCount = std::min(RandomInRange(m_targetCount / 2, m_targetCount / 2 + 1), 3);
        if (m_mode == kTargetModeDivisors)
            MakeDivisors(d, rightCount);
        else
            MakeMultiples(d, rightCount);
        if (AnswerChoices* choices = AnswerChoices::Instance())
        {
            choices->SetMode(kAnswerModeAnyOrder);
            choices->SetFoundStyle(kFoundStyleDepart);
        }
    } while (m_mode == m_previousMode && m_keyNumber == m_previousKeyNumber);
    m_previousMode = m_mode;
    m_previousKeyNumber = m_keyNumber;
}

void TargetPracticeGame::GenerateQuestion()
{
    PrepareQuestion();
    SetQuestionTextById(m_mode == kTargetModeDivisors ? kDivisorsTextId : kMultiplesTextId,
                        WStringFromNumber(uint32_t(m_keyNumber), true), kTargetQuestionScale,
                        kTargetQuestionLayout);
    if (QuestionText* text = QuestionText::Instance())
        text->SetWrapBox(0.9f, 0.4f);

    AnswerChoices* choices = AnswerChoices::Instance();
    if (!choices)
        return;
    for (int32_t number : m_targetNumbers)
    {
        std::u16string text;
        // Each target label is parameter code 0 followed by its number.
        AppendTextParamCode(text, 0);
        AppendFormattedNumber(text, uint32_t(number), 1, true);
        choices->AddTextItem(text, kTargetAnswerScale);
    }
    choices->SetUp(false, m_rightTargets.data(), int32_t(m_rightTargets.size()));
    // Up to five targets use layout 0 with no delays; six use layout 3 and seven use layout 5,
    // with the tags, stands and item animation started after small delays.
    if (m_targetCount <= 5)
    {
        choices->PlaceTags(-1, 0.05f);
        choices->PlaceStands(0, 0.0f);
        choices->StartItemsAnimation(0, 0.0f);
        choices->SetLayout(0);
    }
    else
    {
        choices->PlaceTags(-1, 0.12f);
        choices->PlaceStands(0, 0.05f);
        choices->StartItemsAnimation(0, 0.2f);
        choices->SetLayout(m_targetCount == 6 ? 3 : 5);
    }
}

GameComponent* CreateTargetPracticeGame(MusicChooser* owner, ScreenViewInterface* sceneContext)
{
    return new (std::nothrow) TargetPracticeGame(owner, sceneContext);
}
