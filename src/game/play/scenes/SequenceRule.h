// The rules behind the number-sequence questions: each kind generates seven values, draws its
// parameters, works them out again from a question's values, and says which position to hide.
#pragma once

#include <cstdint>

#include "game/core/VectorArray.h"

class SequenceQuestion;

constexpr int32_t kSequenceLength = 7;
constexpr int32_t kSequenceUnsolved = int32_t(0x80000000u); // a start or base the values do not give
constexpr int32_t kSequenceNoIndex = 0x7FFFFFFF;            // no prime index; no missing position

enum SequenceRuleType : int32_t
{
    kArithmeticRule = 0,
    kGrowingStepRule = 1,
    kSquaresRule = 2,
    kInterleavedRule = 3,
    kFibonacciRule = 4,
    kPrimesRule = 5,
};

class SequenceRule
{
  public:
    explicit SequenceRule(int32_t type) : m_type(type) {}
    virtual ~SequenceRule() = default;

    // Empties values and appends count values of the rule.
    virtual void Generate(VectorArray<int32_t>& values, int32_t count) const = 0;
    // Difficulty 0..4, as the game passes it.
    virtual void Randomise(int32_t difficulty) = 0;
    // The parameters from the question's values, its missing position left out.
    virtual void Solve(SequenceQuestion& question) = 0;
    virtual int32_t ChooseMissingIndex() const = 0;
    virtual int32_t OptionSpacing() const { return 1; }
    // False when other makes what counts as the same question.
    virtual bool DiffersFrom(const SequenceRule& other) const = 0;

    int32_t GetLength() const { return m_length; }
    int32_t GetType() const { return m_type; }

  private:
    int32_t m_length = kSequenceLength;
    int32_t m_type;
};

// A new rule of type 0..5; null for any other type.
SequenceRule* CreateSequenceRule(int32_t type);
