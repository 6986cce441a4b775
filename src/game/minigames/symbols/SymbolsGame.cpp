// The symbols game.
#include "game/minigames/symbols/SymbolsGame.h"

#include <algorithm>
#include <new>

#include "game/core/GameState.h"
#include "game/minigames/shared/BoardEntry.h"
#include "game/play/AnswerChoices.h"
#include "game/core/GameRandom.h"
#include "game/data/GameStrings.h"
#include "game/data/GameTextTables.h"
#include "game/play/ResultMarker.h"
#include "game/play/RoundState.h"

namespace
{
constexpr int32_t kSymbolsNoTextId = -1;
constexpr float kSymbolsQuestionScale = 0.125f;
constexpr float kSymbolsQuestionLayout = 0.5f;
constexpr float kSymbolsAnswerScale = 0.125f;
constexpr float kSymbolsLongAnswerScale = 0.1f;
constexpr char16_t kSymbolsQuestionMark = 0x407B;
constexpr int32_t kSymbolsArrivalStyle = 3;
// Indexed by the clamped difficulty: level 0 never shows two signs, level 1 does about a third of
// the time, and levels 3 and 4 always do.
const float kSymbolsTwoSignChance[5] = {0.0f, 0.33f, 0.67f, 1.0f, 1.0f};

// The sun, the six islands and the second boat stay where the intro puts them.
const SceneMotionSpec kSymbolsNotKept[] = {{13, 1, 18}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0},
                                           {6, 0, 0},   {7, 0, 0}, {8, 0, 0}, {1, 0, 36}};
// Entries 0..3: the octopus, the first boat, the fish and the submarine.
const SceneMotionSpec kSymbolsKept[] = {{9, 0, 24}, {0, 0, 31}, {2, 0, 17}, {12, 0, 21}};
// These are positions in kSymbolsKept, in the order CreateSceneProps adds them, and are used by
// In, Out and the props' entry.
constexpr int32_t kSymbolsOctopus = 0;
constexpr int32_t kSymbolsBoat = 1;
constexpr int32_t kSymbolsFish = 2;
constexpr int32_t kSymbolsSubmarine = 3;

struct SymbolsNamedSlot
{
    int32_t slot;
    const char* name;
};
const SymbolsNamedSlot kSymbolsProps[] = {
    {13, "M_ISLSUN01"},       {3, "M_ISLISLAND01"}, {4, "M_ISLISLAND02"},  {5, "M_ISLISLAND03"},
    {6, "M_ISLISLAND04"},     {7, "M_ISLISLAND05"}, {8, "M_ISLISLAND06"},  {0, "M_ISLBOAT01"},
    {12, "M_ISLSUBMARINE01"}, {2, "M_ISLFISH01"},   {9, "M_ISLOCTOPUS01"}, {1, "M_ISLBOAT02"},
};

// Clamped to 0..4 so the five-entry chance table is never read out of range.
int32_t SymbolsDifficulty()
{
    return std::clamp(GameState::Instance()->GetDifficultyIndex(), 0, 4);
}
} // namespace

SymbolsGame::SymbolsGame(MusicChooser* owner, ScreenViewInterface* sceneContext)
    : IslandsScene(kGameId, -1, owner, sceneContext, kSymbolsNoTextId, kThemeId, kSymbolsNoTextId,
                   kPositions),
      m_answerPairs(size_t(kPositions))
{
}

void SymbolsGame::CreateSceneProps()
{
    IslandsScene::CreateSceneProps();
    // The not-kept specs go in first with false, then the motion list is emptied. Only the four
    // kept specs, added with true, then remain in SceneMotions, in the order that
    // kSymbolsOctopus..kSymbolsSubmarine index.
    AddMotions(kSymbolsNotKept, int32_t(std::size(kSymbolsNotKept)), false);
    SceneMotions().Clear();
    AddMotions(kSymbolsKept, int32_t(std::size(kSymbolsKept)), true);
    if (AnswerChoices* choices = AnswerChoices::Instance())
        choices->SetArrivalStyle(kSymbolsArrivalStyle);
    for (const SymbolsNamedSlot& prop : kSymbolsProps)
        SetProp(prop.slot, prop.name);
}

// Every position gets the same stick; the position is ignored.
AnswerBox* SymbolsGame::CreateStick(int32_t)
{
    return MakeStick(GetPropOwnerId(), "M_ISLStick03");
}

