// The six number-sequence rules: values, draws, solving from shown values and sameness.
#include "game/play/scenes/SequenceRuleKinds.h"

#include <cmath>

#include "game/core/GameRandom.h"
#include "game/play/scenes/SequenceQuestion.h"

// PrimesRule reads runs of consecutive entries from this table. A run must end within
// kSequencePrimeCount.
const int32_t kSequencePrimes[kSequencePrimeCount] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37};

namespace
{
// Wrapping arithmetic: a rule generates from its unsolved markers all the same.
int32_t WrapAdd(int32_t a, int32_t b)
{
    // Going through unsigned types makes overflow wrap instead of being undefined. For example,
    // WrapAdd(kSequenceUnsolved, -1) gives INT32_MAX.
    return int32_t(uint32_t(a) + uint32_t(b));
}

int32_t WrapMul(int32_t a, int32_t b)
{
    return int32_t(uint32_t(a) * uint32_t(b));
}

bool IsKnown(int32_t i, int32_t missingIndex)
{
    return i != missingIndex;
}
} // namespace

// The caller owns the returned rule; SequenceQuestion takes it into an OwningPtr.
SequenceRule* CreateSequenceRule(int32_t type)
{
    switch (type)
    {
    case kArithmeticRule:
        return new ArithmeticRule();
    case kGrowingStepRule:
        return new GrowingStepRule();
    case kSquaresRule:
        return new SquaresRule();
    case kInterleavedRule:
        return new InterleavedRule();
    case kFibonacciRule:
        return new FibonacciRule();
    case kPrimesRule:
        return new PrimesRule();
    default:
        return nullptr;
    }
}

// Arithmetic

void ArithmeticRule::Generate(VectorArray<int32_t>& values, int32_t count) const
{
    values.Clear();
    // Value i is start + i * step, so start 2 and step 3 give 2, 5, 8, 11, 14, 17, 20.
    for (int32_t i = 0; i < count; ++i)
        values.PushBack(WrapAdd(start, WrapMul(i, step)));
}

void ArithmeticRule::Randomise(int32_t difficulty)
{
    // This start is used for difficulties 1 to 4; difficulty 0 draws its own. A difficulty outside
    // 0 to 4 keeps the previous step.
    start = RandomInRange(1, 6);
    switch (difficulty)
    {
    case 0:
        start = RandomInRange(1, 3);
        step = RandomInRange(1, 6);
        // A drawn 6 becomes 10, so difficulty 0 steps are 1 to 5 or 10.
        if (step == 6)
            step = 10;
        break;
    case 1:
        step = RandomInRange(3, 10);
        break;
    case 2:
        step = RandomInRange(6, 15);
        break;
    case 3:
    case 4:
        step = RandomInRange(7, 19);
        break;
    default:
        break;
    }
}

void ArithmeticRule::SolveValues(VectorArray<int32_t>& values, int32_t missingIndex)
{
    const int32_t n = int32_t(values.Size());
    // kSequenceNoIndex means nothing is hidden, so every value is known.
    const int32_t known = missingIndex != kSequenceNoIndex ? n - 1 : n;
    if (known < 2)
    {
        start = kSequenceUnsolved;
        return;
    }
    int32_t positions[2];
    int32_t found = 0;
    for (int32_t i = 0; i < n && found < 2; ++i)
        if (IsKnown(i, missingIndex))
            positions[found++] = i;
    if (found < 2)
    {
        start = kSequenceUnsolved;
        return;
    }
    // The step comes from the first two known positions. The difference is taken in 64 bits, and
    // the division truncates toward zero. For 4, ?, 10 with missing index 1: rise 6 over 2
    // positions gives step 3.
    const int64_t rise = int64_t(values.At(uint32_t(positions[1]))) - values.At(uint32_t(positions[0]));
    step = int32_t(rise / (positions[1] - positions[0]));
    // Only a hidden position 0 needs start worked back from value 1. For ?, 7, 10 the step is 3
    // and start is 4.
    start = missingIndex == 0 ? WrapAdd(values.At(1), -step) : values.At(0);
}

void ArithmeticRule::Solve(SequenceQuestion& question)
{
    VectorArray<int32_t> values;
    for (int32_t i = 0; i < question.GetCount(); ++i)
        values.PushBack(question.GetValue(i));
    // Solve copies the values so InterleavedRule can call SolveValues on each half directly.
    SolveValues(values, question.GetMissingIndex());
}

int32_t ArithmeticRule::ChooseMissingIndex() const
{
    // Any of the seven positions can be hidden.
    return int32_t(RandomBelow(uint32_t(GetLength())));
}

bool ArithmeticRule::DiffersFrom(const SequenceRule&) const
{
    return true;
}

// Growing step

void GrowingStepRule::Generate(VectorArray<int32_t>& values, int32_t count) const
{
    values.Clear();
    for (int32_t i = 0; i < count; ++i)
        values.PushBack(WrapAdd(WrapAdd(start, WrapMul(i, step)), WrapMul(i * (i - 1) / 2, increment)));
}

