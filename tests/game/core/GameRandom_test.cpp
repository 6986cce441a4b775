// Random draws over the two generators, the grade bands, the solo level table and its plans.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

#include "../SeededGameTest.h"
#include "game/core/GameState.h"
#include "game/core/GameRandom.h"
#include "game/play/SoloLevelPlan.h"
#include "kernel/services/qkLibraryRandom.h"
#include "kernel/services/qkSharedRandom.h"

namespace
{
// Restores both generators, so the order tests run in never matters.
class GameRandomTest : public SeededGameTest
{
  protected:
    // Each test starts the library generator from seed 1, so its outputs begin 41, 18467, 6334,
    // 26500. Tests that use the shared generator seed it themselves.
    void SetUp() override { qkSeedLibraryRandom(1); }
};

// The state whose next shared output is the given value.
uint32_t SharedStateBefore(int output)
{
    // Tries states from 0 upward, applying the shared step (state times 214013 plus 2531011,
    // keeping bits 16 to 30) until it yields the output. It returns the state before the step, so
    // seeding with it makes the next shared draw equal that output.
    for (uint32_t state = 0;; ++state)
        if (int(((state * 214013u + 2531011u) >> 16) & 0x7FFF) == output)
            return state;
}
} // namespace

TEST_F(GameRandomTest, TheLibraryGeneratorStartsAtOne)
{
    // A bound of 0 returns the raw output instead of a remainder, which exposes the sequence
    // itself.
    EXPECT_EQ(RandomBelow(0), 41u);
    EXPECT_EQ(RandomBelow(0), 18467u);
    EXPECT_EQ(RandomBelow(0), 6334u);
    EXPECT_EQ(RandomBelow(0), 26500u);
    qkSeedLibraryRandom(1);
    EXPECT_EQ(RandomBelow(10), 1u); // 41 mod 10
    // The width is 3 - (-3) + 1 = 7, and 18467 % 7 = 1, so the draw is -3 + 1 = -2.
    EXPECT_EQ(RandomInRange(-3, 3), -3 + 18467 % 7);
    // Starting from INT32_MIN, the raw 6334 lands at -2147477314.
    EXPECT_EQ(RandomInRange(int32_t(0x80000000), 0x7FFFFFFF), int32_t(0x80000000) + 6334)
        << "the full range's width wraps to 0 and takes the raw output";
}

TEST_F(GameRandomTest, ExclusionsThatLeaveOneValueDrawNothing)
{
    // With two values and one excluded, the other is returned without a draw. With one value, 0
    // comes back even though the exclusion, 7, lies outside the range.
    EXPECT_EQ(RandomBelowExcept(2, 0), 1u);
    EXPECT_EQ(RandomBelowExcept(2, 1), 0u);
    EXPECT_EQ(RandomBelowExcept(1, 7), 0u);
    EXPECT_EQ(qkLibraryRandomState(), 1u) << "no draw";
    // 41 % 3 = 2, which is not the excluded 5, so the first draw is kept.
    EXPECT_EQ(RandomBelowExcept(3, 5), 41u % 3) << "5 cannot occur: the first draw stands";
    qkSeedLibraryRandom(1);
    EXPECT_EQ(RandomBelowExcept(3, 2), 1u) << "41 and 18467 give 2: drawn until 6334 gives 1";
    // Of the values 10 and 11, excluding 10 leaves 11.
    EXPECT_EQ(RandomInRangeExcept(10, 11, 10), 11);
    // A one-value range at the top of the unsigned 16-bit range still returns 65535.
    EXPECT_EQ(RandomInRangeU16(65535, 65535), 65535);

    // Every value excluded: an assertion and 0, never an endless loop.
    EXPECT_EQ(RandomBelowExceptTwo(1, 0, 5), 0u);
    // For n = 2, the exclusions 0 and 1 in either order cover both values, so these calls take the
    // same assertion-and-0 path as n = 1.
    EXPECT_EQ(RandomBelowExceptTwo(2, 0, 1), 0u);
    EXPECT_EQ(RandomBelowExceptTwo(2, 1, 0), 0u);
    qkSeedLibraryRandom(1);
    EXPECT_EQ(RandomBelowExceptTwo(3, 2, 0), 1u); // 41 -> 2 (a), 18467 -> 2 (a), 6334 -> 1
}