void SymbolsGame::MakeEquation(bool twoOperators)
{
    // Each rejection restarts the whole draw, operator and numbers alike, until an equation passes
    // every check.
    for (;;)
    {
        Equation e;
        e.firstOperator = RandomInRange(0, 3);
        switch (e.firstOperator)
        {
        case kOpPlus:
            e.left = RandomInRange(1, 15);
            e.middle = RandomInRange(1, 15);
            break;
        // The middle is 50 to 90 percent of left, rounded down, so the difference stays positive.
        // Left 10 with a draw of 7 gives 10 - 7 = 3, and left 5 with a draw of 5 gives middle 2.
        case kOpMinus:
            e.left = RandomInRange(5, 15);
            e.middle = RandomInRange(5, 9) * e.left / 10;
            break;
        case kOpTimes:
            e.left = RandomInRange(2, 6);
            e.middle = RandomInRange(2, 6);
            break;
        // For division, left is a multiple of middle, so the quotient is exact: middle 4 with a
        // draw of 3 gives 12 / 4 = 3.
        default:
            e.middle = RandomInRange(2, 6);
            e.left = RandomInRange(2, 5) * e.middle;
            break;
        }
        uint32_t value = 0;
        SymbolsApply(uint32_t(e.left), e.firstOperator, uint32_t(e.middle), &value);
        e.result = int32_t(value);
        if (!e.IsUnambiguous())
            continue;
        // With one sign the four answers are the signs in their numeric order, so the right
        // position is the operator's own value.
        m_correctIndex = e.firstOperator;

        if (twoOperators)
        {
            // After a plus or minus, only plus or minus may follow; after times or divide, any of
            // the four may.
            e.secondOperator = e.firstOperator >= kOpTimes ? RandomInRange(0, 3) : RandomInRange(0, 1);
            switch (e.secondOperator)
            {
            case kOpPlus:
                e.right = RandomInRange(1, 10);
                break;
            case kOpMinus:
                // Right is taken as 50 to 90 percent of the first value: 12 with a draw of 5 gives
                // right 6 and 12 - 6 = 6. A first value of 1 gives right 0, which IsValidPair
                // turns away.
                e.right = int32_t(value * uint32_t(RandomInRange(5, 9)) / 10u);
                break;
            default:
                e.right = RandomInRange(2, 5);
                break;
            }
            if (!e.Evaluate(e.firstOperator, e.secondOperator, &value))
                continue;
            e.result = int32_t(value);
            if (!e.IsValidPair())
                continue;
        }

        // The defaulted equality compares every field, so only an exact repeat of one of the
        // recent equations is redrawn.
        if (std::find(m_recentEquations.begin(), m_recentEquations.end(), e) != m_recentEquations.end())
            continue;

        if (!twoOperators)
        {
            // Positions 0..3 hold plus, minus, times and divide, each with no second sign.
            for (int32_t i = 0; i < kPositions; ++i)
                m_answerPairs[size_t(i)] = {i, kOpUnset};
        }
        else
        {
            // All 16 sign pairs are tried, and any pair that gives the same result is left out, so
            // no wrong answer can also be right.
            std::vector<OperatorPair> wrong;
            for (int32_t i = kOpPlus; i <= kOpDivide; ++i)
                for (int32_t j = kOpPlus; j <= kOpDivide; ++j)
                {
                    uint32_t v = 0;
                    // A pair that cannot be worked (a division by 0) cannot be right either.
                    if (!e.Evaluate(i, j, &v) || v != uint32_t(e.result))
                        wrong.push_back({i, j});
                }
            const uint32_t count = uint32_t(wrong.size());
            // Makes 2 × count swaps of two different random positions; with one pair or none the
            // shuffle is skipped.
            for (uint32_t k = 0; count > 1 && k < 2 * count; ++k)
            {
                const uint32_t a = RandomBelow(count);
                const uint32_t b = RandomBelowExcept(count, int32_t(a));
                std::swap(wrong[a], wrong[b]);
            }
            // Three wrong pairs are needed to fill positions 1..3.
            if (count < 3)
                continue;
            // With two signs, the right pair is always stored at position 0.
            m_correctIndex = 0;
            m_answerPairs[0] = {e.firstOperator, e.secondOperator};
            for (size_t i = 1; i < size_t(kPositions); ++i)
                m_answerPairs[i] = wrong[i - 1];
        }

        m_recentEquations.push_back(e);
        // Only the newest kRecentEquations (ten) are kept; the oldest are erased from the front.
        if (m_recentEquations.size() > kRecentEquations)
            m_recentEquations.erase(m_recentEquations.begin(),
                                    m_recentEquations.end() - std::ptrdiff_t(kRecentEquations));
        m_equation = e;
        return;
    }
}

