// Divezedavorez's questions: the type by difficulty, the tiles of each type drawn back from their markup
// (dial markers round eight spots, grid glyphs round sixteen, counts, colour pairs), the wrong answers,
// the times, and a round played end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>

#include "../../SeededGameTest.h"
#include "../symbollogic/LogicRound.h"
#include "../symbollogic/SymbolRuns.h"
#include "game/core/GameState.h"
#include "game/minigames/divezedavorez/DivezedavorezGame.h"
#include "kernel/services/qkLibraryRandom.h"
#include "kernel/services/qkSharedRandom.h"

namespace
{
// The glyph that fills the hole tile on its own; DivezIsHole and the difficulty-zero decode test
// both look for it.
constexpr char16_t kDivezMark = 0x407B;

using DivezSeeds = SeededGameTest;

using DivezTypes = DivezSeeds;
using DivezPuzzles = DivezSeeds;

// The tiles of a question: the markup split at the gaps of 28 between tiles, each read on its own from
// the tile's left edge.
std::vector<std::vector<SymbolRun>> DivezTiles(const std::u16string& question)
{
    std::vector<std::vector<SymbolRun>> out;
    // The gap between tiles is written as a single encoded whole-unit move code, so one char16_t
    // find locates it, and cutting there makes each tile decode from x 0 at its own left edge.
    const char16_t gap = EncodeTextXWhole(28.0f);
    size_t from = 0;
    for (;;)
    {
        const size_t at = question.find(gap, from);
        // When no gap is left, the substr length is npos and takes the rest of the string. So "A",
        // gap, "B" gives the tiles "A" and "B", and a trailing gap would give an empty last tile.
        out.push_back(DecodeSymbolRuns(question.substr(from, at == std::u16string::npos ? at : at - from)));
        if (at == std::u16string::npos)
            return out;
        // Skips just the one gap code, so the next tile's markup starts right after it.
        from = at + 1;
    }
}

bool DivezIsHole(const std::vector<SymbolRun>& tile)
{
    // Only a tile of exactly one run, the mark, counts as the hole; the mark beside other glyphs
    // does not.
    return tile.size() == 1 && tile[0].glyph == kDivezMark;
}

// The dial markers of a dial tile, in order.
std::vector<int32_t> DivezMarkers(const std::vector<SymbolRun>& tile)
{
    // Glyphs outside the range, such as the dial face in tile[0], are skipped. The eight codes in
    // the range map to spots 0 to 7 by their distance from its first code.
    std::vector<int32_t> m;
    for (const SymbolRun& r : tile)
        if (r.glyph >= 0x403F && r.glyph <= 0x4046)
            m.push_back(r.glyph - 0x403F);
    return m;
}

// The spots of a grid tile's small glyphs in order. Each glyph is drawn at the pen moved by its spot's
// offset, and the pen comes back by the offset after the glyph's advance.
std::vector<int32_t> DivezSpots(const std::vector<SymbolRun>& tile)
{
    // The offsets are fractions of the 28-unit tile and serve for both axes. Index k gives column
    // k at x offset xs[k]*28 and row k at y offset xs[k]*28, for example -7, -2.24, 2.24 and 7.
    const float xs[4] = {-0.25f, -0.08f, 0.08f, 0.25f};
    std::vector<int32_t> spots;
    if (tile.empty())
        return spots;
    // The pen starts past the first run's advance, scaled, so each later glyph's x minus the pen
    // leaves only its spot offset.
    float pen = tile[0].x + MeasureTextWidth(std::u16string(1, tile[0].glyph)) * tile[0].scale;
    for (size_t i = 1; i < tile.size(); ++i)
    {
        // Vertical moves are kept in steps of 1/16, so a glyph's row drifts a little from the exact offset.
        int32_t col = -1, row = -1;
        // Neighbouring offsets lie at least 4.48 units apart, so with a tolerance of 1 at most one
        // k can match on each axis.
        for (int32_t k = 0; k < 4; ++k)
        {
            if (std::fabs(tile[i].x - pen - xs[k] * 28.0f) < 1.0f)
                col = k;
            if (std::fabs(tile[i].y - xs[k] * 28.0f) < 1.0f)
                row = k;
        }
        // Row 2 and column 1 give spot 9. An unmatched axis gives -1, which the grid test rejects
        // for every tile after the first.
        spots.push_back(col < 0 || row < 0 ? -1 : 4 * row + col);
        // Only the glyph's scaled advance is added, because the pen returns by the spot offset
        // after each glyph.
        pen += MeasureTextWidth(std::u16string(1, tile[i].glyph)) * tile[i].scale;
    }
    return spots;
}
} // namespace

