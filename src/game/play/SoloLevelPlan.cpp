// The solo level table and the one level plan of the process.
#include "game/play/SoloLevelPlan.h"

#include "game/core/GameRandom.h"

namespace
{
// Rows per category, level 0 first: {grade A, grade B}, {game A, game B}.
const SoloLevelRow kSoloLevelTable[kSoloCategories][kSoloLevels] = {
    {
        {{0, 0}, {3, 4}}, // LNG_ALPHABET_ACTION, LNG_MISSING_LETTERS
        {{1, 0}, {3, 7}}, // LNG_ALPHABET_ACTION, LNG_OPPOSITES
        {{1, 0}, {4, 6}}, // LNG_MISSING_LETTERS, LNG_ODD_ONE_OUT
        {{1, 0}, {6, 23}}, // LNG_ODD_ONE_OUT, LNG_WORD_DEDUCTIONS
        {{0, 1}, {5, 23}}, // LNG_MIXED_UP, LNG_WORD_DEDUCTIONS
        {{1, 0}, {5, 8}}, // LNG_MIXED_UP, LNG_SHUFFLEWORD
        {{1, 1}, {7, 8}}, // LNG_OPPOSITES, LNG_SHUFFLEWORD
        {{1, 1}, {4, 23}}, // LNG_MISSING_LETTERS, LNG_WORD_DEDUCTIONS
        {{1, 1}, {5, 6}}, // LNG_MIXED_UP, LNG_ODD_ONE_OUT
        {{2, 1}, {4, 7}}, // LNG_MISSING_LETTERS, LNG_OPPOSITES
        {{2, 1}, {6, 8}}, // LNG_ODD_ONE_OUT, LNG_SHUFFLEWORD
        {{2, 2}, {3, 23}}, // LNG_ALPHABET_ACTION, LNG_WORD_DEDUCTIONS
        {{2, 2}, {3, 5}}, // LNG_ALPHABET_ACTION, LNG_MIXED_UP
        {{2, 2}, {23, 7}}, // LNG_WORD_DEDUCTIONS, LNG_OPPOSITES
        {{2, 2}, {5, 7}}, // LNG_MIXED_UP, LNG_OPPOSITES
        {{3, 2}, {4, 8}}, // LNG_MISSING_LETTERS, LNG_SHUFFLEWORD
        {{2, 3}, {3, 6}}, // LNG_ALPHABET_ACTION, LNG_ODD_ONE_OUT
        {{3, 2}, {3, 8}}, // LNG_ALPHABET_ACTION, LNG_SHUFFLEWORD
        {{3, 3}, {5, 23}}, // LNG_MIXED_UP, LNG_WORD_DEDUCTIONS
        {{3, 3}, {7, 8}}, // LNG_OPPOSITES, LNG_SHUFFLEWORD
    },
    {
        {{0, 0}, {9, 11}}, // NUM_SUMS, NUM_TARGET_PRACTICE
        {{1, 0}, {9, 10}}, // NUM_SUMS, NUM_SYMBOLS
        {{1, 0}, {10, 13}}, // NUM_SYMBOLS, NUM_FRACTIONS
        {{1, 0}, {13, 14}}, // NUM_FRACTIONS, NUM_NUMBERRELATIONSHIPS
        {{0, 1}, {15, 14}}, // NUM_SYMSUMS, NUM_NUMBERRELATIONSHIPS
        {{1, 0}, {11, 16}}, // NUM_TARGET_PRACTICE, NUM_EQUILIBRIUM
        {{1, 1}, {15, 16}}, // NUM_SYMSUMS, NUM_EQUILIBRIUM
        {{1, 1}, {10, 14}}, // NUM_SYMBOLS, NUM_NUMBERRELATIONSHIPS
        {{1, 1}, {11, 13}}, // NUM_TARGET_PRACTICE, NUM_FRACTIONS
        {{2, 1}, {10, 15}}, // NUM_SYMBOLS, NUM_SYMSUMS
        {{2, 1}, {13, 16}}, // NUM_FRACTIONS, NUM_EQUILIBRIUM
        {{2, 2}, {9, 14}}, // NUM_SUMS, NUM_NUMBERRELATIONSHIPS
        {{2, 2}, {9, 11}}, // NUM_SUMS, NUM_TARGET_PRACTICE
        {{2, 2}, {14, 15}}, // NUM_NUMBERRELATIONSHIPS, NUM_SYMSUMS
        {{2, 2}, {11, 15}}, // NUM_TARGET_PRACTICE, NUM_SYMSUMS
        {{3, 2}, {10, 16}}, // NUM_SYMBOLS, NUM_EQUILIBRIUM
        {{2, 3}, {9, 13}}, // NUM_SUMS, NUM_FRACTIONS
        {{3, 2}, {9, 16}}, // NUM_SUMS, NUM_EQUILIBRIUM
        {{3, 3}, {11, 14}}, // NUM_TARGET_PRACTICE, NUM_NUMBERRELATIONSHIPS
        {{3, 3}, {15, 16}}, // NUM_SYMSUMS, NUM_EQUILIBRIUM
    },
    {
        {{0, 0}, {29, 28}}, // VIS_JUNGLE_JAPES, VIS_LINEUP
        {{0, 0}, {28, 27}}, // VIS_LINEUP, VIS_HAREANDTORTOISE
        {{0, 0}, {27, 29}}, // VIS_HAREANDTORTOISE, VIS_JUNGLE_JAPES
        {{1, 0}, {29, 28}}, // VIS_JUNGLE_JAPES, VIS_LINEUP
        {{1, 0}, {28, 27}}, // VIS_LINEUP, VIS_HAREANDTORTOISE
        {{0, 1}, {27, 29}}, // VIS_HAREANDTORTOISE, VIS_JUNGLE_JAPES
        {{1, 1}, {29, 28}}, // VIS_JUNGLE_JAPES, VIS_LINEUP
        {{1, 1}, {28, 27}}, // VIS_LINEUP, VIS_HAREANDTORTOISE
        {{1, 1}, {27, 29}}, // VIS_HAREANDTORTOISE, VIS_JUNGLE_JAPES
        {{2, 1}, {29, 28}}, // VIS_JUNGLE_JAPES, VIS_LINEUP
        {{2, 1}, {28, 27}}, // VIS_LINEUP, VIS_HAREANDTORTOISE
        {{1, 2}, {27, 29}}, // VIS_HAREANDTORTOISE, VIS_JUNGLE_JAPES
        {{2, 2}, {29, 28}}, // VIS_JUNGLE_JAPES, VIS_LINEUP
        {{2, 2}, {28, 27}}, // VIS_LINEUP, VIS_HAREANDTORTOISE
        {{2, 2}, {27, 29}}, // VIS_HAREANDTORTOISE, VIS_JUNGLE_JAPES
        {{3, 2}, {29, 28}}, // VIS_JUNGLE_JAPES, VIS_LINEUP
        {{3, 2}, {28, 27}}, // VIS_LINEUP, VIS_HAREANDTORTOISE
        {{3, 3}, {27, 29}}, // VIS_HAREANDTORTOISE, VIS_JUNGLE_JAPES
        {{3, 3}, {29, 28}}, // VIS_JUNGLE_JAPES, VIS_LINEUP
        {{3, 3}, {28, 27}}, // VIS_LINEUP, VIS_HAREANDTORTOISE
    },
    {
        {{0, 0}, {17, 19}}, // MEM_FACE_FACTS, MEM_ZOO_CAPERS
        {{0, 0}, {19, 18}}, // MEM_ZOO_CAPERS, MEM_CACOPHONY
        {{0, 0}, {18, 17}}, // MEM_CACOPHONY, MEM_FACE_FACTS
        {{1, 0}, {17, 19}}, // MEM_FACE_FACTS, MEM_ZOO_CAPERS
        {{1, 0}, {19, 18}}, // MEM_ZOO_CAPERS, MEM_CACOPHONY
        {{0, 1}, {18, 17}}, // MEM_CACOPHONY, MEM_FACE_FACTS
        {{1, 1}, {17, 19}}, // MEM_FACE_FACTS, MEM_ZOO_CAPERS
        {{1, 1}, {19, 18}}, // MEM_ZOO_CAPERS, MEM_CACOPHONY
        {{1, 1}, {18, 17}}, // MEM_CACOPHONY, MEM_FACE_FACTS
        {{2, 1}, {17, 19}}, // MEM_FACE_FACTS, MEM_ZOO_CAPERS
        {{2, 1}, {19, 18}}, // MEM_ZOO_CAPERS, MEM_CACOPHONY
        {{1, 2}, {18, 17}}, // MEM_CACOPHONY, MEM_FACE_FACTS
        {{2, 2}, {17, 19}}, // MEM_FACE_FACTS, MEM_ZOO_CAPERS
        {{2, 2}, {19, 18}}, // MEM_ZOO_CAPERS, MEM_CACOPHONY
        {{2, 2}, {18, 17}}, // MEM_CACOPHONY, MEM_FACE_FACTS
        {{3, 2}, {17, 19}}, // MEM_FACE_FACTS, MEM_ZOO_CAPERS
        {{3, 2}, {19, 18}}, // MEM_ZOO_CAPERS, MEM_CACOPHONY
        {{3, 3}, {18, 17}}, // MEM_CACOPHONY, MEM_FACE_FACTS
        {{3, 3}, {17, 19}}, // MEM_FACE_FACTS, MEM_ZOO_CAPERS
        {{3, 3}, {19, 18}}, // MEM_ZOO_CAPERS, MEM_CACOPHONY
    },
    {
        {{0, 0}, {20, 21}}, // LGC_CHAIN_REACTION, LGC_ALCHEMY
        {{1, 0}, {20, 12}}, // LGC_CHAIN_REACTION, LGC_SEQUENCES
        {{1, 0}, {21, 24}}, // LGC_ALCHEMY, LGC_RELATIONSHIPS
        {{1, 0}, {24, 25}}, // LGC_RELATIONSHIPS, LGC_DIVEZEDAVOREZ
        {{0, 1}, {22, 25}}, // LGC_DECODER, LGC_DIVEZEDAVOREZ
        {{1, 0}, {22, 26}}, // LGC_DECODER, LGC_ODD_ONE_OUT
        {{1, 1}, {12, 26}}, // LGC_SEQUENCES, LGC_ODD_ONE_OUT
        {{1, 1}, {21, 25}}, // LGC_ALCHEMY, LGC_DIVEZEDAVOREZ
        {{1, 1}, {22, 24}}, // LGC_DECODER, LGC_RELATIONSHIPS
        {{2, 1}, {21, 12}}, // LGC_ALCHEMY, LGC_SEQUENCES
        {{2, 1}, {24, 26}}, // LGC_RELATIONSHIPS, LGC_ODD_ONE_OUT
        {{2, 2}, {20, 25}}, // LGC_CHAIN_REACTION, LGC_DIVEZEDAVOREZ
        {{2, 2}, {20, 22}}, // LGC_CHAIN_REACTION, LGC_DECODER
        {{2, 2}, {25, 12}}, // LGC_DIVEZEDAVOREZ, LGC_SEQUENCES
        {{2, 2}, {22, 12}}, // LGC_DECODER, LGC_SEQUENCES
        {{3, 2}, {21, 26}}, // LGC_ALCHEMY, LGC_ODD_ONE_OUT
        {{2, 3}, {20, 24}}, // LGC_CHAIN_REACTION, LGC_RELATIONSHIPS
        {{3, 2}, {20, 26}}, // LGC_CHAIN_REACTION, LGC_ODD_ONE_OUT
        {{3, 3}, {22, 25}}, // LGC_DECODER, LGC_DIVEZEDAVOREZ
        {{3, 3}, {12, 26}}, // LGC_SEQUENCES, LGC_ODD_ONE_OUT
    },
};

SoloLevelPlan g_plan = {{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1}};
PrepareMiniGameHook g_prepareHook = nullptr;
} // namespace

