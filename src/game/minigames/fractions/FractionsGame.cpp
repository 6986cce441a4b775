// The fractions game.
#include "game/minigames/fractions/FractionsGame.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "game/core/GameState.h"
#include "game/play/AnswerChoices.h"
#include "game/core/GameRandom.h"
#include "game/play/QuestionText.h"

namespace
{
// Passed as both text ids to the base; GenerateQuestion sets the question text itself for each
// question.
constexpr int32_t kFractionsNoTextId = -1;
constexpr float kFractionsQuestionScale = 0.1f;
constexpr float kFractionsQuestionLayout = 0.25f;
constexpr float kFractionsAnswerScale = 0.08f;
// Number of random pair swaps that shuffle the four answers once a question is built; each swap
// carries m_correctIndex along with the right answer.
constexpr int32_t kFractionsSwaps = 50;
// Kind 8 checks its candidates without a rejection count; this only bounds a run of bad luck.
constexpr int32_t kFractionsFlavourDraws = 1000;
// Kinds by difficulty, four entries from 4 x d; -1 starts the cycle again at the row's first entry.
const int32_t kFractionsKinds[20] = {0, 0, 6, 5, 1, -1, -1, -1, 2, 3, -1, -1, 7, 9, -1, -1, 7, 9, -1, -1};

// Clamped to 0..4 so that 4 x d stays inside the five rows of kFractionsKinds.
int32_t FractionsDifficulty()
{
    return std::clamp(GameState::Instance()->GetDifficultyIndex(), 0, 4);
}
} // namespace

FractionsGame::FractionsGame(MusicChooser* owner, ScreenViewInterface* sceneContext)
    : MedievalScene(kGameId, -1, owner, sceneContext, kFractionsNoTextId, kThemeId, kFractionsNoTextId,
                    kPositions)
{
}

// Every position gets the same corner box; the position is ignored.
AnswerBox* FractionsGame::CreateAnswerBox(int32_t)
{
    return MakeCornerBox(-1, "O_MME_ANSWERBOX00");
}

AnswerBox* FractionsGame::CreateStick(int32_t position)
{
    // Knights alternate by position: even positions get one model, odd positions the other.
    return MakeStick(-1, position % 2 == 0 ? "O_MME_KNIGHT00" : "O_MME_KNIGHT01");
}

// Advances the cursor before reading, so right after a restart (cursor 0) the next call reads the
// row's second entry. Example at difficulty 2 (row 2, 3, -1, -1) from cursor 0: cursor 1 gives 3,
// then cursor 2 hits -1, resets to 0 and gives 2, then 3 again, so kinds alternate 3, 2, 3, 2.
int32_t FractionsGame::NextKind(int32_t difficulty)
{
    const int32_t base = 4 * std::clamp(difficulty, 0, 4);
    // Wraps to 0 instead of overflowing; the table bound below still applies.
    m_kindCursor = m_kindCursor == INT32_MAX ? 0 : m_kindCursor + 1;
    // A cursor carried over from another difficulty can point past the table: that ends the cycle too.
    const int32_t at = base + m_kindCursor;
    int32_t kind = at < 20 ? kFractionsKinds[at] : -1;
    if (kind < 0)
    {
        m_kindCursor = 0;
        kind = kFractionsKinds[base];
    }
    // Caps the result at the odd-one-out kind, the highest kind MakeQuestion handles.
    return std::min(kind, kOddOneOutKind);
}

// Keeps every field of v except form and multiplier, so the result is v's value in fraction form
// with another multiplier. A draw equal to v's own multiplier falls back to 1, so the draw does
// not simply repeat v's multiplier.
FractionValue FractionsGame::NewMultiplier(const FractionValue& v)
{
    FractionValue w = v;
    w.form = kFractionForm;
    w.multiplier = RandomInRange(2, 4);
    if (w.multiplier == v.multiplier)
        w.multiplier = 1;
    return w;
}

// Rejects a wrong candidate that equals the given value, equals any answer already placed before
// position, or lies exactly as far from the given value in percent as the right answer in slot 0.
// Example: given 3/4 (75) and right answer 0.75 (75, distance 0): a candidate worth 75 is rejected
// as a second right answer, while 70 (distance 5) passes.
bool FractionsGame::PassesAnswerCheck(const FractionValue& candidate, int32_t position) const
{
    if (candidate.Equals(m_givenValue))
        return false;
    for (int32_t i = 0; i < position; ++i)
        if (candidate.Equals(m_answerValues[i]))
            return false;
    const int32_t given = m_givenValue.PercentValue();
    return std::abs(given - candidate.PercentValue()) != std::abs(given - m_answerValues[0].PercentValue());
}

