// One number-sequence question: its rule, the seven values and the position shown as a question mark.
#pragma once

#include <cstdint>
#include <string>

#include "game/core/OwnedPtr.h"
#include "game/core/VectorArray.h"
#include "game/play/scenes/SequenceRule.h"

class SequenceQuestion
{
  public:
    // Takes ownership of the rule (null: a question that generates nothing).
    explicit SequenceQuestion(SequenceRule* rule) : m_rule(rule) {}

    // New parameters, a position to hide and the values.
    void Generate(int32_t difficulty);
    // Shows these values instead, count at most kSequenceLength; kSequenceNoIndex hides none.
    void SetValues(const int32_t* values, int32_t count, int32_t missingIndex);

    int32_t GetValue(int32_t i) { return m_values.At(uint32_t(i)); }
    int32_t GetCount() const { return int32_t(m_values.Size()); }
    int32_t GetMissingIndex() const { return m_missingIndex; }
    SequenceRule* GetRule() const { return m_rule.Get(); }
    // "3, 6, ?, 12, ..." with the question-mark glyph and grouped digits.
    std::u16string Text();
    // True when the rules differ as kinds of question and the values differ.
    bool DiffersFrom(SequenceQuestion& other);
    // True when some rule explains the shown values but gives another missing value.
    bool HasSecondAnswer();
    // n options spaced by the rule, sorted; returns the index of the answer among them.
    int32_t MakeOptions(VectorArray<int32_t>& options, int32_t n);

  private:
    OwningPtr<SequenceRule> m_rule;
    VectorArray<int32_t> m_values;
    int32_t m_missingIndex = kSequenceNoIndex;
};

// The text markup's question-mark glyph.
constexpr char16_t kSequenceMissingGlyph = char16_t(0x407B);
