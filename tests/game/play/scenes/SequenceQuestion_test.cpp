// Number-sequence rules: draws, hidden positions, solving back from shown values, the second-answer
// test, sameness of questions, options and text.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "../../SeededGameTest.h"
#include "game/play/scenes/SequenceQuestion.h"
#include "game/play/scenes/SequenceRuleKinds.h"
#include "kernel/services/qkLibraryRandom.h"

namespace
{
class SequenceQuestionTest : public SeededGameTest
{
  protected:
    // Reseeds the library generator with 7 before every test, so each Generate call draws the same
    // values on every run.
    void SetUp() override { qkSeedLibraryRandom(7); }
};

// Reads GetValue for indices 0 to GetCount()-1, so that whole sequences can be compared with
// EXPECT_EQ and printed when they differ.
std::vector<int32_t> Values(SequenceQuestion& question)
{
    std::vector<int32_t> out;
    for (int32_t i = 0; i < question.GetCount(); ++i)
        out.push_back(question.GetValue(i));
    return out;
}

// Seeds the library generator so that its next output mod n is want.
void SeedForNextDraw(uint32_t n, uint32_t want)
{
    // Tries seeds upward from 1 until the first output after seeding, taken mod n, equals want.
    // The loop has no upper bound, so it only ends when want is below n.
    for (uint32_t seed = 1;; ++seed)
    {
        qkSeedLibraryRandom(seed);
        if (uint32_t(qkLibraryRandom()) % n == want)
        {
            // Seeding again puts the generator back before the draw that matched, so the code
            // under test makes that draw itself instead of the one after it.
            qkSeedLibraryRandom(seed);
            return;
        }
    }
}

// The fresh rule of the given type is handed to the question. SetValues places the values with
// missing as the hidden index, so Solve and the other queries see exactly these numbers.
std::unique_ptr<SequenceQuestion> QuestionOf(int32_t type, std::vector<int32_t> values, int32_t missing)
{
    auto question = std::make_unique<SequenceQuestion>(CreateSequenceRule(type));
    question->SetValues(values.data(), int32_t(values.size()), missing);
    return question;
}
} // namespace

TEST_F(SequenceQuestionTest, RulesGenerateTheirValues)
{
    // The rule is handed to question and is not deleted here. startIndex counts primes from 0 at 2
    // (2, 3, 5, 7, 11), so index 4 starts the run at 11.
    auto* primes = new PrimesRule();
    primes->startIndex = 4;
    SequenceQuestion question(primes);
    // One array is reused for all three rules. Each expectation sees exactly seven values, so
    // Generate replaces the contents rather than appending to them.
    VectorArray<int32_t> values;
    primes->Generate(values, 7);
    EXPECT_EQ(std::vector<int32_t>(values.Data(), values.End()),
              (std::vector<int32_t>{11, 13, 17, 19, 23, 29, 31}));

    GrowingStepRule growing;
    // The step itself grows by increment each time: 2, then +1 gives 3, +2 gives 5, +3 gives 8,
    // and so on up to +6, which gives 23.
    growing.start = 2, growing.step = 1, growing.increment = 1;
    growing.Generate(values, 7);
    EXPECT_EQ(std::vector<int32_t>(values.Data(), values.End()),
              (std::vector<int32_t>{2, 3, 5, 8, 12, 17, 23}));

    InterleavedRule interleaved;
    // Even indices come from the even run (1, 3, 5, 7) and odd indices from the odd run (10, 9,
    // 8), so the two are woven into 1, 10, 3, 9, 5, 8, 7.
    interleaved.even.start = 1, interleaved.even.step = 2, interleaved.odd.start = 10,
    interleaved.odd.step = -1;
    interleaved.Generate(values, 7);
    EXPECT_EQ(std::vector<int32_t>(values.Data(), values.End()),
              (std::vector<int32_t>{1, 10, 3, 9, 5, 8, 7}));

    // Only types 0 to 5 make a rule; anything above or below that range gives nullptr.
    EXPECT_EQ(CreateSequenceRule(6), nullptr);
    EXPECT_EQ(CreateSequenceRule(-1), nullptr);
}

TEST_F(SequenceQuestionTest, DrawsKeepTheirRangesAndHiddenPositions)
{
    // Over 3000 draws of each type, every step and hidden index the draw can give is almost sure
    // to appear, so the sets are compared with the full allowed ranges.
    std::set<int32_t> steps, hidden[6];
    for (int32_t n = 0; n < 3000; ++n)
    {
        for (int32_t type = 0; type < 6; ++type)
        {
            SequenceQuestion question(CreateSequenceRule(type));
            question.Generate(0);
            hidden[type].insert(question.GetMissingIndex());
            ASSERT_EQ(question.GetCount(), 7);
            if (type == kArithmeticRule)
                steps.insert(question.GetValue(1) - question.GetValue(0));
        }
    }
    EXPECT_EQ(steps, (std::set<int32_t>{1, 2, 3, 4, 5, 10})); // a drawn 6 becomes 10
    // Each rule limits which index may be hidden. Growing step hides only index 4, interleaved
    // only even indices, Fibonacci index 3 or 4, and primes any of the seven.
    EXPECT_EQ(hidden[kGrowingStepRule], (std::set<int32_t>{4}));
    EXPECT_EQ(hidden[kInterleavedRule], (std::set<int32_t>{0, 2, 4, 6}));
    EXPECT_EQ(hidden[kFibonacciRule], (std::set<int32_t>{3, 4}));
    EXPECT_EQ(hidden[kPrimesRule], (std::set<int32_t>{0, 1, 2, 3, 4, 5, 6}));
}