// Once the shared count reaches kMaxRejections, every candidate is accepted, which ends the
// caller's draw loop; MakeQuestion then sees the full count and throws the whole question away.
// limitLength adds a text-length rule on top of PassesAnswerCheck.
bool FractionsGame::AcceptWrong(const FractionValue& candidate, int32_t position, bool limitLength,
                                int32_t* rejections)
{
    if (*rejections >= kMaxRejections)
        return true;
    if ((limitLength && candidate.ToText().size() > kLongestWrongText) ||
        !PassesAnswerCheck(candidate, position))
    {
        ++*rejections;
        return false;
    }
    return true;
}

// Wrong answers take the right answer's form: kinds 2 and 6 answer in decimals, 3 and 5 in
// percent, and the rest (0, 1, 4, 7) in fractions, matching the cases in MakeQuestion.
FractionValue FractionsGame::DrawWrong(int32_t kind, const FractionValue& right, int32_t difficulty)
{
    switch (kind)
    {
    case 2:
    case 6:
        return NearDecimal(right, difficulty);
    case 3:
    case 5:
        return NearPercent(right);
    default:
        return NearFraction(right);
    }
}

// Kind 8: for each wrong slot, a flavour (fraction, decimal or percent) is drawn, and slot 0 is
// rewritten as the right answer in that flavour, so the wrong answer at i is near the right answer
// as then written. After the loop, slot 0 holds the last flavour drawn.
void FractionsGame::MakeMixedFlavours(int32_t difficulty)
{
    for (int32_t i = 1; i < kPositions; ++i)
    {
        const uint32_t flavour = RandomBelow(3);
        if (flavour == 0)
            m_answerValues[0] = NewMultiplier(m_givenValue);
        else
            m_answerValues[0] = m_givenValue.InForm(flavour == 1 ? kDecimalForm : kPercentForm);
        FractionValue candidate;
        // If no draw passes within the bound, the last candidate is kept anyway; this path never
        // counts rejections, so MakeQuestion does not restart kind 8 for it.
        for (int32_t draws = 0; draws < kFractionsFlavourDraws; ++draws)
        {
            candidate = flavour == 0   ? NearFraction(m_answerValues[0])
                        : flavour == 1 ? NearDecimal(m_answerValues[0], difficulty)
                                       : NearPercent(m_answerValues[0]);
            if (PassesAnswerCheck(candidate, i))
                break;
        }
        m_answerValues[i] = candidate;
    }
}

// Three slots get the given value and slot h gets a different one, which becomes the right answer.
// Slots 0..2 other than h hold the given value with multiplier 2, 3 or 4 (1 if that equals the
// given's own), and slot 3 holds the given value as a percent or a decimal.
void FractionsGame::MakeOddOneOut(int32_t difficulty)
{
    const int32_t h = int32_t(RandomBelow(4));
    for (int32_t i = 0; i < 3; ++i)
    {
        if (i == h)
        {
            // The odd one must differ in value, not only in how it is written.
            FractionValue near = NearFraction(m_givenValue);
            // Up to 100 redraws; a near value that still matches after them is used as it is.
            for (int32_t draws = 0; near.SameValue(m_givenValue) && draws < 100; ++draws)
                near = NearFraction(m_givenValue);
            m_answerValues[i] = near;
            continue;
        }
        FractionValue same = m_givenValue;
        same.multiplier = i + 2;
        if (same.multiplier == m_givenValue.multiplier)
            same.multiplier = 1;
        m_answerValues[i] = same;
    }
    const int32_t form = RandomChance(0.5f) ? kPercentForm : kDecimalForm;
    // When h is 3, the odd one is a near percent or decimal, without the SameValue redraw done for
    // slots 0..2.
    if (h != 3)
        m_answerValues[3] = m_givenValue.InForm(form);
    else
        m_answerValues[3] =
            form == kPercentForm ? NearPercent(m_givenValue) : NearDecimal(m_givenValue, difficulty);
    m_correctIndex = h;
}

