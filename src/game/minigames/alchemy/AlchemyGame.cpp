// The alchemy game.
#include "game/minigames/alchemy/AlchemyGame.h"

#include <new>

#include "game/core/GameState.h"
#include "game/play/AnswerChoices.h"
#include "game/core/GameRandom.h"
#include "game/play/QuestionText.h"
#include "game/core/SymbolColour.h"
#include "game/data/TextMarkup.h"
#include "game/data/TextMeasure.h"

namespace
{
constexpr int32_t kAlchemyNoTextId = -1;
constexpr int32_t kAlchemyPositions = 3;
// Answer time limit in seconds for each difficulty index 0..4.
const float kAlchemySeconds[5] = {15.0f, 15.0f, 15.0f, 10.0f, 10.0f};
constexpr float kAlchemyRowStep = 32.0f;
constexpr float kAlchemyQuestionScale = 0.075f;
constexpr float kAlchemyAnswerScale = 0.04f;

// Example: index 7 becomes 4 (10 s) and -1 becomes 0 (15 s).
int32_t AlchemyClampIndex(int32_t i)
{
    return i < 0 ? 0 : i > 4 ? 4 : i;
}

// The x offset before and after the doubled blob spaces it; the scale is reset to 1 afterwards.
void AlchemyAppendBlob(std::u16string& text)
{
    AppendTextXOffsetCode(text, 16.0f);
    AppendTextScaleCode(text, 2.0f);
    AppendRepeatedChar(text, AlchemyGame::kRecipeBlob, 1);
    AppendTextScaleCode(text, 1.0f);
    AppendTextXOffsetCode(text, 16.0f);
}

// Draws one recipe row "first + second = result", each colour as a blob, with the signs in black
// and the colour returned to black at the end.
void AlchemyAppendRecipeRow(std::u16string& text, const AlchemyRecipe& r)
{
    AppendTextParamCode(text, r.first);
    AlchemyAppendBlob(text);
    AppendTextParamCodeAndChar(text, kSymbolColourBlack, u'+');
    AppendTextParamCode(text, r.second);
    AlchemyAppendBlob(text);
    AppendTextParamCodeAndChar(text, kSymbolColourBlack, u'=');
    AppendTextParamCode(text, r.result);
    AlchemyAppendBlob(text);
    AppendTextParamCode(text, kSymbolColourBlack);
}

void AlchemyAppendResultBlob(std::u16string& text, int32_t colour)
{
    // An unknown colour is drawn with parameter 0 and an overlaid question mark.
    AppendTextParamCode(text, colour == AlchemyGame::kUnknown ? 0 : colour);
    AppendTextStyleCode(text, 1);
    AppendRepeatedChar(text, AlchemyGame::kResultBlob, 1);
    if (colour != AlchemyGame::kUnknown)
        return;
    std::u16string mark;
    AppendRepeatedChar(mark, AlchemyGame::kQuestionMark, 1);
    // The mark is drawn shifted by -5, +5. Moving back by its measured width and then by +5, -5
    // returns the cursor to where the blob left it.
    AppendTextXOffsetCode(text, -5.0f);
    AppendTextYOffsetCode(text, 5.0f);
    AppendTextStyleCode(text, 2);
    AppendRepeatedChar(text, AlchemyGame::kQuestionMark, 1);
    AppendTextXOffsetCode(text, -MeasureTextWidth(mark));
    AppendTextXOffsetCode(text, 5.0f);
    AppendTextYOffsetCode(text, -5.0f);
    AppendTextStyleCode(text, 1);
}

// The mix glyph in the first colour with the second as a result blob beside it.
void AlchemyAppendMixTile(std::u16string& text, int32_t x, int32_t y)
{
    // The result blob sits 20 right and 20 down from the glyph; afterwards y returns and x moves a
    // further 20.
    AppendTextParamCode(text, x);
    AppendRepeatedChar(text, AlchemyGame::kMixGlyph, 1);
    AppendTextXOffsetCode(text, 20.0f);
    AppendTextYOffsetCode(text, 20.0f);
    AlchemyAppendResultBlob(text, y);
    AppendTextYOffsetCode(text, -20.0f);
    AppendTextXOffsetCode(text, 20.0f);
}

void AlchemyAppendPlus(std::u16string& text)
{
    // The plus is drawn in black, shifted by -10, +10, and the offsets are undone after it.
    AppendTextParamCode(text, kSymbolColourBlack);
    AppendTextXOffsetCode(text, -10.0f);
    AppendTextYOffsetCode(text, 10.0f);
    AppendRepeatedChar(text, u'+', 1);
    AppendTextXOffsetCode(text, 10.0f);
    AppendTextYOffsetCode(text, -10.0f);
}

void AlchemyDrawPair(int32_t& a, int32_t& b)
{
    // The two colours always differ, so each pair names a recipe rather than a colour mixed with
    // itself.
    a = RandomInRange(2, 4);
    b = RandomInRangeExcept(2, 4, a);
}
} // namespace