TEST_F(DivezTypes, FourIsAlwaysGridZeroNeverAndNoTypeTwiceInARowBelowFour)
{
    for (int32_t d = 0; d < 5; ++d)
    {
        DivezedavorezGame game(nullptr, nullptr);
        // A fresh game reports -1 before any type is chosen.
        EXPECT_EQ(game.GetPreviousType(), -1);
        Seed(5 + uint32_t(d));
        std::set<int32_t> seen;
        int32_t previous = -1;
        for (int32_t i = 0; i < 200; ++i)
        {
            // ChooseType records what it returns, so the next call can avoid it and
            // GetPreviousType matches it at once.
            const int32_t type = game.ChooseType(d);
            seen.insert(type);
            EXPECT_EQ(game.GetPreviousType(), type);
            if (d == 4)
                EXPECT_EQ(type, kDivezGrid);
            else
                EXPECT_NE(type, previous) << d << " at " << i;
            if (d == 0)
                EXPECT_NE(type, kDivezGrid);
            previous = type;
        }
        // Difficulty 4 only ever gives the grid, difficulty 0 gives the three types other than the
        // grid, and 1 to 3 reach all four over 200 draws.
        EXPECT_EQ(seen.size(), d == 4 ? 1u : d == 0 ? 3u : 4u) << d;
    }
}

TEST_F(DivezPuzzles, CountTimesShrinkAtTwoAndThree)
{
    // At difficulty 2 the time is 20 * 0.8 * 0.55 = 8.8 seconds, which the last line checks. Ten
    // seeds per difficulty show the time does not vary with the draws.
    const float seconds[4] = {20.0f, 20.0f, 20.0f * 0.8f * 0.55f, 11.0f};
    DivezedavorezGame game(nullptr, nullptr);
    for (int32_t d = 0; d < 4; ++d)
        for (uint32_t seed = 1; seed <= 10; ++seed)
        {
            Seed(seed);
            game.MakeCountPuzzle(d);
            EXPECT_NEAR(game.GetFacts().seconds, seconds[d], 1e-4f) << d;
        }
    EXPECT_NEAR(seconds[2], 8.8f, 1e-4f);
}

TEST_F(DivezPuzzles, DialMarkersTurnRoundEightSpotsAndWrongDialsAreNewEitherWayRound)
{
    DivezedavorezGame game(nullptr, nullptr);
    const float seconds[4] = {20.0f, 20.0f, 20.0f, 10.0f};
    for (int32_t d = 0; d < 4; ++d)
    {
        bool wrapped = false;
        for (uint32_t seed = 1; seed <= 150; ++seed)
        {
            // The seed is offset by difficulty, so each difficulty walks its own run of seeds.
            Seed(seed + 100u * uint32_t(d));
            game.ReleaseGameData();
            game.MakeDialPuzzle(d);
            const std::string at = "difficulty " + std::to_string(d) + " seed " + std::to_string(seed);
            const DivezedavorezFacts& f = game.GetFacts();
            EXPECT_FLOAT_EQ(f.seconds, seconds[d]) << at;
            // Difficulties 0 and 1 show one marker per dial; above them, two.
            EXPECT_EQ(f.markers, d <= 1 ? 1 : 2) << at;
            if (d == 0)
                EXPECT_EQ(f.hole, 4) << at;
            std::vector<std::vector<SymbolRun>> tiles = DivezTiles(game.GetQuestion());
            ASSERT_EQ(tiles.size(), size_t(f.tiles)) << at;
            ASSERT_TRUE(DivezIsHole(tiles[size_t(f.hole)])) << at;
            // The right dial in the hole: every marker moves by the same step from tile to tile.
            tiles[size_t(f.hole)] = DecodeSymbolRuns(game.GetAnswers()[0]);
            std::vector<std::vector<int32_t>> markers;
            for (const auto& tile : tiles)
            {
                // Each tile's first run is the same dial-face glyph in colour 0, with the markers
                // after it.
                ASSERT_EQ(tile[0].glyph, 0x4009) << at;
                EXPECT_EQ(tile[0].colour, 0) << at;
                markers.push_back(DivezMarkers(tile));
                ASSERT_EQ(markers.back().size(), size_t(f.markers)) << at;
            }
            for (int32_t i = 0; i < f.markers; ++i)
            {
                // The +8 keeps the difference non-negative before the modulo. Markers at 7 then 1
                // give (1 - 7 + 8) % 8 = 2. Steps 6 and 7 mean moving back by 2 or by 1.
                const int32_t step = (markers[1][size_t(i)] - markers[0][size_t(i)] + 8) % 8;
                EXPECT_TRUE(step == 1 || step == 2 || step == 6 || step == 7) << at;
                if (d <= 1)
                    EXPECT_TRUE(step == 1 || step == 7) << at;
                // Tiles 1 to 4 must repeat the step from tile 0, so five tiles are assumed here.
                for (size_t t = 1; t < 5; ++t)
                {
                    EXPECT_EQ((markers[t][size_t(i)] - markers[t - 1][size_t(i)] + 8) % 8, step) << at;
                    // A raw jump above 2 happens only when a marker crosses between spots 7 and 0.
                    // For example, 7 to 1 has a raw jump of 6.
                    wrapped = wrapped || std::abs(markers[t][size_t(i)] - markers[t - 1][size_t(i)]) > 2;
                }
            }
            // Four dials, no two with the same markers in either order.
            std::set<std::multiset<int32_t>> dials;
            for (const std::u16string& a : game.GetAnswers())
            {
                const std::vector<int32_t> m = DivezMarkers(DecodeSymbolRuns(a));
                ASSERT_EQ(m.size(), size_t(f.markers)) << at;
                // A multiset drops the markers' order, so a wrong dial that only swaps the right
                // dial's markers would fold into it and leave fewer than four.
                dials.insert(std::multiset<int32_t>(m.begin(), m.end()));
            }
            EXPECT_EQ(dials.size(), 4u) << at;
        }
        EXPECT_TRUE(wrapped) << "difficulty " << d << ": no marker went past spot 7";
    }
}