TEST_F(GameRandomTest, RangesGradesAndFloats)
{
    // A one-value range returns its value yet still advances the generator, as the next line
    // checks. Code that counts draws must allow for this.
    EXPECT_EQ(RandomInRange(5, 5), 5);
    EXPECT_NE(qkLibraryRandomState(), 1u) << "one draw is still taken";
    for (int32_t level = 0; level < 5; ++level)
        for (int i = 0; i < 200; ++i)
        {
            const int32_t grade = RandomGradeForLevel(level);
            // Level L's grades lie in [bands[L], bands[L+1]): 0-2, 3-5, 6-8, 9-10, and only 11 at
            // level 4.
            const int32_t bands[6] = {0, 3, 6, 9, 11, 12};
            ASSERT_GE(grade, bands[level]);
            ASSERT_LT(grade, bands[level + 1]);
        }
    const uint32_t before = qkLibraryRandomState();
    // Level 4's band holds one grade, so the result is certain, yet a draw is still taken.
    EXPECT_EQ(RandomGradeForLevel(4), 11);
    EXPECT_NE(qkLibraryRandomState(), before);
    EXPECT_EQ(DifficultyForLevel(3), 3);
    // The stored difficulty index, 4 here, selects level 4's band, whose one grade is 11.
    GameState state;
    state.SetDifficulty(4);
    EXPECT_EQ(state.GetDifficultyIndex(), 4);
    EXPECT_EQ(state.GetRandomGrade(), 11) << "the current profile's difficulty picks the band";
    qkSeedLibraryRandom(1);
    // Scaling the first output, 41, across a width of 32766 must come back as exactly 41.0, which
    // fixes how the raw draw maps onto the range.
    EXPECT_FLOAT_EQ(RandomFloatInRange(0.0f, 32766.0f), 41.0f);
    for (int i = 0; i < 100; ++i)
    {
        // The endpoints themselves pass, so a draw landing on -1.0 or 1.0 is accepted.
        const float f = RandomFloatInRange(-1.0f, 1.0f);
        ASSERT_GE(f, -1.0f);
        ASSERT_LE(f, 1.0f);
    }
}

TEST_F(GameRandomTest, ChanceStepsTheSharedGenerator)
{
    qkSeedSharedRandom(1);
    // A p of 0 answers false before any draw is taken.
    EXPECT_FALSE(RandomChance(0.0f));
    EXPECT_EQ(qkSharedRandomState(), 1u) << "p = 0 does not step";
    qkSeedSharedRandom(SharedStateBefore(32767));
    EXPECT_TRUE(RandomChance(1.0f)) << "32767 scales to 1.0 as a float";
    qkSeedSharedRandom(SharedStateBefore(0));
    // An output of 0 scales to 0.0, which still passes for any positive p, however small.
    EXPECT_TRUE(RandomChance(1e-9f));
    qkSeedSharedRandom(SharedStateBefore(16384));
    // 16384 / 32767 is slightly above 0.5, so a p of exactly 0.5 fails.
    EXPECT_FALSE(RandomChance(0.5f));
    // A NaN p compares false with every scaled output, so the chance fails.
    EXPECT_FALSE(RandomChance(std::nanf("")));
    const uint32_t library = qkLibraryRandomState();
    qkSeedSharedRandom(1);
    // Seeded with 1, the shared generator also gives 41 first, and stepping it leaves the library
    // state as it was.
    EXPECT_EQ(NextSharedRandom(), 41);
    EXPECT_EQ(qkLibraryRandomState(), library) << "the library generator is apart";
}

TEST_F(GameRandomTest, PassMarksAndLevelCounts)
{
    // The sampled levels fit a mark that rises by 100 every five levels from 600: levels 0-4 give
    // 600, 5-9 give 700, 10 gives 800 and 15-19 give 900.
    const std::pair<uint32_t, int32_t> marks[] = {{0, 600}, {4, 600}, {5, 700}, {9, 700},
                                                  {10, 800}, {15, 900}, {19, 900}};
    for (const auto& [level, mark] : marks)
        EXPECT_EQ(GetPassMark(level), mark) << level;
    // Category 4, logic, has 20 levels; category 5 lies past the five categories and has none.
    EXPECT_EQ(SoloLevelsInCategory(4), 20);
    EXPECT_EQ(SoloLevelsInCategory(5), 0);
    EXPECT_EQ(QuestionsPerSoloLevel(), 10);
    EXPECT_EQ(GetSoloLevelRow(5, 0), nullptr);
    // A level past 19 is clamped to the last row rather than answering null, while a bad category
    // does answer null.
    EXPECT_EQ(GetSoloLevelRow(2, 25), GetSoloLevelRow(2, 19)) << "levels past the table take its last row";
}

