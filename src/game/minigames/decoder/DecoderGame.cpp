// The decoder game.
#include "game/minigames/decoder/DecoderGame.h"

#include <new>

#include "game/core/GameState.h"
#include "game/core/ShuffleValues.h"
#include "game/play/AnswerChoices.h"
#include "game/core/GameRandom.h"
#include "game/play/QuestionText.h"
#include "game/data/TextMarkup.h"

namespace
{
constexpr int32_t kDecoderNoTextId = -1;
constexpr int32_t kDecoderPositions = 4;
// Answer time by difficulty, read through DecoderClampIndex so an index outside 0..4 takes the
// nearest end.
const float kDecoderSeconds[5] = {15.0f, 13.0f, 7.0f, 10.0f, 10.0f};
// With the next table, the inclusive range of question types per difficulty: difficulty 2 draws
// type 2 or 3, difficulty 3 and 4 always type 4. BuildQuestion treats 0 as one operator, 1 and 2
// as both operators together, 3 as one operator picked out of a combined example, and anything
// else as the three-operator form.
const int32_t kDecoderTypeLow[5] = {0, 1, 2, 4, 4};
const int32_t kDecoderTypeHigh[5] = {0, 1, 3, 4, 4};
// Row mode and colour mode per graded index, read by DecoderWrongSymbol: 0 forces another row or
// colour, 1 keeps it, 2 draws any, 3 keeps it at chance 0.75 and otherwise forces another.
const int32_t kDecoderModes[5][2] = {{0, 0}, {2, 3}, {3, 3}, {1, 3}, {1, 1}};
constexpr float kDecoderSeparator = 15.0f;
constexpr float kDecoderMarkOffset = 7.5f;
constexpr float kDecoderQuestionScale = 0.055f;
constexpr float kDecoderAnswerScale = 0.075f;
constexpr int32_t kDecoderAnswerStyle = 2;

// Every five-entry table here is read through this clamp, so no index goes out of bounds.
int32_t DecoderClampIndex(int32_t i)
{
    return i < 0 ? 0 : i > 4 ? 4 : i;
}

// Only the shift is set, so the operator leaves the variant at 0 and changes colour alone; the
// colour drawn for its glyph (2..8) only affects how the operator looks.
DecoderTransformer DecoderColourOperator(int32_t shift)
{
    DecoderTransformer t;
    t.shift = shift;
    t.text = DecoderSymbolText(OldGalleryScene::RandomOperatorGlyph(), RandomInRange(2, 8));
    return t;
}

// Shift stays 0, so this operator changes the variant and leaves the colour alone.
DecoderTransformer DecoderVariantOperator(int32_t variant)
{
    DecoderTransformer t;
    t.variant = variant;
    t.text = DecoderSymbolText(OldGalleryScene::RandomOperatorGlyph(), RandomInRange(2, 8));
    return t;
}

// Operator glyphs a, optional b, the input, "=" and either the output or the question mark.
std::u16string DecoderEquation(const DecoderTransformer& a, const DecoderTransformer* b, int32_t row,
                               int32_t colour, bool shown)
{
    // An example uses the sum a + *b for its output, so it shows both operators acting at once;
    // the input is always variant 0 of the row, which is why ApplyToSymbol can ignore the input's
    // variant.
    std::u16string text = a.text;
    if (b)
        text += b->text;
    text += DecoderSymbolText(DecoderSymbolGlyph(row, 0), colour);
    AppendTextParamCodeAndChar(text, 0, u'=');
    if (shown)
        text += (b ? a + *b : a).ApplyToSymbol(row, colour);
    else
    {
        // The offset moves the question mark over, away from the "=".
        AppendTextXOffsetCode(text, kDecoderMarkOffset);
        AppendRepeatedChar(text, DecoderGame::kQuestionMark, 1);
    }
    return text;
}

void DecoderSeparate(std::u16string& text)
{
    // Horizontal gap between two equations written on one line.
    AppendTextXOffsetCode(text, kDecoderSeparator);
}

// Linear search; every answer loop uses it to redraw a candidate that is already listed, which
// keeps the four answers distinct.
bool DecoderHolds(const std::vector<std::u16string>& list, const std::u16string& text)
{
    for (const std::u16string& t : list)
        if (t == text)
            return true;
    return false;
}

// Each operator comes out at chance 1/3: g at 1/3 directly, f and t each at 2/3 × 1/2.
const DecoderTransformer& DecoderPickOneOfThree(const DecoderTransformer& g, const DecoderTransformer& f,
                                                const DecoderTransformer& t)
{
    if (RandomChance(1.0f / 3.0f))
        return g;
    return RandomChance(0.5f) ? f : t;
}

std::u16string DecoderWrongSymbol(int32_t rowMode, int32_t row, int32_t colourMode, int32_t colour)
{
    // Mode 3 becomes 1 or 0 first, so the branches below only ever see modes 0, 1 and 2.
    if (rowMode == 3)
        rowMode = RandomChance(0.75f) ? 1 : 0;
    if (colourMode == 3)
        colourMode = RandomChance(0.75f) ? 1 : 0;
    int32_t r = row;
    if (rowMode == 0)
        r = int32_t(RandomBelowExcept(5, row));
    else if (rowMode == 2)
        r = int32_t(RandomBelow(5));
    // Colours are worked in 0..6 and moved back to 2..8 at the end; e.g. colour 5 is handled as 3.
    int32_t c = colour - 2;
    if (colourMode == 0)
        c = int32_t(RandomBelowExcept(7, c));
    else if (colourMode == 2)
        c = int32_t(RandomBelow(7));
    // The variant is always drawn freely, so with row and colour both kept (modes 1 and 1) a wrong
    // answer differs only in its variant, and a draw equal to the right answer is rejected by the
    // caller's DecoderHolds check.
    const int32_t variant = int32_t(RandomBelow(5));
    return DecoderSymbolText(DecoderSymbolGlyph(r, variant), c + 2);
}

// Wrong answers graded by the fine grade: from another row and colour up to the same row and colour.
void DecoderAddGradedWrongAnswers(std::vector<std::u16string>& answers, const DecoderTransformer& x,
                                  int32_t row, int32_t colour)
{
    int32_t rowMode = 0, colourMode = 0;
    // The random grade is shifted by −1..1 and GradedModes clamps the result; e.g. grade 4 shifted
    // by +1 is clamped to 4, giving modes {1, 1}, so the wrong answers keep the right row and
    // colour.
    DecoderGame::GradedModes(GameState::Instance()->GetRandomGrade() + RandomInRange(-1, 1), rowMode,
                             colourMode);
    // Wrong answers are built around the output colour, so colour mode 1 keeps the colour of the
    // right answer.
    const int32_t shifted = x.ApplyColour(colour);
    while (answers.size() < size_t(kDecoderPositions))
    {
        const std::u16string candidate = DecoderWrongSymbol(rowMode, row, colourMode, shifted);
        if (!DecoderHolds(answers, candidate))
            answers.push_back(candidate);
    }
}
} // namespace