void GrowingStepRule::Randomise(int32_t)
{
    start = RandomInRange(1, 5);
    // Step and increment share one draw.
    step = increment = RandomInRange(1, 2);
}

void GrowingStepRule::Solve(SequenceQuestion& question)
{
    const int32_t n = question.GetCount();
    const int32_t missing = question.GetMissingIndex();
    int32_t x[3];
    int32_t found = 0;
    // Needs the first three known positions for two unknowns and a start.
    for (int32_t i = 0; i < n && found < 3; ++i)
        if (IsKnown(i, missing))
            x[found++] = i;
    if (found < 3)
    {
        start = kSequenceUnsolved;
        return;
    }
    // Matches Generate's i(i-1)/2 factor.
    auto triangle = [](float v) { return (v - 1.0f) * v / 2.0f; };
    const float x0 = float(x[0]), x1 = float(x[1]), x2 = float(x[2]);
    const float y0 = float(question.GetValue(x[0])), y1 = float(question.GetValue(x[1])),
                y2 = float(question.GetValue(x[2]));
    // The differences between known values give two equations: r1 = a*step + b*increment and r2 =
    // c*step + d*increment. Multiplying by the inverse of the 2x2 matrix solves them.
    const float a = x1 - x0, b = triangle(x1) - triangle(x0);
    const float c = x2 - x1, d = triangle(x2) - triangle(x1);
    const float inverse = 1.0f / (a * d - b * c); // never 0: the three positions differ
    const float r1 = y1 - y0, r2 = y2 - y1;
    // The float results are truncated toward zero when converted.
    step = int32_t(d * inverse * r1 + -b * inverse * r2);
    increment = int32_t(-c * inverse * r1 + a * inverse * r2);
    // Since triangle(1) is 0, value 1 is start + step. When position 0 is not among the known
    // ones, start is worked back from value 1.
    start = x[0] != 0 ? WrapAdd(question.GetValue(1), -step) : question.GetValue(0);
}

int32_t GrowingStepRule::ChooseMissingIndex() const
{
    // Always hides position 4.
    return 4;
}

bool GrowingStepRule::DiffersFrom(const SequenceRule&) const
{
    return true;
}

// Squares

void SquaresRule::Generate(VectorArray<int32_t>& values, int32_t count) const
{
    values.Clear();
    // An unsolved base generates nothing, so HasSecondAnswer's size check skips this rule.
    if (base == kSequenceUnsolved)
        return;
    for (int32_t i = 0; i < count; ++i)
        values.PushBack(WrapMul(WrapAdd(base, i), WrapAdd(base, i)));
}

void SquaresRule::Randomise(int32_t)
{
    base = RandomInRange(1, 2);
}

void SquaresRule::Solve(SequenceQuestion& question)
{
    const int32_t missing = question.GetMissingIndex();
    // Reads position 0, or position 1 when 0 is hidden.
    const int32_t index = missing == 0 ? 1 : 0;
    if (question.GetCount() <= index)
    {
        base = kSequenceUnsolved;
        return;
    }
    const int32_t value = question.GetValue(index);
    const float root = std::sqrt(float(value));
    // The root is truncated. For a negative value, sqrt gives NaN, which fails both comparisons
    // and marks the base unsolved.
    const int32_t r = (root >= 0.0f && root < 2147483648.0f) ? int32_t(root) : kSequenceUnsolved;
    // Squaring in 64 bits confirms a perfect square without overflow.
    if (int64_t(r) * r != value)
        base = kSequenceUnsolved;
    else if (missing != 0)
        base = r;
    else
        base = r - 1 < 1 ? kSequenceUnsolved : r - 1;
}

int32_t SquaresRule::ChooseMissingIndex() const
{
    return int32_t(RandomBelow(uint32_t(GetLength())));
}

bool SquaresRule::DiffersFrom(const SequenceRule& other) const
{
    // Any two squares questions count as the same.
    return other.GetType() != kSquaresRule;
}

// Interleaved

void InterleavedRule::Generate(VectorArray<int32_t>& values, int32_t count) const
{
    values.Clear();
    // The rule generates nothing only when both halves are unsolved; a half with one unsolved
    // start still generates wrapped values.
    if (even.start == kSequenceUnsolved && odd.start == kSequenceUnsolved)
        return;
    VectorArray<int32_t> evenValues, oddValues;
    // The even half takes the larger share: for count 7, it gets positions 0, 2, 4, 6 and the odd
    // half gets 1, 3, 5.
    even.Generate(evenValues, count - count / 2);
    odd.Generate(oddValues, count / 2);
    for (int32_t i = 0; i < count; ++i)
        values.PushBack(i % 2 == 0 ? evenValues.At(uint32_t(i / 2)) : oddValues.At(uint32_t(i / 2)));
}

void InterleavedRule::Randomise(int32_t)
{
    even.start = RandomInRange(1, 6);
    even.step = RandomInRange(1, 5);
    odd.start = RandomInRange(1, 6);
    odd.step = RandomInRange(1, 5);
}

