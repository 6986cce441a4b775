// The divezedavorez game.
#include "game/minigames/divezedavorez/DivezedavorezGame.h"

#include <cmath>
#include <cstdio>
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
constexpr int32_t kDivezNoTextId = -1;
constexpr int32_t kDivezPositions = 4;
constexpr int32_t kDivezTileCount = 5;
constexpr float kDivezTileGap = 28.0f;
constexpr float kDivezGridStep = 28.0f;
// A spot 0..15 is a cell of a 4×4 grid, with column spot % 4 and row spot / 4: spot 6 is column 2,
// row 1, so it is offset by (0.08, −0.08) × 28.
const float kDivezGridX[4] = {-0.25f, -0.08f, 0.08f, 0.25f};
// The eight grid spots a count tile places its items on.
const int32_t kDivezCountSpots[8] = {0, 2, 5, 7, 8, 10, 13, 15};
constexpr char16_t kDivezDialTile = 0x4009;
constexpr char16_t kDivezGridTile = 0x4008;
constexpr char16_t kDivezFirstMarker = 0x403F;
constexpr char16_t kDivezFirstSmall = 0x4010;
constexpr char16_t kDivezLastSmall = 0x4015;
constexpr char16_t kDivezFirstSegment = 0x4000;
// The same three glyphs at full size (indexes 0..2) and at 0.6 (indexes 3..5).
const DivezShape kDivezShapes[6] = {{0x4008, 1.0f}, {0x4009, 1.0f}, {0x400A, 1.0f},
                                    {0x4008, 0.6f}, {0x4009, 0.6f}, {0x400A, 0.6f}};
constexpr float kDivezQuestionScale = 0.15f;
constexpr float kDivezAnswerScale = 0.1f;

char16_t DivezRandomGlyph(char16_t low, char16_t high)
{
    return char16_t(RandomInRangeU16(low, high));
}

int32_t DivezWrap(int32_t v, int32_t n)
{
    // Wraps a negative value too: DivezWrap(−1, 8) is 7.
    const int32_t m = v % n;
    return m < 0 ? m + n : m;
}

bool DivezHolds(const std::vector<std::u16string>& list, size_t count, const std::u16string& text)
{
    // Only the first count entries are compared, so slots not yet filled with this question's
    // answers are ignored.
    for (size_t i = 0; i < count && i < list.size(); ++i)
        if (list[i] == text)
            return true;
    return false;
}

DivezShapePair DivezSwapped(const DivezShapePair& p)
{
    DivezShapePair s = p;
    // Only the colours swap; both shapes stay where they are.
    s.outerColour = p.innerColour;
    s.innerColour = p.outerColour;
    return s;
}

// The eight spot indexes of a count tile, shuffled when asked.
std::vector<int32_t> DivezSpotOrder(bool shuffled)
{
    std::vector<int32_t> order = {0, 1, 2, 3, 4, 5, 6, 7};
    if (shuffled)
        ShuffleValues(order, 16);
    return order;
}

void DivezAppendCountTile(std::u16string& text, int32_t items, int32_t colour, bool dots, char16_t glyph,
                          bool shuffled, bool randomItems)
{
    // The tile's square is drawn first in the tile colour, then up to eight items, as glyphs on
    // grid spots or as segment glyphs numbered by spot index.
    AppendTextScaleCode(text, 1.0f);
    AppendTextParamCode(text, colour);
    AppendRepeatedChar(text, kDivezGridTile, 1);
    AppendTextScaleCode(text, 1.0f);
    const std::vector<int32_t> order = DivezSpotOrder(shuffled);
    // Items are capped at 8, the number of spots.
    for (int32_t j = 0; j < items && j < 8; ++j)
    {
        AppendTextStyleCode(text, 1);
        if (dots)
            DivezedavorezGame::AppendGridGlyph(
                text, randomItems ? DivezRandomGlyph(kDivezFirstSmall, kDivezLastSmall) : glyph,
                kDivezCountSpots[order[size_t(j)]]);
        else
        {
            AppendTextParamCode(text, 1);
            AppendRepeatedChar(text, char16_t(kDivezFirstSegment + order[size_t(j)]), 1);
        }
    }
    AppendTextStyleCode(text, 0);
}
} // namespace