TEST_F(DivezPuzzles, GridGlyphsMoveRoundSixteenSpotsAndDifficultyFourMovesThree)
{
    DivezedavorezGame game(nullptr, nullptr);
    // Difficulty 0 never gives a grid, so this starts at 1.
    for (int32_t d = 1; d <= 4; ++d)
    {
        bool wrapped = false;
        for (uint32_t seed = 1; seed <= 120; ++seed)
        {
            Seed(seed + 300u * uint32_t(d));
            game.ReleaseGameData();
            game.MakeGridPuzzle(d);
            const std::string at = "difficulty " + std::to_string(d) + " seed " + std::to_string(seed);
            const DivezedavorezFacts& f = game.GetFacts();
            EXPECT_EQ(f.movingGlyphs, d == 4 ? 3 : 2) << at;
            EXPECT_FLOAT_EQ(f.seconds, d == 4 ? 20.0f : 15.0f) << at;
            // From difficulty 2 the hole is tile 4; at difficulty 1 its place is read from the
            // facts.
            if (d >= 2)
                EXPECT_EQ(f.hole, 4) << at;
            std::vector<std::vector<SymbolRun>> tiles = DivezTiles(game.GetQuestion());
            ASSERT_EQ(tiles.size(), size_t(f.tiles)) << at;
            ASSERT_TRUE(DivezIsHole(tiles[size_t(f.hole)])) << at;
            tiles[size_t(f.hole)] = DecodeSymbolRuns(game.GetAnswers()[0]);
            std::vector<std::vector<int32_t>> spots;
            for (const auto& tile : tiles)
            {
                ASSERT_EQ(tile[0].glyph, 0x4008) << at;
                // The grid background's colour is drawn from 5 to 8.
                EXPECT_TRUE(tile[0].colour >= 5 && tile[0].colour <= 8) << at;
                spots.push_back(DivezSpots(tile));
                ASSERT_EQ(spots.back().size(), size_t(f.movingGlyphs)) << at;
            }
            for (int32_t i = 0; i < f.movingGlyphs; ++i)
            {
                // The +16 keeps the difference non-negative. Steps 1 and 2 move forward round the
                // sixteen spots; 15 and 14 move back by 1 or 2.
                const int32_t step = (spots[1][size_t(i)] - spots[0][size_t(i)] + 16) % 16;
                EXPECT_TRUE(step == 1 || step == 2 || step == 15 || step == 14) << at;
                for (size_t t = 1; t < 5; ++t)
                {
                    // A -1 from DivezSpots means a glyph off the four-by-four spots, so it stops
                    // the check before steps are compared.
                    ASSERT_GE(spots[t][size_t(i)], 0) << at;
                    EXPECT_EQ((spots[t][size_t(i)] - spots[t - 1][size_t(i)] + 16) % 16, step) << at;
                    // Only a crossing between spots 15 and 0 gives a raw jump above 2.
                    wrapped = wrapped || std::abs(spots[t][size_t(i)] - spots[t - 1][size_t(i)]) > 2;
                }
            }
            const std::set<std::u16string> distinct(game.GetAnswers().begin(), game.GetAnswers().end());
            EXPECT_EQ(distinct.size(), 4u) << at;
        }
        EXPECT_TRUE(wrapped) << "difficulty " << d << ": no glyph went round past spot 15";
    }
}