// Every rule worked out again from its own values, whichever position is hidden, gives them back.
TEST_F(SequenceQuestionTest, SolvingShownValuesGivesTheRuleBack)
{
    // For each type, 40 drawn sequences are rebuilt with each of the seven indices hidden in turn.
    // Solve must recover the rule from the six values left, whatever position is missing.
    for (int32_t type = 0; type < 6; ++type)
        for (int32_t round = 0; round < 40; ++round)
        {
            SequenceQuestion question(CreateSequenceRule(type));
            question.Generate(round % 5);
            const std::vector<int32_t> shown = Values(question);
            for (int32_t missing = 0; missing < 7; ++missing)
            {
                auto hiddenAt = QuestionOf(type, shown, missing);
                // Solve reads the shown values from the question and writes the rule's parameters.
                // Generate then rebuilds all seven values from those parameters alone.
                hiddenAt->GetRule()->Solve(*hiddenAt);
                VectorArray<int32_t> again;
                hiddenAt->GetRule()->Generate(again, 7);
                EXPECT_EQ(std::vector<int32_t>(again.Data(), again.End()), shown)
                    << "type " << type << " hidden " << missing;
            }
        }
}

TEST_F(SequenceQuestionTest, UnsolvableValuesTakeTheMarkers)
{
    // None of 5 to 11 fits a run of squares, so the base is left at kSequenceUnsolved.
    auto notSquare = QuestionOf(kSquaresRule, {5, 6, 7, 8, 9, 10, 11}, 3);
    notSquare->GetRule()->Solve(*notSquare);
    EXPECT_EQ(static_cast<SquaresRule*>(notSquare->GetRule())->base, kSequenceUnsolved);
    // 0 is a square, but a run beginning at base 0 is also refused and marked unsolved.
    auto startsAtOne = QuestionOf(kSquaresRule, {0, 1, 4, 9, 16, 25, 36}, 0);
    startsAtOne->GetRule()->Solve(*startsAtOne);
    EXPECT_EQ(static_cast<SquaresRule*>(startsAtOne->GetRule())->base, kSequenceUnsolved);
    // 1 has no place in the prime table, so no start index matches the run.
    auto firstPrime = QuestionOf(kPrimesRule, {1, 2, 3, 5, 7, 11, 13}, 0);
    firstPrime->GetRule()->Solve(*firstPrime);
    EXPECT_EQ(static_cast<PrimesRule*>(firstPrime->GetRule())->startIndex, kSequenceNoIndex);
    // With two values and one hidden, a single value is shown, which cannot fix both start and
    // step.
    auto oneValue = QuestionOf(kArithmeticRule, {4, 5}, 1);
    oneValue->GetRule()->Solve(*oneValue);
    EXPECT_EQ(static_cast<ArithmeticRule*>(oneValue->GetRule())->start, kSequenceUnsolved);
}

TEST_F(SequenceQuestionTest, SecondAnswers)
{
    struct Case
    {
        std::vector<int32_t> values;
        int32_t missing;
        bool second;
    } cases[] = {
        {{2, 3, 5, 7}, 3, true}, // Fibonacci says 8
        {{2, 3, 5, 8}, 3, true}, // the primes say 7
        {{1, 2, 3, 5, 8, 13, 21}, 6, false},
        {{4, 9, 16, 25, 36, 49, 64}, 0, false},
        {{3, 6, 9, 12, 15, 18, 21}, 2, false},
        {{17, 19, 23, 29, 31, 37, 41}, 6, false}, // no primes past the table's end
        {{19, 23, 29, 31, 37, 41, 43}, 5, false},
    };
    for (const Case& c : cases)
    {
        // Every case is built on the arithmetic rule, yet HasSecondAnswer finds the Fibonacci and
        // prime answers, so the test is not tied to the question's own rule. For example, 2, 3, 5,
        // ? allows both 7 and 8.
        auto question = QuestionOf(kArithmeticRule, c.values, c.missing);
        EXPECT_EQ(question->HasSecondAnswer(), c.second) << testing::PrintToString(c.values);
    }
}