// Loops until a question stays within the rejection budget and does not repeat the previous one,
// then shuffles.
void FractionsGame::MakeQuestion(int32_t kind)
{
    const int32_t d = FractionsDifficulty();
    for (;;)
    {
        int32_t rejections = 0;
        // Each builder puts the right answer in slot 0, except MakeOddOneOut, which sets its own
        // index.
        m_correctIndex = 0;
        if (kind == kOddOneOutKind)
        {
            m_givenValue = MakeFraction(true, d);
            MakeOddOneOut(d);
        }
        else if (kind == 8)
        {
            m_givenValue = MakeFraction(true, d);
            MakeMixedFlavours(d);
        }
        else
        {
            // f is the underlying value; each case shows it in the given form and puts the same
            // value in the answer form in slot 0. Kinds 0 and 1 instead rewrite the fraction with
            // another multiplier.
            const FractionValue f = MakeFraction(kind != 0, d);
            switch (kind)
            {
            case 0:
            case 1:
                m_givenValue = f, m_answerValues[0] = NewMultiplier(f);
                break;
            case 2:
                m_givenValue = f, m_answerValues[0] = f.InForm(kDecimalForm);
                break;
            case 3:
                m_givenValue = f, m_answerValues[0] = f.InForm(kPercentForm);
                break;
            case 4:
                m_givenValue = f.InForm(kDecimalForm), m_answerValues[0] = f;
                break;
            case 5:
                m_givenValue = f.InForm(kDecimalForm), m_answerValues[0] = f.InForm(kPercentForm);
                break;
            case 6:
                m_givenValue = f.InForm(kPercentForm), m_answerValues[0] = f.InForm(kDecimalForm);
                break;
            default:
                m_givenValue = f.InForm(kPercentForm), m_answerValues[0] = f;
                break;
            }
            for (int32_t i = 1; i < kPositions; ++i)
            {
                FractionValue candidate;
                do
                    candidate = DrawWrong(kind, m_answerValues[0], d);
                while (!AcceptWrong(candidate, i, true, &rejections));
                m_answerValues[i] = candidate;
            }
        }
        // A question whose wrong answers ran out of rejections is discarded and built again from a
        // new value.
        if (rejections >= kMaxRejections)
            continue;
        const std::u16string given = m_givenValue.ToText();
        // The same kind with the same first three characters of given text counts as a repeat;
        // substr on a shorter string returns what there is.
        if (kind == m_previousKind && given.substr(0, 3) == m_previousGivenText.substr(0, 3))
            continue;
        m_previousKind = kind;
        m_previousGivenText = given;
        break;
    }
    // Example: correct index 0, swap(0, 2) moves it to 2, and a later swap(1, 2) moves it to 1; a
    // == b changes nothing.
    for (int32_t k = 0; k < kFractionsSwaps; ++k)
    {
        const int32_t a = int32_t(RandomBelow(4));
        const int32_t b = int32_t(RandomBelow(4));
        std::swap(m_answerValues[a], m_answerValues[b]);
        if (m_correctIndex == a)
            m_correctIndex = b;
        else if (m_correctIndex == b)
            m_correctIndex = a;
    }
}

// The text needs m_givenValue, so it is set only after MakeQuestion has built the question.
void FractionsGame::GenerateQuestion()
{
    const int32_t d = FractionsDifficulty();
    m_questionKind = NextKind(d);
    MakeQuestion(m_questionKind);

    if (m_questionKind == kOddOneOutKind)
        SetQuestionTextById(kOddOneOutTextId, kFractionsQuestionScale, kFractionsQuestionLayout);
    else
        SetQuestionTextById(m_questionKind <= 1 || m_questionKind == 6 ? kSameValueTextId : kOtherFormTextId,
                            m_givenValue.ToText(), kFractionsQuestionScale, kFractionsQuestionLayout);
    if (QuestionText* text = QuestionText::Instance())
        text->SetWrapBox(0.9f, 0.4f);

    AnswerChoices* choices = AnswerChoices::Instance();
    // Without answer choices, the question text is already set but no answers are added.
    if (!choices)
        return;
    for (int32_t i = 0; i < kPositions; ++i)
        choices->AddTextItem(m_answerValues[i].ToText(), kFractionsAnswerScale);
    // Items are added in slot order, so the shuffled m_correctIndex is the index of the right
    // item.
    choices->SetUpSingle(false, m_correctIndex);
    choices->PlaceStands(0, 0.0f);
    choices->PlaceTags(0, 0.05f);
    choices->StartItemsAnimation(0, 0.05f);
}

GameComponent* CreateFractionsGame(MusicChooser* owner, ScreenViewInterface* sceneContext)
{
    // Null when allocation fails.
    return new (std::nothrow) FractionsGame(owner, sceneContext);
}