TEST_F(DivezPuzzles, CountAnswersHaveFourDifferentCountsModuloEight)
{
    DivezedavorezGame game(nullptr, nullptr);
    for (int32_t d = 0; d < 4; ++d)
    {
        bool wrapped = false;
        for (uint32_t seed = 1; seed <= 150; ++seed)
        {
            Seed(seed + 500u * uint32_t(d));
            game.ReleaseGameData();
            game.MakeCountPuzzle(d);
            const std::string at = "difficulty " + std::to_string(d) + " seed " + std::to_string(seed);
            const DivezedavorezFacts& f = game.GetFacts();
            if (d <= 1)
                EXPECT_EQ(f.hole, 4) << at;
            const std::vector<std::vector<SymbolRun>> tiles = DivezTiles(game.GetQuestion());
            ASSERT_EQ(tiles.size(), size_t(f.tiles)) << at;
            ASSERT_TRUE(DivezIsHole(tiles[size_t(f.hole)])) << at;
            // Items on each tile: one more per tile.
            int32_t first = -1;
            for (int32_t t = 0; t < 5; ++t)
                if (t != f.hole)
                {
                    // Every run but the first is counted as an item.
                    const int32_t items = int32_t(tiles[size_t(t)].size()) - 1;
                    // The first tile that is not the hole fixes what tile 0 would hold. If tile 1
                    // shows 4 items, first is 3 and tile 2 must show 5.
                    if (first < 0)
                        first = items - t;
                    EXPECT_EQ(items, first + t) << at;
                }
            std::set<int32_t> counts;
            for (int32_t k = 0; k < 4; ++k)
            {
                const int32_t items = int32_t(DecodeSymbolRuns(game.GetAnswers()[size_t(k)]).size()) - 1;
                EXPECT_EQ(items, game.GetFacts().counts[k]) << at;
                counts.insert(items);
            }
            EXPECT_EQ(counts.size(), 4u) << at;
            // The right count wraps at 8 though the shown tiles do not. With first 5 and the hole
            // at 4, the answer shows (5 + 4) % 8 = 1 item.
            EXPECT_EQ(game.GetFacts().counts[0], (first + f.hole) % 8) << at << ": the right count";
            // This is set once some wrong count lies below the right one, counts[0].
            wrapped = wrapped || *std::min_element(game.GetFacts().counts, game.GetFacts().counts + 4) !=
                                     game.GetFacts().counts[0];
        }
        EXPECT_TRUE(wrapped) << "difficulty " << d << ": no count wrapped past 7";
    }
}