DivezedavorezGame::DivezedavorezGame(MusicChooser* owner, ScreenViewInterface* sceneContext)
    : ModernGalleryScene(kGameId, -1, owner, sceneContext, kDivezNoTextId, kDivezNoTextId, kDivezPositions)
{
    // Four slots from the start, because the puzzle builders write answers by index.
    m_answers.assign(kDivezPositions, std::u16string());
}

DivezedavorezGame::~DivezedavorezGame() = default;

void DivezedavorezGame::ClearQuestion()
{
    if (AnswerChoices* choices = AnswerChoices::Instance())
        choices->Clear();
}

void DivezedavorezGame::ReleaseGameData()
{
    m_answers.assign(kDivezPositions, std::u16string());
    m_question.clear();
}

AnswerBox* DivezedavorezGame::CreateAnswerBox(int32_t position)
{
    char name[24];
    // Names are numbered from 01: position 0 is "MGANSWERBOX01".
    std::snprintf(name, sizeof name, "MGANSWERBOX%02d", int(position + 1));
    return MakeCornerBox(-1, name);
}

AnswerBox* DivezedavorezGame::CreateStick(int32_t position)
{
    char name[24];
    std::snprintf(name, sizeof name, "MGStick_%02d", int(position + 1));
    return MakeStick(-1, name);
}

void DivezedavorezGame::SetSeconds(float seconds)
{
    m_facts.seconds = seconds;
    // The limit is kept in m_facts and, when a round exists, set on it as well.
    if (RoundState* round = RoundState::View(RoundState::Instance()))
        round->timeLimit = seconds;
}

void DivezedavorezGame::Between(int32_t tile, int32_t tiles)
{
    // A gap after every tile but the last.
    if (tile + 1 < tiles)
        AppendTextXOffsetCode(m_question, kDivezTileGap);
}

void DivezedavorezGame::AppendDialTile(std::u16string& text, int32_t m1, int32_t m2)
{
    AppendTextParamCode(text, 0);
    AppendRepeatedChar(text, kDivezDialTile, 1);
    AppendTextParamCode(text, 1);
    AppendTextStyleCode(text, 1);
    // A marker of −1 is skipped, so one-marker puzzles pass −1 as m2.
    if (m1 >= 0)
        AppendRepeatedChar(text, char16_t(kDivezFirstMarker + m1), 1);
    if (m2 >= 0)
        AppendRepeatedChar(text, char16_t(kDivezFirstMarker + m2), 1);
    AppendTextStyleCode(text, 0);
}

void DivezedavorezGame::AppendGridGlyph(std::u16string& text, char16_t glyph, int32_t spot)
{
    // A negative spot draws nothing.
    if (spot < 0)
        return;
    const float dx = kDivezGridX[spot % 4] * kDivezGridStep;
    const float dy = kDivezGridX[(spot / 4) % 4] * kDivezGridStep;
    AppendTextXOffsetCode(text, dx);
    AppendTextYOffsetCode(text, dy);
    AppendTextParamCode(text, 1);
    AppendTextScaleCode(text, 0.9f);
    AppendRepeatedChar(text, glyph, 1);
    AppendTextScaleCode(text, 1.0f);
    // The offsets are undone, so every glyph is placed from the tile's origin and the next one is
    // not shifted.
    AppendTextXOffsetCode(text, -dx);
    AppendTextYOffsetCode(text, -dy);
}

void DivezedavorezGame::AppendGridTile(std::u16string& text, int32_t colour, const char16_t* glyphs,
                                       const int32_t* spots, int32_t count)
{
    AppendTextScaleCode(text, 1.0f);
    AppendTextParamCode(text, colour);
    AppendRepeatedChar(text, kDivezGridTile, 1);
    AppendTextScaleCode(text, 1.0f);
    AppendTextStyleCode(text, 1);
    for (int32_t i = 0; i < count; ++i)
        AppendGridGlyph(text, glyphs[i], spots[i]);
    AppendTextStyleCode(text, 0);
    AppendTextParamCode(text, 0);
}