TEST_F(GameRandomTest, TheLanguageLevelZeroPlanFromAFreshGenerator)
{
    // This builds language level 0, whose row pairs game A, LNG_ALPHABET_ACTION (3), with game B,
    // LNG_MISSING_LETTERS (4). The arrays below show that selector 0 picks A and selector 1 picks
    // B.
    const SoloLevelRow* row = BuildSoloLevelPlan(0, 0);
    ASSERT_NE(row, nullptr);
    const SoloLevelPlan& plan = GetSoloLevelPlan();
    const int32_t selectors[10] = {1, 1, 1, 1, 0, 0, 0, 1, 1, 1};
    const int32_t games[10] = {4, 4, 4, 4, 3, 3, 3, 4, 4, 4};
    for (int q = 0; q < 10; ++q)
    {
        EXPECT_EQ(plan.selector[q], selectors[q]) << q;
        EXPECT_EQ(plan.game[q], games[q]) << q;
        EXPECT_EQ(GetPlannedGame(q), games[q]);
        // Both grades in that row are 0, so every question is planned at grade 0.
        EXPECT_EQ(GetPlannedGrade(0, 0, q), 0);
    }
    // GetPlannedRunLength counts the questions left in the run from q onward. q = 0 starts four
    // 1s, q = 5 covers questions 5 and 6, q = 8 covers 8 and 9, q = 9 only itself, and q = 10 is
    // past the plan.
    EXPECT_EQ(GetPlannedRunLength(0), 4);
    EXPECT_EQ(GetPlannedRunLength(5), 2);
    EXPECT_EQ(GetPlannedRunLength(8), 2);
    EXPECT_EQ(GetPlannedRunLength(9), 1);
    EXPECT_EQ(GetPlannedRunLength(10), 0);
    EXPECT_EQ(GetPlannedGame(10), -1);
    // Level 9's grades differ by game: A at 2, B at 1.
    EXPECT_EQ(GetPlannedGrade(0, 9, 0), 1);
    // The grade comes from the stored plan's selector, looked up in whichever row is asked for.
    // Question 0 uses B, so it gets level 9's B grade; question 4 uses A.
    EXPECT_EQ(GetPlannedGrade(0, 9, 4), 2);
}

TEST_F(GameRandomTest, EveryPlanAlternatesRunsOfTwoToFour)
{
    for (uint32_t seed = 0; seed < 300; ++seed)
    {
        // The multiplier is odd, so the 300 seeds are all distinct.
        qkSeedLibraryRandom(seed * 2654435761u);
        BuildSoloLevelPlan(seed % 5, int32_t(seed % 20));
        const SoloLevelPlan& plan = GetSoloLevelPlan();
        int run = 1;
        for (int q = 1; q <= 10; ++q)
        {
            // The loop runs one past the last question so the final run is closed and checked too.
            // A matching selector only lengthens the current run.
            if (q < 10 && plan.selector[q] == plan.selector[q - 1])
            {
                ++run;
                continue;
            }
            // A run ends: 2 to 4 long, or cut short by the tenth question.
            ASSERT_LE(run, 4) << seed;
            if (q < 10)
                ASSERT_GE(run, 2) << seed;
            run = 1;
        }
        // Every question is planned.
        for (int q = 0; q < 10; ++q)
            ASSERT_TRUE(plan.selector[q] == 0 || plan.selector[q] == 1);
    }
}

namespace
{
// Records each id the hook is asked to prepare and answers id * 10, so the caller's return value
// shows which call came last.
std::vector<int32_t> g_preparedGames;
int32_t PrepareGameForTest(int32_t gameId)
{
    g_preparedGames.push_back(gameId);
    return gameId * 10;
}
} // namespace

