// The recent-word filter over a word source.
#include "game/play/scenes/WordHistoryPicker.h"

bool WordHistoryPicker::InHistory(const std::u16string& word) const
{
    for (int32_t i = 0; i < m_count; ++i)
        if (m_history[size_t(i)] == word)
            return true;
    return false;
}

WStringList WordHistoryPicker::PickWords(int32_t grade, int32_t count)
{
    WStringList result;
    if (!m_source.Get())
        return result;
    // After every fifth refused list the grade goes up by one, so 20 refusals ask 4 grades higher;
    // on attempt 101 the list is kept even if it repeats a word.
    for (int32_t attempts = 1;; ++attempts)
    {
        result = m_source->PickWords(grade, count);
        bool repeats = false;
        for (uint32_t i = 0; i < result.Size() && !repeats; ++i)
            repeats = InHistory(result.At(i));
        if (!repeats || attempts >= kMaxAttempts)
            break;
        if (attempts % 5 == 0)
            ++grade;
    }
    for (uint32_t i = 0; i < result.Size(); ++i)
    {
        // Remember skips words once the history is full, so the oldest word at index 0 is shifted
        // out first, leaving the nine most recent.
        if (m_count >= m_capacity)
        {
            for (int32_t k = 1; k < m_count; ++k)
                m_history[size_t(k - 1)] = m_history[size_t(k)];
            --m_count;
        }
        Remember(result.At(i));
    }
    return result;
}

void WordHistoryPicker::Remember(const std::u16string& word)
{
    // The history array is made only when the first word is stored.
    if (!m_history)
        m_history = std::make_unique<std::u16string[]>(size_t(m_capacity) + 1);
    if (m_count < m_capacity)
        m_history[size_t(m_count++)] = word;
}