void DivezedavorezGame::AppendPairTile(std::u16string& text, const DivezShapePair& pair)
{
    // Outer shape first, then the inner shape drawn over it under style 1, each at its own scale
    // and colour.
    AppendTextScaleCode(text, pair.outer.scale);
    AppendTextParamCode(text, pair.outerColour);
    AppendRepeatedChar(text, pair.outer.glyph, 1);
    AppendTextScaleCode(text, 1.0f);
    AppendTextStyleCode(text, 1);
    AppendTextScaleCode(text, pair.inner.scale);
    AppendTextParamCode(text, pair.innerColour);
    AppendRepeatedChar(text, pair.inner.glyph, 1);
    AppendTextScaleCode(text, 1.0f);
    AppendTextStyleCode(text, 0);
}

void DivezedavorezGame::AppendHole(std::u16string& text)
{
    std::u16string mark;
    AppendRepeatedChar(mark, kQuestionMark, 1);
    // Moving left by half the mark's width centres the question mark in the hole.
    AppendTextXOffsetCode(text, -MeasureTextWidth(mark) / 2.0f);
    AppendRepeatedChar(text, kQuestionMark, 1);
}

DivezShapePair DivezedavorezGame::RandomShapePair()
{
    DivezShapePair p;
    const uint32_t a = RandomBelow(3);
    p.outer = kDivezShapes[a];
    // Outer index 0 lets the inner be any of shapes 1..5; any other outer gets a small inner
    // (3..5), so the inner is never the same shape at the same size as the outer.
    const int32_t b = a == 0 ? RandomInRange(1, 5) : 3 + int32_t(RandomBelow(3));
    p.inner = kDivezShapes[b];
    p.outerColour = RandomTwoToEight();
    // The inner colour is redrawn until it differs from the outer one.
    do
        p.innerColour = RandomTwoToEight();
    while (p.innerColour == p.outerColour);
    return p;
}

bool DivezedavorezGame::SamePair(const DivezShapePair& a, const DivezShapePair& b)
{
    // Scales are compared with a tolerance, not exact equality.
    return a.outer.glyph == b.outer.glyph && std::fabs(a.outer.scale - b.outer.scale) < 0.01f &&
           a.inner.glyph == b.inner.glyph && std::fabs(a.inner.scale - b.inner.scale) < 0.01f &&
           a.outerColour == b.outerColour && a.innerColour == b.innerColour;
}

int32_t DivezedavorezGame::ChooseType(int32_t difficulty)
{
    // Difficulty 4 is always the grid puzzle. Otherwise the type is redrawn until it differs from
    // the previous one, and difficulty 0 never gets the grid.
    int32_t type = kDivezGrid;
    if (difficulty != 4)
        do
            type = int32_t(RandomBelow(4));
        while (type == m_previousType || (difficulty == 0 && type == kDivezGrid));
    m_previousType = type;
    return type;
}

void DivezedavorezGame::MakeDialPuzzle(int32_t d)
{
    m_facts = DivezedavorezFacts();
    int32_t m1 = int32_t(RandomBelow(8));
    const bool backwards = RandomBelow(2) == 1;
    int32_t step = RandomInRange(1, 2);
    int32_t markers = 2;
    int32_t hole = int32_t(RandomBelow(5));
    float seconds = 20.0f;
    const bool separately = d == 2; // each marker of a wrong answer shifts by its own amount
    if (d == 0)
        step = 1, markers = 1, hole = 4;
    else if (d == 1)
        step = 1, markers = 1;
    else if (d == 3)
        seconds = 10.0f;
    // m2 = m1 + 1..7, wrapped, so the two markers never share a position.
    int32_t m2 = m1 + RandomInRange(1, 7);
    if (m2 >= 8)
        m2 -= 8;
    SetSeconds(seconds);
    m_facts.hole = hole;
    m_facts.tiles = kDivezTileCount;
    m_facts.markers = markers;

    // Holds the hole tile's markers, the base for the wrong answers.
    int32_t right[2] = {0, 0};
    for (int32_t t = 0; t < kDivezTileCount; ++t)
    {
        if (t == hole)
        {
            AppendHole(m_question);
            right[0] = m1, right[1] = m2;
            m_answers[0].clear();
            AppendDialTile(m_answers[0], m1, markers == 2 ? m2 : -1);
        }
        else
            AppendDialTile(m_question, m1, markers == 2 ? m2 : -1);
        Between(t, kDivezTileCount);
        // Both markers move by the same step each tile, in one direction around the eight
        // positions.
        m1 = DivezWrap(m1 + (backwards ? -step : step), 8);
        m2 = DivezWrap(m2 + (backwards ? -step : step), 8);
    }

    size_t filled = 1;
    while (filled < size_t(kDivezPositions))
    {
        // Wrong markers are the right ones moved forward by 1..4; with separately set, each marker
        // draws its own amount.
        int32_t s = RandomInRange(1, 4);
        int32_t moved[2] = {-1, -1};
        for (int32_t i = 0; i < markers; ++i)
        {
            if (separately)
                s = RandomInRange(1, 4);
            moved[i] = (right[i] + s) % 8;
        }
        std::u16string candidate, reversed;
        AppendDialTile(candidate, moved[0], moved[1]);
        AppendDialTile(reversed, moved[1], moved[0]);
        // Comparing the reversed pair as well rejects the right pair, or an earlier one, written
        // in the other order: right (0, 4) with both shifted by 4 gives (4, 0), which reversed
        // equals the right answer.
        if (DivezHolds(m_answers, filled, candidate) || DivezHolds(m_answers, filled, reversed))
            continue;
        m_answers[filled++] = candidate;
    }
}