TEST_F(GameRandomTest, PreparingALevelAsksForBothGamesThroughTheHook)
{
    // With no hook set, nothing is prepared and the answer is 0.
    SetPrepareMiniGameHook(nullptr);
    EXPECT_EQ(PrepareSoloLevelGames(1, 0), 0) << "no session: nothing prepared";
    g_preparedGames.clear();
    SetPrepareMiniGameHook(PrepareGameForTest);
    // Numeracy level 0 pairs NUM_SUMS (9) with NUM_TARGET_PRACTICE (11), so games A then B are
    // prepared and 11 * 10 comes back.
    EXPECT_EQ(PrepareSoloLevelGames(1, 0), 110) << "the last call's answer (NUM_TARGET_PRACTICE)";
    EXPECT_EQ(g_preparedGames, (std::vector<int32_t>{9, 11}));
    SetPrepareMiniGameHook(nullptr);
}

// The table against its printed rows: level | Language | Numeracy | Visual | Memory | Logic, each cell the
// grades of games A and B, then their names.
TEST(SoloLevelTable, EveryRowMatchesItsPrintedNames)
{
    // Maps names to ids with the same numbering GetGameName uses, for example 3 for
    // LNG_ALPHABET_ACTION and 29 for VIS_JUNGLE_JAPES.
    const std::map<std::string, int32_t> ids = {
        {"LNG_ALPHABET_ACTION", 3},  {"LNG_MISSING_LETTERS", 4},     {"LNG_MIXED_UP", 5},
        {"LNG_ODD_ONE_OUT", 6},      {"LNG_OPPOSITES", 7},           {"LNG_SHUFFLEWORD", 8},
        {"NUM_SUMS", 9},             {"NUM_SYMBOLS", 10},            {"NUM_TARGET_PRACTICE", 11},
        {"LGC_SEQUENCES", 12},       {"NUM_FRACTIONS", 13},          {"NUM_NUMBERRELATIONSHIPS", 14},
        {"NUM_SYMSUMS", 15},         {"NUM_EQUILIBRIUM", 16},        {"MEM_FACE_FACTS", 17},
        {"MEM_CACOPHONY", 18},       {"MEM_ZOO_CAPERS", 19},         {"LGC_CHAIN_REACTION", 20},
        {"LGC_ALCHEMY", 21},         {"LGC_DECODER", 22},            {"LNG_WORD_DEDUCTIONS", 23},
        {"LGC_RELATIONSHIPS", 24},   {"LGC_DIVEZEDAVOREZ", 25},      {"LGC_ODD_ONE_OUT", 26},
        {"VIS_HAREANDTORTOISE", 27}, {"VIS_LINEUP", 28},             {"VIS_JUNGLE_JAPES", 29},
    };
    const char* const printed[20] = {
        "| 0 | 0,0 LNG_ALPHABET_ACTION, LNG_MISSING_LETTERS | 0,0 NUM_SUMS, NUM_TARGET_PRACTICE | 0,0 VIS_JUNGLE_JAPES, VIS_LINEUP | 0,0 MEM_FACE_FACTS, MEM_ZOO_CAPERS | 0,0 LGC_CHAIN_REACTION, LGC_ALCHEMY |",
        "| 1 | 1,0 LNG_ALPHABET_ACTION, LNG_OPPOSITES | 1,0 NUM_SUMS, NUM_SYMBOLS | 0,0 VIS_LINEUP, VIS_HAREANDTORTOISE | 0,0 MEM_ZOO_CAPERS, MEM_CACOPHONY | 1,0 LGC_CHAIN_REACTION, LGC_SEQUENCES |",
        "| 2 | 1,0 LNG_MISSING_LETTERS, LNG_ODD_ONE_OUT | 1,0 NUM_SYMBOLS, NUM_FRACTIONS | 0,0 VIS_HAREANDTORTOISE, VIS_JUNGLE_JAPES | 0,0 MEM_CACOPHONY, MEM_FACE_FACTS | 1,0 LGC_ALCHEMY, LGC_RELATIONSHIPS |",
        "| 3 | 1,0 LNG_ODD_ONE_OUT, LNG_WORD_DEDUCTIONS | 1,0 NUM_FRACTIONS, NUM_NUMBERRELATIONSHIPS | 1,0 VIS_JUNGLE_JAPES, VIS_LINEUP | 1,0 MEM_FACE_FACTS, MEM_ZOO_CAPERS | 1,0 LGC_RELATIONSHIPS, LGC_DIVEZEDAVOREZ |",
        "| 4 | 0,1 LNG_MIXED_UP, LNG_WORD_DEDUCTIONS | 0,1 NUM_SYMSUMS, NUM_NUMBERRELATIONSHIPS | 1,0 VIS_LINEUP, VIS_HAREANDTORTOISE | 1,0 MEM_ZOO_CAPERS, MEM_CACOPHONY | 0,1 LGC_DECODER, LGC_DIVEZEDAVOREZ |",
        "| 5 | 1,0 LNG_MIXED_UP, LNG_SHUFFLEWORD | 1,0 NUM_TARGET_PRACTICE, NUM_EQUILIBRIUM | 0,1 VIS_HAREANDTORTOISE, VIS_JUNGLE_JAPES | 0,1 MEM_CACOPHONY, MEM_FACE_FACTS | 1,0 LGC_DECODER, LGC_ODD_ONE_OUT |",
        "| 6 | 1,1 LNG_OPPOSITES, LNG_SHUFFLEWORD | 1,1 NUM_SYMSUMS, NUM_EQUILIBRIUM | 1,1 VIS_JUNGLE_JAPES, VIS_LINEUP | 1,1 MEM_FACE_FACTS, MEM_ZOO_CAPERS | 1,1 LGC_SEQUENCES, LGC_ODD_ONE_OUT |",
        "| 7 | 1,1 LNG_MISSING_LETTERS, LNG_WORD_DEDUCTIONS | 1,1 NUM_SYMBOLS, NUM_NUMBERRELATIONSHIPS | 1,1 VIS_LINEUP, VIS_HAREANDTORTOISE | 1,1 MEM_ZOO_CAPERS, MEM_CACOPHONY | 1,1 LGC_ALCHEMY, LGC_DIVEZEDAVOREZ |",
        "| 8 | 1,1 LNG_MIXED_UP, LNG_ODD_ONE_OUT | 1,1 NUM_TARGET_PRACTICE, NUM_FRACTIONS | 1,1 VIS_HAREANDTORTOISE, VIS_JUNGLE_JAPES | 1,1 MEM_CACOPHONY, MEM_FACE_FACTS | 1,1 LGC_DECODER, LGC_RELATIONSHIPS |",
        "| 9 | 2,1 LNG_MISSING_LETTERS, LNG_OPPOSITES | 2,1 NUM_SYMBOLS, NUM_SYMSUMS | 2,1 VIS_JUNGLE_JAPES, VIS_LINEUP | 2,1 MEM_FACE_FACTS, MEM_ZOO_CAPERS | 2,1 LGC_ALCHEMY, LGC_SEQUENCES |",
        "| 10 | 2,1 LNG_ODD_ONE_OUT, LNG_SHUFFLEWORD | 2,1 NUM_FRACTIONS, NUM_EQUILIBRIUM | 2,1 VIS_LINEUP, VIS_HAREANDTORTOISE | 2,1 MEM_ZOO_CAPERS, MEM_CACOPHONY | 2,1 LGC_RELATIONSHIPS, LGC_ODD_ONE_OUT |",
        "| 11 | 2,2 LNG_ALPHABET_ACTION, LNG_WORD_DEDUCTIONS | 2,2 NUM_SUMS, NUM_NUMBERRELATIONSHIPS | 1,2 VIS_HAREANDTORTOISE, VIS_JUNGLE_JAPES | 1,2 MEM_CACOPHONY, MEM_FACE_FACTS | 2,2 LGC_CHAIN_REACTION, LGC_DIVEZEDAVOREZ |",
        "| 12 | 2,2 LNG_ALPHABET_ACTION, LNG_MIXED_UP | 2,2 NUM_SUMS, NUM_TARGET_PRACTICE | 2,2 VIS_JUNGLE_JAPES, VIS_LINEUP | 2,2 MEM_FACE_FACTS, MEM_ZOO_CAPERS | 2,2 LGC_CHAIN_REACTION, LGC_DECODER |",
        "| 13 | 2,2 LNG_WORD_DEDUCTIONS, LNG_OPPOSITES | 2,2 NUM_NUMBERRELATIONSHIPS, NUM_SYMSUMS | 2,2 VIS_LINEUP, VIS_HAREANDTORTOISE | 2,2 MEM_ZOO_CAPERS, MEM_CACOPHONY | 2,2 LGC_DIVEZEDAVOREZ, LGC_SEQUENCES |",
        "| 14 | 2,2 LNG_MIXED_UP, LNG_OPPOSITES | 2,2 NUM_TARGET_PRACTICE, NUM_SYMSUMS | 2,2 VIS_HAREANDTORTOISE, VIS_JUNGLE_JAPES | 2,2 MEM_CACOPHONY, MEM_FACE_FACTS | 2,2 LGC_DECODER, LGC_SEQUENCES |",
        "| 15 | 3,2 LNG_MISSING_LETTERS, LNG_SHUFFLEWORD | 3,2 NUM_SYMBOLS, NUM_EQUILIBRIUM | 3,2 VIS_JUNGLE_JAPES, VIS_LINEUP | 3,2 MEM_FACE_FACTS, MEM_ZOO_CAPERS | 3,2 LGC_ALCHEMY, LGC_ODD_ONE_OUT |",
        "| 16 | 2,3 LNG_ALPHABET_ACTION, LNG_ODD_ONE_OUT | 2,3 NUM_SUMS, NUM_FRACTIONS | 3,2 VIS_LINEUP, VIS_HAREANDTORTOISE | 3,2 MEM_ZOO_CAPERS, MEM_CACOPHONY | 2,3 LGC_CHAIN_REACTION, LGC_RELATIONSHIPS |",
        "| 17 | 3,2 LNG_ALPHABET_ACTION, LNG_SHUFFLEWORD | 3,2 NUM_SUMS, NUM_EQUILIBRIUM | 3,3 VIS_HAREANDTORTOISE, VIS_JUNGLE_JAPES | 3,3 MEM_CACOPHONY, MEM_FACE_FACTS | 3,2 LGC_CHAIN_REACTION, LGC_ODD_ONE_OUT |",
        "| 18 | 3,3 LNG_MIXED_UP, LNG_WORD_DEDUCTIONS | 3,3 NUM_TARGET_PRACTICE, NUM_NUMBERRELATIONSHIPS | 3,3 VIS_JUNGLE_JAPES, VIS_LINEUP | 3,3 MEM_FACE_FACTS, MEM_ZOO_CAPERS | 3,3 LGC_DECODER, LGC_DIVEZEDAVOREZ |",
        "| 19 | 3,3 LNG_OPPOSITES, LNG_SHUFFLEWORD | 3,3 NUM_SYMSUMS, NUM_EQUILIBRIUM | 3,3 VIS_LINEUP, VIS_HAREANDTORTOISE | 3,3 MEM_ZOO_CAPERS, MEM_CACOPHONY | 3,3 LGC_SEQUENCES, LGC_ODD_ONE_OUT |",
    };
    for (int32_t level = 0; level < 20; ++level)
    {
        SCOPED_TRACE(printed[level]);
        std::vector<std::string> cells;
        std::stringstream line(printed[level]);
        std::string cell;
        // The first read takes the empty text before the opening '|', and it is dropped.
        std::getline(line, cell, '|');
        // Cells holding only spaces are skipped, leaving the level cell followed by one cell per
        // category.
        while (std::getline(line, cell, '|'))
            if (cell.find_first_not_of(' ') != std::string::npos)
                cells.push_back(cell);
        ASSERT_EQ(cells.size(), 6u);
        // std::stoi skips leading spaces, so " 0 " reads as 0.
        EXPECT_EQ(std::stoi(cells[0]), level);
        for (uint32_t category = 0; category < 5; ++category)
        {
            int gradeA = -1, gradeB = -1;
            char nameA[40] = {}, nameB[40] = {};
            // The format reads two grades and then two names made of capitals and underscores.
            // Each name is capped at 39 characters to fit its 40-byte buffer, and fewer than 4
            // conversions fails the row.
            ASSERT_EQ(std::sscanf(cells[1 + category].c_str(), " %d,%d %39[A-Z_], %39[A-Z_]", &gradeA, &gradeB,
                                  nameA, nameB),
                      4);
            const SoloLevelRow* row = GetSoloLevelRow(category, level);
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(row->grade[0], gradeA) << category;
            EXPECT_EQ(row->grade[1], gradeB) << category;
            // ids.at throws std::out_of_range for a name missing from the map, which fails the
            // test rather than comparing against a default.
            EXPECT_EQ(row->game[0], ids.at(nameA)) << category << " " << nameA;
            EXPECT_EQ(row->game[1], ids.at(nameB)) << category << " " << nameB;
        }
    }
}
