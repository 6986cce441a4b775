// The chain reaction game.
#include "game/minigames/chainreaction/ChainReactionGame.h"

#include <cmath>
#include <new>

#include "game/core/GameState.h"
#include "game/core/ColourRGBA8.h"
#include "game/core/ShuffleValues.h"
#include "game/play/AnswerChoices.h"
#include "game/core/GameRandom.h"
#include "game/play/QuestionText.h"
#include "game/play/RoundState.h"
#include "game/data/TextMarkup.h"
#include "game/data/TextMeasure.h"

namespace
{
constexpr int32_t kChainNoTextId = -1;
constexpr int32_t kChainPositions = 4;
constexpr int32_t kChainAnswerLayout = 2;
constexpr float kChainWave = 5.0f;
constexpr float kChainMarkNudge = 5.0f;
constexpr float kChainLayoutValue = 0.1f;
constexpr float kChainPi = 3.14159265358979323846f;

float ChainLerp(float a, float b, float t)
{
    return (1.0f - t) * a + t * b;
}

float ChainClamp01(float t)
{
    return t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
}

void ChainAppendSymbol(std::u16string& text, const ChainSymbol& s)
{
    AppendTextParamCode(text, s.colour);
    AppendRepeatedChar(text, s.glyph, 1);
}

// The run of the hidden symbols, centred on its vertical steps.
std::u16string ChainRun(const std::vector<ChainSymbol>& run, const std::vector<float>& steps, float spacing)
{
    float sum = 0.0f;
    for (float s : steps)
        sum += s;
    std::u16string text;
    AppendTextYOffsetCode(text, -sum / 2.0f);
    for (size_t l = 0; l < run.size(); ++l)
    {
        ChainAppendSymbol(text, run[l]);
        if (l + 1 < run.size())
        {
            AppendTextXOffsetCode(text, spacing);
            // Each symbol after the first gets the spacing, a style index and its vertical step,
            // the same codes the chain's text uses.
            AppendTextStyleCode(text, int32_t(l) + 1);
            AppendTextYOffsetCode(text, steps[l]);
        }
    }
    return text;
}

bool ChainListHolds(const std::vector<std::u16string>& list, const std::u16string& text)
{
    for (const std::u16string& t : list)
        if (t == text)
            return true;
    return false;
}
} // namespace

ChainReactionGame::ChainReactionGame(MusicChooser* owner, ScreenViewInterface* sceneContext)
    : ModernGalleryScene(kGameId, -1, owner, sceneContext, kChainNoTextId, kChainNoTextId, kChainPositions)
{
    ResetFields();
}

void ChainReactionGame::ResetFields()
{
    m_windowLength = kUnset;
    m_colourCycleLength = kUnset;
    m_shapeCycleLength = kUnset;
    m_chainLength = kUnset;
    m_shapeCount = kUnset;
    m_hiddenStart = kUnsetStart;
}

void ChainReactionGame::CreateSceneProps()
{
    ResetFields();
    ModernGalleryScene::CreateSceneProps();
}

AnswerBox* ChainReactionGame::CreateAnswerBox(int32_t)
{
    return MakeCornerBox(-1, "MGAnswerBox02");
}

AnswerBox* ChainReactionGame::CreateStick(int32_t)
{
    return MakeStick(-1, "MGStick05");
}

// Grades below 4 give 12 symbols; from 4 to 10 the length grows toward 32, plus one by chance:
// grade 7 gives 22 or 23, grade 10 gives 32 or 33.
void ChainReactionGame::SetChainLength(int32_t grade)
{
    if (grade < 4)
    {
        m_chainLength = 12;
        return;
    }
    const float t = ChainClamp01(float(grade - 4) / 6.0f);
    m_chainLength = int32_t(ChainLerp(12.0f, 32.0f, t));
    if (RandomChance(0.5f))
        ++m_chainLength;
}

float ChainReactionGame::GetSymbolSpacing() const
{
    // Spacing shrinks from 25 at 12 symbols to 15 at 33 so longer chains fit; the divisor 21 maps
    // 33 symbols to the end.
    return ChainLerp(25.0f, 15.0f, ChainClamp01(float(m_chainLength - 12) / 21.0f));
}

float ChainReactionGame::GetQuestionScale() const
{
    return ChainLerp(0.075f, 0.05f, ChainClamp01(float(m_chainLength - 12) / 21.0f));
}

float ChainReactionGame::GetAnswerScale() const
{
    // Answers are drawn at 1.2 times the question scale but shrunk so a run is no wider than 5: at
    // 12 symbols with a window of 4, (25 * 3 + 24) * 0.09 = 8.91, so the scale becomes 0.09 * 5 /
    // 8.91, about 0.05.
    const float a = 1.2f * GetQuestionScale();
    const float w = (GetSymbolSpacing() * float(m_windowLength - 1) + 24.0f) * a;
    return w > 5.0f ? a * 5.0f / w : a;
}