void DivezedavorezGame::MakeGridPuzzle(int32_t d)
{
    m_facts = DivezedavorezFacts();
    // Row 0..2 and column 1..3 of the 4×4 grid; the other two spots are placed from this one.
    const int32_t p1 = 4 * RandomInRange(0, 2) + RandomInRange(1, 3);
    char16_t glyphs[3];
    // Each glyph comes from its own pair of codes, so the three glyphs always differ.
    glyphs[0] = DivezRandomGlyph(0x4010, 0x4011);
    glyphs[1] = DivezRandomGlyph(0x4012, 0x4013);
    glyphs[2] = DivezRandomGlyph(0x4014, 0x4015);
    float seconds = 20.0f;
    int32_t hole = 4;
    bool backwards = false;
    int32_t step = 1;
    int32_t moving = 2;
    bool randomGlyphs = false;
    bool newColour = false;
    // Each difficulty below 4 also takes the settings of those above it, up to 3.
    switch (d)
    {
    case 1:
        switch (RandomBelow(3))
        {
        case 0:
            randomGlyphs = true;
            break;
        case 1:
            newColour = true;
            hole = int32_t(RandomBelow(5));
            break;
        default:
            hole = int32_t(RandomBelow(5));
            break;
        }
        [[fallthrough]];
    case 2:
        if (RandomChance(1.0f / 3.0f))
            randomGlyphs = true;
        [[fallthrough]];
    case 3:
        // Difficulties 1..3 end here: two moving glyphs, one step a tile in a random direction, 15
        // s. Difficulty 0 keeps the defaults: forward steps, hole 4, 20 s.
        moving = 2;
        backwards = RandomBelow(2) == 1;
        step = 1;
        seconds = 15.0f;
        break;
    case 4:
        // Difficulty 4 moves three glyphs by 1 or 2 a tile, with 20 s.
        moving = 3;
        backwards = RandomBelow(2) == 1;
        step = int32_t(RandomBelow(2)) + 1;
        break;
    default:
        break;
    }
    int32_t spots[3];
    spots[0] = p1;
    spots[1] = (p1 + 2) % 16;
    // The third spot lies 4..6 after the second, wrapped to the grid.
    spots[2] = (spots[1] + RandomInRange(4, 6)) % 16;
    const int32_t colour = RandomFiveToEight();
    SetSeconds(seconds);
    m_facts.hole = hole;
    m_facts.tiles = kDivezTileCount;
    m_facts.movingGlyphs = moving;

    int32_t right[3] = {0, 0, 0};
    for (int32_t t = 0; t < kDivezTileCount; ++t)
    {
        if (t == hole)
        {
            AppendHole(m_question);
            for (int32_t i = 0; i < 3; ++i)
                right[i] = spots[i];
            m_answers[0].clear();
            AppendGridTile(m_answers[0], colour, glyphs, spots, moving);
        }
        else
            AppendGridTile(m_question, colour, glyphs, spots, moving);
        Between(t, kDivezTileCount);
        // All three spots advance every tile, even when only two are drawn.
        for (int32_t i = 0; i < 3; ++i)
            spots[i] = DivezWrap(spots[i] + (backwards ? -step : step), 16);
    }

    for (size_t k = 1; k < size_t(kDivezPositions); ++k)
    {
        std::u16string candidate;
        do
        {
            // All the moving glyphs shift by the same 1..4 from the right spots; the colour may be
            // redrawn and the glyphs replaced, depending on the settings drawn above.
            const int32_t s = RandomInRange(1, 4);
            const int32_t c = newColour ? RandomFiveToEight() : colour;
            char16_t wrongGlyphs[3];
            int32_t wrongSpots[3];
            for (int32_t i = 0; i < moving; ++i)
            {
                wrongSpots[i] = (right[i] + s) % 16;
                wrongGlyphs[i] =
                    randomGlyphs ? DivezRandomGlyph(kDivezFirstSmall, kDivezLastSmall) : glyphs[i];
            }
            candidate.clear();
            AppendGridTile(candidate, c, wrongGlyphs, wrongSpots, moving);
        } while (DivezHolds(m_answers, k, candidate));
        m_answers[k] = candidate;
    }
}

