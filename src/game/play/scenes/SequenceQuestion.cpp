// Number-sequence questions: generation, display text, the second-answer test and the answer options.
#include "game/play/scenes/SequenceQuestion.h"

#include <algorithm>

#include "game/core/GameRandom.h"
#include "game/data/NumberText.h"

void SequenceQuestion::Generate(int32_t difficulty)
{
    // With no rule, Generate leaves the values and missing index unchanged.
    SequenceRule* rule = m_rule.Get();
    if (!rule)
        return;
    // The order matters: the missing position and the values both depend on the newly drawn
    // parameters.
    rule->Randomise(difficulty);
    m_missingIndex = rule->ChooseMissingIndex();
    rule->Generate(m_values, rule->GetLength());
}

void SequenceQuestion::SetValues(const int32_t* values, int32_t count, int32_t missingIndex)
{
    m_values.Clear();
    // Values beyond kSequenceLength are dropped.
    for (int32_t i = 0; i < count && i < kSequenceLength; ++i)
        m_values.PushBack(values[i]);
    m_missingIndex = missingIndex;
}

std::u16string SequenceQuestion::Text()
{
    std::u16string text;
    const int32_t n = GetCount();
    for (int32_t i = 0; i < n; ++i)
    {
        // For values 3, 6, 9, 12 with missing index 2, the text is "3, 6, " followed by the glyph,
        // then ", 12".
        if (i == m_missingIndex)
            text += kSequenceMissingGlyph;
        else
            AppendFormattedNumber(text, uint32_t(GetValue(i)), 1);
        if (i + 1 < n)
            text += u", ";
    }
    return text;
}

bool SequenceQuestion::DiffersFrom(SequenceQuestion& other)
{
    // Both questions need a rule, and the rules must count as different kinds. Only then are the
    // values compared, and a difference in count alone counts as different.
    if (!m_rule.Get() || !other.m_rule.Get() || !m_rule->DiffersFrom(*other.m_rule.Get()))
        return false;
    if (GetCount() != other.GetCount())
        return true;
    for (int32_t i = 0; i < GetCount(); ++i)
        if (GetValue(i) != other.GetValue(i))
            return true;
    return false;
}

bool SequenceQuestion::HasSecondAnswer()
{
    const int32_t n = GetCount();
    for (int32_t type = kArithmeticRule; type <= kPrimesRule; ++type)
    {
        // Every type in this loop's range is one CreateSequenceRule builds, so the rule is
        // dereferenced without a null check. The loop includes the question's own rule type.
        OwningPtr<SequenceRule> rule(CreateSequenceRule(type));
        rule->Solve(*this);
        VectorArray<int32_t> values;
        rule->Generate(values, n);
        // A rule that cannot be solved from the shown values can generate fewer values, for
        // example none, and is skipped.
        if (int32_t(values.Size()) != n)
            continue; // explains nothing
        bool knownAgree = true;
        bool missingDiffers = false;
        for (int32_t i = 0; i < n; ++i)
        {
            if (i == m_missingIndex)
                missingDiffers = values.At(uint32_t(i)) != GetValue(i);
            else if (values.At(uint32_t(i)) != GetValue(i))
                knownAgree = false;
        }
        if (knownAgree && missingDiffers)
            return true;
    }
    return false;
}

int32_t SequenceQuestion::MakeOptions(VectorArray<int32_t>& options, int32_t n)
{
    // r is how many spacings below the answer the other options begin.
    const int32_t r = RandomInRange(0, 3);
    options.Clear();
    if (m_missingIndex < 0 || m_missingIndex >= GetCount() || !m_rule.Get())
        return kSequenceNoIndex;
    const int32_t answer = GetValue(m_missingIndex);
    options.PushBack(answer);
    const int32_t spacing = m_rule->OptionSpacing();
    // Clamped at 1 so no option falls below 1. The clamp shifts more options above the answer.
    int32_t c = std::max(answer - spacing * r, 1);
    for (int32_t i = 0; i < n - 1; ++i)
    {
        // Skips the answer so it appears once. With answer 10, spacing 1, r 2 and n 4, c goes 8,
        // 9, then 11. The options {10, 8, 9, 11} sort to {8, 9, 10, 11}, and the index returned is
        // 2.
        if (c == answer)
            c += spacing;
        options.PushBack(c);
        c += spacing;
    }
    std::sort(options.Data(), options.End());
    for (uint32_t i = 0; i < options.Size(); ++i)
        if (options.At(i) == answer)
            return int32_t(i);
    return kSequenceNoIndex;
}