int32_t SoloLevelsInCategory(uint32_t category)
{
    return category < uint32_t(kSoloCategories) ? kSoloLevels : 0;
}

int32_t QuestionsPerSoloLevel()
{
    return kSoloQuestions;
}

int32_t GetPassMark(uint32_t level)
{
    return int32_t((level / 5 + 6) * 100);
}

const SoloLevelRow* GetSoloLevelRow(uint32_t category, int32_t level)
{
    if (category >= uint32_t(kSoloCategories))
        return nullptr;
    if (level > kSoloLevels - 1)
        level = kSoloLevels - 1;
    if (level < 0)
        level = 0; // no row below level 0; the first one serves
    return &kSoloLevelTable[category][level];
}

const SoloLevelRow* BuildSoloLevelPlan(uint32_t category, int32_t level)
{
    for (int32_t q = 0; q < kSoloQuestions; ++q)
        g_plan.game[q] = g_plan.selector[q] = -1;
    int32_t selector = 0x7FFFFFFF;
    int32_t runLeft = 0;
    for (int32_t q = 0; q < kSoloQuestions; ++q)
    {
        if (runLeft == 0)
        {
            selector = int32_t(RandomBelowExcept(2, selector));
            runLeft = RandomInRange(2, 4);
        }
        g_plan.selector[q] = selector;
        --runLeft;
    }
    const SoloLevelRow* row = GetSoloLevelRow(category, level);
    if (!row)
        return nullptr;
    for (int32_t q = 0; q < kSoloQuestions; ++q)
        g_plan.game[q] = row->game[g_plan.selector[q]];
    return row;
}