std::u16string SymbolsGame::OperatorText(int32_t op)
{
    // The four sign texts are built on the first call and reused on every later one.
    if (!m_signTextsMade)
    {
        GameTextTables* tables = GameTextTables::Instance();
        m_signTexts[kOpPlus] = u"+";
        m_signTexts[kOpMinus] = u"-";
        m_signTexts[kOpTimes] = tables ? tables->GetText(kTimesTextId) : std::u16string();
        m_signTexts[kOpDivide] = tables ? tables->GetText(kDivideTextId) : std::u16string();
        m_signTextsMade = true;
    }
    // kOpUnset and any other out-of-range value give an empty text.
    return op >= kOpPlus && op <= kOpDivide ? m_signTexts[op] : std::u16string();
}

// position must be 0..kPositions-1, since m_answerPairs is indexed without a check. With one sign
// both placeholders take the same sign, because pair.second is unset.
std::u16string SymbolsGame::AnswerText(int32_t position)
{
    GameTextTables* tables = GameTextTables::Instance();
    std::u16string text = tables
                              ? tables->GetText(uint32_t(m_twoOperators ? kTwoSignsTextId : kOneSignTextId))
                              : std::u16string();
    const OperatorPair& pair = m_answerPairs[size_t(position)];
    text = ReplacePlaceholderChar(text, 1, OperatorText(pair.first));
    return ReplacePlaceholderChar(text, 2, OperatorText(m_twoOperators ? pair.second : pair.first));
}

void SymbolsGame::GenerateQuestion()
{
    // m_twoOperators is set before MakeEquation, and AnswerText reads it again below, so this
    // order must stay.
    m_twoOperators = RandomChance(kSymbolsTwoSignChance[SymbolsDifficulty()]) ? 1 : 0;
    MakeEquation(m_twoOperators != 0);

    std::u16string question = m_equation.ToText();
    // ToText marks each hidden sign with '?', and every one is swapped for the game's question
    // glyph.
    std::replace(question.begin(), question.end(), u'?', kSymbolsQuestionMark);
    SetQuestionText(question, kSymbolsQuestionScale, kSymbolsQuestionLayout);

    AnswerChoices* choices = AnswerChoices::Instance();
    if (!choices)
        return;
    for (int32_t i = 0; i < kPositions; ++i)
    {
        const std::u16string answer = AnswerText(i);
        // Answer texts longer than one character get the smaller scale, 0.1 instead of 0.125.
        choices->AddTextItem(answer, answer.size() > 1 ? kSymbolsLongAnswerScale : kSymbolsAnswerScale);
    }
    choices->SetUpSingle(m_twoOperators != 0, m_correctIndex);
    choices->PlaceStands(-1, 0.0f);
    choices->PlaceTags(-1, -0.02f);
    choices->StartItemsAnimation(-1, -0.1f);
    if (ResultMarker* marker = ResultMarker::Instance())
        marker->SetPlacement(0, 0.0f);
}

// The fish early on, then the octopus; the boat from the fifth question; later the submarine comes and
// goes at random, drawn once per question.
void SymbolsGame::AnimateSceneForQuestion(float)
{
    // Steps 0..2 show the fish. From step 3 the octopus replaces it, from step 4 the boat joins,
    // and from step 5 the submarine.
    const int32_t n = GetSceneStep();
    const bool first = OpenStep(n);
    if (n < 3)
        In(kSymbolsFish);
    else
    {
        In(kSymbolsOctopus);
        Out(kSymbolsFish);
    }
    if (n > 3)
        In(kSymbolsBoat);
    if (n > 4)
    {
        // m_submarineOut is drawn only when the step opens and is held for the rest of it, so the
        // submarine does not switch back and forth.
        if (first)
            m_submarineOut = RandomChance(0.5f);
        if (m_submarineOut)
            Out(kSymbolsSubmarine);
        else
            In(kSymbolsSubmarine);
    }
    CloseStep();
}

void SymbolsGame::UpdateGameState(float)
{
    // Acts only while the props are entering; in any other round state this does nothing.
    RoundState* round = RoundState::View(RoundState::Instance());
    if (!round || round->state != kScenePropsEntering)
        return;
    ResetQuestionClock();
    // Everything but the octopus, the boat and the fish: the submarine comes in with the rest.
    EnterBoardPropsExcept(*round, SceneMotions().Data(), kSymbolsSubmarine);
    // Once every board prop but the submarine is in place, the scene moves on to its intro.
    if (BoardPropsInPlaceBut(kSymbolsSubmarine))
        SetState(kSceneIntro);
}

GameComponent* CreateSymbolsGame(MusicChooser* owner, ScreenViewInterface* sceneContext)
{
    // nothrow new gives null instead of throwing when allocation fails.
    return new (std::nothrow) SymbolsGame(owner, sceneContext);
}