void DivezedavorezGame::MakeCountPuzzle(int32_t d)
{
    m_facts = DivezedavorezFacts();
    // Tile t holds c + t items, so the count rises by one a tile and the hole should hold c +
    // hole, at most 3 + 4 = 7.
    const int32_t c = int32_t(RandomBelow(4));
    int32_t hole = 4;
    const int32_t colour = RandomFiveToEight();
    const bool dots = RandomChance(0.5f);
    const char16_t glyph = DivezRandomGlyph(kDivezFirstSmall, kDivezLastSmall);
    float seconds = 20.0f;
    bool shuffled = true;
    bool randomItems = true;
    // Difficulty 0 keeps items in a fixed order with one glyph; at difficulty 1 the glyphs stay
    // the same at chance about 2/3.
    if (d == 0)
        shuffled = false, randomItems = false;
    else if (d == 1)
    {
        if (RandomChance(0.666f))
            randomItems = false;
    }
    // Difficulty 2 gets 20 × 0.8 × 0.55 = 8.8 s and difficulty 3 gets 11 s, and both put the hole
    // anywhere; difficulty 4 keeps 20 s and hole 4.
    if (d == 2)
        seconds *= 0.8f;
    if (d == 2 || d == 3)
    {
        hole = int32_t(RandomBelow(5));
        seconds *= 0.55f;
    }
    SetSeconds(seconds);
    m_facts.hole = hole;
    m_facts.tiles = kDivezTileCount;

    for (int32_t t = 0; t < kDivezTileCount; ++t)
    {
        if (t == hole)
            AppendHole(m_question);
        else
            DivezAppendCountTile(m_question, c + t, colour, dots, glyph, shuffled, randomItems);
        Between(t, kDivezTileCount);
    }
    // Each wrong count adds 1..2 to the one before it; the total rise is at most 6, below 8, so
    // all four counts stay distinct after % 8.
    int32_t q = c + hole;
    for (int32_t k = 0; k < kDivezPositions; ++k)
    {
        if (k > 0)
            q += RandomInRange(1, 2);
        m_facts.counts[k] = q % 8;
        m_answers[size_t(k)].clear();
        // Each answer tile draws its own spot shuffle and item glyphs, so only the number of items
        // tells the answers apart.
        DivezAppendCountTile(m_answers[size_t(k)], q % 8, colour, dots, glyph, shuffled, randomItems);
    }
}

