// The six kinds of number-sequence rule. Their parameters are public so that a question can be set up
// from known values.
#pragma once

#include "game/play/scenes/SequenceRule.h"

// start + i x step.
class ArithmeticRule : public SequenceRule
{
  public:
    ArithmeticRule() : SequenceRule(kArithmeticRule) {}
    void Generate(VectorArray<int32_t>& values, int32_t count) const override;
    void Randomise(int32_t difficulty) override;
    void Solve(SequenceQuestion& question) override;
    int32_t ChooseMissingIndex() const override;
    bool DiffersFrom(const SequenceRule& other) const override;
    // The same solve over a bare list of values, for the interleaved rule's halves.
    void SolveValues(VectorArray<int32_t>& values, int32_t missingIndex);

    int32_t start = 0;
    int32_t step = 0;
};

// Each difference one increment larger than the one before.
class GrowingStepRule : public SequenceRule
{
  public:
    GrowingStepRule() : SequenceRule(kGrowingStepRule) {}
    void Generate(VectorArray<int32_t>& values, int32_t count) const override;
    void Randomise(int32_t difficulty) override;
    void Solve(SequenceQuestion& question) override;
    int32_t ChooseMissingIndex() const override;
    int32_t OptionSpacing() const override { return 2; }
    bool DiffersFrom(const SequenceRule& other) const override;

    int32_t start = 0;
    int32_t step = 0;
    int32_t increment = 0;
};

// (base + i) squared.
class SquaresRule : public SequenceRule
{
  public:
    SquaresRule() : SequenceRule(kSquaresRule) {}
    void Generate(VectorArray<int32_t>& values, int32_t count) const override;
    void Randomise(int32_t difficulty) override;
    void Solve(SequenceQuestion& question) override;
    int32_t ChooseMissingIndex() const override;
    bool DiffersFrom(const SequenceRule& other) const override;

    int32_t base = 0;
};

// Two arithmetic rules, the even positions taking one and the odd positions the other.
class InterleavedRule : public SequenceRule
{
  public:
    InterleavedRule() : SequenceRule(kInterleavedRule) {}
    void Generate(VectorArray<int32_t>& values, int32_t count) const override;
    void Randomise(int32_t difficulty) override;
    void Solve(SequenceQuestion& question) override;
    int32_t ChooseMissingIndex() const override;
    bool DiffersFrom(const SequenceRule& other) const override;

    ArithmeticRule even;
    ArithmeticRule odd;
};

// first, second, then each value the sum of the two before it.
class FibonacciRule : public SequenceRule
{
  public:
    FibonacciRule() : SequenceRule(kFibonacciRule) {}
    void Generate(VectorArray<int32_t>& values, int32_t count) const override;
    void Randomise(int32_t difficulty) override;
    void Solve(SequenceQuestion& question) override;
    int32_t ChooseMissingIndex() const override;
    int32_t OptionSpacing() const override { return 2; }
    bool DiffersFrom(const SequenceRule& other) const override;

    int32_t first = 0;
    int32_t second = 0;
};

// Consecutive entries of the prime table.
class PrimesRule : public SequenceRule
{
  public:
    PrimesRule() : SequenceRule(kPrimesRule) {}
    void Generate(VectorArray<int32_t>& values, int32_t count) const override;
    void Randomise(int32_t difficulty) override;
    void Solve(SequenceQuestion& question) override;
    int32_t ChooseMissingIndex() const override;
    bool DiffersFrom(const SequenceRule& other) const override;

    int32_t startIndex = 0;
};

constexpr int32_t kSequencePrimeCount = 12;
extern const int32_t kSequencePrimes[kSequencePrimeCount];