char16_t DecoderSymbolGlyph(int32_t row, int32_t variant)
{
    // Glyphs lie five to a row: row 2, variant 3 is kFirstSymbol + 13.
    return char16_t(DecoderGame::kFirstSymbol + 5 * row + variant);
}

std::u16string DecoderSymbolText(char16_t glyph, int32_t colour)
{
    std::u16string text;
    // Operator glyphs are drawn at scale 1 and symbol glyphs at 1.5; the half margins on both
    // sides put a full margin between neighbouring glyphs.
    AppendTextScaleCode(text, OldGalleryScene::IsOperatorGlyph(glyph) ? 1.0f : 1.5f);
    AppendTextXOffsetCode(text, DecoderGame::kMargin / 2.0f);
    AppendTextParamCode(text, colour);
    AppendRepeatedChar(text, glyph, 1);
    AppendTextXOffsetCode(text, DecoderGame::kMargin / 2.0f);
    return text;
}

int32_t DecoderTransformer::ApplyColour(int32_t colour) const
{
    // The double modulo also handles a negative sum and a shift above 6 after operator+: colour 8
    // shifted by 1 gives (8+1−2)%7 = 0, which is colour 2; colour 2 shifted by 13 gives 13%7 = 6,
    // which is colour 8.
    const int32_t m = (colour + shift - 2) % 7;
    return (m < 0 ? m + 7 : m) + 2;
}

std::u16string DecoderTransformer::ApplyToSymbol(int32_t row, int32_t colour) const
{
    // Row and variant are wrapped into 0..4, because a summed variant can pass 4: variants 3 + 4 =
    // 7 give variant 2.
    const int32_t r = ((row % 5) + 5) % 5;
    const int32_t v = ((variant % 5) + 5) % 5;
    return DecoderSymbolText(DecoderSymbolGlyph(r, v), ApplyColour(colour));
}

// Variants and shifts add, so a sum acts as one operator that applies both; only this operand's
// glyph text is kept.
DecoderTransformer DecoderTransformer::operator+(const DecoderTransformer& o) const
{
    DecoderTransformer t;
    t.text = text;
    t.variant = variant + o.variant;
    t.shift = shift + o.shift;
    return t;
}