void DivezedavorezGame::MakePairPuzzle(int32_t d)
{
    m_facts = DivezedavorezFacts();
    float seconds = 20.0f;
    int32_t colourless = 0;
    bool keepColours = false;
    bool keepShapes = false;
    // colourless makes the first one or two wrong answers colour 0; keepColours leaves only the
    // shapes to differ, and keepShapes only the colours.
    if (d == 0)
        colourless = RandomChance(0.3333f) ? 1 : 2;
    else if (d == 1)
        colourless = RandomChance(0.3333f) ? 1 : 0;
    else if (d == 2)
        keepColours = true;
    else if (d == 3)
        seconds = 12.5f, keepShapes = true;
    SetSeconds(seconds);
    const int32_t tiles = 4;
    m_facts.hole = tiles - 1;
    m_facts.tiles = tiles;

    const DivezShapePair p = RandomShapePair();
    const DivezShapePair q = RandomShapePair();
    // The row shows p with its colours swapped, then p, then q swapped, so the hole is q: the
    // colours swap between two neighbouring tiles.
    const DivezShapePair shown[3] = {DivezSwapped(p), p, DivezSwapped(q)};
    for (int32_t t = 0; t < tiles; ++t)
    {
        if (t == tiles - 1)
            AppendHole(m_question);
        else
            AppendPairTile(m_question, shown[t]);
        Between(t, tiles);
    }

    m_answers[0].clear();
    AppendPairTile(m_answers[0], q);
    // Starts with the right pair, so no wrong pair can equal it or another wrong pair.
    std::vector<DivezShapePair> taken = {q};
    for (int32_t k = 0; k < 3; ++k)
    {
        DivezShapePair w;
        bool repeated = true;
        while (repeated)
        {
            w = RandomShapePair();
            if (keepShapes)
                w.outer = q.outer, w.inner = q.inner;
            if (keepColours)
                w.outerColour = q.outerColour, w.innerColour = q.innerColour;
            if (k < colourless)
                w.outerColour = 0, w.innerColour = 0;
            repeated = false;
            for (const DivezShapePair& t : taken)
                repeated = repeated || SamePair(w, t);
        }
        taken.push_back(w);
        m_answers[size_t(k) + 1].clear();
        AppendPairTile(m_answers[size_t(k) + 1], w);
    }
}

int32_t DivezedavorezGame::ShuffleAnswers()
{
    // Entry 0 holds the right answer; its slot after shuffling is returned as the correct index.
    std::vector<int32_t> order = {0, 1, 2, 3};
    ShuffleValues(order, 8);
    std::vector<std::u16string> shown;
    int32_t correct = 0;
    for (int32_t k = 0; k < kDivezPositions; ++k)
    {
        shown.push_back(m_answers[size_t(order[size_t(k)])]);
        if (order[size_t(k)] == 0)
            correct = k;
    }
    m_answers.swap(shown);
    return correct;
}

void DivezedavorezGame::GenerateQuestion()
{
    m_question.clear();
    m_answers.assign(kDivezPositions, std::u16string());
    int32_t d = GameState::Instance()->GetDifficulty();
    // Clamped to 0..4, the range every puzzle builder and ChooseType expects.
    d = d < 0 ? 0 : d > 4 ? 4 : d;
    // Each builder resets m_facts, sets the time, writes the tiles into m_question and puts the
    // right answer in m_answers[0] ahead of the shuffle.
    switch (ChooseType(d))
    {
    case kDivezDial:
        MakeDialPuzzle(d);
        break;
    case kDivezGrid:
        MakeGridPuzzle(d);
        break;
    case kDivezCount:
        MakeCountPuzzle(d);
        break;
    default:
        MakePairPuzzle(d);
        break;
    }
    if (QuestionText* display = QuestionText::Instance())
        display->SetText(m_question, kDivezQuestionScale, true);
    m_correctAnswer = ShuffleAnswers();
    AnswerChoices* choices = AnswerChoices::Instance();
    if (!choices)
        return;
    for (const std::u16string& answer : m_answers)
        choices->AddTextItem(answer, kDivezAnswerScale);
    choices->SetUpSingle(false, m_correctAnswer);
    choices->PlaceStands(0, -0.03f);
    choices->PlaceTags(0, 0.04f);
    choices->StartItemsAnimation(0, 0.0f);
}

GameComponent* CreateDivezedavorezGame(MusicChooser* owner, ScreenViewInterface* sceneContext)
{
    // Nothrow new, so a failed allocation gives null.
    return new (std::nothrow) DivezedavorezGame(owner, sceneContext);
}