TEST_F(SequenceQuestionTest, FibonacciRunsStartingAtAnothersThirdValueAreTheSameQuestion)
{
    struct Case
    {
        std::vector<int32_t> a, b;
        bool differ;
    } cases[] = {
        {{1, 2, 3, 5, 8, 13, 21}, {3, 5, 8, 13, 21, 34, 55}, false},
        {{3, 5, 8, 13, 21, 34, 55}, {1, 2, 3, 5, 8, 13, 21}, false},
        {{1, 2, 3, 5, 8, 13, 21}, {3, 4, 7, 11, 18, 29, 47}, false},
        {{1, 2, 3, 5, 8, 13, 21}, {2, 3, 5, 8, 13, 21, 34}, true},
        {{1, 2, 3, 5, 8, 13, 21}, {1, 2, 3, 5, 8, 13, 21}, false},
    };
    for (const Case& c : cases)
    {
        // Both questions are solved before they are compared. A run that starts at the other's
        // third value (3 after 1, 2) counts as the same question, whichever way round, and so does
        // 3, 4, 7, even though its later terms differ. A run starting at the second value (2) does
        // differ.
        auto a = QuestionOf(kFibonacciRule, c.a, 4), b = QuestionOf(kFibonacciRule, c.b, 4);
        a->GetRule()->Solve(*a);
        b->GetRule()->Solve(*b);
        EXPECT_EQ(a->DiffersFrom(*b), c.differ) << testing::PrintToString(c.a) << testing::PrintToString(c.b);
    }
    // Squares shifted by one base are the same question. Squares against a line differ by rule.
    // Equal values do not differ even when the hidden index does.
    auto squares = QuestionOf(kSquaresRule, {1, 4, 9, 16, 25, 36, 49}, 2);
    auto moreSquares = QuestionOf(kSquaresRule, {4, 9, 16, 25, 36, 49, 64}, 2);
    auto line = QuestionOf(kArithmeticRule, {1, 2, 3, 4, 5, 6, 7}, 2);
    auto sameLine = QuestionOf(kArithmeticRule, {1, 2, 3, 4, 5, 6, 7}, 3);
    EXPECT_FALSE(squares->DiffersFrom(*moreSquares));
    EXPECT_TRUE(squares->DiffersFrom(*line));
    EXPECT_FALSE(line->DiffersFrom(*sameLine)); // equal values
}

TEST_F(SequenceQuestionTest, OptionsAreSpacedAroundTheAnswer)
{
    struct Case
    {
        int32_t type;
        std::vector<int32_t> values;
        int32_t missing;
        uint32_t r;
        std::vector<int32_t> options;
        int32_t index;
    } cases[] = {
        {kArithmeticRule, {1, 2, 3, 4, 5, 6, 7}, 1, 3, {1, 2, 3, 4}, 1}, // clamped at 1, not -1
        {kArithmeticRule, {1, 2, 3, 4, 5, 6, 7}, 1, 1, {1, 2, 3, 4}, 1},
        {kArithmeticRule, {10, 20, 30, 40, 50, 60, 70}, 2, 0, {30, 31, 32, 33}, 0}, // r = 0: all above
        {kArithmeticRule, {10, 20, 30, 40, 50, 60, 70}, 2, 3, {27, 28, 29, 30, 31}, 3},
        {kFibonacciRule, {1, 2, 3, 5, 8, 13, 21}, 4, 2, {4, 6, 8, 10}, 2},
    };
    for (const Case& c : cases)
    {
        auto question = QuestionOf(c.type, c.values, c.missing);
        // Fixes the first draw of MakeOptions, mod 4, to r. That draw sets how many options lie
        // below the answer. For answer 30 with r = 3 and five options, this gives 27 to 31 with
        // the answer at index 3.
        SeedForNextDraw(4, c.r);
        VectorArray<int32_t> options;
        // The options are spaced by 1 for these arithmetic runs, even with step 10, and by 2 for
        // the Fibonacci case (4, 6, 8, 10 around 8). When clamped at 1, r = 3 around answer 2
        // gives the same list as r = 1.
        const int32_t index = question->MakeOptions(options, int32_t(c.options.size()));
        EXPECT_EQ(std::vector<int32_t>(options.Data(), options.End()), c.options) << c.r;
        EXPECT_EQ(index, c.index);
    }
}

TEST_F(SequenceQuestionTest, TextHidesTheMissingValueAndGroupsDigits)
{
    auto question = QuestionOf(kArithmeticRule, {3, 6, 9, 12}, 2);
    // Values are joined by ", " and the hidden value is replaced by the single character 0x407B.
    EXPECT_EQ(question->Text(), std::u16string(u"3, 6, ") + char16_t(0x407B) + u", 12");
    auto big = QuestionOf(kArithmeticRule, {998, 1000, 1002, 1234567}, 0);
    // Digits are grouped by threes only from 1000 up: 998 stays whole, while 1234567 becomes
    // 1,234,567.
    EXPECT_EQ(big->Text(), std::u16string(1, char16_t(0x407B)) + u", 1,000, 1,002, 1,234,567");
}