void InterleavedRule::Solve(SequenceQuestion& question)
{
    VectorArray<int32_t> evenValues, oddValues;
    for (int32_t i = 0; i < question.GetCount(); ++i)
        (i % 2 == 0 ? evenValues : oddValues).PushBack(question.GetValue(i));
    const int32_t missing = question.GetMissingIndex();
    const bool hasMissing = missing != kSequenceNoIndex;
    // The hidden position maps into its half, and the other half hides nothing. Missing index 4
    // becomes index 2 of the even half.
    even.SolveValues(evenValues, hasMissing && missing % 2 == 0 ? missing / 2 : kSequenceNoIndex);
    odd.SolveValues(oddValues, hasMissing && missing % 2 == 1 ? missing / 2 : kSequenceNoIndex);
}

int32_t InterleavedRule::ChooseMissingIndex() const
{
    // Always hides an even position, so the missing value lies in the even half.
    return RandomInRange(0, 3) * 2;
}

bool InterleavedRule::DiffersFrom(const SequenceRule&) const
{
    return true;
}

// Fibonacci

void FibonacciRule::Generate(VectorArray<int32_t>& values, int32_t count) const
{
    values.Clear();
    // Each value after the second is the sum of the two before it, so 2, 3 gives 2, 3, 5, 8, 13,
    // 21, 34.
    int32_t a = first, b = second;
    for (int32_t i = 0; i < count; ++i)
    {
        values.PushBack(a);
        const int32_t next = WrapAdd(a, b);
        a = b;
        b = next;
    }
}

void FibonacciRule::Randomise(int32_t)
{
    const int32_t a = RandomInRange(1, 5);
    const int32_t b = RandomInRange(1, 5);
    // Sorted so the first value never exceeds the second.
    first = a < b ? a : b;
    second = a < b ? b : a;
}

void FibonacciRule::Solve(SequenceQuestion& question)
{
    // With fewer than three values, the previous parameters stay as they are.
    if (question.GetCount() < 3)
        return;
    const int32_t missing = question.GetMissingIndex();
    const int32_t v0 = question.GetValue(0), v1 = question.GetValue(1), v2 = question.GetValue(2);
    // Only the first three values are read. A hidden 0 or 1 is worked back from the other two, as
    // v2 = v0 + v1.
    first = missing == 0 ? WrapAdd(v2, -v1) : v0;
    second = missing == 1 ? WrapAdd(v2, -v0) : v1;
}

int32_t FibonacciRule::ChooseMissingIndex() const
{
    // Hides position 3 or 4, so the first three values Solve reads are all shown.
    return RandomInRange(3, 4);
}

// Two runs where one starts at the other's third value are the same question.
bool FibonacciRule::DiffersFrom(const SequenceRule& other) const
{
    if (other.GetType() != kFibonacciRule)
        return true;
    const auto& fib = static_cast<const FibonacciRule&>(other);
    // Runs 1, 2 and 3, 5 count as the same, since 1 + 2 = 3, so DiffersFrom returns false.
    return !(WrapAdd(first, second) == fib.first || first == WrapAdd(fib.first, fib.second));
}

// Primes

// A run that would pass the table's end is no run of primes: it generates nothing.
void PrimesRule::Generate(VectorArray<int32_t>& values, int32_t count) const
{
    values.Clear();
    // An unsolved start or an empty request generates nothing.
    if (startIndex == kSequenceNoIndex || count <= 0)
        return;
    // Requires startIndex + count to be at most kSequencePrimeCount.
    if (startIndex < 0 || startIndex > kSequencePrimeCount - count)
        return;
    for (int32_t i = 0; i < count; ++i)
        values.PushBack(kSequencePrimes[startIndex + i]);
}

void PrimesRule::Randomise(int32_t)
{
    // The start is drawn as RandomBelow(5).
    startIndex = int32_t(RandomBelow(5));
}

void PrimesRule::Solve(SequenceQuestion& question)
{
    const int32_t missing = question.GetMissingIndex();
    const int32_t index = missing == 0 ? 1 : 0;
    startIndex = kSequenceNoIndex;
    if (question.GetCount() <= index)
        return;
    const int32_t value = question.GetValue(index);
    // Looks up the shown value in the table. A value that is not in the table leaves the rule
    // unsolved.
    for (int32_t j = 0; j < kSequencePrimeCount; ++j)
        if (kSequencePrimes[j] == value)
        {
            // When position 0 is hidden, the run starts one entry earlier. For ?, 3, 5 the value 3
            // is at entry 1, giving startIndex 0. A shown 2 at entry 0 has no earlier prime, so it
            // stays unsolved.
            startIndex = missing == 0 ? (j == 0 ? kSequenceNoIndex : j - 1) : j;
            return;
        }
}

int32_t PrimesRule::ChooseMissingIndex() const
{
    return int32_t(RandomBelow(uint32_t(GetLength())));
}

bool PrimesRule::DiffersFrom(const SequenceRule& other) const
{
    // Any two primes questions count as the same.
    return other.GetType() != kPrimesRule;
}