AlchemyGame::AlchemyGame(MusicChooser* owner, ScreenViewInterface* sceneContext)
    : BrickScene(kGameId, -1, owner, sceneContext, kAlchemyNoTextId, kAlchemyNoTextId, kAlchemyPositions)
{
}

AlchemyGame::~AlchemyGame() = default;

float AlchemyGame::GetAnswerTimeLimit() const
{
    return kAlchemySeconds[AlchemyClampIndex(GameState::Instance()->GetDifficultyIndex())];
}

int32_t AlchemyGame::ChooseMode(int32_t difficulty)
{
    // Difficulty 0 or below gives mode 0, 1 gives mode 0 or 1 at even chance, and 2 or more gives
    // mode 2 or 3.
    if (difficulty <= 0)
        return 0;
    if (difficulty == 1)
        return RandomChance(0.5f) ? 1 : 0;
    return RandomChance(0.5f) ? 3 : 2;
}

int32_t AlchemyGame::Mix(int32_t x, int32_t y) const
{
    // A colour mixed with itself is itself; otherwise the first recipe with that unordered pair
    // decides.
    if (x == y)
        return x;
    for (const AlchemyRecipe& r : m_recipes)
        if ((r.first == x && r.second == y) || (r.first == y && r.second == x))
            return r.result;
    return kUnknown; // the recipes cover every pair; nothing else reaches here
}

void AlchemyGame::SetRecipesForTest(const AlchemyRecipe (&recipes)[3])
{
    // These recipes last only until the next PrepareQuestion, which overwrites all three.
    for (int32_t i = 0; i < 3; ++i)
        m_recipes[i] = recipes[i];
}