ChainSymbol ChainReactionGame::MutateSymbol(const ChainSymbol& symbol, int32_t grade,
                                            const std::vector<int32_t>& colourCycle) const
{
    ChainSymbol out = symbol;
    // The shape count is clamped to 1..3 to stay inside kShapes.
    const int32_t shapes = m_shapeCount < 1 ? 1 : m_shapeCount > 3 ? 3 : m_shapeCount;
    // Shape and colour change independently, each with even odds, so a mutated symbol may come out
    // unchanged; the caller rejects repeated runs.
    if (RandomChance(0.5f))
        out.glyph = kShapes[RandomBelow(uint32_t(shapes))];
    if (RandomChance(0.5f))
    {
        // Below grade 10 half the changed colours come from RandomTwoToEight; otherwise they come
        // from the cycle, which makes wrong answers harder to tell apart.
        if (RandomChance(0.5f) && grade < 10)
            out.colour = RandomTwoToEight();
        else if (!colourCycle.empty())
            out.colour = colourCycle[RandomBelow(uint32_t(colourCycle.size()))];
    }
    return out;
}

void ChainReactionGame::BuildQuestion(int32_t g, ChainQuestion& q)
{
    // Grades are clamped to 0..10 before any length is derived.
    g = g < 0 ? 0 : g > 10 ? 10 : g;
    q = ChainQuestion();

    // Window length: grade 0 gives 1, grade 4 gives 3, grade 10 gives 5, with one more by chance
    // from grade 1 up.
    m_windowLength = (g + 2) / 3 + 1;
    if (g >= 1 && RandomChance(0.5f))
        ++m_windowLength;
    SetChainLength(g);
    // Up to grade 2 the hidden window ends the chain; higher grades place it anywhere it fits
    // whole.
    m_hiddenStart = g <= 2 ? m_chainLength - m_windowLength
                           : int32_t(RandomBelow(uint32_t(m_chainLength - m_windowLength + 1)));
    // The colour cycle has 3 colours at grades 0 and 1 up to 6 at grade 10, plus one by chance.
    m_colourCycleLength = (g + 1) / 3 + 3;
    if (RandomChance(0.5f))
        ++m_colourCycleLength;
    // Above grade 5 the shape cycle differs in length from the colour cycle, so the two patterns
    // repeat out of step; the shortest it can be (2 at grades 6 to 8, 3 above) still holds every
    // shape in play.
    m_shapeCycleLength = g <= 5 ? m_colourCycleLength : m_colourCycleLength + RandomInRangeExcept(-3, 3, 0);
    m_shapeCount = g <= 5 ? 1 : g <= 8 ? 2 : 3;

    // The colour cycle: never one colour throughout.
    std::vector<int32_t>& colours = q.colourCycle;
    for (int32_t i = 0; i < m_colourCycleLength; ++i)
        colours.push_back(RandomTwoToEight());
    for (;;)
    {
        bool allSame = true;
        for (int32_t c : colours)
            allSame = allSame && c == colours[0];
        if (!allSame)
            break;
        // Only the first colour is redrawn, which suffices because any other value breaks the
        // match.
        colours[0] = RandomTwoToEight();
    }
    ShuffleValues(colours, 2 * m_colourCycleLength);

    // The shape cycle: every shape in play at least once.
    std::vector<char16_t>& shapes = q.shapeCycle;
    for (int32_t i = 0; i < m_shapeCount; ++i)
        shapes.push_back(kShapes[i]);
    for (int32_t i = m_shapeCount; i < m_shapeCycleLength; ++i)
        shapes.push_back(kShapes[RandomBelow(uint32_t(m_shapeCount))]);
    const uint32_t n = uint32_t(shapes.size());
    // 2n swaps, each of two distinct positions, mix the shapes so the guaranteed ones are not
    // always first.
    for (uint32_t k = 0; k < 2 * n; ++k)
    {
        const uint32_t i = RandomBelow(n);
        const uint32_t j = RandomBelowExcept(n, int32_t(i));
        const char16_t t = shapes[i];
        shapes[i] = shapes[j];
        shapes[j] = t;
    }

    // Symbol j takes shape j mod the shape cycle and colour j mod the colour cycle; cycles of 5
    // and 3 make the pair repeat only every 15 symbols.
    for (int32_t j = 0; j < m_chainLength; ++j)
        q.chain.push_back({shapes[size_t(j % m_shapeCycleLength)], colours[size_t(j % m_colourCycleLength)]});

    // The chain along its wave, the gap under question marks.
    const float spacing = GetSymbolSpacing();
    std::u16string markText;
    AppendRepeatedChar(markText, kQuestionMark, 1);
    const float markWidth = MeasureTextWidth(markText);
    for (int32_t j = 0; j < m_chainLength; ++j)
    {
        const ChainSymbol& s = q.chain[size_t(j)];
        if (j < m_hiddenStart || j >= m_hiddenStart + m_windowLength)
            ChainAppendSymbol(q.text, s);
        else
        {
            // A hidden symbol is drawn in parameter colour 0 as a question mark, over its shape
            // only when just one shape is in play.
            AppendTextParamCode(q.text, 0);
            if (m_shapeCount == 1)
                AppendRepeatedChar(q.text, s.glyph, 1); // the shape is given away, only the colour is asked
            AppendTextXOffsetCode(q.text, -kChainMarkNudge);
            AppendRepeatedChar(q.text, kQuestionMark, 1);
            // Backing up the mark's width and the nudge returns the pen to where the mark began,
            // so the spacing after it matches a visible symbol.
            AppendTextXOffsetCode(q.text, -markWidth);
            AppendTextXOffsetCode(q.text, kChainMarkNudge);
        }
        if (j + 1 < m_chainLength)
        {
            AppendTextXOffsetCode(q.text, spacing);
            AppendTextStyleCode(q.text, j + 1);
            // Each step adds a vertical offset of 5 * sin(j * pi / 5), a wave that repeats every
            // 10 symbols.
            AppendTextYOffsetCode(q.text, kChainWave * std::sin(float(j) * kChainPi / 5.0f));
        }
    }

    // The right run first, then three runs made of mutated symbols, each new.
    std::vector<ChainSymbol> hidden;
    std::vector<float> steps;
    for (int32_t l = 0; l < m_windowLength; ++l)
    {
        hidden.push_back(q.chain[size_t(m_hiddenStart + l)]);
        if (l + 1 < m_windowLength)
            steps.push_back(kChainWave * std::sin(float(m_hiddenStart + l) * kChainPi / 5.0f));
    }
    std::vector<std::u16string> answers;
    // The right run is answers[0]; the wrong runs are redrawn until they differ from every run
    // already listed.
    answers.push_back(ChainRun(hidden, steps, spacing));
    while (answers.size() < size_t(kChainPositions))
    {
        std::u16string run;
        do
        {
            std::vector<ChainSymbol> mutated;
            for (const ChainSymbol& s : hidden)
                mutated.push_back(MutateSymbol(s, g, colours));
            run = ChainRun(mutated, steps, spacing);
        } while (ChainListHolds(answers, run));
        answers.push_back(run);
    }

    // Eight swaps of distinct positions shuffle the answers; the slot where index 0 lands becomes
    // the correct answer.
    int32_t order[kChainPositions] = {0, 1, 2, 3};
    for (int32_t k = 0; k < 8; ++k)
    {
        const uint32_t i = RandomBelow(kChainPositions);
        const uint32_t j = RandomBelowExcept(kChainPositions, int32_t(i));
        const int32_t t = order[i];
        order[i] = order[j];
        order[j] = t;
    }
    for (int32_t k = 0; k < kChainPositions; ++k)
    {
        q.answers.push_back(answers[size_t(order[k])]);
        if (order[k] == 0)
            q.correct = k;
    }
}

void ChainReactionGame::GenerateQuestion()
{
    AnswerChoices* choices = AnswerChoices::Instance();
    // The layout is set before the question is built and before any item is added.
    if (choices)
        choices->SetLayout(kChainAnswerLayout);
    const int32_t grade = GameState::Instance()->GetRandomGrade();
    if (RoundState* round = RoundState::View(RoundState::Instance()))
        round->timeLimit = kAnswerSeconds;
    ChainQuestion q;
    BuildQuestion(grade, q);

    if (QuestionText* display = QuestionText::Instance())
    {
        display->SetText(q.text, GetQuestionScale(), false);
        display->SetSwing(kChainLayoutValue);
    }
    if (!choices)
        return;
    const float answerScale = GetAnswerScale();
    for (const std::u16string& answer : q.answers)
        choices->AddTextItem(answer, answerScale);
    choices->SetUpSingle(false, q.correct);
    choices->PlaceStands(0, -0.03f);
    choices->PlaceTags(-1, -0.97f);
    choices->StartItemsAnimation(-1, -0.9f);
}

GameComponent* CreateChainReactionGame(MusicChooser* owner, ScreenViewInterface* sceneContext)
{
    return new (std::nothrow) ChainReactionGame(owner, sceneContext);
}
