// Word sources: one word from a list of one, and the capped word-table source.
#include "game/play/scenes/WordSource.h"

#include <algorithm>

#include "game/data/WordPicker.h"

std::u16string WordSource::PickWord(int32_t grade)
{
    WStringList list = PickWords(grade, 1);
    return list.Size() ? list.At(0) : std::u16string();
}

WStringList CappedWordSource::PickWords(int32_t grade, int32_t count)
{
    return BuildWordList(m_type, std::min(grade, m_maxGrade), count);
}