DecoderGame::DecoderGame(MusicChooser* owner, ScreenViewInterface* sceneContext)
    : OldGalleryScene(kGameId, -1, owner, sceneContext, kDecoderNoTextId, kDecoderNoTextId, kDecoderPositions)
{
}

float DecoderGame::GetAnswerTimeLimit() const
{
    // Difficulty 2 gives the shortest time, 7 s.
    return kDecoderSeconds[DecoderClampIndex(GameState::Instance()->GetDifficultyIndex())];
}

void DecoderGame::GradedModes(int32_t index, int32_t& rowMode, int32_t& colourMode)
{
    // Clamped, so the grade ±1 drawn by the caller can fall outside 0..4.
    const int32_t k = DecoderClampIndex(index);
    rowMode = kDecoderModes[k][0];
    colourMode = kDecoderModes[k][1];
}

void DecoderGame::BuildQuestion(DecoderQuestion& q)
{
    // Reset first, so no field of an earlier question is carried into this one.
    q = DecoderQuestion();
    const int32_t d = DecoderClampIndex(GameState::Instance()->GetDifficultyIndex());
    const int32_t type = RandomInRange(kDecoderTypeLow[d], kDecoderTypeHigh[d]);
    const int32_t w = int32_t(RandomBelow(5));
    // The example row always differs from the question row, so the worked example never shows the
    // answer itself.
    const int32_t e = int32_t(RandomBelowExcept(5, w));
    const int32_t c0 = RandomInRange(2, 8);
    q.type = type;
    q.questionRow = w;
    q.exampleRow = e;
    q.colour = c0;

    // A shift of 1..6 always changes the colour, and a variant of 1..4 always changes the symbol,
    // so neither operator does nothing.
    const DecoderTransformer p = DecoderColourOperator(int32_t(RandomBelow(6)) + 1);
    DecoderTransformer v = DecoderVariantOperator(int32_t(RandomBelow(4)) + 1);
    // Only the glyph text is redrawn, until the two operators look different; their effects stay
    // as drawn.
    while (v.text == p.text)
        v.text = DecoderSymbolText(RandomOperatorGlyph(), RandomInRange(2, 8));
    q.operators = {p, v};

    std::vector<std::u16string> answers;
    std::u16string& text = q.text;
    switch (type)
    {
    case 0:
    {
        // Type 0 uses one operator, shown on the example row and asked on the question row.
        const DecoderTransformer& x = RandomChance(0.5f) ? p : v;
        text = DecoderEquation(x, nullptr, e, c0, true);
        DecoderSeparate(text);
        text += DecoderEquation(x, nullptr, w, c0, false);
        answers.push_back(x.ApplyToSymbol(w, c0));
        DecoderAddGradedWrongAnswers(answers, x, w, c0);
        q.asked = x;
        break;
    }
    case 1:
    case 2:
    {
        text = DecoderEquation(p, &v, e, c0, true);
        DecoderSeparate(text);
        text += DecoderEquation(p, &v, w, c0, false);
        const DecoderTransformer both = p + v;
        answers.push_back(both.ApplyToSymbol(w, c0));
        q.asked = both;
        // Type 1 takes graded wrong answers; type 2 keeps the right row and colour, so its wrong
        // answers differ only by variant.
        if (type == 1)
            DecoderAddGradedWrongAnswers(answers, both, w, c0);
        else
            while (answers.size() < size_t(kDecoderPositions))
            {
                const std::u16string candidate =
                    DecoderSymbolText(DecoderSymbolGlyph(w, int32_t(RandomBelow(5))), both.ApplyColour(c0));
                if (!DecoderHolds(answers, candidate))
                    answers.push_back(candidate);
            }
        break;
    }
    case 3:
    {
        // Type 3 shows both operators together in the example (in a random written order, which
        // changes nothing since the sum is the same) and asks about one of them alone, so the
        // player must pull the two effects apart.
        const bool askColour = RandomChance(0.5f);
        const DecoderTransformer& asked = askColour ? p : v;
        const DecoderTransformer& other = askColour ? v : p;
        const bool colourFirst = RandomChance(0.5f);
        text = colourFirst ? DecoderEquation(p, &v, e, c0, true) : DecoderEquation(v, &p, e, c0, true);
        DecoderSeparate(text);
        text += DecoderEquation(asked, nullptr, w, c0, false);
        const std::u16string exampleOutput = (p + v).ApplyToSymbol(e, c0);
        const std::u16string otherOutput = other.ApplyToSymbol(w, c0);
        answers.push_back(asked.ApplyToSymbol(w, c0));
        while (answers.size() < size_t(kDecoderPositions))
        {
            const int32_t variant = int32_t(RandomBelow(5));
            const int32_t colour = RandomChance(0.5f) ? asked.ApplyColour(c0) : (p + v).ApplyColour(c0);
            const std::u16string candidate = DecoderSymbolText(DecoderSymbolGlyph(w, variant), colour);
            // A candidate may not equal the example's output or the other operator's output on the
            // question row, so an answer left over from the wrong operator is never offered.
            if (candidate != exampleOutput && candidate != otherOutput && !DecoderHolds(answers, candidate))
                answers.push_back(candidate);
        }
        q.asked = asked;
        q.other = other;
        break;
    }
    default:
    {
        const bool colourFirst = RandomChance(0.5f);
        const DecoderTransformer& g = colourFirst ? p : v;
        const DecoderTransformer& f = colourFirst ? v : p;
        // The third operator is of the same kind as f but has a different value:
        // RandomBelowExcept(4, v.variant − 1) + 1 gives a variant in 1..4 other than v's. The
        // examples g+f and g+t share g.
        DecoderTransformer t = colourFirst
                                   ? DecoderVariantOperator(int32_t(RandomBelowExcept(4, v.variant - 1)) + 1)
                                   : DecoderColourOperator(int32_t(RandomBelowExcept(6, p.shift - 1)) + 1);
        while (t.text == f.text || t.text == g.text)
            t.text = DecoderSymbolText(RandomOperatorGlyph(), RandomInRange(2, 8));
        // The third example row differs from both the question row and the first example row.
        const int32_t a = int32_t(RandomBelowExceptTwo(5, w, e));
        q.thirdRow = a;
        q.operators.push_back(t);
        text = DecoderEquation(g, &f, e, c0, true);
        DecoderSeparate(text);
        text += DecoderEquation(g, &t, a, c0, true);
        // The three line breaks put the open equation on its own line under the two examples.
        AppendRepeatedChar(text, u'\n', 3);
        const DecoderTransformer& u = DecoderPickOneOfThree(g, f, t);
        text += DecoderEquation(u, nullptr, w, c0, false);
        answers.push_back(u.ApplyToSymbol(w, c0));
        // Each wrong answer keeps the question row and either takes the right colour with a random
        // variant, or takes the variant and colour of a randomly chosen operator; a pick of u
        // itself gives the right answer and is rejected by DecoderHolds.
        while (answers.size() < size_t(kDecoderPositions))
        {
            std::u16string candidate;
            if (RandomChance(0.5f))
                candidate =
                    DecoderSymbolText(DecoderSymbolGlyph(w, int32_t(RandomBelow(5))), u.ApplyColour(c0));
            else
            {
                const DecoderTransformer& y = DecoderPickOneOfThree(g, f, t);
                candidate = DecoderSymbolText(DecoderSymbolGlyph(w, y.variant), y.ApplyColour(c0));
            }
            if (!DecoderHolds(answers, candidate))
                answers.push_back(candidate);
        }
        q.asked = u;
        break;
    }
    }

    // Entry 0 is always the right answer; after shuffling, correct is the display slot that got
    // it: with order {2, 0, 3, 1}, correct is 1.
    std::vector<int32_t> order = {0, 1, 2, 3};
    ShuffleValues(order, 8);
    for (int32_t k = 0; k < kDecoderPositions; ++k)
    {
        std::u16string answer;
        AppendTextStyleCode(answer, kDecoderAnswerStyle);
        answer += answers[size_t(order[size_t(k)])];
        q.answers.push_back(answer);
        if (order[size_t(k)] == 0)
            q.correct = k;
    }
}

void DecoderGame::GenerateQuestion()
{
    DecoderQuestion q;
    BuildQuestion(q);
    // Stored before drawing, so GetCorrectIndex holds the answer even when the display or choices
    // are absent.
    m_gameValue = q.correct;
    if (QuestionText* display = QuestionText::Instance())
        display->SetText(q.text, kDecoderQuestionScale, false);
    AnswerChoices* choices = AnswerChoices::Instance();
    if (!choices)
        return;
    for (const std::u16string& answer : q.answers)
        choices->AddTextItem(answer, kDecoderAnswerScale);
    choices->SetUpSingle(false, q.correct);
    SetPlacementOffsets();
}

GameComponent* CreateDecoderGame(MusicChooser* owner, ScreenViewInterface* sceneContext)
{
    // Nothrow new, so a failed allocation gives null instead of throwing.
    return new (std::nothrow) DecoderGame(owner, sceneContext);
}