TEST_F(DivezPuzzles, PairsShowFourTilesWithTheHoleLastAndNewWrongPairs)
{
    DivezedavorezGame game(nullptr, nullptr);
    const float seconds[4] = {20.0f, 20.0f, 20.0f, 12.5f};
    for (int32_t d = 0; d < 4; ++d)
        for (uint32_t seed = 1; seed <= 150; ++seed)
        {
            Seed(seed + 700u * uint32_t(d));
            game.ReleaseGameData();
            game.MakePairPuzzle(d);
            const std::string at = "difficulty " + std::to_string(d) + " seed " + std::to_string(seed);
            const DivezedavorezFacts& f = game.GetFacts();
            EXPECT_EQ(f.tiles, 4) << at;
            EXPECT_EQ(f.hole, 3) << at;
            EXPECT_FLOAT_EQ(f.seconds, seconds[d]) << at;
            const std::vector<std::vector<SymbolRun>> tiles = DivezTiles(game.GetQuestion());
            ASSERT_EQ(tiles.size(), size_t(f.tiles)) << at;
            ASSERT_TRUE(DivezIsHole(tiles[3])) << at;
            // Tile 0 is tile 1 with the colours swapped; the answer is tile 2 with them swapped back.
            for (int32_t t = 0; t < 3; ++t)
                ASSERT_EQ(tiles[size_t(t)].size(), 2u) << at;
            // The colour swap is checked per run, pairing the first run of one tile with the
            // second of the other.
            EXPECT_EQ(tiles[0][0].colour, tiles[1][1].colour) << at;
            EXPECT_EQ(tiles[0][1].colour, tiles[1][0].colour) << at;
            const std::vector<SymbolRun> right = DecodeSymbolRuns(game.GetAnswers()[0]);
            ASSERT_EQ(right.size(), 2u);
            EXPECT_EQ(right[0].colour, tiles[2][1].colour) << at;
            EXPECT_EQ(right[1].colour, tiles[2][0].colour) << at;
            // The right answer keeps tile 2's first glyph and only trades its colours.
            EXPECT_EQ(right[0].glyph, tiles[2][0].glyph) << at;
            EXPECT_NE(right[0].colour, right[1].colour) << at;
            const std::set<std::u16string> distinct(game.GetAnswers().begin(), game.GetAnswers().end());
            EXPECT_EQ(distinct.size(), 4u) << at;
            for (int32_t k = 1; k < 4; ++k)
            {
                const std::vector<SymbolRun> w = DecodeSymbolRuns(game.GetAnswers()[size_t(k)]);
                ASSERT_EQ(w.size(), 2u);
                // At difficulty 2 wrong pairs keep the right colours, so they differ in some other
                // way. At difficulty 3 they keep both glyphs and the second run's scale. At
                // difficulty 0 the first wrong pair, k == 1, has both runs in colour 0.
                if (d == 2)
                    EXPECT_TRUE(w[0].colour == right[0].colour && w[1].colour == right[1].colour) << at;
                if (d == 3)
                    EXPECT_TRUE(w[0].glyph == right[0].glyph && w[1].glyph == right[1].glyph &&
                                w[1].scale == right[1].scale)
                        << at;
                if (d == 0 && k <= 1)
                    EXPECT_TRUE(w[0].colour == 0 && w[1].colour == 0) << at << ": colourless";
            }
        }
}

// One dial question decoded whole at difficulty 0: five dials, the last a question mark, one marker each.
TEST_F(DivezPuzzles, ADifficultyZeroDialDecodesIntoFourDialsAndTheMark)
{
    Seed(3);
    DivezedavorezGame game(nullptr, nullptr);
    game.MakeDialPuzzle(0);
    const std::vector<SymbolRun> runs = DecodeSymbolRuns(game.GetQuestion());
    // Eight runs for four dials, since difficulty 0 has one marker each, plus the lone mark in the
    // hole.
    ASSERT_EQ(runs.size(), 9u) << "four dials of two glyphs and the mark";
    for (int32_t t = 0; t < 4; ++t)
    {
        EXPECT_EQ(runs[size_t(2 * t)].glyph, 0x4009);
        EXPECT_EQ(runs[size_t(2 * t)].colour, 0);
        EXPECT_EQ(runs[size_t(2 * t)].style, 0);
        EXPECT_EQ(runs[size_t(2 * t + 1)].colour, 1);
        EXPECT_EQ(runs[size_t(2 * t + 1)].style, 1) << "the marker overlays the dial";
        if (t > 0)
            EXPECT_GT(runs[size_t(2 * t)].x, runs[size_t(2 * t - 1)].x + 27.9f)
                << "a gap of 28 between tiles";
    }
    EXPECT_EQ(runs[8].glyph, kDivezMark);
    EXPECT_EQ(game.GetFacts().hole, 4);
}

using DivezRoundAt = LogicRoundTest;

// Every type has 20 s at difficulty 0; above it each question's own limit is checked against the clock.
TEST_P(DivezRoundAt, RightWrongAndTimedOut)
{
    // A limit of 0 above difficulty 0 leaves the time check to each question's own limit. The seed
    // is offset by difficulty.
    PlayRightWrongAndTimedOut(DivezedavorezGame::kGameId, "LGC_DIVEZEDAVOREZ", GetParam() == 0 ? 20.0f : 0.0f,
                              70 + uint32_t(GetParam()));
    // Difficulty 4 only chooses the grid, so the last type played must be the grid.
    if (GetParam() == 4)
        EXPECT_EQ(static_cast<DivezedavorezGame*>(game)->GetPreviousType(), kDivezGrid);
}

// Range(0, 5) runs the round at difficulties 0 to 4.
INSTANTIATE_TEST_SUITE_P(EveryDifficulty, DivezRoundAt, ::testing::Range(0, 5));