void AlchemyGame::PrepareQuestion()
{
    m_correctIndex = 0;
    m_mode = ChooseMode(GameState::Instance()->GetDifficulty());

    // The recipes cover the three pairs; in mode 3 any two colours make the third.
    const int32_t a = RandomInRange(2, 4);
    // c starts at a and steps through 2..4, wrapping from 4 to 2, until it differs from both.
    // Example: a=3, b=4 steps c 3→4→2, so the recipes are 3+4=2, 3+2=4 and 4+2=3.
    const int32_t b = RandomInRangeExcept(2, 4, a);
    int32_t c = a;
    while (c == a || c == b)
        c = c == 4 ? 2 : c + 1;
    m_recipes[0] = {a, b, c};
    m_recipes[1] = {a, c, b};
    m_recipes[2] = {b, c, a};
    // Outside mode 3 the results are redrawn at random, but the three pairs still cover every pair
    // of distinct colours, so Mix always finds one.
    if (m_mode != 3)
    {
        const int32_t s = RandomInRange(2, 4);
        m_recipes[0].result = s;
        m_recipes[1].result = RandomInRangeExcept(2, 4, s);
        m_recipes[2].result = RandomInRange(2, 4);
    }

    std::u16string& text = m_question;
    text.clear();
    // Starts a row up so that the three recipe rows sit around the question; after each row the
    // cursor steps back by the measured width of the text so far and one row down.
    AppendTextYOffsetCode(text, -kAlchemyRowStep);
    for (const AlchemyRecipe& r : m_recipes)
    {
        AlchemyAppendRecipeRow(text, r);
        AppendTextXOffsetCode(text, -MeasureTextWidth(text));
        AppendTextYOffsetCode(text, kAlchemyRowStep);
    }
    // Mode 2's three tiles start further left than the other modes' tiles.
    AppendTextXOffsetCode(text, m_mode == 2 ? 164.0f : 196.0f);
    AppendTextYOffsetCode(text, -84.8f);
    AppendTextScaleCode(text, 2.0f);

    int32_t d, e, l, h, o, t;
    AlchemyDrawPair(d, e);
    // The second pair is redrawn while it equals the first in the same order.
    do
        AlchemyDrawPair(l, h);
    while (l == d && h == e);
    AlchemyDrawPair(o, t);
    const int32_t operands[6] = {d, e, l, h, o, t};
    for (int32_t i = 0; i < 6; ++i)
        m_operands[i] = operands[i];
    const int32_t r1 = Mix(d, e);
    const int32_t r2 = Mix(l, h);
    const int32_t r3 = Mix(o, t);
    const int32_t r12 = Mix(r1, r2);

    // By default the result is hidden and the answer is the mix of the shown tiles.
    int32_t shown = kUnknown;
    int32_t answer = r1;
    AlchemyAppendMixTile(text, d, e);
    switch (m_mode)
    {
    case 0:
        break;
    case 1:
        AlchemyAppendPlus(text);
        AlchemyAppendMixTile(text, l, h);
        answer = r12;
        break;
    case 2:
        AlchemyAppendPlus(text);
        AlchemyAppendMixTile(text, l, h);
        AlchemyAppendPlus(text);
        AlchemyAppendMixTile(text, o, t);
        answer = Mix(r12, r3);
        break;
    // Mode 3 shows the total and hides the second tile's second colour. Example with the recipes
    // above: d=3, e=4 give 2; l=2 and h=4 give 3; Mix(2, 3)=4 is shown; the answer is h=4, the
    // only second colour whose total with 3 comes to 4.
    default:
        AlchemyAppendPlus(text);
        AlchemyAppendMixTile(text, l, kUnknown);
        shown = r12;
        answer = h;
        break;
    }
    // The choices run from kSymbolColourRed to kSymbolColourBlue in order, so the answer's offset
    // from red is its choice index.
    m_correctIndex = answer - kSymbolColourRed;

    // In mode 2 the "=" and the result blob move 10 left.
    const float x = m_mode == 2 ? -10.0f : 0.0f;
    AppendTextParamCode(text, kSymbolColourBlack);
    AppendTextXOffsetCode(text, x);
    AppendTextYOffsetCode(text, 8.0f);
    AppendRepeatedChar(text, u'=', 1);
    AppendTextXOffsetCode(text, x + 20.0f);
    AlchemyAppendResultBlob(text, shown);

    if (QuestionText* display = QuestionText::Instance())
        display->SetText(text, kAlchemyQuestionScale, false);
    AnswerChoices* choices = AnswerChoices::Instance();
    if (!choices)
        return;
    // One large blob per colour, added in the same order the correct index assumes.
    for (int32_t colour = kSymbolColourRed; colour <= kSymbolColourBlue; ++colour)
    {
        std::u16string blob;
        AppendTextYOffsetCode(blob, -12.0f);
        AppendTextScaleCode(blob, 3.0f);
        AppendTextParamCode(blob, colour);
        AppendRepeatedChar(blob, kResultBlob, 1);
        choices->AddTextItem(blob, kAlchemyAnswerScale);
    }
    choices->SetUpSingle(false, m_correctIndex);
}

void AlchemyGame::GenerateQuestion()
{
    // SetPlacementOffsets runs after the question text and the choices have been set.
    PrepareQuestion();
    SetPlacementOffsets();
}

GameComponent* CreateAlchemyGame(MusicChooser* owner, ScreenViewInterface* sceneContext)
{
    // The nothrow form returns null when allocation fails instead of throwing.
    return new (std::nothrow) AlchemyGame(owner, sceneContext);
}