const SoloLevelPlan& GetSoloLevelPlan()
{
    return g_plan;
}

int32_t GetPlannedGame(int32_t question)
{
    return question >= 0 && question < kSoloQuestions ? g_plan.game[question] : -1;
}

int32_t GetPlannedGrade(uint32_t category, int32_t level, int32_t question)
{
    const SoloLevelRow* row = GetSoloLevelRow(category, level);
    if (!row || question < 0 || question >= kSoloQuestions)
        return -1;
    const int32_t selector = g_plan.selector[question];
    return selector == 0 || selector == 1 ? row->grade[selector] : -1;
}

int32_t GetPlannedRunLength(int32_t question)
{
    if (question < 0 || question >= kSoloQuestions)
        return 0;
    int32_t length = 0;
    for (int32_t q = question; q < kSoloQuestions && g_plan.game[q] == g_plan.game[question]; ++q)
        ++length;
    return length;
}

void SetPrepareMiniGameHook(PrepareMiniGameHook hook)
{
    g_prepareHook = hook;
}

int32_t PrepareSoloLevelGames(uint32_t category, int32_t level)
{
    const SoloLevelRow* row = GetSoloLevelRow(category, level);
    int32_t result = 0;
    if (!row || !g_prepareHook)
        return result;
    for (int32_t game : row->game)
        if (game != -1)
            result = g_prepareHook(game);
    return result;
}
